#pragma once

#include "app/skin.h"
#include "main/main_command.h"

namespace fav {

// The top menu's image buttons: one small picture per command (add site,
// add folder, edit, delete, import, export, settings, logout) on the skin's
// button face, with a lighter "over" copy. Any other command gets a blank
// face.
ButtonPictures TopMenuPictures(MainCommand command);

}  // namespace fav
