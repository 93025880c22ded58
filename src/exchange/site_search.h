#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "model/favorite_tree.h"
#include "model/site_infos.h"

namespace fav {

// One loaded site as the search window lists it.
struct SearchableSite {
    std::string key;  // the tree node's key ("site" + index), for ItemClick
    std::string name;
    std::string url;
    std::string keyword;
    std::string folderPath;  // "상위/하위"; "" for a site at the top of the category
    // The category it was loaded from, for a search over every category;
    // 0 and "" when only the shown category is searched.
    std::int32_t category = 0;
    std::string categoryName;
};

// The sites of SiteList in the main tree's order, each with its folder path.
// The search window calls this once when it opens (and after a reload).
std::vector<SearchableSite> SearchableSitesFrom(const FavoriteTree& tree, const SiteInfos& sites);

// Finds loaded sites by name, URL or keyword as the user types. Built once
// per load (the texts are folded and their Hangul initials worked out here);
// each Find then scans the prepared texts only.
//
// Matching: every word of the query (split at blanks) must occur in the
// name, the URL or the keyword of a site; case is ignored (Latin, Greek,
// Cyrillic, full-width letters); a Hangul initial consonant in the query
// matches any syllable starting with it ("ㄴㅇㅂ" and "네ㅇ" find "네이버");
// the query's last syllable may still be in composition ("네" finds "넥슨",
// "넹" finds "네이버").
// Order: name starting with the first word, then name containing it, then
// keyword, then URL; within each, the order of the tree. Stable for a query.
class SiteSearch final {
public:
    explicit SiteSearch(std::vector<SearchableSite> sites);

    // Positions in sites() of the matching sites, at most `limit`; none for a
    // blank query.
    std::vector<std::size_t> Find(
        std::string_view query, std::size_t limit = std::numeric_limits<std::size_t>::max()) const;

    const std::vector<SearchableSite>& sites() const { return sites_; }

    // One word of a query, prepared for matching.
    struct Pattern;

private:
    // One field of every site, prepared and laid end to end, each entry
    // followed by a NUL so no match can span two sites.
    struct Column {
        std::string folded;
        std::string initials;
        std::vector<std::uint32_t> starts;  // offset of each site's entry
    };
    void MatchTerm(const Pattern& pattern, std::vector<std::uint8_t>& rank) const;
    void MatchColumn(const Column& column, const Pattern& pattern, bool rankPrefix,
                     std::uint8_t containsRank, std::vector<std::uint8_t>& rank) const;

    std::vector<SearchableSite> sites_;
    Column names_, keywords_, urls_;
};

}  // namespace fav
