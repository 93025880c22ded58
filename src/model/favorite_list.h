#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
class FavoriteListWriter final {
public:
    // `expectedBytes` reserves room for a list of about that size.
    explicit FavoriteListWriter(std::size_t expectedBytes = 0);

    // FOLDER, index, parent index (0 for the top level), name, Y or N.
    void AddFolder(std::int64_t idx, std::int64_t parent, std::string_view name, bool expanded);
    // SITE, index, folder index (0 for the top level), the five texts.
    void AddSite(std::int64_t idx, std::int64_t folder, const SiteLineTexts& texts);
    // The answer; the writer is spent.
    std::string Finish() &&;

private:
    std::string out_;
};

}  // namespace fav
