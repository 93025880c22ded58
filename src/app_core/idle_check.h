#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace fav {

// A key as the idle check names it: the usual PC virtual-key numbers, which
// every platform probe translates its own key and button codes into.
using VirtualKey = std::uint8_t;

namespace vk {
inline constexpr VirtualKey LeftButton = 1;
inline constexpr VirtualKey RightButton = 2;
inline constexpr VirtualKey MiddleButton = 4;
inline constexpr VirtualKey XButton1 = 5;
inline constexpr VirtualKey XButton2 = 6;
inline constexpr VirtualKey Backspace = 8;
inline constexpr VirtualKey Tab = 9;
inline constexpr VirtualKey Clear = 12;
inline constexpr VirtualKey Enter = 13;
inline constexpr VirtualKey Shift = 16;
inline constexpr VirtualKey Control = 17;
inline constexpr VirtualKey Alt = 18;
inline constexpr VirtualKey Pause = 19;
inline constexpr VirtualKey CapsLock = 20;
inline constexpr VirtualKey Hangul = 21;
inline constexpr VirtualKey Hanja = 25;
inline constexpr VirtualKey Escape = 27;
inline constexpr VirtualKey Space = 32;
inline constexpr VirtualKey PageUp = 33;
inline constexpr VirtualKey PageDown = 34;
inline constexpr VirtualKey End = 35;
inline constexpr VirtualKey Home = 36;
inline constexpr VirtualKey Left = 37;
inline constexpr VirtualKey Up = 38;
inline constexpr VirtualKey Right = 39;
inline constexpr VirtualKey Down = 40;
inline constexpr VirtualKey Select = 41;
inline constexpr VirtualKey Print = 42;
inline constexpr VirtualKey Execute = 43;
inline constexpr VirtualKey PrintScreen = 44;
inline constexpr VirtualKey Insert = 45;
inline constexpr VirtualKey Delete = 46;
inline constexpr VirtualKey Help = 47;
inline constexpr VirtualKey Digit0 = 48;  // to 57
inline constexpr VirtualKey A = 65;       // to 90
inline constexpr VirtualKey LeftWindows = 91;
inline constexpr VirtualKey RightWindows = 92;
inline constexpr VirtualKey Menu = 93;
inline constexpr VirtualKey Numpad0 = 96;  // to 105
inline constexpr VirtualKey Multiply = 106;
inline constexpr VirtualKey Add = 107;
inline constexpr VirtualKey Separator = 108;
inline constexpr VirtualKey Subtract = 109;
inline constexpr VirtualKey Decimal = 110;
inline constexpr VirtualKey Divide = 111;
inline constexpr VirtualKey F1 = 112;  // to F24 = 135
inline constexpr VirtualKey NumLock = 144;
inline constexpr VirtualKey ScrollLock = 145;
inline constexpr VirtualKey VolumeMute = 173;  // media and browser keys: 166 to 183
inline constexpr VirtualKey Semicolon = 186;   // punctuation: 186 to 192, 219 to 223, 226
inline constexpr VirtualKey Comma = 188;
inline constexpr VirtualKey Period = 190;
inline constexpr VirtualKey Slash = 191;
}  // namespace vk

// The keys the idle check looks at, in the order it asks for them: mouse
// buttons, letters, digits, keypad and F1-F16, editing keys, modifiers,
// Escape and Space, navigation, the Insert/Delete block, Num Lock. Nothing
// else counts: punctuation, the Windows and menu keys, Scroll Lock, F17-F24,
// the input-method keys, browser and media keys, the wheel and any other
// mouse button.
std::span<const VirtualKey> PolledKeys();
bool IsPolledKey(VirtualKey key);

// A cursor position in screen pixels.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// One bit of memory between two ticks: "some polled key was pressed". A probe
// notes each press here the moment it sees it and forgets the key itself.
class PressLatch final {
public:
    void Note(VirtualKey key) {
        if (IsPolledKey(key))
            pressed_ = true;
    }
    // True once after one or more polled presses.
    bool Take() {
        const bool was = pressed_;
        pressed_ = false;
        return was;
    }

private:
    bool pressed_ = false;
};

// What the idle check asks of the desktop, system-wide.
class InputProbe {
public:
    virtual ~InputProbe() = default;
    virtual ScreenPoint CursorPos() = 0;
    // True when the key is down now, or a polled key was pressed since the
    // previous query. A probe keeps no more than one bit for the presses, so
    // a press between two ticks answers the first key asked after it.
    virtual bool KeyState(VirtualKey key) = 0;
};

// Time for the idle count. It must go on while the machine sleeps and never
// step back when the wall clock is set.
class IdleClock {
public:
    using TimePoint = std::chrono::milliseconds;  // since an arbitrary epoch
    virtual ~IdleClock() = default;
    virtual TimePoint Now() = 0;
};

// CLOCK_BOOTTIME: monotonic, and counting the time the machine was suspended.
class BootTimeClock final : public IdleClock {
public:
    TimePoint Now() override;
};

// What the check remembers for the whole process, across sessions.
struct IdleState {
    IdleClock::TimePoint LastActivityTime{0};
    ScreenPoint LastCursorPos{0, 0};
    // No tick has looked at the input yet: the first one that does counts as
    // activity, wherever the cursor rests, so the count never starts from the
    // clock's epoch.
    bool firstCheck = true;
};

enum class IdleVerdict {
    Off,       // the limit is 0 or less; nothing was looked at
    Activity,  // input seen; the count starts again
    Idle,      // no input, the limit not reached
    LogOut,    // no input for at least the limit
};

// Where the idle check learns of input: the whole desktop (through X11, a
// Wayland compositor's idle notification or GNOME's idle monitor), or where
// the desktop tells nothing, only the program's own windows.
enum class IdleInputKind {
    X11Desktop,
    WaylandIdleNotify,  // ext_idle_notifier_v1
    KdeIdle,            // org_kde_kwin_idle
    GnomeIdleMonitor,   // org.gnome.Mutter.IdleMonitor
    OwnWindows,
};

// One tick of the idle check: `minutes` is the auto-logout setting, read by
// the caller at every tick. The limit counts whole seconds since the last
// activity, and the limit itself already logs out.
IdleVerdict IdleCheckTick(IdleState& state, std::int32_t minutes, InputProbe& probe,
                          IdleClock& clock);

// The desktop's own count of the time without input, where it keeps one (a
// Wayland compositor, GNOME's idle monitor). It sees every input, whichever
// program it went to, but not which: the wheel and every key count there.
class DesktopIdleTime {
public:
    virtual ~DesktopIdleTime() = default;
    // How long the desktop has seen no input; nothing when it cannot tell
    // now (its connection is gone, its answer has not come yet).
    virtual std::optional<std::chrono::milliseconds> IdleTime() = 0;
    // Asked after IdleTime() gave nothing: whether the answer for now is on
    // its way while the last one came before a pause of the ticks (between
    // two sessions) and so says nothing of the input since, such as the
    // login just typed. The tick then waits for it instead of judging.
    virtual bool Asking() { return false; }
};

// The same tick over the desktop's count: the last activity is the later of
// what the state holds and what the desktop says now, so the first tick
// after the start counts as activity here too, and an answer the desktop
// does not give leaves the count running on from the last one.
IdleVerdict IdleCheckTick(IdleState& state, std::int32_t minutes, DesktopIdleTime& desktop,
                          IdleClock& clock);

}  // namespace fav
