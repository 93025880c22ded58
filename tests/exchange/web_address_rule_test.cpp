// One rule for web addresses, one table of addresses: the site editor's
// check, the import, the bookmark HTML export and the .url export all keep
// and write what WebAddressOf makes of an address, and refuse the same ones
// in the same words.
#include <gtest/gtest.h>

#include <string>

#include "exchange/export_writers.h"
#include "exchange/import_failures.h"
#include "exchange/import_plan.h"
#include "exchange/url_shortcut.h"
#include "model/site_editor_rules.h"
#include "model/web_address.h"
#include "web_address_table.h"

namespace fav {
namespace {

using testing::kWebAddressTable;
using testing::WebAddressCase;

TEST(WebAddressRule, TheOneFunction) {
    for (const WebAddressCase& c : kWebAddressTable) {
        SCOPED_TRACE(c.given);
        const auto written = WebAddressOf(c.given);
        if (c.written == nullptr) {
            EXPECT_FALSE(written.has_value()) << *written;
            continue;
        }
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, c.written);
        // Written once, it stays as it is.
        EXPECT_EQ(WebAddressOf(*written), *written);
    }
}

TEST(WebAddressRule, TheSiteEditorStoresItOrSaysWhy) {
    for (const WebAddressCase& c : kWebAddressTable) {
        SCOPED_TRACE(c.given);
        const SiteInputCheck check = CheckSiteInput({c.given, "", "이름", "", "", ""});
        if (c.written == nullptr) {
            EXPECT_EQ(check.problem, SiteInputProblem::NotWebAddress);
        } else {
            EXPECT_EQ(check.problem, SiteInputProblem::None);
            EXPECT_EQ(check.texts.url, c.written);
        }
    }
    // The empty address keeps its own words, before the rule is asked.
    EXPECT_EQ(CheckSiteInput({"  ", "", "이름", "", "", ""}).problem, SiteInputProblem::EmptyUrl);
}

TEST(WebAddressRule, TheImportTakesItOrListsItInTheRulesWords) {
    std::vector<Bookmark> items;
    int kept = 0;
    for (const WebAddressCase& c : kWebAddressTable) {
        items.push_back(Bookmark::Site(c.given, c.given));
        kept += c.written != nullptr;
    }
    const ImportPlan plan = PrepareImport(items);
    ASSERT_EQ(plan.sites, kept);
    std::size_t step = 0;
    std::size_t failure = 0;
    for (const WebAddressCase& c : kWebAddressTable) {
        SCOPED_TRACE(c.given);
        if (c.written != nullptr) {
            ASSERT_LT(step, plan.steps.size());
            EXPECT_EQ(plan.steps[step++].url, c.written);
        } else {
            ASSERT_LT(failure, plan.failures.size());
            EXPECT_EQ(plan.failures[failure].url, c.given);
            EXPECT_EQ(ImportFailureReasonText(plan.failures[failure++].reason),
                      kNotWebAddressWords);
        }
    }
    EXPECT_EQ(plan.skippedUrls, static_cast<int>(failure));
}

TEST(WebAddressRule, BothExportsWriteTheSameAddress) {
    for (const WebAddressCase& c : kWebAddressTable) {
        SCOPED_TRACE(c.given);
        // A refused address stored by an older client is still exported,
        // trimmed and with its blanks escaped, the same in both files.
        const std::string expected = c.written != nullptr ? c.written : ExportedAddress(c.given);
        EXPECT_EQ(expected.find(' '), std::string::npos);
        const std::string html =
            RenderBookmarkHtml({Bookmark::Site("사이트", c.given)}, "카테고리", 1700000000);
        EXPECT_NE(html.find("HREF=\"" + expected + "\""), std::string::npos) << html;
        const std::string shortcut = RenderUrlShortcut(ExportedAddress(c.given));
        EXPECT_NE(shortcut.find("URL=" + PercentEncodeNonAscii(expected) + "\r\n"),
                  std::string::npos)
            << shortcut;
    }
}

}  // namespace
}  // namespace fav
