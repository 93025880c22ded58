#pragma once

#include <QIcon>

#include "model/favorite_tree.h"

namespace fav {

// The tree's four node pictures, drawn by the program itself so they stay
// sharp at any scale and match the skin.
QIcon NodeIcon(NodeImage image);

}  // namespace fav
