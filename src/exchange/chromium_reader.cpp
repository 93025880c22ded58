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
    return it != node.end() && it->is_string() ? RepairUtf8(it->get_ref<const std::string&>())
                                               : std::string();
}

void ReadChildren(const Json& folder, int depth, std::vector<Bookmark>& into, int& unreadable) {
    const auto children = folder.find("children");
    if (children == folder.end() || !children->is_array())
        return;
    for (const Json& child : *children) {
        if (!child.is_object()) {
            ++unreadable;
            continue;
        }
        const std::string type = TextOf(child, "type");
        if (type == "url") {
            into.push_back(Bookmark::Site(TextOf(child, "name"), TextOf(child, "url")));
        } else if (type == "folder" && depth < kMaxDepth) {
            Bookmark sub = Bookmark::Folder(TextOf(child, "name"));
            ReadChildren(child, depth + 1, sub.children, unreadable);
            into.push_back(std::move(sub));
        } else {
            ++unreadable;
        }
    }
}

}  // namespace

ImportedTree ParseChromiumBookmarks(std::string_view json) {
    ImportedTree tree;
    const Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    const auto roots = document.is_object() ? document.find("roots") : document.end();
    if (roots == document.end() || !roots->is_object()) {
        tree.error = "Chrome 북마크 파일의 형식을 읽을 수 없습니다.";
        return tree;
    }
    struct Root {
        const char* key;
        const char* fallbackName;
    };
    static constexpr Root kRoots[] = {
        {"bookmark_bar", "북마크바"}, {"other", "기타 북마크"}, {"synced", "모바일 북마크"}};
    for (const Root& root : kRoots) {
        const auto node = roots->find(root.key);
        if (node == roots->end() || !node->is_object())
            continue;
        std::string name = TextOf(*node, "name");
        Bookmark folder = Bookmark::Folder(name.empty() ? root.fallbackName : std::move(name));
        ReadChildren(*node, 1, folder.children, tree.unreadableItems);
        if (!folder.children.empty())
            tree.items.push_back(std::move(folder));
    }
    return tree;
}

ImportedTree ReadChromiumBookmarks(const std::filesystem::path& bookmarksFile) {
    std::ifstream in(bookmarksFile, std::ios::binary);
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
