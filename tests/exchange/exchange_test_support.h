#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bookmark_tree.h"

namespace fav::testing {

// A fresh folder under the temporary folder, removed with its contents.
class ScratchFolder final {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "favexchange-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;  // a left-over scratch folder harms no later run
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tree as indented lines, "[name]" for a folder and "name <url>" for a
// site, so a failing comparison shows where two trees part.
inline void AppendTreeLines(const std::vector<Bookmark>& items, int depth,
                            std::vector<std::string>& lines) {
    for (const Bookmark& item : items) {
        const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
        if (item.isFolder()) {
            lines.push_back(indent + "[" + item.name + "]");
            AppendTreeLines(item.children, depth + 1, lines);
        } else {
            lines.push_back(indent + item.name + " <" + item.url + ">");
        }
    }
}
inline std::vector<std::string> TreeLines(const std::vector<Bookmark>& items) {
    std::vector<std::string> lines;
    AppendTreeLines(items, 0, lines);
    return lines;
}

}  // namespace fav::testing
