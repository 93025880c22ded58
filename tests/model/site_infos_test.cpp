/*
 * Tests SiteInfos, a collection of site records kept in insertion order and reachable by string
 * key, by one-based position or by iteration. Add hands back a record for the caller to fill in.
 * Remove takes a key or a position and closes up the gap. Each fixture test starts from three
 * records built in SetUp. Several tests pin edge cases: taken keys, empty keys, unknown keys and
 * out-of-range positions, and a record a caller still holds after it is removed.
 */
#include "model/site_infos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fav {
namespace {

// Gathers sitename in iteration order, so a single expectation can check both which records remain
// and their order.
std::vector<std::string> NamesInOrder(const SiteInfos& sites) {
    std::vector<std::string> names;
    for (const auto& record : sites)
        names.push_back(record->sitename);
    return names;
}

// Three records under "site1", "site2", "site3", named "a", "b", "c".
class SiteInfosTest : public ::testing::Test {
protected:
    // Each key is built from Count() + 1 before the Add, giving site1, site2 and site3. This
    // relies on every Add of a new key raising Count by one.
    void SetUp() override {
        for (const char* name : {"a", "b", "c"}) {
            sites.Add("site" + std::to_string(sites.Count() + 1))->sitename = name;
        }
    }
    SiteInfos sites;
};

TEST_F(SiteInfosTest, FindsRecordsByKeyAndByOneBasedPosition) {
    EXPECT_EQ(sites.Count(), 3);
    EXPECT_EQ(sites.item("site2")->sitename, "b");
    EXPECT_EQ(sites.item(1)->sitename, "a");
    EXPECT_EQ(sites.item(3)->sitename, "c");
    // Positions start at 1. Zero, negative and past-the-end positions give null rather than
    // failing.
    EXPECT_EQ(sites.item(0), nullptr);
    EXPECT_EQ(sites.item(4), nullptr);
    EXPECT_EQ(sites.item(-1), nullptr);
    EXPECT_EQ(sites.item("site4"), nullptr);
    EXPECT_EQ(sites.item(""), nullptr);
    EXPECT_EQ(sites.item("SITE1"), nullptr);  // keys are case-sensitive
}

// A taken key still yields a usable non-null record, but it is detached: writing to it changes
// neither the stored record, the count nor the order.
TEST_F(SiteInfosTest, ATakenKeyGivesARecordThatIsNotStored) {
    const SiteInfos::Record late = sites.Add("site2");
    ASSERT_NE(late, nullptr);
    late->sitename = "late";
    EXPECT_EQ(sites.Count(), 3);
    EXPECT_EQ(sites.item("site2")->sitename, "b");
    EXPECT_EQ(NamesInOrder(sites), (std::vector<std::string>{"a", "b", "c"}));
}

// Each Add("") appends a record that can be reached only by position or iteration. The empty key
// itself never finds or removes anything.
TEST_F(SiteInfosTest, AnEmptyKeyStoresWithoutAKey) {
    sites.Add("")->sitename = "d";
    sites.Add("")->sitename = "e";
    EXPECT_EQ(sites.Count(), 5);
    EXPECT_EQ(sites.item(5)->sitename, "e");
    EXPECT_EQ(sites.item(""), nullptr);
    sites.Remove("");  // names nothing
    EXPECT_EQ(sites.Count(), 5);
}

TEST_F(SiteInfosTest, RemoveByKeyOrPositionKeepsTheOthersInOrder) {
    sites.Remove("site2");
    EXPECT_EQ(NamesInOrder(sites), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(sites.item("site2"), nullptr);
    // Positions close up after a removal, so "c" moves from position 3 to position 2.
    EXPECT_EQ(sites.item(2)->sitename, "c");

    sites.Remove(1);
    EXPECT_EQ(NamesInOrder(sites), (std::vector<std::string>{"c"}));
    EXPECT_EQ(sites.item("site1"), nullptr);
    EXPECT_EQ(sites.item("site3")->sitename, "c");
}

TEST_F(SiteInfosTest, RemovingAnUnknownKeyOrPositionChangesNothing) {
    sites.Remove("site9");
    sites.Remove(0);
    sites.Remove(4);
    EXPECT_EQ(NamesInOrder(sites), (std::vector<std::string>{"a", "b", "c"}));
}

// A re-added key is appended at the end rather than returning to its old place.
TEST_F(SiteInfosTest, ARemovedKeyCanBeAddedAgainAndGoesLast) {
    sites.Remove("site1");
    sites.Add("site1")->sitename = "again";
    EXPECT_EQ(NamesInOrder(sites), (std::vector<std::string>{"b", "c", "again"}));
    EXPECT_EQ(sites.item("site1")->sitename, "again");
}

// The handle returned by item stays readable after the collection drops that record.
TEST_F(SiteInfosTest, ARecordHeldByACallerOutlivesItsRemoval) {
    const SiteInfos::Record held = sites.item("site3");
    sites.Remove("site3");
    EXPECT_EQ(held->sitename, "c");
}

}  // namespace
}  // namespace fav
