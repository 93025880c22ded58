#include "exchange/bookmark_tree.h"

namespace fav {

BookmarkCounts CountBookmarks(const std::vector<Bookmark>& items) {
    BookmarkCounts counts;
    // An explicit stack: a source may nest folders deeper than the call stack allows.
    std::vector<const std::vector<Bookmark>*> pending{&items};
    while (!pending.empty()) {
        const std::vector<Bookmark>* level = pending.back();
        pending.pop_back();
        for (const Bookmark& item : *level) {
            if (item.isFolder()) {
                ++counts.folders;
                pending.push_back(&item.children);
            } else {
                ++counts.sites;
            }
        }
    }
    return counts;
}

}  // namespace fav
