/*
 * Keeps the offline-copy switch as one store= line in a side file, which is replaced whole on
 * every save. Unlike the lock switch, it reads as on when the file or its line is absent.
 */
#include "app_core/offline_setting.h"

#include "app_core/side_file.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::string_view kKey = "store";

}  // namespace

std::string EncodeOfflineStore(bool store) {
    return SideFileLine(kKey, store ? "1" : "0");
}

bool DecodeOfflineStore(std::string_view text) {
    // Starting at true makes a file with no valid line mean the copy is kept.
    bool store = true;
    for (const std::string_view value : SideFileValues(text, kKey)) {
        if (value == "1")
            store = true;
        else if (value == "0")
            store = false;
    }
    return store;
}

bool LoadOfflineStore(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadSideFile(file);
    // A missing or unreadable file also counts as on, the same as a file that has no valid line.
    return !text || DecodeOfflineStore(*text);
}

std::string SaveOfflineStore(const std::filesystem::path& file, bool store) {
    return WriteFileAtomically(file, EncodeOfflineStore(store));
}

}  // namespace fav
