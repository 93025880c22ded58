#pragma once

#include <string>
#include <vector>

#include "model/favorite_tree.h"

namespace fav::testing {

// One line per node in tree order: "key<parent text image+", where + marks an
// expanded node and - a collapsed one. The root reads "root< 즐겨찾기 3+".
inline std::vector<std::string> TreeLines(const FavoriteTree& tree) {
    std::vector<std::string> lines;
    for (const TreeNode& node : tree.nodes()) {
        lines.push_back(node.key + "<" + node.parentKey + " " + node.text + " " +
                        std::to_string(static_cast<int>(node.image)) + (node.expanded ? "+" : "-"));
    }
    return lines;
}

inline const std::string kRootLine = "root< 즐겨찾기 3+";

}  // namespace fav::testing
