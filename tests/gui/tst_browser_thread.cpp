// The main window and the site editor with a browser that hangs: every call
// into the browser runs on the browser's own thread, so the windows go on
// answering; the login watch sends one look at a time; an unload, a closed
// editor or the program's end while a call hangs ends cleanly. The browser
// hangs on a latch the test opens, never on the clock.
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/image_button.h"
#include "app/text_box.h"
#include "browser_settle.h"
#include "fake_browser.h"
#include "gui_test_support.h"
#include "list_service.h"
#include "main/favorites_panel.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "service/cipher.h"

namespace fav::testing {

class BrowserThreadTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void theWindowAnswersWhileTheBrowserHangs();
    void ticksWhileALookHangsAreSkipped();
    void anUnloadWhileALookHangsEndsCleanly();
    void theEditorIsUsableWhileThePagesAreListed();
    void anEditorClosedWhileThePagesAreListedDropsTheAnswer();
    void theEndWithTheBrowserHangingDropsWhatWaits();
};

namespace {

siteinfo MailSite() {
    siteinfo site;
    site.url = "http://mail.example.com/login";
    site.loginid = "hong";
    site.loginpwd = "secret";
    return site;
}

// A loaded main window whose browser hangs until the test opens it.
struct Fixture {
    Fixture() {
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
        Session().IsLoggedIn = true;
        Session().IdPatterns = SplitAtLineFeeds("*userid*\n");
        Session().PwdPatterns = SplitAtLineFeeds("passwd\n");
        Session().LoginPatterns = SplitAtLineFeeds("loginform\n");
        service.categories = Ko("OK\n1\n3,{개인}");
        service.favorites["3"] = Ko("START\nFOLDER,10,0,{은행},Y\nEND");
        world.context.service = service.Client();
        world.context.browser = &thread;
        windows.opener = &opener;
        main = std::make_unique<frmMain>(world.context);
        main->show();
        loaded = QTest::qWaitFor([this] { return main->ListsLoaded(); });
    }
    ~Fixture() {
        // Whatever a test left hanging lets go, so the thread can end.
        windows.Open();
    }

    void Tick() const {
        QMetaObject::invokeMethod(Child<QTimer>(*main, "TimerBrowserCheck"), "timeout");
    }

    GuiWorld world;
    ListService service;
    HangingWindowList windows;
    FakeOpener opener;
    // After the browser it drives: joined before the browser goes.
    BrowserThread thread{windows, opener};
    std::unique_ptr<frmMain> main;
    bool loaded = false;
};

}  // namespace

void BrowserThreadTest::cleanup() {
    SiteList().reset();
}

void BrowserThreadTest::theWindowAnswersWhileTheBrowserHangs() {
    Fixture f;
    QVERIFY(f.loaded);
    f.main->Watcher().BeginSiteLogin(MailSite());
    f.windows.WaitUntilAsked();  // the browser's thread is stuck in the browser

    // The window's own events still run: a posted one, and a repaint.
    bool answered = false;
    QMetaObject::invokeMethod(
        f.main.get(), [&answered] { answered = true; }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&answered] { return answered; }));
    f.main->repaint();
    QVERIFY(f.main->Watcher().IsWatching());

    f.windows.Open();
    QVERIFY(SettleBrowser(f.thread));
    QCOMPARE(f.opener.opened, std::vector<std::string>{"http://mail.example.com/login"});
}

void BrowserThreadTest::ticksWhileALookHangsAreSkipped() {
    Fixture f;
    QVERIFY(f.loaded);
    f.main->Watcher().BeginSiteLogin(MailSite());
    f.windows.WaitUntilAsked();
    for (int beat = 0; beat < 5; ++beat)
        f.Tick();
    QVERIFY(f.main->Watcher().IsLooking());

    f.windows.Open();
    QVERIFY(SettleBrowser(f.thread));
    // The first look asked once (for the page it had opened, not there
    // yet), and the beats meanwhile sent nothing.
    QCOMPARE(f.windows.Asked(), 1);
    QVERIFY(!f.main->Watcher().IsLooking());
    QVERIFY(f.main->Watcher().IsWatching());

    f.Tick();
    QVERIFY(SettleBrowser(f.thread));
    QCOMPARE(f.windows.Asked(), 2);
}

