#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fav {

// One site of a category as the duplicate search sees it.
struct SiteEntry {
    std::int32_t idx = 0;
    std::string name;
    std::string url;
    std::string where;  // the folders above it, joined by "/"; "" at the top
};

// Sites of one address, as AddressKey compares addresses.
struct DuplicateGroup {
    std::vector<SiteEntry> sites;  // two or more, in the order given
};

// The groups of sites that share an address, in the order their first site
// was given; sites without an address are no duplicates of each other.
std::vector<DuplicateGroup> FindDuplicateSites(const std::vector<SiteEntry>& sites);

}  // namespace fav
