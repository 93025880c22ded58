#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

// The words of the favourites list; the frame is kListStart and kListEnd of
// the operation catalogue.
inline constexpr std::string_view kFolderLineTag = "FOLDER";
inline constexpr std::string_view kSiteLineTag = "SITE";
inline constexpr std::string_view kExpandedFlag = "Y";
inline constexpr std::string_view kCollapsedFlag = "N";
// The line a list with revisions carries right after "START":
// "REV,<content revision of the category>". A reader of the original format
// skips it as an unknown line.
inline constexpr std::string_view kRevisionLineTag = "REV";

// What one category's list may hold. Every item costs the client a few
// hundred bytes however short its line (records, tree nodes, the view's
// rows), so a broken or hostile service could otherwise grow the client by
// gigabytes with a list well within the transport's size bound. The largest
// lists the service is meant for hold a few hundred thousand items, and no
// real name or address comes near the line bound.
inline constexpr std::size_t kMaxListItems = 500'000;
inline constexpr std::size_t kMaxListLineBytes = 64 * 1024;

struct FavoriteList {
    // The answer was framed: first line exactly "START", last exactly "END".
    // Without the frame the tree holds the root alone and sites is null.
    bool framed = false;
    // Refused: more than kMaxListItems lines, a line longer than
    // kMaxListLineBytes, or more lines than the answer's bytes pay for
    // (list_cost.h). Nothing of the list is kept (framed is false).
    bool tooLarge = false;
    FavoriteTree tree;
    // The category's sites; null without the frame and in folders-only mode.
    std::shared_ptr<SiteInfos> sites;
    // Set by AdoptSites: the SiteList this load replaced, so its caller
    // can let go of a large one away from the window's thread.
    std::shared_ptr<SiteInfos> replacedSites;

    // The first line of an "ERROR…" answer in place of a list (such as a
    // category another PC removed), cut at 64 characters; "" otherwise.
    std::string refusal;
    // What a service that follows several PCs adds (none from an older
    // one): the category's content revision, from the line after "START",
    // and each folder's revision by its node key ("fld" + index). A site's
    // revision is in its record.
    std::optional<std::int64_t> contentRevision;
    std::unordered_map<std::string, std::int64_t> folderRevisions;

    // What the load left out, for callers that want to tell.
    int skippedLines = 0;         // neither a folder nor a site line, or too few fields
    int droppedFolders = 0;       // parent not (yet) in the tree, or index repeated
    int repeatedSites = 0;        // an earlier line had the same index
    int undecipherableTexts = 0;  // shown as "" instead
};

}  // namespace fav
