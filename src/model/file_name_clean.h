#pragma once

#include <string>
#include <string_view>

namespace fav {

// A text made fit to be a file name on the PC: each of \ / : * " > < | becomes
// "_"; every other character, Korean included, stays as it is. Site names pass
// through it too, since an export writes them as file names.
std::string CleanFileName(std::string_view text);

}  // namespace fav
