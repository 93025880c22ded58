/*
 * Checks that FindDuplicateSites groups sites whose addresses match after normalizing, that groups
 * and their members keep input order, and that empty and one-off addresses form no group. Indices
 * reduces a group to its idx values, so a whole group can be compared in one assertion.
 */
#include "exchange/duplicate_sites.h"

#include <gtest/gtest.h>

namespace fav {
namespace {

std::vector<std::int32_t> Indices(const DuplicateGroup& group) {
    std::vector<std::int32_t> out;
    for (const SiteEntry& site : group.sites)
        out.push_back(site.idx);
    return out;
}

TEST(FindDuplicateSites, GroupsSitesOfOneAddressInTheOrderGiven) {
    const std::vector<SiteEntry> sites = {
        {1, "네이버", "https://www.naver.com/", ""},
        {2, "다음", "https://www.daum.net/", ""},
        {3, "네이버 메인", "HTTPS://WWW.NAVER.COM", "포털"},
        {4, "빈 주소", "", ""},
        {5, "또 빈 주소", "", ""},
        {6, "다음 (뉴스)", "https://www.daum.net/#news", "뉴스"},
        {7, "하나뿐", "https://only.example/", ""},
        {8, "네이버 셋째", "https://www.naver.com:443/", "포털/깊이"},
    };
    const std::vector<DuplicateGroup> groups = FindDuplicateSites(sites);
    // Site 3 differs from site 1 only by case and the missing slash, site 8 by the explicit port
    // 443, and site 6 by a fragment, yet each joins its group. The two empty addresses, 4 and 5,
    // are not grouped together.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(Indices(groups[0]), (std::vector<std::int32_t>{1, 3, 8}));
    EXPECT_EQ(Indices(groups[1]), (std::vector<std::int32_t>{2, 6}));
    // Each member carries its own folder path, so the third member of the first group reports
    // where site 8 lives.
    EXPECT_EQ(groups[0].sites[2].where, "포털/깊이");
}

TEST(FindDuplicateSites, NothingWhenEveryAddressIsItsOwn) {
    EXPECT_TRUE(FindDuplicateSites({}).empty());
    EXPECT_TRUE(FindDuplicateSites({{1, "a", "http://a/", ""}, {2, "b", "http://b/", ""}}).empty());
}

}  // namespace
}  // namespace fav
