#pragma once

#include <string_view>

namespace fav {

// Writes all of `bytes` to the open file `fd`, going on after a short write
// and after a signal that broke one off. False when a write failed; errno
// then says why, as for the write itself.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace fav
