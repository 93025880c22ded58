/*
 * Walks banner HTML tag by tag without building a tree. Nesting keeps a stack of open element
 * names that follows the implied-close rules an HTML parser applies, and counts tables and cells
 * as they open. Comments, doctypes and processing instructions are skipped whole, and void or
 * self-closed tags never stay open. The content of raw-text elements is skipped to their end tag,
 * so markup inside it is not counted. The first opening that breaks a limit stops the scan with
 * false.
 */
#include "app_core/banner_markup.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace fav {
namespace {

// Only ASCII letters and digits make up a name. So "<h1" reads as "h1", while "<my-tag" reads as
// "my" and the rest is treated as attribute text.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Elements that never hold others.
bool IsVoid(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kVoid = {
        "area",  "base", "br",   "col",   "embed",  "hr",    "img",
        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end();
}

// Whose content is text up to its own end tag.
bool IsRawText(std::string_view name) {
    return name == "script" || name == "style" || name == "title" || name == "textarea";
}

class Nesting final {
public:
    explicit Nesting(const BannerMarkupLimits& limits) : limits_(limits) {}

    bool Open(std::string name) {
        CloseImplied(name);
        if (name == "table") {
            // tables_ counts every table in the page, open or closed. The depth counts the open
            // tables plus this one, so with maxTableDepth 4 a fifth table nested inside four
            // fails.
            if (++tables_ > limits_.maxTables ||
                std::count(open_.begin(), open_.end(), "table") + 1 >
                    static_cast<std::ptrdiff_t>(limits_.maxTableDepth))
                return false;
        } else if (name == "td" || name == "th") {
            if (++cells_ > limits_.maxCells)
                return false;
        }
        // The name is pushed before the size test. With the default maxNesting of 64, the 65th
        // element open at once returns false.
        open_.push_back(std::move(name));
        return open_.size() <= limits_.maxNesting;
    }

    // Closes the nearest open element of that name and all inside it; an
    // end tag with nothing to close is ignored, as parsers do.
    void Close(std::string_view name) {
        // Searching from the top finds the innermost match. prev(at.base()) is that match's
        // forward position, so the erase removes it and everything opened inside it.
        const auto at = std::find(open_.rbegin(), open_.rend(), name);
        if (at != open_.rend())
            open_.erase(std::prev(at.base()), open_.end());
    }

private:
    bool TopIs(std::initializer_list<std::string_view> names) const {
        return !open_.empty() && std::find(names.begin(), names.end(), open_.back()) != names.end();
    }

    // A paragraph, list item, definition, row or cell begun while one of its
    // kind is open ends that one first.
    void CloseImplied(std::string_view name) {
        if (name == "p" && TopIs({"p"}))
            open_.pop_back();
        else if (name == "li" && TopIs({"li"}))
            open_.pop_back();
        else if ((name == "dt" || name == "dd") && TopIs({"dt", "dd"}))
            open_.pop_back();
        else if (name == "option" && TopIs({"option"}))
            open_.pop_back();
        else if ((name == "td" || name == "th") && TopIs({"td", "th"}))
            open_.pop_back();
        else if (name == "tr" || name == "thead" || name == "tbody" || name == "tfoot") {
            // A new row or section first ends an open cell, then an open row; a section also ends
            // an open section. So "<tr><td>x<tr>" leaves a single tr open.
            if (TopIs({"td", "th"}))
                open_.pop_back();
            if (TopIs({"tr"}))
                open_.pop_back();
            if (name != "tr" && TopIs({"thead", "tbody", "tfoot"}))
                open_.pop_back();
        }
    }

    const BannerMarkupLimits& limits_;
    std::vector<std::string> open_;
    std::size_t tables_ = 0;
    std::size_t cells_ = 0;
};

// The end of a tag begun at `from` (just past its name): the '>' outside
// quotes, or npos.
std::size_t TagEnd(std::string_view html, std::size_t from) {
    // A '>' inside a quoted attribute value does not end the tag. An unclosed quote runs on to the
    // end of the page.
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// The position just past the end tag `</name`, or the page's end.
std::size_t SkipRawText(std::string_view html, std::size_t from, std::string_view name) {
    for (std::size_t i = html.find("</", from); i != std::string_view::npos;
         i = html.find("</", i + 2)) {
        std::size_t j = 0;
        // Compares case-insensitively against the already lowercased name, so "</SCRIPT" ends a
        // script.
        while (j < name.size() && i + 2 + j < html.size() && Lower(html[i + 2 + j]) == name[j])
            ++j;
        if (j == name.size())
            return i;
    }
    // With no end tag, the rest of the page is the element's text, so nothing after it is counted.
    return html.size();
}

}  // namespace

bool BannerMarkupWithinLimits(std::string_view html, const BannerMarkupLimits& limits) {
    Nesting nesting(limits);
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        // at now points just past the '<'; a '<' that is the last character ends the scan.
        ++at;
        if (at >= html.size())
            break;
        // compare stops at the page's end, so a cut-off "<!-" is not taken for a comment. A
        // comment with no "-->" swallows the rest of the page.
        if (html.compare(at, 3, "!--") == 0) {
            const std::size_t end = html.find("-->", at + 3);
            at = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        const bool closing = html[at] == '/';
        std::size_t nameStart = closing ? at + 1 : at;
        std::size_t nameEnd = nameStart;
        while (nameEnd < html.size() && IsNameChar(html[nameEnd]))
            ++nameEnd;
        if (nameEnd == nameStart) {
            // "<!DOCTYPE …>", "<?…>", "</>" or a lone "<" in the text.
            if (html[at] == '!' || html[at] == '?' || closing) {
                const std::size_t end = TagEnd(html, at);
                at = end == std::string_view::npos ? html.size() : end + 1;
            }
            continue;
        }
        std::string name;
        name.reserve(nameEnd - nameStart);
        for (std::size_t i = nameStart; i < nameEnd; ++i)
            name += Lower(html[i]);
        const std::size_t end = TagEnd(html, nameEnd);
        const std::size_t next = end == std::string_view::npos ? html.size() : end + 1;
        // A '/' just before the '>', as in "<div/>", keeps the element from opening. end > nameEnd
        // makes sure that '/' lies after the name.
        const bool selfClosed =
            end != std::string_view::npos && end > nameEnd && html[end - 1] == '/';
        at = next;
        if (closing) {
            // End tags go to Nesting even for void or raw-text names; one with no open match
            // changes nothing.
            nesting.Close(name);
            continue;
        }
        if (IsVoid(name) || selfClosed)
            continue;
        if (IsRawText(name)) {
            // at stops at "</name", so the next round reads that end tag and Close finds nothing
            // to remove, because raw-text elements are never pushed.
            at = SkipRawText(html, at, name);
            continue;
        }
        if (!nesting.Open(std::move(name)))
            return false;
    }
    // Elements still open at the end do no harm, since each limit is checked when an element
    // opens.
    return true;
}

}  // namespace fav
