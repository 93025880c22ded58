#include "app_core/offline_setting.h"

#include <fstream>

#include "system/atomic_file.h"

namespace fav {
namespace {

constexpr std::string_view kKey = "store=";
constexpr std::streamsize kMaxFileBytes = 4096;

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string EncodeOfflineStore(bool store) {
    return std::string(kKey) + (store ? "1" : "0") + "\n";
}

bool DecodeOfflineStore(std::string_view text) {
    bool store = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(kKey))
            continue;
        const std::string_view value = TrimBlanks(line.substr(kKey.size()));
        if (value == "1")
            store = true;
        else if (value == "0")
            store = false;
    }
    return store;
}

bool LoadOfflineStore(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return true;
    std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return DecodeOfflineStore(text);
}

std::string SaveOfflineStore(const std::filesystem::path& file, bool store) {
    return WriteFileAtomically(file, EncodeOfflineStore(store));
}

}  // namespace fav
