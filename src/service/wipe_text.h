#pragma once

#include <string>

namespace fav {

// Overwrites a text holding a secret before its memory is given back, in a
// way the compiler may not leave out, its whole buffer up to the capacity;
// the text is empty afterwards.
void WipeText(std::string& text);

}  // namespace fav
