#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "app_core/idle_check.h"

struct _XDisplay;

namespace fav {

// The idle check's view of an X11 desktop, whichever window has the focus:
// the cursor through XQueryPointer, the polled keys and buttons held down now
// through XQueryKeymap and the pointer's button mask, and the presses between
// two ticks through XInput2 raw events. Each press is reduced at once to "a
// polled key was pressed"; which key it was, and any character, is dropped
// on arrival. The probe reads its events when asked and whenever its owner
// sees the connection readable (ConnectionFd), so it needs no thread.
class X11InputProbe final : public InputProbe {
public:
    // Connects to `displayName` (null: $DISPLAY). Null when there is no X
    // display; `note` then says why. Without XInput2 the probe still works
    // but misses keys tapped between two ticks; `note` says that too.
    static std::unique_ptr<X11InputProbe> Open(const char* displayName, std::string* note);
    ~X11InputProbe() override;

    X11InputProbe(const X11InputProbe&) = delete;
    X11InputProbe& operator=(const X11InputProbe&) = delete;

    ScreenPoint CursorPos() override;
    // Answers "a polled key or button is down now, or one was pressed since
    // the previous query"; false for a key that is not polled.
    bool KeyState(VirtualKey key) override;

    // The connection's socket: when it is readable, DrainEvents() reduces
    // what arrived, so presses are never left waiting in the connection while
    // no tick asks (between two sessions, for one).
    int ConnectionFd() const;
    void DrainEvents();

private:
    struct DisplayCloser {
        void operator()(_XDisplay* display) const;
    };

    X11InputProbe(_XDisplay* display, int xiOpcode);
    void LoadKeyboardMapping();
    // One reading of the pointer and the keyboard, then the raw events that
    // arrived before it.
    void Read();

    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    int xiOpcode_;  // -1 without XInput2
    std::array<bool, 256> polledKeycode_{};
    PressLatch latch_;
    ScreenPoint cursor_;
    bool polledDownNow_ = false;
    std::chrono::steady_clock::time_point readAt_{};
};

}  // namespace fav
