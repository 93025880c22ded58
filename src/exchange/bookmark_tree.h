#pragma once

#include <string>
#include <vector>

#include "exchange/import_failures.h"

namespace fav {

// One folder or site brought in from a browser or a shortcut folder, or about
// to be written out. Texts are UTF-8; children keep the source's order.
struct Bookmark {
    enum class Kind { Folder, Site };

    Kind kind = Kind::Site;
    std::string name;
    std::string url;                 // sites only
    std::vector<Bookmark> children;  // folders only

    bool isFolder() const { return kind == Kind::Folder; }

    static Bookmark Folder(std::string name, std::vector<Bookmark> children = {}) {
        return Bookmark{Kind::Folder, std::move(name), {}, std::move(children)};
    }
    static Bookmark Site(std::string name, std::string url) {
        return Bookmark{Kind::Site, std::move(name), std::move(url), {}};
    }

    bool operator==(const Bookmark&) const = default;
};

// What a reader yields: the top-level items in source order, or a Korean
// message for the user when the source could not be read at all. Items that
// could not be read inside an otherwise readable source are left out and
// named, so the import can tell the user which ones.
struct ImportedTree {
    std::vector<Bookmark> items;
    std::string error;                      // "" when the source was read
    std::vector<ImportFailure> unreadable;  // files or records left out

    bool ok() const { return error.empty(); }
};

// Counts over a whole tree.
struct BookmarkCounts {
    int folders = 0;
    int sites = 0;
};
BookmarkCounts CountBookmarks(const std::vector<Bookmark>& items);

}  // namespace fav
