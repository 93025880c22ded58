#include "browser/pattern_match.h"

#include <optional>
#include <utility>

#include "service/code_page.h"

namespace fav {
namespace {

// Decodes UTF-8 into code points. A byte that starts no valid sequence
// becomes a code point of its own in the surrogate range, so it can equal
// only the same byte on the other side.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        if (valid) {
            out.push_back(value);
            i += length;
        } else {
            out.push_back(0xDC00 + lead);
            ++i;
        }
    }
    return out;
}

struct PatternToken {
    enum class Kind { AnyRun, AnyOne, Digit, Group, Literal };
    Kind kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive

    bool MatchesOne(char32_t c) const {
        switch (kind) {
            case Kind::AnyOne:
                return true;
            case Kind::Digit:
                return c >= U'0' && c <= U'9';
            case Kind::Literal:
                return c == literal;
            case Kind::Group: {
                bool inGroup = false;
                for (const auto& [low, high] : ranges)
                    inGroup = inGroup || (c >= low && c <= high);
                return inGroup != negated;
            }
            case Kind::AnyRun:
                break;
        }
        return false;
    }
};

// Reads a bracket group starting after its "[". Returns the token and moves
// `pos` past the "]", or nothing when the group is malformed.
std::optional<PatternToken> ParseGroup(const std::u32string& p, std::size_t& pos) {
    PatternToken token;
    token.kind = PatternToken::Kind::Group;
    if (pos < p.size() && p[pos] == U'!') {
        token.negated = true;
        ++pos;
    }
    while (pos < p.size() && p[pos] != U']') {
        const char32_t low = p[pos];
        if (pos + 2 < p.size() && p[pos + 1] == U'-' && p[pos + 2] != U']') {
            const char32_t high = p[pos + 2];
            if (high < low)
                return std::nullopt;
            token.ranges.emplace_back(low, high);
            pos += 3;
        } else {
            token.ranges.emplace_back(low, low);
            ++pos;
        }
    }
    if (pos >= p.size())
        return std::nullopt;  // no closing bracket
    ++pos;
    return token;
}

std::optional<std::vector<PatternToken>> ParsePattern(const std::u32string& p) {
    std::vector<PatternToken> tokens;
    std::size_t pos = 0;
    while (pos < p.size()) {
        const char32_t c = p[pos++];
        PatternToken token;
        if (c == U'*') {
            token.kind = PatternToken::Kind::AnyRun;
        } else if (c == U'?') {
            token.kind = PatternToken::Kind::AnyOne;
        } else if (c == U'#') {
            token.kind = PatternToken::Kind::Digit;
        } else if (c == U'[') {
            auto group = ParseGroup(p, pos);
            if (!group)
                return std::nullopt;
            // "[]" stands for no character at all; "[!]" for any one.
            if (group->ranges.empty() && !group->negated)
                continue;
            token = std::move(*group);
        } else {
            token.literal = c;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool MatchTokens(const std::vector<PatternToken>& tokens, const std::u32string& text) {
    using Kind = PatternToken::Kind;
    std::size_t t = 0;
    std::size_t s = 0;
    // Where the last "*" was and how much text it has swallowed so far; on a
    // mismatch it swallows one character more and the rest is tried again.
    std::optional<std::size_t> runToken;
    std::size_t runEnd = 0;
    while (s < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Kind::AnyRun) {
            runToken = t++;
            runEnd = s;
        } else if (t < tokens.size() && tokens[t].MatchesOne(text[s])) {
            ++t;
            ++s;
        } else if (runToken) {
            t = *runToken + 1;
            s = ++runEnd;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Kind::AnyRun)
        ++t;
    return t == tokens.size();
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view text) {
    const auto tokens = ParsePattern(DecodeUtf8(pattern));
    return tokens && MatchTokens(*tokens, DecodeUtf8(text));
}

bool MatchesPatternList(const std::vector<std::string>& list, std::string_view candidate) {
    const std::string s = AsciiLower(TrimBlanks(candidate));
    // The last piece is what followed the last line feed: never an entry.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        const std::string& entry = list[i];
        if (entry.empty())
            continue;
        const bool wildcard = entry.front() == '*' || entry.back() == '*';
        if (wildcard ? MatchesWildcard(entry, s) : entry == s)
            return true;
    }
    return false;
}

}  // namespace fav
