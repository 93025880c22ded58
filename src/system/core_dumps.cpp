#include "system/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace fav {

std::string DisableCoreDumps() {
    std::string failed;
    // Both: a size limit of 0 does not stop a core_pattern that pipes the
    // dump to a program, which being not dumpable does; the limit is also
    // inherited by the browser the client starts, which its exec makes
    // dumpable again.
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        failed = std::string("core size limit: ") + std::strerror(errno);
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        if (!failed.empty())
            failed += "; ";
        failed += std::string("not dumpable: ") + std::strerror(errno);
    }
    return failed;
}

}  // namespace fav
