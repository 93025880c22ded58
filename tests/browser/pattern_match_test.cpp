/*
 * Checks two matchers against tables of cases: MatchesWildcard tries one pattern built from '*',
 * '?', '#' and bracket groups against a text, and MatchesPatternList tries a candidate against the
 * entries that SplitAtLineFeeds cuts from a server's answer. Each row carries its expected result,
 * and a loop feeds every row through the matcher, printing the pattern and text, or the row's
 * name, when it fails. The list rows fix which pieces of an answer count, how the candidate is
 * normalized, and when an entry is read literally.
 */
#include "browser/pattern_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/session_state.h"

namespace fav {
namespace {

// One row: the pattern, the text it is tried on, and whether MatchesWildcard must accept it.
struct WildcardCase {
    const char* pattern;
    const char* text;
    bool matches;
};

const WildcardCase kWildcardCases[] = {
    // "*": any run, also none, at either end or inside.
    {"*userid*", "userid", true},
    {"*userid*", "my_userid_field", true},
    {"*userid*", "user_id", false},
    {"user*", "user", true},
    {"user*", "username", true},
    {"user*", "superuser", false},
    {"*id", "login_id", true},
    {"*id", "idx", false},
    {"*", "", true},
    {"*", "anything at all", true},
    {"a*b*c", "abc", true},
    {"a*b*c", "a-b-b-c", true},
    {"a*b*c", "a-c-b", false},
    {"*a*a*", "banana", true},
    {"**", "x", true},
    // "?": exactly one character, a Korean syllable counting as one.
    {"user?d*", "userid", true},
    {"user?d*", "userd", false},
    {"user?d*", "user__d", false},
    {"?*", "", false},
    {"*?", "아", true},
    {"*??", "아", false},
    // "#": one digit.
    {"id#*", "id1", true},
    {"id#*", "idx", false},
    {"*##", "id42", true},
    {"*##", "id4", false},
    // Groups: sets, ranges, negation; "-" at an edge stands for itself.
    {"[abc]*", "bx", true},
    {"[abc]*", "dx", false},
    {"*[a-c]", "xb", true},
    {"*[a-c]", "xd", false},
    {"[!abc]*", "dx", true},
    {"[!abc]*", "ax", false},
    {"*[!0-9]", "id7", false},
    {"*[!0-9]", "id", true},
    {"[a-]*", "-x", true},
    {"[-a]*", "-x", true},
    {"*[*?#]", "a?", true},
    {"*[*?#]", "ab", false},
    {"*[가-힣]", "id아", true},
    // Every other character stands for itself, case-sensitively.
    {"*UserID*", "userid", false},
    {"*.php", "login.php", true},
    {"*.php", "loginxphp", false},
    // Malformed groups match nothing.
    {"*[abc", "[abc", false},
    {"*[c-a]*", "b", false},
};

// Every row is checked even after a failure, so one run reports all broken rules at once.
TEST(MatchesWildcard, FollowsThePatternRules) {
    for (const auto& c : kWildcardCases) {
        EXPECT_EQ(MatchesWildcard(c.pattern, c.text), c.matches)
            << "pattern '" << c.pattern << "' against '" << c.text << "'";
    }
}

// One row of the list table: a name shown on failure, the raw answer, the candidate, and the
// expected result.
struct ListCase {
    const char* name;
    const char* answer;  // the server's answer, split at line feeds
    const char* candidate;
    bool matches;
};

// Only pieces ended by a line feed are entries, so "*userid*\npasswd" yields "*userid*" alone; the
// candidate is lower-cased and trimmed of spaces but not tabs, and a carriage return stays inside
// an entry, so "*userid\r\n" accepts "userid\r" but not "userid".
const ListCase kListCases[] = {
    {"entry before the final line feed", "*userid*\npasswd\n", "passwd", true},
    {"the piece after the last line feed is never examined", "*userid*\npasswd", "passwd", false},
    {"the earlier entry still counts", "*userid*\npasswd", "my_userid", true},
    {"a one-line answer without line feed has no entry", "passwd", "passwd", false},
    {"empty answer", "", "", false},
    {"empty entries are skipped", "\n\nid\n", "", false},
    {"exact entry", "id\n", "id", true},
    {"exact entry is not a prefix", "id\n", "ids", false},
    {"candidate is lower-cased", "userid\n", "UserID", true},
    {"candidate is trimmed of blanks", "userid\n", "  userid ", true},
    {"only blanks are trimmed", "userid\n", "\tuserid", false},
    {"entry with capitals never matches", "UserID\n*ID*\n", "userid", false},
    {"'?' in an exact entry is literal", "user?d\n", "userid", false},
    {"exact entry 'user?d' matches itself", "user?d\n", "user?d", true},
    {"'#' and '[' in an exact entry are literal", "id#\n[a]\n", "[a]", true},
    {"wildcard by its last character", "user[0-9]*\n", "user7x", true},
    {"carriage return of a CR LF answer spoils an exact entry", "userid\r\n", "userid", false},
    {"a CR-ended wildcard needs a CR-ended candidate", "*userid\r\n", "userid", false},
    {"a CR-ended wildcard with the CR in the candidate", "*userid\r\n", "userid\r", true},
    {"'*' matches everything, also nothing", "*\n", "", true},
    {"first matching entry wins among many", "nomatch\n*pw*\npwd\n", "pwd", true},
};

// Each answer goes through SplitAtLineFeeds first, so these rows also pin how that split treats
// empty and unterminated pieces.
TEST(MatchesPatternList, UsesThePiecesBeforeTheLastLineFeed) {
    for (const auto& c : kListCases) {
        const std::vector<std::string> list = SplitAtLineFeeds(c.answer);
        EXPECT_EQ(MatchesPatternList(list, c.candidate), c.matches) << c.name;
    }
}

}  // namespace
}  // namespace fav
