#include "platform_core/driven/profile_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "browser/browser_objects.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// A defunct process (one that ended and is not yet reaped) runs no more:
// its number would otherwise keep its profile forever.
bool IsDefunct(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool IsRunning(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) &&
           !IsDefunct(pid);
}

// A browser the client left open at its exit still uses its profile after
// the client has gone.
bool BrowserRunsOn(const fs::path& profile, const ProfileFolderKind& kind) {
    std::error_code ec;
    const std::string text = fs::read_symlink(profile / kind.lockLink, ec).string();
    if (ec)
        return false;
    const std::size_t separator = text.rfind(kind.lockSeparator);
    if (separator == std::string::npos)
        return false;
    return IsRunning(std::strtol(text.c_str() + separator + 1, nullptr, 10));
}

}  // namespace

void RemoveAbandonedProfiles(const fs::path& parent, const ProfileFolderKind& kind) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kind.prefix))
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        // The folder's name carries its owner's process id.
        const long pid = std::strtol(name.c_str() + kind.prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        if (!IsRunning(pid) && !BrowserRunsOn(entry.path(), kind)) {
            std::error_code ignored;  // a folder we cannot remove stays; no harm
            fs::remove_all(entry.path(), ignored);
        }
    }
}

ProfileFolder::ProfileFolder(const fs::path& parent, const ProfileFolderKind& kind) {
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) {
        fs::create_directories(parent.parent_path(), ec);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            throw BrowserError("cannot create the browser profile folder " + parent.string() +
                               ": " + std::strerror(errno));
    }
    RemoveAbandonedProfiles(parent, kind);

    const std::string pattern =
        (parent / (kind.prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)  // mkdtemp creates it with mode 0700
        throw BrowserError("cannot create the browser profile in " + parent.string() + ": " +
                           std::strerror(errno));
    path_ = buffer.data();
}

ProfileFolder::~ProfileFolder() {
    if (path_.empty())
        return;
    std::error_code ignored;  // a leftover folder is removed by a later run
    fs::remove_all(path_, ignored);
}

fs::path ProfileFolder::Release() {
    return std::exchange(path_, fs::path());
}

}  // namespace fav
