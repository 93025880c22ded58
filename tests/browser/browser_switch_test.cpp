// The browser sites open in, as the settings window chooses it: the stored
// choice, FAVORITE_BROWSER over it, and the desktop's default, where sites
// open but no page can be reached.

#include "platform/browser_switch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fake_browser.h"
#include "firefox_test_support.h"

namespace fav {
namespace {

namespace fs = std::filesystem;
using testing::FakeOpener;
using testing::TempFolder;

// A PATH holding stand-ins for Firefox and Chromium, which are never run here.
class Machine final {
public:
    Machine() {
        for (const char* name : {"firefox-esr", "chromium"}) {
            std::ofstream(bin_.Path() / name) << "#!/bin/sh\nexit 1\n";
            ::chmod((bin_.Path() / name).c_str(), 0755);
        }
    }
    BrowserSwitch::Setup Setup(const std::string& configured = "") const {
        BrowserSwitch::Setup setup;
        setup.choiceFile = settings_.Path() / kBrowserChoiceFileName;
        setup.configured = configured;
        setup.pathVariable = bin_.Path().string();
        return setup;
    }
    fs::path ChoiceFile() const { return settings_.Path() / kBrowserChoiceFileName; }
    std::string Binary(const char* name) const { return (bin_.Path() / name).string(); }

private:
    TempFolder bin_{"favorite-switch-bin"};
    TempFolder settings_{"favorite-switch-settings"};
};

TEST(BrowserSwitch, OffersWhatIsInstalledAndStoresTheChoice) {
    Machine machine;
    FakeOpener desktop;
    BrowserSwitch browsers(desktop, machine.Setup());
    // Nothing stored: Chromium, as before there was a choice.
    EXPECT_EQ(browsers.Current(), BrowserKind::Chromium);
    EXPECT_EQ(browsers.Selection().binary, machine.Binary("chromium"));
    EXPECT_EQ(browsers.Offered(),
              (std::vector<BrowserKind>{BrowserKind::Firefox, BrowserKind::Chromium,
                                        BrowserKind::Desktop}));

    EXPECT_EQ(browsers.Choose(BrowserKind::Firefox), "");
    EXPECT_EQ(browsers.Current(), BrowserKind::Firefox);
    EXPECT_EQ(browsers.Selection().binary, machine.Binary("firefox-esr"));
    EXPECT_EQ(LoadBrowserChoice(machine.ChoiceFile()), BrowserKind::Firefox);

    // The next start takes the stored choice.
    BrowserSwitch next(desktop, machine.Setup());
    EXPECT_EQ(next.Current(), BrowserKind::Firefox);
    EXPECT_FALSE(next.FromEnvironment());
}

TEST(BrowserSwitch, TheDesktopsDefaultOpensSitesButShowsNoPages) {
    Machine machine;
    FakeOpener desktop;
    BrowserSwitch browsers(desktop, machine.Setup());
    EXPECT_EQ(browsers.Choose(BrowserKind::Desktop), "");
    EXPECT_EQ(browsers.Current(), BrowserKind::Desktop);
    // The choice takes effect on the browser's thread, before what comes
    // after it there.
    std::promise<bool> noPages;
    ASSERT_TRUE(browsers.Thread().Post([&noPages](BrowserWindowList& windows, ShellOpener& opener) {
        opener.ShellOpen("http://example.com/login");
        // A login's page opens there too, but cannot be followed: no ticket.
        const std::string ticket = windows.OpenPage("http://example.com/member");
        noPages.set_value(windows.Windows().empty() && ticket.empty() &&
                          windows.PageOf("0:opened-1") == nullptr);
    }));
    EXPECT_TRUE(noPages.get_future().get());
    EXPECT_EQ(desktop.opened,
              (std::vector<std::string>{"http://example.com/login", "http://example.com/member"}));
}

TEST(BrowserSwitch, TheEnvironmentDecidesWhateverIsStored) {
    Machine machine;
    ASSERT_EQ(SaveBrowserChoice(machine.ChoiceFile(), BrowserKind::Chromium), "");
    FakeOpener desktop;
    BrowserSwitch browsers(desktop, machine.Setup("xdg-open"));
    EXPECT_TRUE(browsers.FromEnvironment());
    EXPECT_EQ(browsers.Current(), BrowserKind::Desktop);

    // A choice made meanwhile is kept for the runs without the variable.
    EXPECT_EQ(browsers.Choose(BrowserKind::Firefox), "");
    EXPECT_EQ(browsers.Current(), BrowserKind::Desktop);
    EXPECT_EQ(LoadBrowserChoice(machine.ChoiceFile()), BrowserKind::Firefox);
}

}  // namespace
}  // namespace fav
