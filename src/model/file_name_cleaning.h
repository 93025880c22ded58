#pragma once

#include <string>
#include <string_view>

namespace fav {

// The cleaning every name typed or brought in goes through before it is sent:
// each \ / : * " > < | becomes "_", so a name can always become a file name
// again when the favourites are written out as shortcut files.
std::string CleanFileName(std::string_view name);

}  // namespace fav
