#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fav {

#include <sys/types.h>

// The mode of a file only this user may read and write.
inline constexpr mode_t kPrivateFileMode = 0600;
// The mode a plain new file gets, which the user's umask narrows.
inline constexpr mode_t kSharedFileMode = 0666;

// Replaces `target` with `bytes` in one step: the bytes go to a new file in the
// same folder, are flushed to the disk, and that file is renamed over the
// target. The target then has `mode` narrowed by the user's umask, whatever
// mode the file it replaced had. Returns "" on success, otherwise what
// failed; the target is then untouched and no temporary file is left behind.
std::string WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                mode_t mode = kSharedFileMode);

}  // namespace fav
