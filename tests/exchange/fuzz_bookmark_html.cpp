// The bookmark HTML reader and the import's preparation on arbitrary files.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "exchange/bookmark_html_reader.h"
#include "exchange/import_plan.h"
#include "exchange/text_encoding.h"
#include "fuzz_require.h"

namespace {

using fav::Bookmark;
using fav::fuzzing::Require;

void CheckLevel(const std::vector<Bookmark>& items, int depth) {
    Require(depth <= 201, "folders nest no deeper than the limit");
    for (const Bookmark& item : items) {
        // Names and addresses must come out as valid UTF-8 whatever bytes the file held.
        Require(fav::IsValidUtf8(item.name) && fav::IsValidUtf8(item.url), "texts are UTF-8");
        Require(item.isFolder() || item.children.empty(), "a site holds nothing");
        Require(!item.isFolder() || item.url.empty(), "a folder has no address");
        CheckLevel(item.children, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const fav::ImportedTree tree = fav::ParseBookmarkHtml(file);
    CheckLevel(tree.items, 0);

    // With no target, PrepareImport plans a new category, where no site is dropped as already
    // there, so the counts must balance exactly.
    const fav::ImportPlan plan = fav::PrepareImport(tree.items);
    const fav::BookmarkCounts counts = fav::CountBookmarks(tree.items);
    Require(plan.folders == counts.folders, "every folder is sent");
    Require(plan.sites + plan.skippedUrls == counts.sites, "every site is sent or skipped");
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
        const fav::ImportStep& step = plan.steps[i];
        // parent is a signed index into steps, -1 for the top level. It must point backwards so
        // that, when steps are sent in order, each parent already exists.
        Require(step.parent < static_cast<long>(i), "a parent is sent before its children");
        Require(step.parent < 0 || plan.steps[static_cast<std::size_t>(step.parent)].isFolder,
                "only folders hold items");
        // subtreeEnd is one past the last step of the item's subtree, so it must lie after i and
        // no further than the end of steps.
        Require(step.subtreeEnd > i && step.subtreeEnd <= plan.steps.size(), "subtrees end inside");
        Require(!step.name.empty(), "every item has a name");
        // A kept site's url must already be in the normalized form, one that WebAddressOf returns
        // unchanged.
        Require(step.isFolder || fav::WebAddressOf(step.url) == step.url,
                "only web addresses, as written");
    }
    return 0;
}
