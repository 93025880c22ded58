#pragma once

#include <cstdint>
#include <filesystem>

#include "server/storage/item_limits.h"

namespace fav::bench {

// The bounds a benchmark's fill writes under: its categories of 100 000 and
// 300 000 sites lie far past what the server lets one account add by
// default, which the fill would otherwise stop at (only adds are bounded:
// the server still serves what is stored).
inline fav::server::ItemLimits FillLimits() {
    fav::server::ItemLimits limits;
    limits.perCategory = 1'000'000;
    limits.perUser = 2'000'000;
    limits.bytesPerCategory = std::int64_t{1} << 30;
    limits.bytesPerUser = std::int64_t{4} << 30;
    return limits;
}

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
