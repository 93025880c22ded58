// Makes an account on a running favorite-server and a settings folder that
// remembers its id, for the desktop smoke test (tests/wayland/client_smoke):
//
//   favorite-smoke-account BASE_URL USER PASSWORD SETTINGS_FOLDER MINUTES EXIT_TRAY LOCK
//
// MINUTES is the idle logout, EXIT_TRAY and LOCK are 0 or 1 (closing goes to
// the tray; a screen lock logs out).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app_core/lock_logout.h"
#include "app_core/settings.h"
#include "app_core/settings_codec.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/operations.h"
#include "service/session_state.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: favorite-smoke-account BASE_URL USER PASSWORD SETTINGS_FOLDER "
                     "MINUTES EXIT_TRAY LOCK\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::string user = argv[2];
    const std::filesystem::path folder = argv[4];
    fav::Session().CurrentUserId = user;
    fav::Session().SessionCipherKey = fav::DeriveSessionKey(user);
    const std::string answer = fav::HttpGet(
        fav::BuildRequestUrl(base, fav::Op::AddUser, user, {fav::EncryptText(argv[3])}));
    if (answer != "OK") {
        std::fprintf(stderr, "favorite-smoke-account: add_user answered \"%s\"\n", answer.c_str());
        return 1;
    }
    fav::SettingsRecord settings;
    settings.SavedId = user;
    settings.AutoLogoutTime = std::atoi(argv[5]);
    settings.ExitTray = std::string(argv[6]) == "1";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const fav::SettingsFileResult saved = fav::SaveSettings(folder / "favorite.ini", settings);
    if (!saved.ok) {
        std::fprintf(stderr, "favorite-smoke-account: %s\n", saved.error.c_str());
        return 1;
    }
    const std::string lock = fav::SaveLockLogout(folder / std::string(fav::kLockLogoutFileName),
                                                 std::string(argv[7]) == "1");
    if (!lock.empty()) {
        std::fprintf(stderr, "favorite-smoke-account: %s\n", lock.c_str());
        return 1;
    }
    return 0;
}
