#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "system/unique_fd.h"

namespace fav {

// A descriptor the browser gets under a number of its choosing.
struct ChildFd {
    // Ours, above the standard descriptors (MoveAboveStandardFds), or
    // kDevNull.
    int from;
    int to;
};
inline constexpr int kDevNull = -1;

// A descriptor of ours moved above the ones a child is given (0 to 9), so
// placing the child's can never overwrite it; close-on-exec. Throws
// BrowserError naming `browser`.
UniqueFd MoveAboveStandardFds(UniqueFd fd, std::string_view browser);

// Starts a browser: `args` (the program first) with `env`, in a process
// group of its own with every signal let through, reading /dev/null, with
// `fds` placed where it expects them and every other descriptor of ours
// closed. Returns its process id once it runs the program; throws
// BrowserError naming `browser` when it cannot be started or the program
// cannot be run (that child is reaped here).
pid_t SpawnBrowser(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::vector<ChildFd>& fds, std::string_view browser);

}  // namespace fav
