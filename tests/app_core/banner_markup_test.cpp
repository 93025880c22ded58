/*
 * Checks BannerMarkupWithinLimits against a table of named HTML pages, each paired with whether it
 * must be accepted. The names double as test names. Two helpers build repeated and nested table
 * markup. The cases probe nesting depth, table and cell counts, tags closed implicitly, upper-case
 * tag names, and tags inside comments, style elements and quoted values, which must open nothing.
 */
#include "app_core/banner_markup.h"

#include <gtest/gtest.h>

#include <string>

namespace fav {
namespace {

// A count of zero or less gives an empty string.
std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each level opens table, tr and td. With closed false nothing is closed, so the depth reached
// still counts.
std::string NestedTables(int depth, bool closed) {
    return Repeat("<table><tr><td>", depth) + "x" +
           (closed ? Repeat("</td></tr></table>", depth) : std::string());
}

struct MarkupCase {
    const char* name;
    std::string html;
    bool accepted;
};

class BannerMarkupTest : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(BannerMarkupTest, JudgesTheNestingAsAParserWould) {
    // The page is printed when a case fails, to show which markup was misjudged.
    EXPECT_EQ(BannerMarkupWithinLimits(GetParam().html), GetParam().accepted) << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BannerMarkupTest,
    ::testing::Values(
        MarkupCase{"plain", "<p>새 소식</p><p><b>굵게</b> <img src='data:x'></p>", true},
        MarkupCase{"empty", "", true}, MarkupCase{"tables_four_deep", NestedTables(4, true), true},
        MarkupCase{"tables_five_deep", NestedTables(5, true), false},
        MarkupCase{"unclosed_tables_five_deep", NestedTables(5, false), false},
        MarkupCase{"reported_page", NestedTables(7937, false), false},
        MarkupCase{"tables_side_by_side", Repeat(NestedTables(2, true), 16), true},
        MarkupCase{"too_many_tables", Repeat(NestedTables(1, true), 33), false},
        MarkupCase{"too_many_cells", "<table><tr>" + Repeat("<td>x", 257) + "</table>", false},
        // Cells, rows, items and paragraphs left open are closed by the next.
        MarkupCase{"unclosed_cells", "<table>" + Repeat("<tr><td>a<td>b", 100) + "</table>", true},
        MarkupCase{"unclosed_items", "<ul>" + Repeat("<li>x", 200) + "</ul>", true},
        MarkupCase{"unclosed_paragraphs", Repeat("<p>x", 200), true},
        MarkupCase{"line_breaks", Repeat("<br>x<br/>", 500), true},
        MarkupCase{"deep_lists", Repeat("<ul><li>", 40), false},
        MarkupCase{"deep_divs", Repeat("<div>", 65), false},
        MarkupCase{"closed_divs", Repeat("<div>x</div>", 1000), true},
        MarkupCase{"upper_case", Repeat("<DIV>", 65), false},
        // What is not markup opens nothing.
        MarkupCase{"tags_in_a_comment", "<!--" + Repeat("<div>", 100) + "-->", true},
        MarkupCase{"tags_in_a_style", "<style>" + Repeat("<div>", 100) + "</STYLE>x", true},
        MarkupCase{"tags_in_a_quoted_value", "<p title='" + Repeat("<div>", 100) + "'>x</p>", true},
        MarkupCase{"stray_end_tags", Repeat("</div></table>", 100) + "<p>x", true},
        MarkupCase{"an_unended_tag", "<div title='x", true}),
    [](const auto& markup) { return std::string(markup.param.name); });

}  // namespace
}  // namespace fav
