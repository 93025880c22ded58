#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/favorite_list_format.h"

namespace fav {

// Reads a favorite_list answer into a tree and the site records, in list
// order. A folder whose parent is not in the tree yet is left out, and so is
// every folder below it; a site whose folder is not in the tree goes to the
// root. In folders-only mode site lines are ignored.
FavoriteList ParseFavoriteList(std::string_view answer, bool foldersOnly);

// The cipher texts of one site line, as stored.
struct SiteLineTexts {
    std::string_view name, url, keyword, loginId, loginPwd;
};


// Writes a favorite_list answer: "START", one line per folder or site in the
// order added, then "END" with nothing after it. Cipher texts go in as they
// are; base64url holds no "," or line feed, so they cannot break a line.
// A list with revisions has the REV line after "START" and each item's
// revision as the last field of its line, where a reader of the original
// format ignores it.
class FavoriteListWriter final {
public:
    // `expectedBytes` reserves room for a list of about that size.
    explicit FavoriteListWriter(std::size_t expectedBytes = 0);
    // A list with revisions, of a category at `contentRevision`.
    FavoriteListWriter(std::size_t expectedBytes, std::int64_t contentRevision);

    // FOLDER, index, parent index (0 for the top level), name, Y or N
    // (then the revision, in a list with revisions).
    void AddFolder(std::int64_t idx, std::int64_t parent, std::string_view name, bool expanded,
                   std::int64_t revision = 0);
    // SITE, index, folder index (0 for the top level), the five texts
    // (then the revision, in a list with revisions).
    void AddSite(std::int64_t idx, std::int64_t folder, const SiteLineTexts& texts,
                 std::int64_t revision = 0);
    // The answer; the writer is spent.
    std::string Finish() &&;

private:
    void EndLine(std::int64_t revision);

    std::string out_;
    bool revisions_ = false;
};

}  // namespace fav
