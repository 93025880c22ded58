#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/bookmark_tree.h"

namespace fav {

struct ExportResult {
    int folders = 0;            // folders created below the export folder
    int sites = 0;              // files written
    std::string error;          // "" on success, else a Korean message for the user
    bool targetExists = false;  // refused because the folder exists

    bool ok() const { return error.empty(); }
};

// A name made safe as a file name on Linux and on Windows: cleaned as file
// names are, '?' and control characters replaced too, leading dots and
// trailing dots and blanks removed, Windows' reserved device names
// suffixed, at most 200 bytes; "이름 없음" when nothing is left.
std::string SafeFileName(std::string_view name);

// True when the export folder already exists, so the GUI can ask before
// calling ExportUrlFolder with overwrite set.
bool ExportFolderExists(const std::filesystem::path& target);

// Writes `items` as a folder tree of Internet shortcut files at `target` (the
// PC favourites folder joined with the name the user gave): folders as
// folders, sites as "<name>.url" with names made safe and unique within their
// folder ("name (2)", …, regardless of case). Each file is written under a
// temporary name, all are flushed to the disk, then each is renamed to its
// name, so no file is ever seen half-written. An existing `target` is
// refused unless `overwrite`; then files of the same name in it are replaced
// and other files are left alone. The GUI says "내보낼 즐겨찾기 사이트가
// 존재하지 않습니다" itself when CountBookmarks finds no site.
ExportResult ExportUrlFolder(const std::vector<Bookmark>& items,
                             const std::filesystem::path& target, bool overwrite);

// The bookmark HTML layout browsers import: DOCTYPE, UTF-8 META line,
// uppercase tags, one item per line indented by level, ADD_DATE in seconds.
std::string RenderBookmarkHtml(const std::vector<Bookmark>& items, std::string_view title,
                               std::int64_t addDateSeconds);

// Writes RenderBookmarkHtml to `file` through a temporary file and a rename;
// an existing file is replaced (the GUI's save dialog has asked).
ExportResult ExportBookmarkHtml(const std::vector<Bookmark>& items, std::string_view title,
                                const std::filesystem::path& file, std::int64_t addDateSeconds);

}  // namespace fav
