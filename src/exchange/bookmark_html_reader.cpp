/*
 * Turns the bytes of an exported bookmark file into an ImportedTree in three passes.
 * DecodeBookmarkHtml picks a decoding from a byte order mark or the declared charset, and
 * KeepBookmarkTags trims the text. Gumbo then parses the text into a tree, which Walker walks with
 * its own stack into FlatItem records, each pointing at its folder by index. ParseBookmarkHtml
 * groups those indices by parent, and Nest rebuilds the Bookmark tree from them, moving the names
 * and addresses out of the flat list.
 */
#include "exchange/bookmark_html_reader.h"

#include <gumbo.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

#include "exchange/bookmark_html_filter.h"
#include "exchange/text_encoding.h"
#include "service/code_page.h"

namespace fav {
namespace {

// Folders nested deeper than this are read into the folder at this depth;
// no browser makes them, and the tree stays safe to walk recursively.
constexpr int kMaxFolderDepth = 200;
// Bigger than any real bookmark export by far.
constexpr std::size_t kMaxFileBytes = 256u * 1024 * 1024;

struct GumboOutputDeleter {
    // Frees the parse with the same default options it was made with.
    void operator()(GumboOutput* output) const {
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
};

// The charset the file declares in its first bytes, lower-cased; "" when none.
std::string DeclaredCharset(std::string_view bytes) {
    // Only the first 4096 bytes are searched, and the first "charset=" there wins. Example:
    // CONTENT="text/html; charset=EUC-KR"> gives "euc-kr", with the closing quote ending the name.
    const std::string head = AsciiLower(bytes.substr(0, 4096));
    const std::size_t at = head.find("charset=");
    if (at == std::string::npos)
        return {};
    std::size_t from = at + 8;
    while (from < head.size() && (head[from] == '"' || head[from] == '\'' || head[from] == ' '))
        ++from;
    std::size_t to = from;
    while (to < head.size() &&
           (std::isalnum(static_cast<unsigned char>(head[to])) || head[to] == '-' ||
            head[to] == '_' || head[to] == '.' || head[to] == ':'))
        ++to;
    return head.substr(from, to - from);
}

// Korean names of the Windows code page; iconv's EUC-KR lacks its extra syllables.
bool IsKoreanAnsi(const std::string& charset) {
    return charset == "euc-kr" || charset == "ks_c_5601-1987" || charset == "cp949" ||
           charset == "x-windows-949" || charset == "windows-949" || charset == "uhc" ||
           charset == "ks_c_5601";
}

// Text of a node and everything below it, runs of white space made one space.
std::string TextContent(const GumboNode* node) {
    std::string raw;
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* current = pending.back();
        pending.pop_back();
        if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE ||
            current->type == GUMBO_NODE_CDATA) {
            raw += current->v.text.text;
        } else if (current->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = current->v.element.children;
            // Children are pushed in reverse so that they come off the stack in document order.
            for (unsigned i = children.length; i-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
    }
    std::string text;
    bool space = false;
    for (const char c : raw) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // A blank before any text sets nothing, and a blank at the end is never written,
            // because a space is only put down before the next character: "  a \n b " gives "a b".
            space = !text.empty();
        } else {
            if (space)
                text.push_back(' ');
            space = false;
            text.push_back(c);
        }
    }
    return text;
}

// The items in document order, each naming its folder; built without
// recursion, since the parsed document can nest arbitrarily deep.
struct FlatItem {
    Bookmark::Kind kind;
    std::string name;
    std::string url;
    long parent;  // -1 for the top level
    int depth;
};

class Walker final {
public:
    std::vector<FlatItem> Walk(const GumboNode* root) {
        std::vector<Frame> frames;
        frames.push_back(Frame{root, 0, -1, -1, 0});
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const GumboVector& children = frame.node->v.element.children;
            if (frame.next >= children.length) {
                frames.pop_back();
                continue;
            }
            const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
            if (child->type != GUMBO_NODE_ELEMENT)
                continue;
            const long current = frame.folder;
            // Every frame shares the pending slot of the nearest <DL> frame above it, or of the
            // root. This lets an <H3> and the <DL> after it meet even when the parser places them
            // under different elements such as <DT> or <p>.
            long& pending = frames[static_cast<std::size_t>(frame.pendingOwner)].pending;
            switch (child->v.element.tag) {
                case GUMBO_TAG_A: {
                    const GumboAttribute* href =
                        gumbo_get_attribute(&child->v.element.attributes, "href");
                    if (href != nullptr)
                        Add(Bookmark::Kind::Site, TextContent(child), href->value, current);
                    break;
                }
                case GUMBO_TAG_H3: {
                    const long folder =
                        Add(Bookmark::Kind::Folder, TextContent(child), "", current);
                    // A folder at depth 200 leaves no pending, so the <DL> after it fills the
                    // folder it sits in, and that folder itself stays empty.
                    pending = DepthOf(folder) < kMaxFolderDepth ? folder : -1;
                    break;
                }
                case GUMBO_TAG_H1:
                case GUMBO_TAG_TITLE:
                    break;
                case GUMBO_TAG_DL: {
                    // A <DL> with no <H3> before it adds its items to the folder the walk is
                    // already in. The slot is cleared so that a second <DL> does not reuse the
                    // same folder.
                    const long target = pending >= 0 ? pending : current;
                    pending = -1;
                    frames.push_back(Frame{child, 0, target, -1, -1});
                    frames.back().pendingOwner = static_cast<long>(frames.size() - 1);
                    break;
                }
                default: {
                    const long owner = frame.pendingOwner;
                    frames.push_back(Frame{child, 0, current, -1, owner});
                    break;
                }
            }
        }
        // The items are moved out, which leaves the Walker's list empty.
        return std::move(items_);
    }

private:
    struct Frame {
        const GumboNode* node;
        unsigned next;
        long folder;        // the folder items found here go into, -1 for the top
        long pending;       // a folder named by an <H3> whose <DL> has not come yet
        long pendingOwner;  // the frame whose `pending` this one shares
    };

