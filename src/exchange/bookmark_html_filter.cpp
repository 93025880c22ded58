/*
 * Strips an HTML text down to the tags a bookmark file uses, in one scan from each '<' to the
 * next. Text between tags is copied unchanged. Each tag's name is read as a run of ASCII letters
 * and digits, and TagEnd finds where the tag ends. The tag is then copied whole, with its
 * attributes and letter case untouched, only when IsKept accepts its lower-cased name. The only
 * state carried from one tag to the next is the count of open and dropped <DL> tags.
 */
#include "exchange/bookmark_html_filter.h"

#include <array>

#include "service/code_page.h"

namespace fav {
namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsKept(const std::string& lowerName) {
    static constexpr std::array<std::string_view, 14> kKept = {
        "dl", "dt",   "dd",    "h1",   "h3",   "a",    "p",
        "hr", "meta", "title", "html", "head", "body", "br"};
    for (const std::string_view kept : kKept) {
        if (lowerName == kept)
            return true;
    }
    return false;
}

// The position of the '>' that ends the tag opened before `from`, quotes
// respected; the text's size when the tag never ends.
std::size_t TagEnd(std::string_view html, std::size_t from) {
    char quote = '\0';
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != '\0') {
            if (c == quote)
                quote = '\0';
        } else if ((c == '"' || c == '\'') && i > 0 && (html[i - 1] == '=' || html[i - 1] == ' ')) {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return html.size();
}

}  // namespace

std::string KeepBookmarkTags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    int listDepth = 0;
    int droppedLists = 0;  // <DL> tags dropped, whose </DL> go as well
    std::size_t i = 0;
    while (i < html.size()) {
        const std::size_t open = html.find('<', i);
        out.append(html.substr(i, open == std::string_view::npos ? html.size() - i : open - i));
        if (open == std::string_view::npos)
            break;
        // A comment is dropped whole, up to its "-->"; a comment that never ends takes the rest of
        // the text with it.
        if (html.substr(open).starts_with("<!--")) {
            const std::size_t close = html.find("-->", open + 4);
            i = close == std::string_view::npos ? html.size() : close + 3;
            continue;
        }
        std::size_t nameAt = open + 1;
        const bool closing = nameAt < html.size() && html[nameAt] == '/';
        if (closing)
            ++nameAt;
        std::size_t nameEnd = nameAt;
        while (nameEnd < html.size() && IsNameChar(html[nameEnd]))
            ++nameEnd;
        const bool declaration =
            !closing && nameAt < html.size() && (html[nameAt] == '!' || html[nameAt] == '?');
        if (nameEnd == nameAt && !declaration) {
            out.push_back('<');  // a '<' in text, as the parser would read it
            i = open + 1;
            continue;
        }
        const std::size_t end = TagEnd(html, nameEnd);
        i = end == html.size() ? end : end + 1;
        if (declaration)
            continue;
        const std::string name = AsciiLower(html.substr(nameAt, nameEnd - nameAt));
        if (!IsKept(name))
            continue;
        if (name == "dl") {
            // Example: with 258 nested <DL>, the last two are dropped and counted. The first two
            // </DL> then go with them, and the remaining ones bring listDepth back to 0, never
            // below it.
            if (!closing && listDepth >= kMaxListDepth) {
                ++droppedLists;
                continue;
            }
            if (closing && droppedLists > 0) {
                --droppedLists;
                continue;
            }
            listDepth += closing ? (listDepth > 0 ? -1 : 0) : 1;
        }
        out.append(html.substr(open, i - open));
    }
    return out;
}

}  // namespace fav
