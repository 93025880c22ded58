#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fav {

// Replaces `target` with `bytes` in one step: the bytes go to a new file in the
// same folder, are flushed to the disk, and that file is renamed over the
// target. Returns "" on success, otherwise what failed; the target is then
// untouched and no temporary file is left behind.
std::string WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace fav
