#pragma once

#include <QObject>

#include "app_core/idle_check.h"

namespace fav {

// The idle check's view where the desktop offers no system-wide one (a
// Wayland session): the cursor and the presses in the program's own windows,
// each press reduced at once to "a polled key was pressed".
class OwnInputProbe final : public QObject, public InputProbe {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OwnInputProbe)

public:
    explicit OwnInputProbe(QObject* parent = nullptr);
    ~OwnInputProbe() override;

    ScreenPoint CursorPos() override;
    bool KeyState(VirtualKey key) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenPoint cursor_;
    PressLatch latch_;
};

}  // namespace fav
