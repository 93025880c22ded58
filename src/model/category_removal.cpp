/*
 * Counts a category's folders and sites and builds the question asked before the category is
 * removed, with the counts when the caller has them.
 */
#include "model/category_removal.h"

#include "model/node_keys.h"

namespace fav {

CategoryCounts CountCategoryItems(const FavoriteTree& tree) {
    CategoryCounts counts;
    // A node whose key is neither a folder's nor a site's, such as the root, adds to neither
    // count.
    for (const TreeNode& node : tree.nodes()) {
        if (IsFolderKey(node.key))
            ++counts.folders;
        else if (IsSiteKey(node.key))
            ++counts.sites;
    }
    return counts;
}

std::string RemoveCategoryQuestion(std::string_view name, std::optional<CategoryCounts> counts) {
    std::string question = "'" + std::string(name) + "' 카테고리와 ";
    // With no counts the question asks about the contents in general. When both counts are 0, a
    // shorter question saying the category is empty is returned at once, without the closing
    // warning line.
    if (!counts) {
        question += "그 안의 폴더, 사이트들을 모두 삭제하시겠습니까?";
    } else if (counts->folders == 0 && counts->sites == 0) {
        return "'" + std::string(name) + "' 카테고리를 삭제하시겠습니까? 카테고리는 비어 있습니다.";
    } else {
        question += "그 안의 폴더 " + std::to_string(counts->folders) + "개, 사이트 " +
                    std::to_string(counts->sites) + "개를 모두 삭제하시겠습니까?";
    }
    return question + "\n삭제한 것은 되돌릴 수 없습니다.";
}

}  // namespace fav
