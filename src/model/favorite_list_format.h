#pragma once

#include <memory>
#include <string_view>

#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

// The words of the favourites list; the frame is kListStart and kListEnd of
// the operation catalogue.
inline constexpr std::string_view kFolderLineTag = "FOLDER";
inline constexpr std::string_view kSiteLineTag = "SITE";
inline constexpr std::string_view kExpandedFlag = "Y";
inline constexpr std::string_view kCollapsedFlag = "N";

struct FavoriteList {
    // The answer was framed: first line exactly "START", last exactly "END".
    // Without the frame the tree holds the root alone and sites is null.
    bool framed = false;
    FavoriteTree tree;
    // The category's sites; null without the frame and in folders-only mode.
    std::shared_ptr<SiteInfos> sites;
    // Set by LoadFavorites: the SiteList this load replaced, so its caller
    // can let go of a large one away from the window's thread.
    std::shared_ptr<SiteInfos> replacedSites;

    // What the load left out, for callers that want to tell.
    int skippedLines = 0;         // neither a folder nor a site line, or too few fields
    int droppedFolders = 0;       // parent not (yet) in the tree, or index repeated
    int repeatedSites = 0;        // an earlier line had the same index
    int undecipherableTexts = 0;  // shown as "" instead
};

}  // namespace fav
