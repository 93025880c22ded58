/*
 * Both checks use lstat, so a symbolic link is judged as a link and not as whatever it points to,
 * and each reports only the first reason it fails, through Fail.
 */
#include "system/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fav {
namespace {

// Sets `why` only when the caller passed somewhere to put it, and always returns false, so that a
// check can return its result directly.
bool Fail(std::string* why, std::string text) {
    if (why != nullptr)
        *why = std::move(text);
    return false;
}

}  // namespace

bool IsPrivateFolder(const std::filesystem::path& folder, std::string* why) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return Fail(why, folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return Fail(why, folder.string() + " is not a folder");
    if (st.st_uid != ::geteuid())
        return Fail(why, folder.string() + " belongs to another user");
    // Any group or other bit refuses the folder: mode 0700 passes, while 0750 or 0701 does not.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Fail(why, folder.string() + " is open to other users");
    return true;
}

bool IsOwnSocket(const std::filesystem::path& file, std::string* why) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        return Fail(why, file.string() + ": " + std::strerror(errno));
    if (!S_ISSOCK(st.st_mode))
        return Fail(why, file.string() + " is not a socket");
    if (st.st_uid != ::geteuid())
        return Fail(why, file.string() + " belongs to another user");
    return true;
}

}  // namespace fav
