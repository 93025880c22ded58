// Opening sites from the main window: the tree and the address bar reach the
// browser through the window's opener, a site with a login id starts the
// login watch, and the once-a-second timer carries the watch to the page.
// The browser is the browser tests' substitute; the lists come from a scripted
// server on a loopback port.
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/browser_start_notice.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "browser_settle.h"
#include "fake_browser.h"
#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "service/cipher.h"
#include "shell/sys_tray.h"
#include "stub_server.h"

namespace fav::testing {

class SiteOpeningTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void doubleClickOpensOrBringsToFront_data();
    void doubleClickOpensOrBringsToFront();
    void goButtonOpensTheShownAddress_data();
    void goButtonOpensTheShownAddress();
    void loginSiteIsFilledWhenTheTimerFindsItsPage_data();
    void loginSiteIsFilledWhenTheTimerFindsItsPage();
    void loginSiteOpensAPageOfItsOwnBesideAnOpenPageOfItsHost();
    void watchGoesOnWhileNoWindowShowsTheSite();
    void realUnloadEndsTheWatch();
    void coldBrowserStartIsToldUntilItIsUp();
};

namespace {

// The browser: opening a site records it and, when a page is set, opens a
// window showing that page.
class Browser final : public ShellOpener {
public:
    Browser() { windows.opener = this; }

    void ShellOpen(const std::string& target) override {
        // A cold browser says it starts, on its own thread, as the real one does.
        if (startNotice != nullptr)
            startNotice->Tell(true);
        opened.push_back(target);
        if (nextPage)
            windows.windows.push_back(std::make_shared<FakeWindow>(target, nextPage));
    }

    FakeWindowList windows;
    std::vector<std::string> opened;
    std::shared_ptr<FakeDocument> nextPage;
    BrowserStartNotice* startNotice = nullptr;
};

std::string Sealed(const char* name) {
    return EncryptText(name);
}

// One category: a plain site and a site with a login id and password.
std::string FavoriteListAnswer() {
    return "START\nFOLDER,1,0," + Sealed("업무") + ",Y\nSITE,11,1," + Sealed("사내 위키") + "," +
           Sealed("http://wiki.example.com/") + ",,,\nSITE,12,1," + Sealed("메일") + "," +
           Sealed("mail.example.com") + ",," + Sealed("hong") + "," + Sealed("비밀 번호") + "\nEND";
}

// A double-click as a real mouse gives it: a click, then the second press
// arriving as a double-click, then its release.
void DoubleClick(QWidget* target, const QPoint& point) {
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    QTest::mouseDClick(target, Qt::LeftButton, {}, point);
    QTest::mouseRelease(target, Qt::LeftButton, {}, point);
}

// Everything a main window of this test needs: the world, the scripted
// service, the browser in the context, the pattern lists in the session.
class Fixture final {
public:
    Fixture()
        : server([](const std::string& target) {
              if (target.starts_with("/get_category_list.vkp"))
                  return StubAnswer{200, "OK\n1\n3," + Sealed("즐겨찾기")};
              if (target.starts_with("/favorite_list.vkp"))
                  return StubAnswer{200, FavoriteListAnswer()};
              return StubAnswer{404, ""};
          }) {
        // After the world, which starts every session afresh.
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
        Session().IdPatterns = SplitAtLineFeeds("*userid*\n");
        Session().PwdPatterns = SplitAtLineFeeds("passwd\n");
        Session().LoginPatterns = SplitAtLineFeeds("loginform\n");
        world.context.service = JobServiceClient(server.baseUrl());
        world.context.browser = &thread;
    }

    // Built after the test has set the settings it needs.
    frmMain& Main() {
        if (!main_) {
            main_ = std::make_unique<frmMain>(world.context);
            main_->show();
            exposed = QTest::qWaitForWindowExposed(main_.get()) &&
                      QTest::qWaitFor([this] { return main_->ListsLoaded(); });
        }
        return *main_;
    }
    FavoritesPanel& Panel() { return *Main().Favorites(); }
    FavoriteNode Node(const char* key) { return Panel().tvList()->Node(key); }
    void Select(const char* key) { Main().ItemClick(Node(key)); }
    void PressGo() {
        QTest::mouseClick(Panel().imgMove(), Qt::LeftButton);
        Settle();
    }
    // One beat of the main window's timer, and the look it sends to the
    // browser's thread, back.
    void Tick() {
        QMetaObject::invokeMethod(Child<QTimer>(Main(), "TimerBrowserCheck"), "timeout");
        Settle();
    }
    // What was handed to the browser's thread has run, and its answer is in.
    void Settle() { QVERIFY(SettleBrowser(thread)); }

    GuiWorld world;
    Browser browser;
    // After the browser it drives: joined before the browser goes.
    BrowserThread thread{browser.windows, browser};
    StubServer server;
    bool exposed = false;

private:
    std::unique_ptr<frmMain> main_;
};

}  // namespace

void SiteOpeningTest::cleanup() {
    SiteList().reset();
}

