#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/favorite_list_format.h"
#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

class TextDecipher;

// One folder or site line of a favorite_list answer, read and deciphered but
// not yet placed: whether it joins the tree depends on the lines before it.
// Every entry of a list is held at once until the list is placed, so an
// entry keeps nothing twice: a site's node is made from its record when it
// is placed.
struct ListEntry {
    enum class Kind { Folder, Site };
    Kind kind = Kind::Folder;
    int undecipherableTexts = 0;
    // KeyHash of the node's key, taken on the reading thread.
    std::uint64_t nodeKeyHash = 0;
    // Folders only: the node as it would be appended.
    std::unique_ptr<TreeNode> folder;
    // Sites only: the record, and its key as the server wrote the index.
    std::string recordKey;
    SiteInfos::Record record;
    std::uint64_t recordKeyHash = 0;
    // Folders only: the revision field a service that follows several PCs
    // adds after the five of the original line (a site's goes to its record).
    std::optional<std::int64_t> revision;
};

// What a run of whole lines holds, in line order.
struct ParsedLines {
    std::vector<ListEntry> entries;
    int skippedLines = 0;  // neither a folder nor a site line, or too few fields
    // From a "REV" line: the category's content revision.
    std::optional<std::int64_t> contentRevision;
};

// Reads every line of `lines` (each ended by a line feed) as a line between
// the answer's "START" and "END". Independent of every other run of lines,
// so runs can be read on several threads, each with its own decipher.
ParsedLines ParseListLines(std::string_view lines, bool foldersOnly, TextDecipher& decipher);

// Places the entries of the next run of lines, in order, as the single
// reading of the whole answer would have: the first folder or record under a
// key stands, and a site whose folder is missing goes to the root.
void PlaceListLines(ParsedLines lines, FavoriteList& list);

}  // namespace fav
