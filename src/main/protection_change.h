#pragma once

#include "main/main_window_parts.h"

namespace fav {

enum class ProtectionChange;

// Sets, changes or removes the protection password of the stored site
// passwords: asks what it needs, reads every category, and re-seals every
// site password through a bulk run with progress and a cancel. A run cut
// off half-way leaves every password readable (old form or new), and the
// same command run again finishes the rest; what could not be changed is
// listed by name.
void RunProtectionChange(const MainWindowParts& main, ProtectionChange change);

}  // namespace fav
