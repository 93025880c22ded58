/*
 * Tests NodeStore, an id-based tree of keyed, labelled nodes, by rendering the whole store as
 * lines after each build or edit. Lines walks down from the root and, at every node, checks that
 * key look-up, the parent's child at the node's row, and the depth all agree, so one comparison
 * covers every link. Each edit in a table starts from the same sample tree and must either change
 * exactly the expected lines or, when refused, leave the sample as it was. Separate tests cover
 * ids after removal and Clear, the depth cap, and row renumbering in a large folder.
 */
#include "model/node_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fav {
namespace {

using Id = NodeStore::Id;
constexpr Id kNone = NodeStore::kNone;

// The store seen from the root down, one line per node:
// "key<parentKey label image[+-] row depth", checked against every link the
// store keeps (parent, row, key look-up), so a test sees the whole state.
std::vector<std::string> Lines(const NodeStore& store) {
    // An empty store gives no lines.
    std::vector<std::string> lines;
    if (store.Root() == kNone)
        return lines;
    // This is a depth-first walk with an explicit stack. Children are pushed last row first so
    // that they pop in row order, and the lines come out parent before children.
    std::vector<Id> pending{store.Root()};
    std::size_t seen = 0;
    while (!pending.empty()) {
        const Id id = pending.back();
        pending.pop_back();
        ++seen;
        // Every visited node must be what its own key finds, so a stale entry in the key index
        // shows up as a failure here.
        EXPECT_EQ(store.Find(store.Key(id)), id) << store.Key(id);
        const Id parent = store.Parent(id);
        if (parent != kNone) {
            EXPECT_EQ(store.Child(parent, store.Row(id)), id) << store.Key(id);
            EXPECT_EQ(store.Depth(id), store.Depth(parent) + 1) << store.Key(id);
        }
        // The root has no parent, so its line starts with the key and an empty parent, as in
        // "root< ...". The image enum is printed as its number.
        lines.push_back(store.Key(id) + '<' + (parent != kNone ? store.Key(parent) : "") + ' ' +
                        store.Label(id) + ' ' + std::to_string(static_cast<int>(store.Image(id))) +
                        (store.Expanded(id) ? '+' : '-') + ' ' + std::to_string(store.Row(id)) +
                        ' ' + std::to_string(store.Depth(id)));
        for (std::size_t row = store.ChildCount(id); row > 0; --row)
            pending.push_back(store.Child(id, row - 1));
    }
    // A node that is counted in the size but cannot be reached from the root would make this count
    // fall short.
    EXPECT_EQ(seen, store.size());
    return lines;
}

// root ─ fld1 ─ site2
//       │      └ fld3 ─ site4
//       └ site5
NodeStore Sample() {
    NodeStore store;
    // Only the root and fld1 are created expanded. The site with an empty label gives a line with
    // two spaces in a row.
    const Id root = store.Append(kNone, "root", "즐겨찾기", NodeImage::OpenFolder, true);
    const Id fld1 = store.Append(root, "fld1", "폴더 하나", NodeImage::OpenFolder, true);
    store.Append(fld1, "site2", "사이트", NodeImage::Site);
    const Id fld3 = store.Append(fld1, "fld3", "안쪽", NodeImage::ClosedFolder);
    store.Append(fld3, "site4", "a very long label that lives on the heap",
                 NodeImage::SiteWithLogin);
    store.Append(root, "site5", "", NodeImage::Site);
    return store;
}

// These lines show the image numbers the tests rely on: an open folder is 3, a site 1, a site with
// login 2 and a closed folder 4.
const std::vector<std::string> kSampleLines = {
    "root< 즐겨찾기 3+ 0 0",
    "fld1<root 폴더 하나 3+ 0 1",
    "site2<fld1 사이트 1- 0 2",
    "fld3<fld1 안쪽 4- 1 2",
    "site4<fld3 a very long label that lives on the heap 2- 0 3",
    "site5<root  1- 1 1",
};

TEST(NodeStoreTest, AppendsInOrderAndFindsEveryKey) {
    const NodeStore store = Sample();
    EXPECT_EQ(Lines(store), kSampleLines);
    EXPECT_EQ(store.size(), 6u);
    EXPECT_EQ(store.Find("site"), kNone);
    EXPECT_EQ(store.Find(""), kNone);
    // The root has two children, so row 2 is past the end and gives kNone.
    EXPECT_EQ(store.Child(store.Root(), 2), kNone);
}

// Every edit a window makes, each from the sample, with what it returns and
// the whole store afterwards.
struct EditCase {
    // The name becomes the test's name suffix. edit reports whether the store accepted the change,
    // and lines is the whole store afterwards.
    const char* name;
    bool (*edit)(NodeStore&);
    bool accepted;
    std::vector<std::string> lines;
};

Id At(const NodeStore& store, const char* key) {
    return store.Find(key);
}

const EditCase kEdits[] = {
    {"AppendToAFolder",
     [](NodeStore& s) {
         // A new child goes after its siblings, taking row 1 under fld3 at depth 3.
         return s.Append(At(s, "fld3"), "site9", "새 사이트", NodeImage::Site) != kNone;
     },
     true,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "site2<fld1 사이트 1- 0 2",
      "fld3<fld1 안쪽 4- 1 2", "site4<fld3 a very long label that lives on the heap 2- 0 3",
      "site9<fld3 새 사이트 1- 1 3", "site5<root  1- 1 1"}},
    {"AppendWithATakenKey",
     [](NodeStore& s) { return s.Append(At(s, "root"), "site2", "x", NodeImage::Site) != kNone; },
     false, kSampleLines},
    {"AppendToAMissingParent",
     [](NodeStore& s) { return s.Append(12345, "site9", "x", NodeImage::Site) != kNone; }, false,
     kSampleLines},
    {"AppendASecondRoot",
     [](NodeStore& s) { return s.Append(kNone, "root2", "x", NodeImage::OpenFolder) != kNone; },
     false, kSampleLines},
    {"RemoveAFolderTakesItsNodesAndRenumbersTheRest",
     [](NodeStore& s) { return s.Remove(At(s, "fld1")); },
     true,
     {"root< 즐겨찾기 3+ 0 0", "site5<root  1- 0 1"}},
    {"RemoveALeaf",
     [](NodeStore& s) { return s.Remove(At(s, "site2")); },
     true,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "fld3<fld1 안쪽 4- 0 2",
      "site4<fld3 a very long label that lives on the heap 2- 0 3", "site5<root  1- 1 1"}},
    {"RemoveTheRoot", [](NodeStore& s) { return s.Remove(At(s, "root")); }, false, kSampleLines},
    {"RemoveTwice",
     [](NodeStore& s) {
         const Id site = At(s, "site5");
         // The first removal takes effect and the second fails on the id that is now gone. The
         // edit therefore reports false, yet site5 is missing from the lines.
         return s.Remove(site) && s.Remove(site);
     },
     false,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "site2<fld1 사이트 1- 0 2",
      "fld3<fld1 안쪽 4- 1 2", "site4<fld3 a very long label that lives on the heap 2- 0 3"}},
    {"RenameAndPictureAndOpenState",
     [](NodeStore& s) {
         // Each setter reports success, so the chain is true only if all three changed fld3 and
         // site2.
         return s.Rename(At(s, "site2"), "새 이름") &&
                s.SetImage(At(s, "fld3"), NodeImage::OpenFolder) &&
                s.SetExpanded(At(s, "fld3"), true);
     },
     true,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "site2<fld1 새 이름 1- 0 2",
      "fld3<fld1 안쪽 3+ 1 2", "site4<fld3 a very long label that lives on the heap 2- 0 3",
      "site5<root  1- 1 1"}},
    {"RenameAMissingNode", [](NodeStore& s) { return s.Rename(kNone, "x"); }, false, kSampleLines},
    {"MoveAFolderUpWithItsNodes",
     [](NodeStore& s) { return s.Move(At(s, "fld3"), At(s, "root")); },
     true,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "site2<fld1 사이트 1- 0 2",
      "site5<root  1- 1 1", "fld3<root 안쪽 4- 2 1",
      "site4<fld3 a very long label that lives on the heap 2- 0 2"}},
    {"MoveASiteDown",
     [](NodeStore& s) { return s.Move(At(s, "site5"), At(s, "fld3")); },
     true,
     {"root< 즐겨찾기 3+ 0 0", "fld1<root 폴더 하나 3+ 0 1", "site2<fld1 사이트 1- 0 2",
      "fld3<fld1 안쪽 4- 1 2", "site4<fld3 a very long label that lives on the heap 2- 0 3",
      "site5<fld3  1- 1 3"}},
    {"MoveIntoItself", [](NodeStore& s) { return s.Move(At(s, "fld1"), At(s, "fld1")); }, false,
     kSampleLines},
    {"MoveBelowItself", [](NodeStore& s) { return s.Move(At(s, "fld1"), At(s, "fld3")); }, false,
     kSampleLines},
    {"MoveTheRoot", [](NodeStore& s) { return s.Move(At(s, "root"), At(s, "fld1")); }, false,
     kSampleLines},
};

