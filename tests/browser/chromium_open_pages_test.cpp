// The site editor's list of open pages from a real, headless Chromium with
// two pages of a loopback server open: their addresses and titles as the
// browser reports them, in the order they were opened.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "browser/find_browser.h"
#include "browser/open_pages.h"
#include "fake_browser.h"
#include "platform_core/chromium/chromium_browser.h"
#include "test_browser_options.h"

namespace fav {
namespace {

using namespace std::chrono_literals;

class TitledPages final {
public:
    TitledPages() {
        server_.Get("/news", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("뉴스: 오늘의 소식"), "text/html; charset=utf-8");
        });
        server_.Get("/mail", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Page("메일 | 받은편지함"), "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TitledPages() {
        server_.stop();
        thread_.join();
    }
    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    static std::string Page(const char* title) {
        return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + title +
               "</title></head><body>page</body></html>";
    }
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class ChromiumOpenPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LocateChromium())
            GTEST_SKIP() << "Chromium is not installed (Debian package chromium, or set "
                            "FAVORITE_BROWSER to a Chromium binary); skipping the real-browser "
                            "page list test";
        std::string pattern =
            (std::filesystem::path(::testing::TempDir()) / "favorite-pages-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        profileParent_ = pattern;
        browser_ = std::make_unique<ChromiumBrowser>(testing::HeadlessTestBrowser(profileParent_),
                                                     fallback_);
    }

    void TearDown() override {
        browser_.reset();
        if (!profileParent_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(profileParent_, ignored);
        }
    }

    TitledPages pages_;
    testing::FakeOpener fallback_;
    std::filesystem::path profileParent_;
    std::unique_ptr<ChromiumBrowser> browser_;
};

TEST_F(ChromiumOpenPagesTest, TwoOpenPagesWithTheirTitles) {
    EXPECT_TRUE(ListOpenPages(*browser_).empty());  // Chromium is not running yet

    browser_->ShellOpen(pages_.Url("/news"));
    browser_->ShellOpen(pages_.Url("/mail"));
    ASSERT_TRUE(fallback_.opened.empty());

    std::vector<OpenPage> open;
    // Until a page has loaded, Chromium reports its address as its title.
    for (int attempt = 0; attempt < 200; ++attempt) {
        open = ListOpenPages(*browser_);
        if (open.size() == 2 && open[0].title == "뉴스: 오늘의 소식" &&
            open[1].title == "메일 | 받은편지함")
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(open.size(), 2u);
    // In the order they were opened, so the editor's preselected last entry
    // is the page the user opened last.
    EXPECT_EQ(open[0].url, pages_.Url("/news"));
    EXPECT_EQ(open[0].title, "뉴스: 오늘의 소식");
    EXPECT_EQ(open[1].url, pages_.Url("/mail"));
    EXPECT_EQ(open[1].title, "메일 | 받은편지함");
}

}  // namespace
}  // namespace fav
