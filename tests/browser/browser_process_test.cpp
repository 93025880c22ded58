// The end of a driven browser's process, whichever browser it is: a stand-in
// browser (a shell) that leaves by itself, goes when asked, or ignores the
// ask, and one let run on past its owner.

#include "platform_core/driven/browser_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform_core/driven/browser_spawn.h"

namespace fav {
namespace {

using namespace std::chrono_literals;

pid_t StartStandIn(const std::string& script) {
    return SpawnBrowser({"/bin/sh", "-c", script}, {"PATH=/usr/bin:/bin"},
                        {{kDevNull, 1}, {kDevNull, 2}}, "stand-in");
}

// Gone from the process table: reaped, not left defunct.
bool Reaped(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

TEST(BrowserProcess, EndsTheBrowserWhicheverWayItGoesAndReapsIt) {
    const struct {
        const char* name;
        const char* script;
        std::chrono::milliseconds ownExit;
    } cases[] = {
        {"leaves by itself", "exit 0", 20s},
        {"goes when asked", "exec sleep 600", 0ms},
        {"ignores the ask", "trap '' TERM; while :; do sleep 1; done", 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserProcess process;
        process.Watch(StartStandIn(c.script));
        const pid_t pid = process.Pid();
        ASSERT_GT(pid, 0);
        process.End(c.ownExit, 200ms);
        EXPECT_TRUE(process.HasExited());
        EXPECT_TRUE(Reaped(pid));
        // A second end has nothing left to do.
        process.End(0ms, 0ms);
    }
}

TEST(BrowserProcess, ABrowserLetRunOnOutlivesItsOwnerAndIsStillReaped) {
    pid_t pid = -1;
    {
        BrowserProcess process;
        process.Watch(StartStandIn("exec sleep 600"));
        pid = process.Pid();
        process.LetRunOn();
    }
    // The owner's end waits for what it ends: had it ended the browser, the
    // browser would be gone by now.
    ASSERT_FALSE(Reaped(pid)) << "the browser went with its owner";
    ::kill(-pid, SIGKILL);
    // Nobody waits for it any more but its reaper.
    for (int i = 0; i < 600 && !Reaped(pid); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Reaped(pid)) << "the browser stays a defunct process";
}

TEST(BrowserProcess, NoBrowserHasNothingToEnd) {
    BrowserProcess none;
    EXPECT_TRUE(none.HasExited());
    none.End(0ms, 0ms);
    none.LetRunOn();
}

}  // namespace
}  // namespace fav
