#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "exchange/bookmark_tree.h"

namespace fav {

// A bookmark file in the Netscape format that every browser exports. The
// file's charset (byte order mark, else the META charset, else UTF-8 when
// valid, else CP949) is converted to UTF-8, tags no bookmark file needs are
// dropped (KeepBookmarkTags), then the file is parsed as HTML5, which closes
// the <DT> and <p> tags real exports leave open and decodes entities. Each
// <H3> opens a folder whose items are the <DL> after it; each <A HREF> is a
// site; folders nested deeper than 200 keep their items in the folder at that
// depth. The import's "파일 선택..." calls ReadBookmarkHtml.
ImportedTree ReadBookmarkHtml(const std::filesystem::path& file);
ImportedTree ParseBookmarkHtml(std::string_view fileBytes);

// The file's bytes as UTF-8, by the rules above.
std::string DecodeBookmarkHtml(std::string_view fileBytes);

}  // namespace fav
