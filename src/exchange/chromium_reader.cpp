/*
 * Reads Chromium's JSON "Bookmarks" file into an ImportedTree. ParseChromiumBookmarks takes each
 * known root under "roots" and gives it a Korean name through RootName. ReadChildren then walks
 * the root's "children" depth first, adding sites and folders to the tree and anything it cannot
 * take to the shared list of unreadable items. Parsing never throws, and a document without a
 * "roots" object is the only error for the whole file.
 */
#include "exchange/chromium_reader.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "exchange/text_encoding.h"

namespace fav {
namespace {

using Json = nlohmann::json;

// Chromium refuses to nest deeper than this itself; a file beyond it is damaged.
constexpr int kMaxDepth = 200;

std::string TextOf(const Json& node, const char* key) {
    const auto it = node.find(key);
    // A missing or non-string value gives "", so a site without "name" keeps an empty name.
    return it != node.end() && it->is_string() ? RepairUtf8(it->get_ref<const std::string&>())
                                               : std::string();
}

// Reads the children of `folder`, which the user knows as `where`.
void ReadChildren(const Json& folder, int depth, const std::string& where,
                  std::vector<Bookmark>& into, std::vector<ImportFailure>& unreadable) {
    const auto children = folder.find("children");
    if (children == folder.end() || !children->is_array())
        return;
    for (const Json& child : *children) {
        if (!child.is_object()) {
            // A child that is not an object has no name or address to report, only the folder it
            // sat in.
            unreadable.push_back({ImportFailureReason::Unreadable, where, "", "", false});
            continue;
        }
        const std::string type = TextOf(child, "type");
        if (type == "url") {
            into.push_back(Bookmark::Site(TextOf(child, "name"), TextOf(child, "url")));
        } else if (type == "folder" && depth < kMaxDepth) {
            Bookmark sub = Bookmark::Folder(TextOf(child, "name"));
            ReadChildren(child, depth + 1, JoinSourcePath(where, sub.name), sub.children,
                         unreadable);
            into.push_back(std::move(sub));
        } else {
            // Reached for any other type, or for a folder at depth kMaxDepth. Since roots start at
            // depth 1, a folder 200 levels below a root is reported with its folder flag set, and
            // its contents are not read.
            unreadable.push_back({ImportFailureReason::Unreadable, where, TextOf(child, "name"),
                                  TextOf(child, "url"), type == "folder"});
        }
    }
}

// A root's name as the user should see it: Chromium keeps its roots under
// its own internal or English names whatever the interface language, and
// nobody can rename them, so only those names are replaced.
std::string RootName(std::string stored, std::string_view key, std::string_view korean) {
    static constexpr std::string_view kEnglishNames[] = {"Bookmarks bar",    "Bookmarks Bar",
                                                         "Other bookmarks",  "Other Bookmarks",
                                                         "Mobile bookmarks", "Mobile Bookmarks"};
    // Example: a root stored as "Other bookmarks" or as "other" shows as "기타 북마크", while a root
    // with any other name keeps that name.
    if (stored.empty() || stored == key)
        return std::string(korean);
    for (const std::string_view english : kEnglishNames)
        if (stored == english)
            return std::string(korean);
    return stored;
}

}  // namespace

ImportedTree ParseChromiumBookmarks(std::string_view json) {
    ImportedTree tree;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // ends in the error below.
    const Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    const auto roots = document.is_object() ? document.find("roots") : document.end();
    if (roots == document.end() || !roots->is_object()) {
        tree.error = "Chrome 북마크 파일의 형식을 읽을 수 없습니다.";
        return tree;
    }
    struct Root {
        const char* key;
        const char* korean;
    };
    static constexpr Root kRoots[] = {
        {"bookmark_bar", "북마크바"}, {"other", "기타 북마크"}, {"synced", "모바일 북마크"}};
    for (const Root& root : kRoots) {
        const auto node = roots->find(root.key);
        if (node == roots->end() || !node->is_object())
            continue;
        Bookmark folder = Bookmark::Folder(RootName(TextOf(*node, "name"), root.key, root.korean));
        ReadChildren(*node, 1, folder.name, folder.children, tree.unreadable);
        // A root with nothing readable inside is left out of the tree.
        if (!folder.children.empty())
            tree.items.push_back(std::move(folder));
    }
    return tree;
}

ImportedTree ReadChromiumBookmarks(const std::filesystem::path& bookmarksFile) {
    std::ifstream in(bookmarksFile, std::ios::binary);
    // The bytes are read before the check, so a file that did not open reads as empty and the
    // check then reports it.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        ImportedTree tree;
        tree.error =
            "Chrome 북마크 파일을 열 수 없습니다: " + DecodeFileName(bookmarksFile.string());
        return tree;
    }
    return ParseChromiumBookmarks(bytes);
}

}  // namespace fav
