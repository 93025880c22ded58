#pragma once

#include <string>

namespace fav {

// Hands a file or URL to the desktop's associated program. Failures are silent
// by design: a missing updater or browser must not stop the caller.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    virtual void ShellOpen(const std::string& target) = 0;
};

}  // namespace fav