// Each EditCase row runs as its own test on a fresh copy of the sample.
class NodeStoreEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(NodeStoreEditTest, ChangesExactlyWhatItSays) {
    NodeStore store = Sample();
    // The result and the lines are checked separately, so a refused edit must also leave the store
    // unchanged.
    EXPECT_EQ(GetParam().edit(store), GetParam().accepted);
    EXPECT_EQ(Lines(store), GetParam().lines);
}

// Test names come from the case names, so each name in the table must be a valid, unique test-name
// part.
INSTANTIATE_TEST_SUITE_P(Edits, NodeStoreEditTest, ::testing::ValuesIn(kEdits),
                         [](const ::testing::TestParamInfo<EditCase>& edit) {
                             return std::string(edit.param.name);
                         });

TEST(NodeStoreTest, ARemovedNodesIdNamesNothingAndItsKeyIsFreeAgain) {
    NodeStore store = Sample();
    // Removing fld1 also removes fld3 and site4 beneath it, which frees both their ids and their
    // keys.
    const Id old = store.Find("fld3");
    ASSERT_TRUE(store.Remove(store.Find("fld1")));
    EXPECT_FALSE(store.Contains(old));
    EXPECT_EQ(store.Find("site4"), kNone);
    // The key comes back under a new id; the old id still names nothing.
    const Id again = store.Append(store.Root(), "fld3", "다시", NodeImage::ClosedFolder);
    ASSERT_NE(again, kNone);
    EXPECT_NE(again, old);
    EXPECT_FALSE(store.Contains(old));
    EXPECT_EQ(store.Find("fld3"), again);
    // Three nodes remain: the root, site5 and the new fld3.
    EXPECT_EQ(store.size(), 3u);

    store.Clear();
    EXPECT_EQ(store.Root(), kNone);
    EXPECT_EQ(store.Find("root"), kNone);
    // After Clear the first id handed out is 0 again, so ids are numbered afresh.
    EXPECT_EQ(store.Append(kNone, "root", "즐겨찾기", NodeImage::OpenFolder), 0u);
}

