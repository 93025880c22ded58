#pragma once

#include <memory>
#include <string_view>

#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

struct FavoriteList {
    // The answer was framed: first line exactly "START", last exactly "END".
    // Without the frame the tree holds the root alone and sites is null.
    bool framed = false;
    FavoriteTree tree;
    // The category's sites; null without the frame and in folders-only mode.
    std::shared_ptr<SiteInfos> sites;

    // What the load left out, for callers that want to tell.
    int skippedLines = 0;         // neither a folder nor a site line, or too few fields
    int droppedFolders = 0;       // parent not (yet) in the tree, or index repeated
    int repeatedSites = 0;        // an earlier line had the same index
    int undecipherableTexts = 0;  // shown as "" instead
};

// Reads a favorite_list answer into a tree and the site records, in list
// order. A folder whose parent is not in the tree yet is left out, and so is
// every folder below it; a site whose folder is not in the tree goes to the
// root. In folders-only mode site lines are ignored.
FavoriteList ParseFavoriteList(std::string_view answer, bool foldersOnly);

}  // namespace fav
