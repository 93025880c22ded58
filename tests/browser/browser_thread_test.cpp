// The browser's own thread: calls run there, one at a time, and the end of
// the program drops what waits while a browser hangs, waiting only for the
// call under way. A hanging browser waits on a latch the test opens.
#include "browser/browser_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_browser.h"

namespace fav {
namespace {

using testing::FakeOpener;
using testing::HangingWindowList;

TEST(BrowserThread, CallsRunOnItsOwnThreadWithTheBrowser) {
    HangingWindowList windows;
    windows.Open();
    FakeOpener opener;
    BrowserThread thread(windows, opener);
    std::promise<std::thread::id> ranOn;
    ASSERT_TRUE(thread.Post([&](BrowserWindowList& list, ShellOpener& open) {
        EXPECT_EQ(&list, &windows);
        open.ShellOpen("http://example.com/");
        ranOn.set_value(std::this_thread::get_id());
    }));
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    EXPECT_EQ(opener.opened, std::vector<std::string>{"http://example.com/"});
}

TEST(BrowserThread, AFailingCallEndsOnlyItself) {
    HangingWindowList windows;
    windows.Open();
    FakeOpener opener;
    BrowserThread thread(windows, opener);
    thread.Post([](BrowserWindowList&, ShellOpener&) { throw std::runtime_error("gone"); });
    std::promise<void> next;
    thread.Post([&next](BrowserWindowList&, ShellOpener&) { next.set_value(); });
    next.get_future().wait();
}

TEST(BrowserThread, TheEndWithABrowserHangingDropsWhatWaits) {
    HangingWindowList windows;
    FakeOpener opener;
    BrowserThread thread(windows, opener);
    // A look at the browser that hangs, and openings queued behind it.
    thread.Post([](BrowserWindowList& list, ShellOpener&) { list.Windows(); });
    windows.WaitUntilAsked();
    for (const char* site : {"http://a.example/", "http://b.example/", "http://c.example/"})
        thread.Post([site](BrowserWindowList&, ShellOpener& open) { open.ShellOpen(site); });

    // The program ends: nothing queued will run, nothing new is taken.
    thread.RequestStop();
    EXPECT_FALSE(thread.Post([](BrowserWindowList& list, ShellOpener&) { list.Windows(); }));
    // The one call under way is all the end waits for.
    windows.Open();
    thread.Stop();
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(windows.Asked(), 1);
}

TEST(BrowserThread, TasksFromElsewhereAreRefusedOnceItHasGone) {
    HangingWindowList windows;
    windows.Open();
    FakeOpener opener;
    std::function<bool(std::function<void()>)> post;
    {
        BrowserThread thread(windows, opener);
        post = thread.Poster();
        std::promise<void> ran;
        EXPECT_TRUE(post([&ran] { ran.set_value(); }));
        ran.get_future().wait();
    }
    // A browser start that finishes after the program has ended.
    bool ran = false;
    EXPECT_FALSE(post([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace fav
