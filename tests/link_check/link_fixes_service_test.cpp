// The fixes a user picks after a dead-link check, sent to favorite-server on
// loopback as a bulk run: removals and new addresses stored, the rest of each
// site kept as it was, and every fix the service did not take named.

#include <gtest/gtest.h>

#include "link_check/link_fixes.h"
#include "link_check/link_report.h"
#include "loopback_ports.h"
#include "server_test_support.h"
#include "service/cipher.h"
#include "service/transport_client.h"

namespace fav {
namespace {

// Sets only category and idx. Every other field, the kind and base included, keeps the LinkFix
// default, and the tests below use that as a removal with no base revision.
LinkFix Removal(std::int32_t category, std::int32_t idx) {
    LinkFix fix;
    fix.category = category;
    fix.idx = idx;
    return fix;
}

class LinkFixesTest : public server::testing::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        RegisterAndLogin("hong");
    }

    // The site's texts as the service lists them, deciphered.
    static std::vector<std::string> Texts(std::int32_t category, std::int32_t idx) {
        // Folder entries are skipped, and only the site with this idx counts. An empty vector
        // means no such site is listed, which the tests read as removed. An empty cipher text
        // stays "" and is not deciphered.
        for (const server::testing::ListEntry& entry : List(category)) {
            if (entry.folder || entry.idx != idx)
                continue;
            std::vector<std::string> texts;
            for (const std::string& cipher : entry.ciphers)
                texts.push_back(cipher.empty() ? "" : DecryptText(cipher));
            return texts;
        }
        return {};
    }
};

TEST_F(LinkFixesTest, RemovesAndChangesAddressesAndNamesWhatTheServiceRefused) {
    const std::int32_t category = NewCategory("링크");
    const std::int32_t folder = NewFolder(category, 0, "뉴스");
    const std::int32_t dead = NewSite(category, 0, "없어진 곳", "http://dead.example/");
    const std::int32_t moved = NewSite(category, folder, "옮긴 곳", "http://old.example/a");
    // Gives the moved site non-empty texts besides its name and address, so the later comparison
    // shows that every field came through the address change.
    ASSERT_EQ(Call(Op::FavoriteSiteEdit,
                   {std::to_string(moved), std::to_string(category), std::to_string(folder),
                    EncryptText("옮긴 곳"), EncryptText("http://old.example/a"),
                    EncryptText("뉴스 키워드"), EncryptText("hong"), EncryptText("비밀")}),
              "OK");
    const std::int32_t kept = NewSite(category, 0, "그대로", "https://kept.example/");

    std::vector<LinkFix> fixes(3);
    fixes[0] = Removal(category, dead);
    // The kind, category, site, folder and all five cipher texts, with only the address replaced
    // by the new one.
    fixes[1] = {
        LinkFix::Kind::ChangeAddress, category, moved, folder,
        SiteCipherTexts{EncryptText("옮긴 곳"), EncryptText("https://new.example/a"),
                        EncryptText("뉴스 키워드"), EncryptText("hong"), EncryptText("비밀")}};
    // Removed by someone else meanwhile: the service refuses the second removal.
    fixes[2] = Removal(category, dead + 1000);
    std::size_t told = 0;
    LinkFixOptions options;
    options.progress = [&told](const BulkProgress& progress) { told = progress.finished; };
    // One outcome comes back for each fix, in the same order as the fixes.
    const std::vector<ItemOutcome> outcomes = ApplyLinkFixes(Service(), fixes, options);

    EXPECT_EQ(outcomes, (std::vector<ItemOutcome>{ItemOutcome::Stored, ItemOutcome::Stored,
                                                  ItemOutcome::Refused}));
    // The progress count reaches 3, so the refused fix is counted as finished too.
    EXPECT_EQ(told, 3u);
    EXPECT_TRUE(Texts(category, dead).empty());
    EXPECT_EQ(Texts(category, moved), (std::vector<std::string>{"옮긴 곳", "https://new.example/a",
                                                                "뉴스 키워드", "hong", "비밀"}));
    // The dead site is gone from the outline, the moved site stays in its folder, and the
    // untouched site keeps its place at the top level.
    EXPECT_EQ(Outline(category), "뉴스[옮긴 곳] 그대로");
    EXPECT_FALSE(Texts(category, kept).empty());
}