// A site opened in a browser that is still starting: the main window says
// so until the browser is up, and says nothing before or after.
void SiteOpeningTest::coldBrowserStartIsToldUntilItIsUp() {
    Fixture f;
    BrowserStartNotice notice;
    f.world.context.browserStart = &notice;
    f.browser.startNotice = &notice;
    f.Main();
    QVERIFY(f.exposed);
    QWidget* row = Child<QWidget>(f.Main(), "BrowserStartRow");
    QVERIFY(!row->isVisible());
    f.Select("site11");
    f.PressGo();
    QTRY_VERIFY(row->isVisible());
    auto* label = Child<QLabel>(f.Main(), "lblBrowserStarting");
    QVERIFY(label->text().startsWith(Ko("브라우저를 시작하는 중입니다.")));
    QCOMPARE(label->accessibleName(), label->text());
    QCOMPARE(f.browser.opened, std::vector<std::string>{"http://wiki.example.com/"});
    // The browser is up: told from its own thread.
    std::thread up([&notice] { notice.Tell(false); });
    up.join();
    QTRY_VERIFY(!row->isVisible());
}

void SiteOpeningTest::doubleClickOpensOrBringsToFront_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("openWindow");  // a window already open, "" for none
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<int>("broughtToFront");

    QTest::newRow("site, no window") << "site11"
                                     << "" << QStringList{"http://wiki.example.com/"} << 0;
    QTest::newRow("site without a scheme is opened with one")
        << "site12"
        << "" << QStringList{"http://mail.example.com"} << 0;
    QTest::newRow("a window showing the site comes to the front")
        << "site11"
        << "http://www.wiki.example.com/" << QStringList{} << 1;
    QTest::newRow("another page of its domain stays, the site opens beside it")
        << "site11"
        << "https://www.wiki.example.com/page" << QStringList{"http://wiki.example.com/"} << 0;
    QTest::newRow("a window of another domain stays behind")
        << "site11"
        << "http://example.com/" << QStringList{"http://wiki.example.com/"} << 0;
    QTest::newRow("folder opens nothing") << "fld1"
                                          << "http://wiki.example.com/" << QStringList{} << 0;
}

void SiteOpeningTest::doubleClickOpensOrBringsToFront() {
    QFETCH(QString, key);
    QFETCH(QString, openWindow);
    QFETCH(QStringList, opened);
    QFETCH(int, broughtToFront);
    Fixture f;
    std::shared_ptr<FakeWindow> window;
    if (!openWindow.isEmpty()) {
        window = std::make_shared<FakeWindow>(
            openWindow.toStdString(), std::make_shared<FakeDocument>(openWindow.toStdString()));
        f.browser.windows.windows.push_back(window);
    }
    f.Main();
    QVERIFY(f.exposed);
    FavoritesTreeView& tree = *f.Panel().tvList();
    FavoriteNode node = tree.Node(key);
    QVERIFY(node != nullptr);

    DoubleClick(tree.viewport(), tree.NodeRect(node).center());
    f.Settle();
    QStringList actual;
    for (const std::string& url : f.browser.opened)
        actual << QString::fromStdString(url);
    QCOMPARE(actual, opened);
    if (window)
        QCOMPARE(window->broughtToFront, broughtToFront);
    QVERIFY(!f.Main().Watcher().IsWatching());
    QVERIFY(f.world.shell.opened.empty());
}

void SiteOpeningTest::goButtonOpensTheShownAddress_data() {
    QTest::addColumn<QString>("defaultUrl");
    QTest::addColumn<QString>("key");    // selected after the load, "" for none
    QTest::addColumn<QString>("typed");  // null: leave the address box as it is
    QTest::addColumn<QStringList>("opened");

    QTest::newRow("the default address after the load")
        << "www.example.com"
        << "" << QString() << QStringList{"http://www.example.com"};
    QTest::newRow("no default address opens nothing") << ""
                                                      << "" << QString() << QStringList{};
    QTest::newRow("a plain site") << ""
                                  << "site11" << QString()
                                  << QStringList{"http://wiki.example.com/"};
    QTest::newRow("an address typed with blanks")
        << ""
        << "fld1"
        << "  news.example.com/today " << QStringList{"http://news.example.com/today"};
}

void SiteOpeningTest::goButtonOpensTheShownAddress() {
    QFETCH(QString, defaultUrl);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QStringList, opened);
    Fixture f;
    Settings().DefaultUrl = defaultUrl.toStdString();
    f.Main();
    QCOMPARE(f.Panel().txtUrl()->Text(), defaultUrl);
    if (!key.isEmpty())
        f.Select(qPrintable(key));
    if (!typed.isNull())
        f.Panel().txtUrl()->SetText(typed);

    f.PressGo();
    QStringList actual;
    for (const std::string& url : f.browser.opened)
        actual << QString::fromStdString(url);
    QCOMPARE(actual, opened);
    QVERIFY(!f.Main().Watcher().IsWatching());
    QVERIFY(!Child<QTimer>(f.Main(), "TimerBrowserCheck")->isActive());
}