TEST(NodeStoreTest, NoNodeGoesDeeperThanTheCap) {
    NodeStore store;
    Id parent = store.Append(kNone, "root", "즐겨찾기", NodeImage::OpenFolder);
    // Builds a chain from the root down to depth kMaxDepth, one folder per level, each a child of
    // the one before.
    for (std::uint32_t depth = 1; depth <= NodeStore::kMaxDepth; ++depth) {
        parent = store.Append(parent, "fld" + std::to_string(depth), "f", NodeImage::OpenFolder);
        ASSERT_NE(parent, kNone) << depth;
    }
    EXPECT_EQ(store.Depth(parent), NodeStore::kMaxDepth);
    // An append that would go one level past the cap is refused, and its key is not left behind in
    // the index.
    EXPECT_EQ(store.Append(parent, "site1", "s", NodeImage::Site), kNone);
    EXPECT_EQ(store.Find("site1"), kNone);

    // A move that would take a folder's deepest node past the cap is refused;
    // one that keeps it within is made, and every moved node's depth follows.
    const Id side = store.Append(store.Root(), "fld900", "f", NodeImage::OpenFolder);
    const Id below = store.Append(side, "site901", "s", NodeImage::Site);
    // Side sits at depth 1 with below at depth 2. Under fld64, below would land past the cap, so
    // the move is refused. Under fld63, side lands at 64 and below at 64 + 1, which the assertions
    // pin as kMaxDepth, that is 65.
    EXPECT_FALSE(store.Move(side, store.Find("fld64")));
    EXPECT_TRUE(store.Move(side, store.Find("fld63")));
    EXPECT_EQ(store.Depth(side), 64u);
    EXPECT_EQ(store.Depth(below), NodeStore::kMaxDepth);
    Lines(store);  // every link checked
}

TEST(NodeStoreTest, ManyRemovalsFromALargeFolderKeepRowsAndKeys) {
    NodeStore store;
    const Id root = store.Append(kNone, "root", "즐겨찾기", NodeImage::OpenFolder);
    // Each child takes the next row, so site i starts at row i.
    for (int i = 0; i < 3000; ++i)
        ASSERT_NE(store.Append(root, "site" + std::to_string(i), "s", NodeImage::Site), kNone);
    // Removes site0, site3 and every third one up to site2997, a thousand in all, which leaves
    // 2000 children.
    for (int i = 0; i < 3000; i += 3)
        ASSERT_TRUE(store.Remove(store.Find("site" + std::to_string(i))));
    EXPECT_EQ(store.ChildCount(root), 2000u);
    for (int i = 0; i < 3000; ++i) {
        const Id id = store.Find("site" + std::to_string(i));
        EXPECT_EQ(id == kNone, i % 3 == 0) << i;
        if (id != kNone) {
            // Before a surviving site i, the removals were 0, 3, up to the last multiple of 3
            // below i, which is i / 3 + 1 nodes. For example, site4 loses 2 rows to site0 and
            // site3 and moves to row 2.
            EXPECT_EQ(store.Row(id), static_cast<std::uint32_t>(i - i / 3 - 1)) << i;
        }
    }
    Lines(store);
}

}  // namespace
}  // namespace fav
