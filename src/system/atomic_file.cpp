#include "system/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fav {
namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A name no other writer in this process or another one uses at the same time.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                       "-" + std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

}  // namespace

std::string WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                mode_t mode) {
    const std::filesystem::path temporary = TemporaryNameFor(target);
    // Created with its final mode: a private file is never readable to
    // others, not even for the moment before a chmod.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return SystemError("cannot create " + temporary.string());

    std::string error;
    std::size_t written = 0;
    while (error.empty() && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = SystemError("cannot write " + temporary.string());
        else
            written += static_cast<std::size_t>(n);
    }
    if (error.empty() && ::fsync(fd) != 0)
        error = SystemError("cannot flush " + temporary.string());
    if (::close(fd) != 0 && error.empty())
        error = SystemError("cannot close " + temporary.string());
    if (error.empty() && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = SystemError("cannot replace " + target.string());
    if (!error.empty())
        ::unlink(temporary.c_str());  // best effort: the error above is what the caller reports
    return error;
}

}  // namespace fav