TEST_F(LinkFixesTest, ARemovalBasedOnTheCheckedRevisionLeavesASiteChangedSince) {
    const std::int32_t category = NewCategory("링크");
    const std::int32_t changed = NewSite(category, 0, "바뀐 곳", "http://changed.example/");
    const std::int32_t untouched = NewSite(category, 0, "그대로 죽은 곳", "http://dead.example/");
    const std::int32_t unknown = NewSite(category, 0, "모르는 곳", "http://gone.example/");
    // Returns 0 when no site with that idx is listed. The assert below makes sure the site was
    // found with a real revision.
    const auto revisionOf = [category](std::int32_t idx) {
        for (const server::testing::ListEntry& entry : List(category)) {
            if (!entry.folder && entry.idx == idx)
                return entry.revision;
        }
        return std::int64_t{0};
    };
    ASSERT_GT(revisionOf(changed), 0);
    // What the check saw; then another PC gave the first site a new address.
    const std::int64_t seenChanged = revisionOf(changed);
    const std::int64_t seenUntouched = revisionOf(untouched);
    // The edit sends empty keyword, id and password texts, so after it those fields read back as
    // "".
    ASSERT_EQ(Call(Op::FavoriteSiteEdit,
                   {std::to_string(changed), std::to_string(category), "0", EncryptText("바뀐 곳"),
                    EncryptText("https://alive.example/"), "", "", ""}),
              "OK");

    // The first removal carries the revision seen before the edit, so the service refuses it and
    // keeps the new address. The second removal's revision is still current, so it is stored. The
    // third has no base and is stored whatever the site's state.
    std::vector<LinkFix> fixes{Removal(category, changed), Removal(category, untouched),
                               Removal(category, unknown)};
    fixes[0].base = seenChanged;
    fixes[1].base = seenUntouched;
    // The third goes without a base, as from an older service.
    const std::vector<ItemOutcome> outcomes = ApplyLinkFixes(Service(), fixes, {});

    EXPECT_EQ(outcomes, (std::vector<ItemOutcome>{ItemOutcome::Refused, ItemOutcome::Stored,
                                                  ItemOutcome::Stored}));
    EXPECT_EQ(Texts(category, changed),
              (std::vector<std::string>{"바뀐 곳", "https://alive.example/", "", "", ""}));
    EXPECT_TRUE(Texts(category, untouched).empty());
    EXPECT_TRUE(Texts(category, unknown).empty());
}

TEST_F(LinkFixesTest, AServiceOutOfReachStoresNothingAndSaysSo) {
    const ServiceClient unreachable = TransportServiceClient(testing::ClosedServiceUrl());
    std::vector<LinkFix> fixes;
    for (int i = 1; i <= 40; ++i)
        fixes.push_back(Removal(1, i));
    // No fix is stored. Each outcome is either Lost or NotSent, and at least one is Lost, for the
    // request that found the service out of reach.
    const std::vector<ItemOutcome> outcomes = ApplyLinkFixes(unreachable, fixes, {});
    std::size_t lost = 0;
    std::size_t notSent = 0;
    for (const ItemOutcome outcome : outcomes) {
        lost += outcome == ItemOutcome::Lost;
        notSent += outcome == ItemOutcome::NotSent;
    }
    EXPECT_GE(lost, 1u);
    EXPECT_EQ(lost + notSent, fixes.size());
    EXPECT_GT(notSent, 0u);  // the run stopped at the first loss
}

// Writes a header row, then one row per site with these columns: result text, category, location,
// name, address and new address. A tab or newline inside a field becomes a space, so the row keeps
// its six columns. An empty location leaves an empty column. The moved site offers its movedTo,
// not the finalUrl where the chain ended.
TEST(FormatLinkReport, OneTabSeparatedLinePerSite) {
    CheckedSite moved{
        1,
        "일\t반",
        5,
        "새\n이름",
        "뉴스/국내",
        "http://a.example/",
        LinkResult{LinkVerdict::Moved, 200, "https://b.example/x", "https://b.example/", 1}};
    CheckedSite missing{1,
                        "일반",
                        6,
                        "없음",
                        "",
                        "http://c.example/",
                        LinkResult{LinkVerdict::NotFound, 404, "", "", 0}};
    EXPECT_EQ(FormatLinkReport({moved, missing}),
              "결과\t카테고리\t위치\t이름\t주소\t새 주소\n"
              "주소가 바뀜\t일 반\t뉴스/국내\t새 이름\thttp://a.example/\thttps://b.example/\n"
              "없는 페이지 (404)\t일반\t\t없음\thttp://c.example/\t\n");
}

// A Moved result offers its movedTo. A failure reached after at least one redirect offers the
// finalUrl. Anything that works, was not checked, or failed without a redirect offers nothing.
TEST(OfferedNewAddress, OnlyAMoveOrAFailureAfterRedirectsOffersOne) {
    struct Case {
        const char* what;
        LinkResult result;
        std::string offered;
    };
    const Case cases[] = {
        {"moved",
         {LinkVerdict::Moved, 200, "https://b.example/end", "https://b.example/", 2},
         "https://b.example/"},
        {"a temporary redirect to a login page works",
         {LinkVerdict::Works, 200, "https://a.example/login?next=/", "", 1},
         ""},
        {"works without redirects", {LinkVerdict::Works, 200, "", "", 0}, ""},
        {"not checked", {LinkVerdict::NotChecked, 0, "", "", 0}, ""},
        {"redirected to a missing page",
         {LinkVerdict::NotFound, 404, "https://a.example/gone", "", 1},
         "https://a.example/gone"},
        {"missing without redirects", {LinkVerdict::NotFound, 404, "", "", 0}, ""},
    };
    std::vector<CheckedSite> sites;
    std::string expected = "결과\t카테고리\t위치\t이름\t주소\t새 주소\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OfferedNewAddress(c.result), c.offered);
        sites.push_back(CheckedSite{1, "일반", 1, "이름", "", "http://a.example/", c.result});
        // Each expected row is built from the same text and offered address, so the report must
        // offer exactly what OfferedNewAddress gives.
        expected +=
            LinkResultText(c.result) + "\t일반\t\t이름\thttp://a.example/\t" + c.offered + "\n";
    }
    // The saved list offers the same as the window.
    EXPECT_EQ(FormatLinkReport(sites), expected);
}

}  // namespace
}  // namespace fav
