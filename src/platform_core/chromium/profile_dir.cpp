#include "platform_core/chromium/profile_dir.h"

#include <fstream>
#include <string>
#include <system_error>

#include "browser/browser_objects.h"
#include "platform_core/driven/profile_folder.h"
#include "system/xdg_folders.h"

namespace fav {
namespace {

namespace fs = std::filesystem;

// Chromium marks the profile it runs on with the link "SingletonLock", whose
// target ends in "-" and the browser's process id.
const ProfileFolderKind kChromiumProfiles{"favorite-chromium-", "SingletonLock", '-'};

// The preferences a fresh profile starts with: no password manager, no
// autofill, so neither the login id nor the password lands in the profile.
constexpr const char* kPreferences = R"({
  "credentials_enable_service": false,
  "profile": { "password_manager_enabled": false },
  "autofill": { "enabled": false, "profile_enabled": false, "credit_card_enabled": false }
}
)";

}  // namespace

void ProfileDir::RemoveLeftovers(const fs::path& parent) {
    RemoveAbandonedProfiles(parent, kChromiumProfiles);
}

fs::path ProfileDir::DefaultParent() {
    return XdgBaseFolder(XdgBase::Cache) / "favorite";
}

ProfileDir::ProfileDir(const fs::path& parent) : ProfileFolder(parent, kChromiumProfiles) {
    std::error_code ec;
    fs::create_directory(Path() / "Default", ec);
    std::ofstream preferences(Path() / "Default" / "Preferences", std::ios::trunc);
    preferences << kPreferences;
    preferences.close();
    // The folder goes with the part already made.
    if (ec || !preferences)
        throw BrowserError("cannot write the browser profile's preferences in " + Path().string());
}

}  // namespace fav
