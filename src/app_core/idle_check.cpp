/*
 * Decides, tick by tick, whether the user has been away from the input long enough to be logged
 * out. A fixed table of polled keys is built and checked at compile time, with a 256-entry lookup
 * beside it so IsPolledKey can answer any VirtualKey. Each IdleCheckTick reads its input source
 * before the clock. It then either moves the IdleState's last activity forward or hands the stored
 * time to Verdict. The caller must pass the same IdleState back on every tick, since it is the
 * only memory between ticks.
 */
#include "app_core/idle_check.h"

#include <time.h>

#include <algorithm>
#include <array>

namespace fav {
namespace {

constexpr std::size_t kPolledKeyCount = 98;

constexpr std::array<VirtualKey, kPolledKeyCount> MakePolledKeys() {
    std::array<VirtualKey, kPolledKeyCount> keys{};
    std::size_t n = 0;
    auto add = [&](int from, int to) {
        for (int k = from; k <= to; ++k)
            keys[n++] = static_cast<VirtualKey>(k);
    };
    add(1, 2);      // left, right button
    add(4, 4);      // middle button
    add(65, 90);    // A-Z
    add(48, 57);    // 0-9
    add(96, 127);   // keypad, F1-F16
    add(8, 9);      // Backspace, Tab
    add(12, 13);    // Clear, Enter
    add(16, 20);    // Shift, Ctrl, Alt, Pause, Caps Lock
    add(27, 27);    // Escape
    add(32, 32);    // Space
    add(33, 40);    // Page Up to Down
    add(41, 47);    // Select to Help
    add(144, 144);  // Num Lock
    // The ranges must add up to exactly kPolledKeyCount, now 98 (2+1+26+10+32+2+2+5+1+1+8+7+1); a
    // throw reached during constant evaluation stops the build instead of leaving unfilled zero
    // entries.
    if (n != keys.size())
        throw "the polled key table and its size disagree";  // fails the constant evaluation
    return keys;
}

constexpr std::array<VirtualKey, kPolledKeyCount> kPolledKeys = MakePolledKeys();

constexpr std::array<bool, 256> MakePolledSet() {
    std::array<bool, 256> set{};
    for (VirtualKey key : kPolledKeys)
        set[key] = true;
    return set;
}

constexpr std::array<bool, 256> kPolledSet = MakePolledSet();

IdleVerdict Verdict(const IdleState& state, std::int32_t minutes, IdleClock::TimePoint now) {
    const auto idleSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - state.LastActivityTime).count();
    // Whole seconds, truncated: with minutes 5 the limit is 300 s, so 299.9 s idle counts as 299
    // and gives Idle, while 300 s gives LogOut; widening to 64 bits before multiplying keeps large
    // settings from overflowing.
    return idleSeconds >= std::int64_t{minutes} * 60 ? IdleVerdict::LogOut : IdleVerdict::Idle;
}

}  // namespace

std::span<const VirtualKey> PolledKeys() {
    return kPolledKeys;
}

bool IsPolledKey(VirtualKey key) {
    return kPolledSet[key];
}

IdleClock::TimePoint BootTimeClock::Now() {
    timespec now{};
    // CLOCK_BOOTTIME cannot fail on Linux for a valid pointer.
    clock_gettime(CLOCK_BOOTTIME, &now);
    // The sum is cut down to whole milliseconds, dropping the rest of the nanoseconds.
    return std::chrono::duration_cast<TimePoint>(std::chrono::seconds(now.tv_sec) +
                                                 std::chrono::nanoseconds(now.tv_nsec));
}

IdleVerdict IdleCheckTick(IdleState& state, std::int32_t minutes, InputProbe& probe,
                          IdleClock& clock) {
    if (minutes <= 0)
        return IdleVerdict::Off;
    const ScreenPoint p = probe.CursorPos();
    bool active = state.firstCheck || p != state.LastCursorPos;
    if (!active) {
        // any_of stops at the first key that answers true, so each tick takes at most the one
        // press bit a probe keeps.
        active = std::any_of(kPolledKeys.begin(), kPolledKeys.end(),
                             [&probe](VirtualKey key) { return probe.KeyState(key); });
    }
    // The clock is read after the input, so a press seen in this tick is never dated before the
    // moment of reading.
    const IdleClock::TimePoint now = clock.Now();
    if (active) {
        state.firstCheck = false;
        state.LastActivityTime = now;
        state.LastCursorPos = p;
        return IdleVerdict::Activity;
    }
    return Verdict(state, minutes, now);
}

IdleVerdict IdleCheckTick(IdleState& state, std::int32_t minutes, DesktopIdleTime& desktop,
                          IdleClock& clock) {
    if (minutes <= 0)
        return IdleVerdict::Off;
    const std::optional<std::chrono::milliseconds> idle = desktop.IdleTime();
    const IdleClock::TimePoint now = clock.Now();
    if (state.firstCheck) {
        state.firstCheck = false;
        state.LastActivityTime = now;
        return IdleVerdict::Activity;
    }
    // The desktop's answer is still on its way, so the tick returns Idle without calling Verdict
    // and cannot log out on an idle time from before the pause.
    if (!idle.has_value() && desktop.Asking())
        return IdleVerdict::Idle;
    if (idle.has_value()) {
        // A negative idle time is read as 0, so last is never after now; with now 1,000,000 ms and
        // idle 30,000 ms, last is 970,000 ms.
        const IdleClock::TimePoint last = now - std::max(*idle, std::chrono::milliseconds{0});
        // Only a later time counts as activity: an unchanged idle answer leaves the count running
        // on toward the limit.
        if (last > state.LastActivityTime) {
            state.LastActivityTime = last;
            return IdleVerdict::Activity;
        }
    }
    return Verdict(state, minutes, now);
}

}  // namespace fav