    int DepthOf(long index) const {
        return index < 0 ? 0 : items_[static_cast<std::size_t>(index)].depth;
    }

    long Add(Bookmark::Kind kind, std::string_view name, std::string_view url, long parent) {
        // The parser writes an out-of-range character reference such as
        // "&#xD55C1987;" as bytes that are no UTF-8.
        items_.push_back(
            FlatItem{kind, RepairUtf8(name), RepairUtf8(url), parent, DepthOf(parent) + 1});
        // The returned index is what this item's children record as their parent.
        return static_cast<long>(items_.size() - 1);
    }

    std::vector<FlatItem> items_;
};

void Nest(std::vector<FlatItem>& flat, const std::vector<std::vector<std::size_t>>& children,
          long parent, std::vector<Bookmark>& into) {
    // Slot 0 holds the top level, so parent -1 maps to index 0. The depth of the recursion is
    // bounded by the folder depth limit the walk applies.
    const auto& mine = children[static_cast<std::size_t>(parent + 1)];
    into.reserve(mine.size());
    for (const std::size_t index : mine) {
        FlatItem& item = flat[index];
        into.push_back(Bookmark{item.kind, std::move(item.name), std::move(item.url), {}});
        if (item.kind == Bookmark::Kind::Folder)
            Nest(flat, children, static_cast<long>(index), into.back().children);
    }
}

}  // namespace

std::string DecodeBookmarkHtml(std::string_view bytes) {
    // A byte order mark decides the encoding ahead of any declared charset.
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
        bytes.starts_with("\xFE\xFF"))
        return DecodeTextFile(bytes);
    const std::string charset = DeclaredCharset(bytes);
    if (charset == "utf-8" || charset == "utf8" || charset.empty())
        return DecodeTextFile(bytes);
    std::string out;
    // Example: a file declaring "ks_c_5601-1987" is converted as CP949, while one declaring
    // "windows-1252" is passed to iconv under that name.
    if (ConvertToUtf8(bytes, IsKoreanAnsi(charset) ? "CP949" : charset.c_str(), out))
        return out;
    return DecodeTextFile(bytes);  // a charset iconv does not know: guess
}

ImportedTree ParseBookmarkHtml(std::string_view fileBytes) {
    ImportedTree tree;
    // The size is checked before decoding, so an oversize file is never copied or parsed.
    if (fileBytes.size() > kMaxFileBytes) {
        tree.error = "북마크 파일이 너무 큽니다.";
        return tree;
    }
    const std::string text = KeepBookmarkTags(DecodeBookmarkHtml(fileBytes));
    std::vector<FlatItem> flat;
    {
        const std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
            gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size()));
        if (output && output->root && output->root->type == GUMBO_NODE_ELEMENT)
            flat = Walker().Walk(output->root);
    }
    // Items come in document order, so each list of children keeps the order of the file.
    std::vector<std::vector<std::size_t>> children(flat.size() + 1);
    for (std::size_t i = 0; i < flat.size(); ++i)
        children[static_cast<std::size_t>(flat[i].parent + 1)].push_back(i);
    Nest(flat, children, -1, tree.items);
    // Text that has tags but no links or folders gives an empty tree with no error; only text with
    // no '<' at all is refused.
    if (flat.empty() && text.find('<') == std::string::npos)
        tree.error = "북마크 파일의 형식이 아닙니다.";
    return tree;
}

ImportedTree ReadBookmarkHtml(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        ImportedTree tree;
        tree.error = "북마크 파일을 열 수 없습니다: " + DecodeFileName(file.string());
        return tree;
    }
    // in.bad() catches a read error; reaching the end of the file sets only eof and fail, which
    // are expected.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        ImportedTree tree;
        tree.error = "북마크 파일을 읽는 중 오류가 났습니다: " + DecodeFileName(file.string());
        return tree;
    }
    return ParseBookmarkHtml(bytes);
}

}  // namespace fav
