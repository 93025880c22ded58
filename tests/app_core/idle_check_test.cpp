/*
 * Tests IdleCheckTick, which takes the IdleState, the setting in minutes, an input source and a
 * clock on each tick. It returns Off when the setting is zero or less, Activity when it sees
 * input, Idle while under the limit, and LogOut once the time since the last activity reaches the
 * limit. FakeProbe and FakeClock stand in for desktop polling and time, and a PressLatch carries a
 * tap from between two ticks. FakeDesktop stands in for a desktop that reports its own idle time.
 * Each scenario runs its ticks in order over one state, so every verdict depends on the ticks
 * before it.
 */
#include "app_core/idle_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fav {
namespace {

using std::chrono::milliseconds;

// A desktop whose input the test sets: what is held down now, and presses
// reduced the way the platform probes reduce them.
class FakeProbe final : public InputProbe {
public:
    // Counts the calls so a test can check that an Off tick never reads the cursor.
    ScreenPoint CursorPos() override {
        ++cursorQueries;
        return cursor;
    }
    // Records every key asked, in order. A held key answers true on every ask; otherwise the latch
    // answers true once after a kept tap, whichever key is being asked.
    bool KeyState(VirtualKey key) override {
        asked.push_back(key);
        return held.count(key) > 0 || latch.Take();
    }
    // Goes through the latch, so a tap of a key the latch does not keep leaves no trace at all.
    void Tap(VirtualKey key) { latch.Note(key); }

