/*
 * Reads and writes named window sizes ("name=width,height") and on/off choices ("name=1" or
 * "name=0") kept as lines of a small text file. Decoding walks every line and keeps the last valid
 * one for the name. Encoding copies the other non-blank lines, drops every old line for the name
 * and appends the new one at the end. Load and Save read at most 16 KiB of the file, and a missing
 * or unreadable file reads as empty. Save writes the whole result through WriteFileAtomically and
 * returns what that call reports.
 */
#include "app_core/window_sizes.h"

#include <charconv>
#include <fstream>

#include "service/code_page.h"
#include "system/atomic_file.h"

namespace fav {
namespace {

// A few lines; anything far longer is not ours.
constexpr std::streamsize kMaxFileBytes = 16384;
constexpr int kMaxSide = 100000;

std::optional<int> Side(std::string_view text) {
    text = TrimBlanks(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "800px", and sides outside 1..100000 are refused
    // too.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxSide)
        return std::nullopt;
    return value;
}

// Calls `line` for each line without its line end; stops when it returns false.
template <typename Visit>
void EachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines ending in "\r\n" are treated like lines ending in "\n".
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        visit(line);
    }
}

bool IsLineOf(std::string_view line, std::string_view name) {
    line = TrimBlanks(line);
    // Blanks may sit between the name and '='. A longer key such as "mainX=" for the name "main"
    // is refused, because the rest must start with '='.
    return line.starts_with(name) && TrimBlanks(line.substr(name.size())).starts_with('=');
}

}  // namespace

std::optional<WindowSize> DecodeWindowSize(std::string_view text, std::string_view name) {
    std::optional<WindowSize> found;
    EachLine(text, [&](std::string_view line) {
        if (!IsLineOf(line, name))
            return;
        // IsLineOf has seen an '=', so find cannot return npos here. For example, "main = 800,
        // 600" gives a width of 800 and a height of 600.
        const std::string_view value = line.substr(line.find('=') + 1);
        const std::size_t comma = value.find(',');
        if (comma == std::string_view::npos)
            return;
        const auto width = Side(value.substr(0, comma));
        const auto height = Side(value.substr(comma + 1));
        if (width && height)
            found = WindowSize{*width, *height};
    });
    return found;
}

std::string EncodeWindowSize(std::string_view text, std::string_view name, WindowSize size) {
    std::string out;
    EachLine(text, [&](std::string_view line) {
        // Blank lines are dropped as well, so the rewritten file holds only content lines.
        if (IsLineOf(line, name) || TrimBlanks(line).empty())
            return;
        out.append(line);
        out.push_back('\n');
    });
    out += std::string(name) + "=" + std::to_string(size.width) + "," +
           std::to_string(size.height) + "\n";
    return out;
}

namespace {

std::string ReadSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::optional<WindowSize> LoadWindowSize(const std::filesystem::path& file, std::string_view name) {
    return DecodeWindowSize(ReadSmallFile(file), name);
}

std::string SaveWindowSize(const std::filesystem::path& file, std::string_view name,
                           WindowSize size) {
    // The file is read again so that lines for other names survive; a missing file yields just the
    // new line.
    return WriteFileAtomically(file, EncodeWindowSize(ReadSmallFile(file), name, size));
}

std::optional<bool> DecodeWindowChoice(std::string_view text, std::string_view name) {
    std::optional<bool> found;
    EachLine(text, [&](std::string_view line) {
        if (!IsLineOf(line, name))
            return;
        const std::string_view value = TrimBlanks(line.substr(line.find('=') + 1));
        // Any other value, such as "yes" or "2", leaves the earlier answer standing.
        if (value == "1" || value == "0")
            found = value == "1";
    });
    return found;
}

std::string EncodeWindowChoice(std::string_view text, std::string_view name, bool chosen) {
    std::string out;
    EachLine(text, [&](std::string_view line) {
        if (IsLineOf(line, name) || TrimBlanks(line).empty())
            return;
        out.append(line);
        out.push_back('\n');
    });
    out += std::string(name) + (chosen ? "=1\n" : "=0\n");
    return out;
}

std::optional<bool> LoadWindowChoice(const std::filesystem::path& file, std::string_view name) {
    return DecodeWindowChoice(ReadSmallFile(file), name);
}

std::string SaveWindowChoice(const std::filesystem::path& file, std::string_view name,
                             bool chosen) {
    return WriteFileAtomically(file, EncodeWindowChoice(ReadSmallFile(file), name, chosen));
}

}  // namespace fav
