#pragma once

#include <filesystem>
#include <string>

namespace fav {

// Whether `folder` is a folder no other local user can put anything into or
// read from: owned by this user, and neither group nor others may enter it.
// False with `why` set otherwise, and for a symbolic link: a name another
// user could have made point elsewhere.
bool IsPrivateFolder(const std::filesystem::path& folder, std::string* why);

// Whether `file` is a local socket of this user's own (not a link, not
// another user's): a socket someone else made in its place would receive
// whatever a client writes there.
bool IsOwnSocket(const std::filesystem::path& file, std::string* why);

}  // namespace fav
