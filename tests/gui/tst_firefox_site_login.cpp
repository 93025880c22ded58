// With Firefox as the browser, the user picks a site with a stored login in
// the tree and presses the go button: the client's own Firefox (real,
// headless, reaching only loopback) opens the site's login page, and the
// page's server receives exactly the stored id and password.
#include <QTest>
#include <memory>
#include <string>

#include "app/image_button.h"
#include "browser_settle.h"
#include "firefox_test_support.h"
#include "gui_test_support.h"
#include "login_site_server.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "service/cipher.h"
#include "stub_server.h"

namespace fav::testing {

class FirefoxSiteLoginTest final : public QObject {
    Q_OBJECT

private slots:
    void goButtonLogsIntoTheSiteInFirefox();
};

namespace {

constexpr const char* kLoginId = "홍길동";
constexpr const char* kPassword = "비밀 p\"a\\ss'&=번호";

}  // namespace

void FirefoxSiteLoginTest::goButtonLogsIntoTheSiteInFirefox() {
    const std::optional<std::string> binary = InstalledFirefox();
    if (!binary)
        QSKIP("Firefox is not installed (Debian package firefox-esr)");
    // The names are sealed under the session's key: the session comes first.
    GuiWorld world;
    Session().CurrentUserId = "hong";
    Session().SessionCipherKey = DeriveSessionKey("hong");
    Session().IdPatterns = SplitAtLineFeeds("*userid*\n");
    Session().PwdPatterns = SplitAtLineFeeds("passwd\n");
    Session().LoginPatterns = SplitAtLineFeeds("loginform\n");
    LoginSiteServer site;
    const std::string list = "START\nFOLDER,1,0," + EncryptText("업무") + ",Y\nSITE,12,1," +
                             EncryptText("메일") + "," + EncryptText(site.Url("/login")) + ",," +
                             EncryptText(kLoginId) + "," + EncryptText(kPassword) + "\nEND";
    StubServer service([&list](const std::string& target) {
        if (target.starts_with("/get_category_list.vkp"))
            return StubAnswer{200, "OK\n1\n3," + EncryptText("즐겨찾기")};
        if (target.starts_with("/favorite_list.vkp"))
            return StubAnswer{200, list};
        return StubAnswer{404, ""};
    });
    Settings().UseAutoLogin = true;
    TempFolder profiles("favorite-firefox-gui");
    FirefoxBrowser firefox(TestFirefoxOptions(*binary, profiles.Path()), world.shell);
    world.context.service = JobServiceClient(service.baseUrl());
    // Driven from a thread of its own, as the client drives it.
    BrowserThread thread(firefox, firefox);
    world.context.browser = &thread;

    {
        frmMain main(world.context);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QVERIFY(QTest::qWaitFor([&main] { return main.ListsLoaded(); }));
        FavoritesPanel& panel = *main.Favorites();
        FavoriteNode node = panel.tvList()->Node("site12");
        QVERIFY(node != nullptr);
        main.ItemClick(node);
        QCOMPARE(panel.imgMoveTag(), Ko("로그인"));

        QTest::mouseClick(panel.imgMove(), Qt::LeftButton);
        // The opening starts Firefox on the browser's thread.
        QVERIFY(SettleBrowser(thread, 90000));
        QVERIFY(world.shell.opened.empty());  // nothing went past Firefox
        // The window's own once-a-second timer carries the watch to the page.
        std::optional<PostedLogin> posted;
        QVERIFY(QTest::qWaitFor(
            [&] {
                posted = site.FirstPosted(std::chrono::seconds(0));
                return posted.has_value();
            },
            90000));
        QCOMPARE(posted->userid, std::string(kLoginId));
        QCOMPARE(posted->passwd, std::string(kPassword));
        // Sent without the page's own submit handler, which could turn it
        // elsewhere after the checks.
        QCOMPARE(posted->by, std::string());
        QVERIFY(QTest::qWaitFor([&main] { return !main.Watcher().IsWatching(); }));
    }
    SiteList().reset();
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::FirefoxSiteLoginTest)
#include "tst_firefox_site_login.moc"
