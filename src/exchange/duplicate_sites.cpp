/*
 * Groups sites by AddressKey in one pass and keeps the groups in the order their first site
 * appeared, then drops every group of fewer than two.
 */
#include "exchange/duplicate_sites.h"

#include <unordered_map>

#include "exchange/address_key.h"

namespace fav {

std::vector<DuplicateGroup> FindDuplicateSites(const std::vector<SiteEntry>& sites) {
    std::vector<DuplicateGroup> groups;
    std::unordered_map<std::string, std::size_t> groupOf;  // address key → index in groups
    for (const SiteEntry& site : sites) {
        const std::string key = AddressKey(site.url);
        if (key.empty())
            continue;
        // For example, keys A, B, A give the groups [A: sites 1 and 3] and [B: site 2], and group
        // B is then erased.
        const auto [at, added] = groupOf.try_emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].sites.push_back(site);
    }
    std::erase_if(groups, [](const DuplicateGroup& group) { return group.sites.size() < 2; });
    return groups;
}

}  // namespace fav
