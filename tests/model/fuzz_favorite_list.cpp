// The favourites list parser on arbitrary answers. The lowest bit of the first
// byte is the folders-only flag; the rest is the answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_session.h"
#include "model/favorite_list.h"
#include "model/favorite_list_reader.h"
#include "model/node_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fav;
    using fuzzing::Require;
    if (size == 0)
        return 0;
    fuzzing::UseFuzzSessionKey();
    // Only the lowest bit counts, so any odd first byte, 0x03 as well as 0x41, asks for folders
    // alone.
    const bool foldersOnly = (data[0] & 1) != 0;
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);

    const FavoriteList list = ParseFavoriteList(answer, foldersOnly);

    const auto& nodes = list.tree.nodes();
    // Whatever the answer, even an empty one, the tree starts with the expanded root.
    Require(!nodes.empty() && nodes[0].key == kRootKey && nodes[0].expanded, "the root is first");
    Require(list.framed || nodes.size() == 1, "without the frame, the root alone");
    // Folders-only parsing keeps no records even for a framed list, so the equivalence is waived
    // there.
    Require(list.framed == (list.sites != nullptr) || foldersOnly, "sites exactly when framed");
    Require(!foldersOnly || list.sites == nullptr, "folders-only gives no sites");
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const TreeNode& node = nodes[i];
        Require(list.tree.Find(node.key) == &node, "every key finds its own node");
        const TreeNode* parent = list.tree.Find(node.parentKey);
        // All nodes sit in one vector, so a lower address means an earlier node; Require aborts on
        // failure, so the next line never dereferences a null parent.
        Require(parent != nullptr && parent < &node, "a parent precedes its children");
        Require(parent->key == kRootKey || parent->key.starts_with(kFolderKeyPrefix),
                "only folders and the root have children");
        const bool isSite = node.key.starts_with(kSiteKeyPrefix);
        Require(!isSite || !foldersOnly, "folders-only shows no site");
        if (isSite) {
            Require(node.image == NodeImage::Site || node.image == NodeImage::SiteWithLogin,
                    "site images");
        } else {
            Require(node.image == (node.expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder),
                    "folder images follow the expanded state");
        }
    }
    if (list.sites) {
        std::size_t siteNodes = 0;
        for (const TreeNode& node : nodes)
            siteNodes += node.key.starts_with(kSiteKeyPrefix);
        const auto records = static_cast<std::size_t>(list.sites->Count());
        Require(siteNodes <= records, "every site shown has its record");
        // Records may outnumber site nodes only by the sites whose node key was already taken: 5
        // records with 4 site nodes pass with one repeat, not with none.
        Require(records <= siteNodes + static_cast<std::size_t>(list.repeatedSites),
                "a record is shown unless its node key was taken");
        for (const auto& record : *list.sites)
            Require(record != nullptr, "no null records");
    }

    // Read in short runs on two threads, fed in small pieces, the list is the
    // same, line for line and count for count.
    FavoriteListReader reader(foldersOnly, fuzzing::kFuzzSessionKey, {64, 2});
    // Pieces of 13 bytes seldom meet line ends or the 64-byte runs, so lines and cipher texts are
    // split across Feed calls: a 30-byte answer goes in as 13, 13 and 4.
    for (std::size_t at = 0; at < answer.size(); at += 13)
        reader.Feed(answer.substr(at, 13));
    const FavoriteList threaded = reader.Finish();
    Require(threaded.framed == list.framed, "threads: the same frame");
    // The sizes are compared first so the indexed loop below stays inside the threaded tree.
    Require(threaded.tree.size() == nodes.size(), "threads: the same number of nodes");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& a = nodes[i];
        const TreeNode& b = threaded.tree.nodes()[i];
        Require(a.key == b.key && a.parentKey == b.parentKey && a.text == b.text &&
                    a.image == b.image && a.expanded == b.expanded,
                "threads: the same node in the same place");
    }
    // Lines skipped, folders dropped, repeated sites and failed deciphering must each count the
    // same as in the single pass.
    Require(threaded.skippedLines == list.skippedLines &&
                threaded.droppedFolders == list.droppedFolders &&
                threaded.repeatedSites == list.repeatedSites &&
                threaded.undecipherableTexts == list.undecipherableTexts,
            "threads: the same counts");
    // Records are compared by count only: either both lists lack them or both hold the same
    // number.
    Require((threaded.sites == nullptr) == (list.sites == nullptr) &&
                (!list.sites || threaded.sites->Count() == list.sites->Count()),
            "threads: the same records");
    return 0;
}
