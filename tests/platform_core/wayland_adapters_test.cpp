// The Wayland adapters against a real compositor: headless sway, driven with
// wtype. Skipped where sway cannot run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform_core/wayland_activation_token.h"
#include "platform_core/wayland_idle_monitor.h"
#include "sway_session.h"

namespace fav {
namespace {

using namespace std::chrono_literals;

// Hands the monitor steady-clock time, which wall-clock adjustments cannot shift.
class SteadyClock final : public IdleClock {
public:
    TimePoint Now() override {
        return std::chrono::duration_cast<TimePoint>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

// Asks until `ok` holds or `limit` passes.
template <typename F>
bool Within(std::chrono::milliseconds limit, F ok) {
    // Polls every 50 ms until the deadline.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ok())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    // Checks once more after the deadline, so a condition that came true during the last sleep
    // still passes.
    return ok();
}

class WaylandAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty display means the session did not start, so the test is skipped rather than
        // failed.
        if (sway_.Display().empty())
            GTEST_SKIP() << "no headless sway here";
    }
    // Each test gets its own compositor from the starter path given at build time, and it is
    // stopped when the fixture ends.
    testing::SwaySession sway_{FAVORITE_WAYLAND_SESSION};
};

TEST_F(WaylandAdapters, IdleNoticesFollowInputToAnyWindow) {
    SteadyClock clock;
    std::string note;
    auto monitor = WaylandIdleMonitor::Open(sway_.Display().c_str(), clock, &note);
    ASSERT_NE(monitor, nullptr) << note;
    // Without input the compositor says so after a second; the count then
    // includes that second.
    ASSERT_TRUE(Within(5s, [&] { return monitor->IdleTime().value_or(0ms) >= 1000ms; }));
    // After reaching 1000 ms the count keeps growing from there. Waiting 600 ms should therefore
    // show at least 1500 ms, leaving 100 ms of slack.
    std::this_thread::sleep_for(600ms);
    EXPECT_GE(monitor->IdleTime().value_or(0ms), 1500ms);

    // Keys typed through a virtual keyboard, to no window of ours.
    ASSERT_EQ(sway_.Run("wtype abc"), 0);
    // Input to any window resets the idle time to exactly zero, after which it starts counting
    // again.
    EXPECT_TRUE(Within(3s, [&] { return monitor->IdleTime() == 0ms; }));
    EXPECT_TRUE(Within(5s, [&] { return monitor->IdleTime().value_or(0ms) >= 1000ms; }));
}

TEST_F(WaylandAdapters, LostCompositorGivesNoIdleTime) {
    SteadyClock clock;
    std::string note;
    auto monitor = WaylandIdleMonitor::Open(sway_.Display().c_str(), clock, &note);
    ASSERT_NE(monitor, nullptr) << note;
    ASSERT_TRUE(monitor->IdleTime().has_value());
    // Once the compositor exits, IdleTime becomes empty instead of holding a stale value.
    sway_.Run("swaymsg exit");
    EXPECT_TRUE(Within(5s, [&] { return !monitor->IdleTime().has_value(); }));
}

TEST_F(WaylandAdapters, ActivationTokenForALaterStart) {
    std::string note;
    // The request names the application and waits at most 2 s for the token.
    const auto token = RequestActivationToken(sway_.Display().c_str(), "favorite", 2s, &note);
    ASSERT_TRUE(token.has_value()) << note;
    EXPECT_FALSE(token->empty());
}

// Both adapters fail on a socket that does not exist, and each leaves a note saying why.
TEST(WaylandAdaptersWithoutCompositor, SayWhyNot) {
    SteadyClock clock;
    std::string note;
    EXPECT_EQ(WaylandIdleMonitor::Open("/nonexistent/wayland-9", clock, &note), nullptr);
    EXPECT_FALSE(note.empty());
    note.clear();
    EXPECT_FALSE(RequestActivationToken("/nonexistent/wayland-9", "favorite", 1s, &note));
    EXPECT_FALSE(note.empty());
}

}  // namespace
}  // namespace fav
