#pragma once

namespace fav {

// Closes every dialog and pop-up menu of the program that is open, innermost
// first, as if each were cancelled: none of them saves. Main windows stay.
void CloseOpenDialogs();

}  // namespace fav
