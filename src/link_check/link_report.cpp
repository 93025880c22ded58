/*
 * Builds the pasteable report: a fixed header row, then one tab-separated row per site in input
 * order, holding six columns from its result and stored fields.
 */
#include "link_check/link_report.h"

namespace fav {
namespace {

// Tabs and line breaks are replaced rather than dropped, so every row keeps six columns. For
// example, "a\tb" becomes "a b".
void AppendField(std::string& out, const std::string& text) {
    for (const char c : text)
        out.push_back(c == '\t' || c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

std::string FormatLinkReport(const std::vector<CheckedSite>& sites) {
    std::string out = "결과\t카테고리\t위치\t이름\t주소\t새 주소\n";
    for (const CheckedSite& site : sites) {
        const std::string fields[] = {
            LinkResultText(site.result),    site.categoryName, site.where, site.name, site.url,
            OfferedNewAddress(site.result),
        };
        bool first = true;
        for (const std::string& field : fields) {
            if (!first)
                out.push_back('\t');
            first = false;
            AppendField(out, field);
        }
        out.push_back('\n');
    }
    return out;
}

}  // namespace fav