void BrowserThreadTest::anUnloadWhileALookHangsEndsCleanly() {
    Fixture f;
    QVERIFY(f.loaded);
    Settings().UseAutoLogin = true;
    Settings().LoginTray = true;
    FakeLoginPage page("http://mail.example.com/login");
    f.windows.windows = {std::make_shared<FakeWindow>("http://mail.example.com/login", page.doc)};
    f.windows.windows[0]->pageId = HangingWindowList::kOpenedPage;
    f.main->Watcher().BeginSiteLogin(MailSite());
    f.windows.WaitUntilAsked();

    // The exit (or an idle logout) unloads the window while the look hangs,
    // and the window goes.
    f.main->mnuExit_Click();
    QVERIFY(!f.main->Watcher().IsWatching());
    QVERIFY(!Child<QTimer>(*f.main, "TimerBrowserCheck")->isActive());
    f.main.reset();

    f.windows.Open();
    QVERIFY(SettleBrowser(f.thread));
    // The page had been opened before the browser hung; the login went
    // nowhere after the unload, and nothing was sent.
    QVERIFY(!page.id->written);
    QVERIFY(!page.pwd->written);
    QVERIFY(!page.form->Submitted());
    QCOMPARE(f.opener.opened, std::vector<std::string>{"http://mail.example.com/login"});
}

void BrowserThreadTest::theEditorIsUsableWhileThePagesAreListed() {
    Fixture f;
    QVERIFY(f.loaded);
    f.windows.windows = {TitledPage("http://www.naver.com/", "네이버"),
                         TitledPage("https://news.daum.net/", "다음 뉴스")};
    frmAddSite editor(f.main->Parts(), f.main.get());
    // The service's lists come in while the browser hangs.
    Finish(editor.Init());
    QVERIFY(editor.ListingPages());
    QVERIFY(Child<QLabel>(editor, "lblPagesBusy")->isVisibleTo(&editor));
    QVERIFY(!Child<QLabel>(editor, "lblPagesBusy")->accessibleName().isEmpty());
    // The user types meanwhile.
    auto* url = Child<QComboBox>(editor, "cmbUrl");
    QTest::keyClicks(url, "http://typed.example/");
    QCOMPARE(url->currentText(), QString("http://typed.example/"));

    f.windows.Open();
    QVERIFY(QTest::qWaitFor([&editor] { return !editor.ListingPages(); }));
    QVERIFY(!Child<QLabel>(editor, "lblPagesBusy")->isVisibleTo(&editor));
    QCOMPARE(ComboItems(*url), (QStringList{"http://www.naver.com/", "https://news.daum.net/"}));
    // What the user typed stays; the pages only join the lists.
    QCOMPARE(url->currentText(), QString("http://typed.example/"));
    QCOMPARE(ComboItems(*Child<QComboBox>(editor, "cmbSiteName")),
             (QStringList{Ko("네이버"), Ko("다음 뉴스")}));
    QCOMPARE(Child<QComboBox>(editor, "cmbSiteName")->currentText(), QString());
}

void BrowserThreadTest::anEditorClosedWhileThePagesAreListedDropsTheAnswer() {
    Fixture f;
    QVERIFY(f.loaded);
    f.windows.windows = {TitledPage("http://www.naver.com/", "네이버")};
    auto* editor = new frmAddSite(f.main->Parts(), f.main.get());
    Finish(editor->Init());
    QVERIFY(editor->ListingPages());
    delete editor;  // closed before the browser answered

    f.windows.Open();
    QVERIFY(SettleBrowser(f.thread));
    // The answer found no editor; the window goes on.
    QVERIFY(f.main->isVisible());
    QVERIFY(f.main->findChild<frmAddSite*>() == nullptr);
}

void BrowserThreadTest::theEndWithTheBrowserHangingDropsWhatWaits() {
    Fixture f;
    QVERIFY(f.loaded);
    f.main->Watcher().BeginSiteLogin(MailSite());
    f.windows.WaitUntilAsked();
    // Sites opened meanwhile wait behind the look.
    FavoritesPanel& panel = *f.main->Favorites();
    for (const char* site : {"http://a.example/", "http://b.example/"}) {
        panel.txtUrl()->SetText(site);
        QTest::mouseClick(panel.imgMove(), Qt::LeftButton);
    }

    // The program ends as its entry does: the window goes, then the
    // browser's thread, which drops what waits before it waits for the
    // call under way.
    f.main.reset();
    f.thread.RequestStop();
    f.windows.Open();
    f.thread.Stop();
    // The openings never ran, and the look, whose watch went with the
    // window, did nothing after its one hanging call (its site's page was
    // opened before it).
    QCOMPARE(f.opener.opened, std::vector<std::string>{"http://mail.example.com/login"});
    QCOMPARE(f.windows.Asked(), 1);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::BrowserThreadTest)
#include "tst_browser_thread.moc"
