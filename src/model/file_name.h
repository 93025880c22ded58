#pragma once

#include <string>
#include <string_view>

namespace fav {

// A folder or site name made safe to become a file or folder name on any
// desktop: each \ / : * " > < | becomes "_". Works on UTF-8 text, whose
// multi-byte characters never contain these bytes.
std::string CleanFileName(std::string_view name);

}  // namespace fav
