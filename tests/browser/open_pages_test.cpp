// The site editor's list of open pages, from substitute windows: only web
// addresses, in the browser's order, titles cleaned as file names, and a
// window or a browser that cannot be read leaves nothing broken behind.

#include <gtest/gtest.h>

#include "browser/open_pages.h"
#include "fake_browser.h"

namespace fav {
namespace {

using testing::FakeWindow;
using testing::FakeWindowList;

// A window that was closed while the list was being read.
class ClosedWindow final : public BrowserWindow {
public:
    std::string LocationUrl() override { throw BrowserError("target closed"); }
    std::string Title() override { throw BrowserError("target closed"); }
    std::shared_ptr<HtmlDocument> Document() override { return nullptr; }
    void BringToFront() override {}
};

std::shared_ptr<FakeWindow> Window(const char* url, const char* title) {
    auto window = std::make_shared<FakeWindow>(url, nullptr);
    window->title = title;
    return window;
}

class ListWithClosedWindow final : public BrowserWindowList {
public:
    std::vector<std::shared_ptr<BrowserWindow>> Windows() override {
        return {Window("http://a.example/", "A"), std::make_shared<ClosedWindow>(),
                Window("https://b.example/", "B")};
    }
};

TEST(ListOpenPages, WebAddressesInOrderWithTitlesAsThePagesGiveThem) {
    FakeWindowList list;
    list.windows = {
        Window("  http://www.naver.com/  ", "네이버: 검색"),
        Window("about:blank", "빈 페이지"),
        Window("chrome://newtab/", "새 탭"),
        Window("HTTPS://Mail.Example.com/inbox", "메일 | 받은편지함"),
        Window("file:///home/hong/a.html", "파일"),
        Window("HtTp://x.example/", "a/b\\c*d\"e<f>g"),
    };
    const std::vector<OpenPage> pages = ListOpenPages(list);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].url, "http://www.naver.com/");
    // A page's title is proposed as the site's name as the page gives it.
    EXPECT_EQ(pages[0].title, "네이버: 검색");
    EXPECT_EQ(pages[1].url, "HTTPS://Mail.Example.com/inbox");
    EXPECT_EQ(pages[1].title, "메일 | 받은편지함");
    EXPECT_EQ(pages[2].title, "a/b\\c*d\"e<f>g");
}

TEST(ListOpenPages, UnreadableWindowsAndBrowsersGiveWhatCanBeRead) {
    ListWithClosedWindow withClosed;
    const std::vector<OpenPage> pages = ListOpenPages(withClosed);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].url, "https://b.example/");

    FakeWindowList gone;
    gone.fail = true;
    EXPECT_TRUE(ListOpenPages(gone).empty());
    FakeWindowList none;
    EXPECT_TRUE(ListOpenPages(none).empty());
}

}  // namespace
}  // namespace fav
