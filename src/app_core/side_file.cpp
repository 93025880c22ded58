/*
 * Reads and builds the key=value lines of the small side files. Reading takes at most the first
 * 4096 bytes. Splitting walks the text line by line, trims blanks and carriage returns, and
 * collects each value whose key matches exactly. Writing makes one such line.
 */
#include "app_core/side_file.h"

#include <fstream>

namespace fav {
namespace {

constexpr std::streamsize kMaxFileBytes = 4096;

std::string_view TrimLine(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // A non-blank exists from `first` on, so find_last_not_of cannot fail here.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string_view> SideFileValues(std::string_view text, std::string_view key) {
    std::vector<std::string_view> values;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The size test demands at least an '=' after the key, so a bare "service" is skipped,
        // while "service=" still yields an empty value.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            values.push_back(TrimLine(line.substr(key.size() + 1)));
    }
    return values;
}

std::string SideFileLine(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + std::string(value) + "\n";
}

std::optional<std::string> ReadSideFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace fav
