#pragma once

#include <memory>

#include "app_core/idle_check.h"

namespace fav {

// What the idle check watches on this desktop: one of `probe` (the input
// itself) or `desktop` (the desktop's own idle count), and which kind.
struct DesktopIdleInput {
    IdleInputKind kind = IdleInputKind::OwnWindows;
    std::unique_ptr<InputProbe> probe;
    std::unique_ptr<DesktopIdleTime> desktop;
};

// The idle check's view of this desktop, the whole desktop wherever it can
// tell: XInput2 on X11; on Wayland the compositor's ext_idle_notifier_v1,
// else org_kde_kwin_idle, else GNOME's idle monitor on the session bus; the
// program's own input only where none exists, which the log says once.
// `clock` must outlive the result. Needs the application object.
DesktopIdleInput MakeDesktopIdleInput(IdleClock& clock);

}  // namespace fav
