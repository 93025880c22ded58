/*
 * Calls write in a loop until every byte is out, moving past each partial write and retrying a
 * call that a signal interrupted.
 */
#include "system/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace fav {

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace fav
