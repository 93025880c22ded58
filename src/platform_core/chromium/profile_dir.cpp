#include "platform_core/chromium/profile_dir.h"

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
#include "system/xdg_folders.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderPrefix = "favorite-chromium-";

// The preferences a fresh profile starts with: no password manager, no
// autofill, so neither the login id nor the password lands in the profile.
constexpr const char* kPreferences = R"({
  "credentials_enable_service": false,
  "profile": { "password_manager_enabled": false },
  "autofill": { "enabled": false, "profile_enabled": false, "credit_card_enabled": false }
}
)";

bool IsRunning(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Chromium marks the profile it runs on with the link "SingletonLock", whose
// target ends in "-" and the browser's process id. A browser the client left
// open at its exit still uses its profile after the client has gone.
bool BrowserRunsOn(const fs::path& profile) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(profile / "SingletonLock", ec);
    if (ec)
        return false;
    const std::string text = target.string();
    const std::size_t dash = text.rfind('-');
    if (dash == std::string::npos)
        return false;
    return IsRunning(std::strtol(text.c_str() + dash + 1, nullptr, 10));
}

// Folders of earlier runs whose process is gone (a crash, a kill, a browser
// that was left open and has closed since) would pile up; their names carry
// the owner's process id. Only our own user's folders are touched.
void RemoveAbandonedProfiles(const fs::path& parent) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kFolderPrefix))
            continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        const long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        if (!IsRunning(pid) && !BrowserRunsOn(entry.path())) {
            std::error_code ignored;  // a folder we cannot remove stays; no harm
            fs::remove_all(entry.path(), ignored);
        }
    }
}

}  // namespace

void ProfileDir::RemoveLeftovers(const fs::path& parent) {
    RemoveAbandonedProfiles(parent);
}

fs::path ProfileDir::DefaultParent() {
    return XdgBaseFolder(XdgBase::Cache) / "favorite";
}

ProfileDir::ProfileDir(const fs::path& parent) {
    std::error_code ec;
    if (!fs::is_directory(parent, ec)) {
        fs::create_directories(parent.parent_path(), ec);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
            throw BrowserError("cannot create the browser profile folder " + parent.string() +
                               ": " + std::strerror(errno));
    }
    RemoveAbandonedProfiles(parent);

    std::string pattern =
        (parent / (kFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)  // mkdtemp creates it with mode 0700
        throw BrowserError("cannot create the browser profile in " + parent.string() + ": " +
                           std::strerror(errno));
    path_ = buffer.data();

    fs::create_directory(path_ / "Default", ec);
    std::ofstream preferences(path_ / "Default" / "Preferences", std::ios::trunc);
    preferences << kPreferences;
    preferences.close();
    if (ec || !preferences) {
        fs::remove_all(path_, ec);
        throw BrowserError("cannot write the browser profile's preferences in " + path_.string());
    }
}

ProfileDir::~ProfileDir() {
    if (path_.empty())
        return;
    std::error_code ignored;  // a leftover folder is removed by a later run
    fs::remove_all(path_, ignored);
}

fs::path ProfileDir::Release() {
    return std::exchange(path_, fs::path());
}

}  // namespace fav
