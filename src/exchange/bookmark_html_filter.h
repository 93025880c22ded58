#pragma once

#include <string>
#include <string_view>

namespace fav {

// Keeps only the tags a bookmark file is made of (DL, DT, DD, H1, H3, A, P,
// HR, META, TITLE and the document's frame), with their attributes; every
// other tag is dropped and its text kept, and so are comments and
// declarations. Lists nested deeper than kMaxListDepth lose their extra
// <DL> tags, so their items join the list at that depth.
//
// An HTML5 parser does work in proportion to the depth of the open elements
// for each tag, so a file of nothing but unclosed tags would take hours; after
// this filter the depth is bounded and a bookmark file reads the same.
std::string KeepBookmarkTags(std::string_view html);

inline constexpr int kMaxListDepth = 256;

}  // namespace fav
