#pragma once

#include "service/shell_open.h"

namespace fav {

// Opens web pages with the desktop's default browser (xdg-open). Anything
// that is not a well-formed http or https address is opened nowhere.
class DesktopShellOpener final : public ShellOpener {
public:
    void ShellOpen(const std::string& target) override;
};

// Hands each opening from any thread (the browser's) to `target` on the
// application's thread, where the desktop's services may be used. `target`
// lives as long as the application's event loop runs.
class ApplicationThreadOpener final : public ShellOpener {
public:
    explicit ApplicationThreadOpener(ShellOpener& target) : target_(target) {}
    void ShellOpen(const std::string& target) override;

private:
    ShellOpener& target_;
};

}  // namespace fav