    // Starting position; a later change to x or y counts as movement.
    ScreenPoint cursor{400, 300};
    std::set<VirtualKey> held;
    PressLatch latch;
    int cursorQueries = 0;
    std::vector<VirtualKey> asked;
};

class FakeClock final : public IdleClock {
public:
    TimePoint Now() override { return now; }
    TimePoint now{0};
};

// One tick of a scenario: the clock, the setting, the input before the tick,
// and what the tick must decide.
struct Tick {
    // Absolute clock time in ms, set before the input runs and before the tick.
    int atMs;
    std::int32_t minutes;
    // Applied to the probe before the tick; the changes stay for later ticks unless another input
    // undoes them.
    std::function<void(FakeProbe&)> input;
    IdleVerdict expected;
};

struct Scenario {
    std::string name;
    std::vector<Tick> ticks;
};

// Leaves the input exactly as the previous tick left it.
const auto kNothing = [](FakeProbe&) {};

// Takes the state, probe and clock from the caller, so a test can carry one state across several
// scenarios and probes.
void RunScenario(const Scenario& scenario, IdleState& state, FakeProbe& probe, FakeClock& clock) {
    for (std::size_t i = 0; i < scenario.ticks.size(); ++i) {
        const Tick& tick = scenario.ticks[i];
        clock.now = milliseconds(tick.atMs);
        tick.input(probe);
        EXPECT_EQ(IdleCheckTick(state, tick.minutes, probe, clock), tick.expected)
            << scenario.name << ", tick " << i << " at " << tick.atMs << " ms";
    }
}

TEST(IdleCheckTick, Scenarios) {
    using V = IdleVerdict;
    // In the first scenario, activity is seen at 0 with a 1-minute setting; 59,999 ms gives Idle
    // and exactly 60,000 ms gives LogOut, so reaching the limit is enough. The last scenario
    // reaches Idle after 2,000,000,000 ms under the largest int32 setting, so converting minutes
    // to ms does not overflow.
    const std::vector<Scenario> scenarios = {
        {"the limit itself logs out",
         {{0, 1, kNothing, V::Activity},
          {59'999, 1, kNothing, V::Idle},
          {60'000, 1, kNothing, V::LogOut}}},
        {"every 500 ms: the first tick past the limit, within half a second",
         {{250, 1, kNothing, V::Activity},
          {59'750, 1, kNothing, V::Idle},
          {60'249, 1, kNothing, V::Idle},
          {60'250, 1, kNothing, V::LogOut}}},
        {"two minutes",
         {{0, 2, kNothing, V::Activity},
          {119'500, 2, kNothing, V::Idle},
          {120'000, 2, kNothing, V::LogOut}}},
        {"a held button counts in every tick",
         {{0, 1, [](FakeProbe& p) { p.held = {vk::LeftButton}; }, V::Activity},
          {60'000, 1, kNothing, V::Activity},
          {120'000, 1, kNothing, V::Activity},
          {150'000, 1, [](FakeProbe& p) { p.held.clear(); }, V::Idle},
          {180'000, 1, kNothing, V::LogOut}}},
        {"a moved cursor resets the count",
         {{0, 1, kNothing, V::Activity},
          {50'000, 1, [](FakeProbe& p) { p.cursor.x += 1; }, V::Activity},
          {100'000, 1, kNothing, V::Idle},
          {110'000, 1, kNothing, V::LogOut}}},
        {"a tapped letter between two ticks resets the count",
         {{0, 1, kNothing, V::Activity},
          {50'000, 1, [](FakeProbe& p) { p.Tap(vk::A + 10); }, V::Activity},
          {100'000, 1, kNothing, V::Idle},
          {110'000, 1, kNothing, V::LogOut}}},
        {"punctuation only, tapped and held",
         {{0, 1, kNothing, V::Activity},
          {30'000, 1,
           [](FakeProbe& p) {
               // Neither the tapped Comma nor the held Semicolon counts, so the tick at 30,000 is
               // Idle and 60,000 ms after the tick at 0 gives LogOut.
               p.Tap(vk::Comma);
               p.held = {vk::Semicolon};
           },
           V::Idle},
          {60'000, 1, [](FakeProbe& p) { p.Tap(vk::Slash); }, V::LogOut}}},
        {"the wheel and the side buttons",
         {{0, 1, kNothing, V::Activity},
          {30'000, 1,
           [](FakeProbe& p) {
               // The tapped and held side buttons are not counted either, so the count from 0 runs
               // on to LogOut.
               p.Tap(vk::XButton1);
               p.held = {vk::XButton2};
           },
           V::Idle},
          {60'000, 1, kNothing, V::LogOut}}},
        {"the setting at 0 looks at nothing; raised, it counts from before",
         {{0, 1, kNothing, V::Activity},
          {10'000, 0, kNothing, V::Off},
          {20'000, -5, [](FakeProbe& p) { p.Tap(vk::A); }, V::Off},
          // The tap during the pause is still held by the probe: seen now.
          {70'000, 1, kNothing, V::Activity},
          {100'000, 0, kNothing, V::Off},
          {130'000, 1, kNothing, V::LogOut}}},
        {"the first tick counts as activity, also at (0, 0) long after the epoch",
         {{86'400'000, 1,
           [](FakeProbe& p) {
               // A cursor at (0, 0) a day after time zero still gives Activity on the first tick;
               // LogOut follows exactly 60,000 ms later.
               p.cursor = {0, 0};
           },
           V::Activity},
          {86'459'500, 1, kNothing, V::Idle},
          {86'460'000, 1, kNothing, V::LogOut}}},
        {"the largest setting never overflows",
         {{0, std::numeric_limits<std::int32_t>::max(), kNothing, V::Activity},
          {2'000'000'000, std::numeric_limits<std::int32_t>::max(), kNothing, V::Idle}}},
    };
    // Each scenario gets a fresh state, probe and clock, so none inherits another's last activity.
    for (const Scenario& scenario : scenarios) {
        IdleState state;
        FakeProbe probe;
        FakeClock clock;
        RunScenario(scenario, state, probe, clock);
    }
}

// The state lives for the process: the ticks of the next session's window
// compare against the activity seen before the logout.
TEST(IdleCheckTick, CountCarriesOverToTheNextSession) {
    // The state outlives both probes, as it outlives a session.
    IdleState state;
    FakeClock clock;
    {
        FakeProbe firstSession;
        RunScenario(
            {"first session",
             {{0, 1, kNothing, IdleVerdict::Activity}, {60'000, 1, kNothing, IdleVerdict::LogOut}}},
            state, firstSession, clock);
    }
    FakeProbe secondSession;
    // The new probe starts at the same cursor position and no key is pressed, so nothing is new;
    // 75,000 ms since the activity at 0 again gives LogOut.
    RunScenario({"second session, no input", {{75'000, 1, kNothing, IdleVerdict::LogOut}}}, state,
                secondSession, clock);
    EXPECT_EQ(state.LastActivityTime, milliseconds(0));
    RunScenario({"second session, the mouse moved",
                 {{80'000, 1,
                   [](FakeProbe& p) {
                       // Moving from (400, 300) to (1, 2) is activity; 139,999 is 59,999 ms later,
                       // just under the limit, so that tick is Idle.
                       p.cursor = {1, 2};
                   },
                   IdleVerdict::Activity},
                  {139'999, 1, kNothing, IdleVerdict::Idle}}},
                state, secondSession, clock);
    // The state keeps the time of the activity and the new cursor position as the baseline for
    // later ticks.
    EXPECT_EQ(state.LastActivityTime, milliseconds(80'000));
    EXPECT_EQ(state.LastCursorPos, (ScreenPoint{1, 2}));
}

// Every key of the table counts, tapped or held; every other key code does
// not, whichever way.
TEST(IdleCheckTick, PolledKeysAreExactlyTheTable) {
    // Codes expected to count: 15 single codes plus the ranges 65–90 (26), 48–57 (10), 96–127 (32)
    // and 33–47 (15), which makes 98, the size checked against PolledKeys below.
    std::set<int> table;
    for (int k : {1, 2, 4, 8, 9, 12, 13, 16, 17, 18, 19, 20, 27, 32, 144})
        table.insert(k);
    for (int k = 65; k <= 90; ++k)
        table.insert(k);
    for (int k = 48; k <= 57; ++k)
        table.insert(k);
    for (int k = 96; k <= 127; ++k)
        table.insert(k);
    for (int k = 33; k <= 47; ++k)
        table.insert(k);

    // Tries all 256 codes, each tapped and each held.
    for (int code = 0; code < 256; ++code) {
        const auto key = static_cast<VirtualKey>(code);
        const bool polled = table.count(code) > 0;
        EXPECT_EQ(IsPolledKey(key), polled) << code;
        for (bool held : {false, true}) {
            IdleState state;
            FakeProbe probe;
            FakeClock clock;
            // The first tick at time 0 sets the baseline. At 60,000 a counted key gives Activity;
            // any other key lets the limit be reached and gives LogOut.
            IdleCheckTick(state, 1, probe, clock);
            if (held)
                probe.held = {key};
            else
                probe.Tap(key);
            clock.now = milliseconds(60'000);
            EXPECT_EQ(IdleCheckTick(state, 1, probe, clock),
                      polled ? IdleVerdict::Activity : IdleVerdict::LogOut)
                << "key " << code << (held ? " held" : " tapped");
        }
    }
}

TEST(IdleCheckTick, AsksTheKeysInTableOrderAndStopsAtTheFirst) {
    IdleState state;
    FakeProbe probe;
    FakeClock clock;
    IdleCheckTick(state, 1, probe, clock);
    EXPECT_TRUE(probe.asked.empty()) << "the first tick needs no keys";

    probe.asked.clear();
    // The second tick, with no input, asks every polled key once, in PolledKeys order.
    IdleCheckTick(state, 1, probe, clock);
    const std::vector<VirtualKey> all(PolledKeys().begin(), PolledKeys().end());
    EXPECT_EQ(probe.asked, all);
    ASSERT_EQ(all.size(), 98u);
    EXPECT_EQ(all[0], vk::LeftButton);
    EXPECT_EQ(all[3], vk::A);
    EXPECT_EQ(all[29], vk::Digit0);
    EXPECT_EQ(all.back(), vk::NumLock);

    probe.asked.clear();
    // Digit0 is at index 29, so Digit0 + 3 is at index 32; asking stops there after 33 keys.
    probe.held = {vk::Digit0 + 3};
    EXPECT_EQ(IdleCheckTick(state, 1, probe, clock), IdleVerdict::Activity);
    EXPECT_EQ(probe.asked.size(), 33u);
    EXPECT_EQ(probe.asked.back(), vk::Digit0 + 3);

    probe.asked.clear();
    probe.cursorQueries = 0;
    // With the setting at 0, neither the cursor nor any key is read.
    EXPECT_EQ(IdleCheckTick(state, 0, probe, clock), IdleVerdict::Off);
    EXPECT_EQ(probe.cursorQueries, 0);
    EXPECT_TRUE(probe.asked.empty());
}

// A desktop that keeps the idle count itself (a Wayland compositor, GNOME):
// the test says what it answers before each tick; nothing is no answer.
class FakeDesktop final : public DesktopIdleTime {
public:
    // Counts the calls so a test can show that Off ticks ask nothing.
    std::optional<milliseconds> IdleTime() override {
        ++asked;
        return idle;
    }
    // True while an answer is pending and none has come yet.
    bool Asking() override { return asking; }
    std::optional<milliseconds> idle;
    bool asking = false;
    int asked = 0;
};

struct DesktopTick {
    int atMs;
    std::int32_t minutes;
    std::optional<int> idleMs;  // the desktop's answer
    IdleVerdict expected;
    bool asking = false;  // no answer yet, one on its way
};

// In the first scenario the desktop reports 42,000 ms idle at 140,000, which gives Idle; 60,000 ms
// reported at 158,000 gives LogOut. In the pending-answer scenario, 170,000 ms since the last
// activity gives only Idle while asking. The answer of 4,000 at 201,000 places the activity at
// 197,000, so 60,000 reported at 257,000 logs out. When an answer is lost, the count runs on from
// the activity at 30,000, giving LogOut at 90,000.
TEST(IdleCheckTick, OverTheDesktopsOwnCount) {
    using V = IdleVerdict;
    const std::vector<std::pair<std::string, std::vector<DesktopTick>>> scenarios = {
        {"input to another program keeps the session",
         {{0, 1, 0, V::Activity},
          {50'000, 1, 1'000, V::Activity},
          {100'000, 1, 2'000, V::Activity},
          {140'000, 1, 42'000, V::Idle},
          {157'999, 1, 59'999, V::Idle},
          {158'000, 1, 60'000, V::LogOut}}},
        {"the first tick counts as activity, however long the desktop was idle",
         {{1'000, 1, 3'600'000, V::Activity},
          {60'999, 1, 3'660'000, V::Idle},
          {61'000, 1, 3'660'000, V::LogOut}}},
        {"a lost desktop answer lets the count run on",
         {{0, 1, 0, V::Activity},
          {30'000, 1, 0, V::Activity},
          {60'000, 1, std::nullopt, V::Idle},
          {90'000, 1, std::nullopt, V::LogOut}}},
        {"the setting at 0 asks nothing and keeps the last activity",
         {{0, 1, 0, V::Activity},
          {10'000, 0, std::nullopt, V::Off},
          {60'000, 1, 60'000, V::LogOut}}},
        {"an answer on its way after a pause judges nothing, however long the pause",
         {{0, 1, 0, V::Activity},
          {30'000, 1, 0, V::Activity},
          {200'000, 1, std::nullopt, V::Idle, true},
          {200'500, 1, std::nullopt, V::Idle, true},
          {201'000, 1, 4'000, V::Activity},
          {256'999, 1, 59'999, V::Idle},
          {257'000, 1, 60'000, V::LogOut}}},
        {"a negative answer counts as input now",
         {{0, 1, 0, V::Activity}, {70'000, 1, -5, V::Activity}, {100'000, 1, 30'000, V::Idle}}},
    };
    for (const auto& [name, ticks] : scenarios) {
        IdleState state;
        FakeDesktop desktop;
        FakeClock clock;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const DesktopTick& tick = ticks[i];
            clock.now = milliseconds(tick.atMs);
            // Cleared on every tick, so a row without idleMs really gives no answer.
            desktop.idle.reset();
            desktop.asking = tick.asking;
            if (tick.idleMs)
                desktop.idle = milliseconds(*tick.idleMs);
            const int askedBefore = desktop.asked;
            EXPECT_EQ(IdleCheckTick(state, tick.minutes, desktop, clock), tick.expected)
                << name << ", tick " << i;
            // Off ticks must leave the query count unchanged.
            if (tick.minutes <= 0) {
                EXPECT_EQ(desktop.asked, askedBefore) << name << ": asked while off";
            }
        }
    }
}

// Comma and ScrollLock are not kept; A and Space set the single bit, and Take clears it, so two
// presses yield one true.
TEST(PressLatch, KeepsOneBitForPolledPressesOnly) {
    PressLatch latch;
    EXPECT_FALSE(latch.Take());
    latch.Note(vk::Comma);
    latch.Note(vk::ScrollLock);
    EXPECT_FALSE(latch.Take());
    latch.Note(vk::A);
    latch.Note(vk::Space);
    EXPECT_TRUE(latch.Take());
    EXPECT_FALSE(latch.Take());
}

// Two reads: the first is positive, and the second is never earlier than the first.
TEST(BootTimeClock, NeverStepsBack) {
    BootTimeClock clock;
    const auto first = clock.Now();
    EXPECT_GT(first.count(), 0);
    EXPECT_GE(clock.Now(), first);
}

}  // namespace
}  // namespace fav
