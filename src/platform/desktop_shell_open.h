#pragma once

#include "service/shell_open.h"

namespace fav {

// Opens web pages with the desktop's default browser (xdg-open). Anything
// that is not a well-formed http or https address is opened nowhere.
class DesktopShellOpener final : public ShellOpener {
public:
    void ShellOpen(const std::string& target) override;
};

}  // namespace fav