void SiteOpeningTest::loginSiteIsFilledWhenTheTimerFindsItsPage_data() {
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("loginTray");
    QTest::newRow("fill only") << false << false;
    QTest::newRow("fill and submit") << true << false;
    QTest::newRow("fill, submit, to the tray") << true << true;
}

void SiteOpeningTest::loginSiteIsFilledWhenTheTimerFindsItsPage() {
    QFETCH(bool, autoLogin);
    QFETCH(bool, loginTray);
    Fixture f;
    Settings().UseAutoLogin = autoLogin;
    Settings().LoginTray = loginTray;
    FakeLoginPage page("http://mail.example.com/login", "loading");
    f.browser.nextPage = page.doc;
    frmMain& main = f.Main();
    QVERIFY(f.exposed);
    f.Select("site12");
    QCOMPARE(f.Panel().imgMoveTag(), Ko("로그인"));

    f.PressGo();
    QCOMPARE(f.browser.opened, std::vector<std::string>{"http://mail.example.com"});
    QCOMPARE(main.Watcher().WatchDomain, std::string("mail.example.com"));
    QVERIFY(main.Watcher().IsWatching());
    QVERIFY(Child<QTimer>(main, "TimerBrowserCheck")->isActive());
    QCOMPARE(Child<QTimer>(main, "TimerBrowserCheck")->interval(), 1000);
    // Still loading: nothing is filled yet.
    f.Tick();
    QVERIFY(!page.id->written);
    QVERIFY(main.Watcher().IsWatching());

    page.doc->readyState = "complete";
    f.Tick();
    QCOMPARE(page.id->value, std::string("hong"));
    QCOMPARE(page.pwd->value, Ko("비밀 번호").toStdString());
    QCOMPARE(page.form->Submitted(), autoLogin);
    QVERIFY(!main.Watcher().IsWatching());
    QVERIFY(!Child<QTimer>(main, "TimerBrowserCheck")->isActive());
    if (!loginTray) {
        QVERIFY(main.isVisible());
        QVERIFY(!main.isMinimized());
    } else if (clsSysTray::Available()) {
        QVERIFY(!main.isVisible());
        QVERIFY(main.Tray()->InSysTray());
    } else {
        QVERIFY(main.isMinimized());
    }
    // One fill pass per watch: a later beat finds nothing to do.
    const int reads = page.doc->allReads;
    f.Tick();
    QCOMPARE(page.doc->allReads, reads);
}

void SiteOpeningTest::loginSiteOpensAPageOfItsOwnBesideAnOpenPageOfItsHost() {
    // Another page of the host is open (another site there, or this one):
    // the login goes only into the page opened for it.
    Fixture f;
    Settings().UseAutoLogin = true;
    FakeLoginPage open("http://mail.example.com/login");
    f.browser.windows.windows.push_back(
        std::make_shared<FakeWindow>("http://mail.example.com/login", open.doc));
    FakeLoginPage page("http://mail.example.com/login");
    f.browser.nextPage = page.doc;
    f.Main();
    f.Select("site12");
    f.PressGo();
    QCOMPARE(f.browser.opened, std::vector<std::string>{"http://mail.example.com"});
    QCOMPARE(page.id->value, std::string("hong"));
    QVERIFY(page.form->Submitted());
    QVERIFY(!open.id->written);
    QVERIFY(!open.pwd->written);
    QVERIFY(!open.form->Submitted());
    QVERIFY(!f.Main().Watcher().IsWatching());
    QVERIFY(!Child<QTimer>(f.Main(), "TimerBrowserCheck")->isActive());
}

void SiteOpeningTest::watchGoesOnWhileNoWindowShowsTheSite() {
    // As when the browser could not be started and the site went out to
    // xdg-open: no window ever shows it. The watch goes on until it expires
    // and shows nothing meanwhile.
    Fixture f;
    f.Main();
    f.Select("site12");
    f.PressGo();
    QCOMPARE(f.browser.opened, std::vector<std::string>{"http://mail.example.com"});
    QVERIFY(f.Main().Watcher().IsWatching());
    f.Tick();
    f.Tick();
    QVERIFY(f.Main().Watcher().IsWatching());
    QVERIFY(f.world.prompts.messages.empty());
}

void SiteOpeningTest::realUnloadEndsTheWatch() {
    Fixture f;
    FakeLoginPage page("http://mail.example.com/login", "loading");
    f.browser.nextPage = page.doc;
    frmMain& main = f.Main();
    f.Select("site12");
    f.PressGo();
    QVERIFY(Child<QTimer>(main, "TimerBrowserCheck")->isActive());

    main.mnuExit_Click();
    QVERIFY(!Child<QTimer>(main, "TimerBrowserCheck")->isActive());
    QVERIFY(!main.Watcher().IsWatching());
    page.doc->readyState = "complete";
    main.Watcher().BrowserCheckTick();
    f.Settle();
    QVERIFY(!page.id->written);
    QVERIFY(!page.pwd->written);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::SiteOpeningTest)
#include "tst_site_opening.moc"
