/*
 * Keeps the lock-logout switch as one key=value line in a side file, which is replaced whole on
 * every save. A missing or unreadable file reads as off, and so does a file with no line that
 * gives the switch.
 */
#include "app_core/lock_logout.h"

#include "app_core/side_file.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::string_view kKey = "lock";

}  // namespace

std::string EncodeLockLogout(bool on) {
    return SideFileLine(kKey, on ? "1" : "0");
}

bool DecodeLockLogout(std::string_view text) {
    bool on = false;
    // Values other than "1" and "0" are skipped, so a later malformed line leaves the earlier
    // choice standing.
    for (const std::string_view value : SideFileValues(text, kKey)) {
        if (value == "1")
            on = true;
        else if (value == "0")
            on = false;
    }
    return on;
}

bool LoadLockLogout(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadSideFile(file);
    return text && DecodeLockLogout(*text);
}

std::string SaveLockLogout(const std::filesystem::path& file, bool on) {
    return WriteFileAtomically(file, EncodeLockLogout(on));
}

}  // namespace fav
