#pragma once

#include "app/skin.h"

namespace fav {

// The top menu's image buttons: one small picture per command (add site,
// add folder, edit, delete, import, export, settings, logout) in the skin's
// colours, with a lighter "over" copy. Any other number gives a blank button.
ButtonPictures TopMenuPictures(int command);

}  // namespace fav
