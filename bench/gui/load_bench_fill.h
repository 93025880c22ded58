#pragma once

#include <cstdint>
#include <filesystem>

namespace fav::bench {

// Writes a category of `folders` folders holding `sitesPerFolder` sites each
// straight into the server's storage at `db`, as as many adds through the
// service would, without their HTTP round trips, for `user` (password
// "bench password"). Folders: the first 100 at the top level, every other
// one inside an earlier one; some sites have a keyword or a login. Runs in a
// child process, so neither its memory nor the storage's counts in the
// caller's peak. Returns the category's index, 0 on failure.
std::int64_t FillCategory(const std::filesystem::path& db, const char* user, int folders,
                          int sitesPerFolder);

}  // namespace fav::bench
