#include "exchange/site_search.h"

#include <string.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "exchange/search_text.h"
#include "model/node_keys.h"

namespace fav {

// One word of the query as a sequence of character tests. `key` is what the
// word looks like in the initials text; a hit there is then checked in the
// folded text where a test is stricter than its initial.
struct SiteSearch::Pattern {
    enum class Test : std::uint8_t {
        Any,                // the initials hit says it all (non-Hangul, initial consonants)
        Exact,              // the folded character must equal `c`
        SameSyllableStart,  // a syllable with c's initial and vowel, any final
    };
    struct Char {
        Test test;
        char32_t c;
    };
    std::string key;
    std::vector<Char> chars;
    bool needsCheck = false;

    void Add(Test test, char32_t c, char32_t keyChar) {
        chars.push_back({test, c});
        AppendUtf8(key, keyChar);
        needsCheck = needsCheck || test != Test::Any;
    }
};

namespace {

constexpr std::uint8_t kNoMatch = 0xFF;
constexpr std::uint8_t kNamePrefix = 0;
constexpr std::uint8_t kNameContains = 1;
constexpr std::uint8_t kKeyword = 2;
constexpr std::uint8_t kUrl = 3;

using Pattern = SiteSearch::Pattern;

// A final consonant split into the part that stays and the initial that
// may begin the next syllable: "넹" typed on the way to "네이" is 네 + ㅇ.
struct FinalSplit {
    int keep;     // final left on the syllable (0: none)
    int initial;  // initial consonant index of the next syllable
};
FinalSplit SplitFinal(int final) {
    // Finals 1 … 27 : ㄱ ㄲ ㄳ ㄴ ㄵ ㄶ ㄷ ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ ㅁ ㅂ ㅄ ㅅ ㅆ ㅇ ㅈ ㅊ ㅋ ㅌ ㅍ
    // ㅎ
    static constexpr FinalSplit kSplits[28] = {
        {0, -1}, {0, 0},  {0, 1},  {1, 9},  {0, 2},  {4, 12}, {4, 18}, {0, 3}, {0, 5},  {8, 0},
        {8, 6},  {8, 7},  {8, 9},  {8, 16}, {8, 17}, {8, 18}, {0, 6},  {0, 7}, {17, 9}, {0, 9},
        {0, 10}, {0, 11}, {0, 12}, {0, 14}, {0, 15}, {0, 16}, {0, 17}, {0, 18}};
    return kSplits[final];
}

void AddChar(Pattern& pattern, char32_t c) {
    if (IsHangulSyllable(c)) {
        pattern.Add(Pattern::Test::Exact, c, InitialJamo(SyllableInitial(c)));
    } else {
        pattern.Add(Pattern::Test::Any, c, c);
    }
}

// The patterns one word stands for: itself, and when it is the query's last
// word, the readings of a last syllable still being composed.
std::vector<Pattern> PatternsFor(const std::u32string& word, bool last) {
    std::vector<Pattern> patterns(1);
    for (std::size_t i = 0; i + 1 < word.size(); ++i)
        AddChar(patterns[0], word[i]);
    const char32_t tail = word.back();
    if (!last || !IsHangulSyllable(tail)) {
        AddChar(patterns[0], tail);
        return patterns;
    }
    const int initial = SyllableInitial(tail);
    const int vowel = SyllableVowel(tail);
    const int final = SyllableFinal(tail);
    if (final == 0) {
        patterns[0].Add(Pattern::Test::SameSyllableStart, tail, InitialJamo(initial));
        return patterns;
    }
    Pattern split = patterns[0];
    AddChar(patterns[0], tail);
    const FinalSplit parts = SplitFinal(final);
    const char32_t kept = ComposeSyllable(initial, vowel, parts.keep);
    split.Add(Pattern::Test::Exact, kept, InitialJamo(initial));
    split.Add(Pattern::Test::Any, InitialJamo(parts.initial), InitialJamo(parts.initial));
    patterns.push_back(std::move(split));
    return patterns;
}

// The character at `at` of a prepared text (always valid UTF-8), moving past it.
char32_t DecodeAt(const std::string& text, std::size_t& at) {
    const auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[k]));
    };
    const char32_t lead = byte(at);
    if (lead < 0x80) {
        at += 1;
        return lead;
    }
    if (lead < 0xE0) {
        at += 2;
        return ((lead & 0x1F) << 6) | (byte(at - 1) & 0x3F);
    }
    if (lead < 0xF0) {
        at += 3;
        return ((lead & 0x0F) << 12) | ((byte(at - 2) & 0x3F) << 6) | (byte(at - 1) & 0x3F);
    }
    at += 4;
    return ((lead & 0x07) << 18) | ((byte(at - 3) & 0x3F) << 12) | ((byte(at - 2) & 0x3F) << 6) |
           (byte(at - 1) & 0x3F);
}

bool Check(const Pattern& pattern, const std::string& folded, std::size_t at) {
    for (const Pattern::Char& expected : pattern.chars) {
        const char32_t actual = DecodeAt(folded, at);
        switch (expected.test) {
            case Pattern::Test::Any:
                break;
            case Pattern::Test::Exact:
                if (actual != expected.c)
                    return false;
                break;
            case Pattern::Test::SameSyllableStart:
                if (!IsHangulSyllable(actual) ||
                    SyllableInitial(actual) != SyllableInitial(expected.c) ||
                    SyllableVowel(actual) != SyllableVowel(expected.c))
                    return false;
                break;
        }
    }
    return true;
}

