#pragma once

#include "service/shell_open.h"

namespace fav {

// Opens files and pages with the desktop's associated program (xdg-open).
class DesktopShellOpener final : public ShellOpener {
public:
    void ShellOpen(const std::string& target) override;
};

}  // namespace fav
