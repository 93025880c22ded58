#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_check/link_verdict.h"

namespace fav {

// One checked bookmark as the results list shows it.
struct CheckedSite {
    std::int32_t category = 0;
    std::string categoryName;
    std::int32_t idx = 0;
    std::string name;
    std::string where;  // the folders above it, joined by "/"; "" at the top
    std::string url;    // as stored
    LinkResult result;
};

// One line per site under a header line, the columns (result, category,
// place, name, address, new address) separated by tabs, so the list pastes
// into a spreadsheet as well as into a mail. Tabs and line breaks inside a
// text become spaces.
std::string FormatLinkReport(const std::vector<CheckedSite>& sites);

}  // namespace fav