void Append(std::string_view text, std::string& folded, std::string& initials,
            std::vector<std::uint32_t>& starts) {
    starts.push_back(static_cast<std::uint32_t>(folded.size()));
    SearchText prepared = PrepareSearchText(text);
    folded += prepared.folded;
    initials += prepared.initials;
    folded.push_back('\0');
    initials.push_back('\0');
}

}  // namespace

std::vector<SearchableSite> SearchableSitesFrom(const FavoriteTree& tree, const SiteInfos& sites) {
    std::unordered_map<std::string_view, std::string> folderPaths;
    folderPaths.emplace(kRootKey, std::string());
    std::vector<SearchableSite> found;
    for (const TreeNode& node : tree.nodes()) {
        const auto parentPath = folderPaths.find(node.parentKey);
        if (parentPath == folderPaths.end())
            continue;  // the root, or a node of a site
        if (node.key.starts_with(kSiteKeyPrefix)) {
            const SiteInfos::Record record = sites.item(node.key);
            if (record) {
                found.push_back({node.key, record->sitename, record->url, record->keyword,
                                 parentPath->second, 0, std::string()});
            }
        } else {
            std::string path =
                parentPath->second.empty() ? node.text : parentPath->second + "/" + node.text;
            folderPaths.emplace(node.key, std::move(path));
        }
    }
    return found;
}

SiteSearch::SiteSearch(std::vector<SearchableSite> sites) : sites_(std::move(sites)) {
    for (Column* column : {&names_, &keywords_, &urls_})
        column->starts.reserve(sites_.size() + 1);
    for (const SearchableSite& site : sites_) {
        Append(site.name, names_.folded, names_.initials, names_.starts);
        Append(site.keyword, keywords_.folded, keywords_.initials, keywords_.starts);
        Append(site.url, urls_.folded, urls_.initials, urls_.starts);
    }
    for (Column* column : {&names_, &keywords_, &urls_})
        column->starts.push_back(static_cast<std::uint32_t>(column->folded.size()));
}

void SiteSearch::MatchColumn(const Column& column, const Pattern& pattern, bool rankPrefix,
                             std::uint8_t containsRank, std::vector<std::uint8_t>& rank) const {
    const std::string& haystack = column.initials;
    const std::string& needle = pattern.key;
    std::size_t from = 0;
    std::size_t site = 0;
    while (from < haystack.size()) {
        // glibc's memmem is the fastest substring search at hand, many times
        // faster than a generic searcher on these short keys.
        const void* hit =
            ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
        if (hit == nullptr)
            return;
        const auto offset =
            static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
        // Hits come in order, so the site they fall in only moves forward.
        while (column.starts[site + 1] <= offset)
            ++site;
        if (rank[site] <= containsRank && !(rankPrefix && rank[site] == containsRank)) {
            from = column.starts[site + 1];  // nothing better to find in this entry
            continue;
        }
        if (!pattern.needsCheck || Check(pattern, column.folded, offset)) {
            const bool prefix = rankPrefix && offset == column.starts[site];
            rank[site] = std::min(rank[site], prefix ? kNamePrefix : containsRank);
            // Hits come left to right, so the first one in an entry is the
            // best it has: go on with the next site.
            from = column.starts[site + 1];
        } else {
            from = offset + 1;
        }
    }
}

void SiteSearch::MatchTerm(const Pattern& pattern, std::vector<std::uint8_t>& rank) const {
    MatchColumn(names_, pattern, true, kNameContains, rank);
    MatchColumn(keywords_, pattern, false, kKeyword, rank);
    MatchColumn(urls_, pattern, false, kUrl, rank);
}

std::vector<std::size_t> SiteSearch::Find(std::string_view query, std::size_t limit) const {
    std::vector<std::u32string> words;
    std::u32string word;
    for (const char32_t c : DecodeUtf8(query)) {
        const char32_t folded = FoldCase(c);
        if (folded == U' ') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(folded);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    if (words.empty())
        return {};

    std::vector<std::uint8_t> firstRank;
    std::vector<bool> all(sites_.size(), true);
    for (std::size_t w = 0; w < words.size(); ++w) {
        std::vector<std::uint8_t> rank(sites_.size(), kNoMatch);
        for (const Pattern& pattern : PatternsFor(words[w], w + 1 == words.size()))
            MatchTerm(pattern, rank);
        for (std::size_t i = 0; i < rank.size(); ++i)
            all[i] = all[i] && rank[i] != kNoMatch;
        if (w == 0)
            firstRank = std::move(rank);
    }
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < sites_.size(); ++i) {
        if (all[i])
            found.push_back(i);
    }
    std::stable_sort(found.begin(), found.end(),
                     [&](std::size_t a, std::size_t b) { return firstRank[a] < firstRank[b]; });
    if (found.size() > limit)
        found.resize(limit);
    return found;
}

}  // namespace fav
