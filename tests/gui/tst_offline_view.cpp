// The lists when the service cannot be reached: the copy a session with the
// service leaves behind, sealed under the account password; the login
// form's offer to open it when the service does not answer, refusing a
// wrong password and a damaged copy; the read-only window it opens, where
// no command changes anything and sites still open; the real login once
// the service answers again; and the option that keeps no copy at all.
// Against favorite-server on loopback, stopped and started again on the
// port it was first given.
#include <sys/stat.h>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/frm_config.h"
#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/offline_setting.h"
#include "gui_test_support.h"
#include "idle_session.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/frm_search.h"
#include "main/main_actions.h"
#include "main/offline_view.h"
#include "model/offline_copy.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "session/startup.h"
#include "tree_lines.h"
#include "trigger_action.h"
#include "vault/copy_seal.h"

namespace fav::testing {

// One server serves all three tests; init restarts it when a failed test left it stopped, and
// listen_ makes the restart bind the same address, so baseUrl_ and every copy path built from it
// stay valid.
class OfflineViewTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void copyOpensOfflineReadOnlyAndTheRealLoginReloads();
    void damagedCopyIsRefusedAtTheLoginForm();
    void notKeepingACopyRemovesItAndWritesNone();

private:
    // A new account with a category of two sites, one with a login.
    std::string NewAccount();
    // Points FAVORITE_HOME at the world's folder and fills the program's startup inputs;
    // endProgram only counts into endCalls_, so a test can see the program end without the process
    // quitting.
    StartupInputs Inputs(GuiWorld& world);
    // The copy's path depends on the folder, the service address and the user id, which is why the
    // service must come back on the same address to find the same copy.
    std::filesystem::path CopyOf(GuiWorld& world, const std::string& id) const {
        return OfflineCopyFile(world.folder.path().toStdString(), baseUrl_, id);
    }
    // Logs in through the form and waits for the lists.
    void LogIn(ClientProgram& program, const std::string& id, const QString& password);
    void StopService() { server_.Stop(); }
    // Passes listen_ so the server binds the address it had before, and requires the same base
    // address back.
    void StartServiceAgain() {
        QCOMPARE(server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY), {}, {}, listen_), baseUrl_);
    }

    ReferenceServer server_;
    std::string baseUrl_;
    QString listen_;
    // Counts the program's end calls; damagedCopyIsRefusedAtTheLoginForm compares it before and
    // after the cancel.
    int endCalls_ = 0;
    // Numbers the accounts, giving each test a fresh "offlineN" id and so a fresh copy file.
    int accounts_ = 0;
};

namespace {

// Typed at every login in these tests and used again to open the sealed copy with OpenOfflineCopy.
const QString kPassword = QStringLiteral("비밀 번호 1234");

QString Ko8(const char* text) {
    return QString::fromUtf8(text);
}

// What the login form says when the service does not answer; the offer
// follows it on the form.
bool OfferShown(frmLogin* login) {
    return Child<ImageButton>(*login, "imgOffline")->isVisible();
}

// Collects column 0 of every node AllNodes yields, so callers check membership with contains
// rather than order.
QStringList TreeTexts(const FavoritesTreeView& tree) {
    QStringList texts;
    for (const FavoriteNode& node : AllNodes(tree))
        texts << node->text(0);
    return texts;
}

// Fills the id and password, then clicks imgOffline instead of imgOK, asking the form to open the
// saved copy rather than log in.
void TypeAndOpenOffline(frmLogin* login, const std::string& id, const QString& password) {
    Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
    Child<TextBox>(*login, "txtPwd")->SetText(password);
    QTest::mouseClick(Child<ImageButton>(*login, "imgOffline"), Qt::LeftButton);
}

}  // namespace

void OfflineViewTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    // The same address when the service comes back.
    listen_ = QString::fromStdString(baseUrl_.substr(std::string("http://").size()));
    listen_.chop(1);
}

void OfflineViewTest::init() {
    // A test that failed while the service was away leaves it away.
    if (!server_.Running())
        StartServiceAgain();
}

void OfflineViewTest::cleanupTestCase() {
    server_.Stop();
    // FAVORITE_HOME is set by Inputs for each test and removed here once the case ends.
    qunsetenv("FAVORITE_HOME");
}

std::string OfflineViewTest::NewAccount() {
    // Every failure returns an empty id, which the callers' QVERIFY(!id.empty()) turns into a
    // failed test.
    const std::string id = "offline" + std::to_string(++accounts_);
    if (!RegisterAndLogIn(baseUrl_, id))
        return {};
    // A direct client of its own stores the category and sites, so they are on the server before
    // the program's window loads them.
    const ServiceClient direct(baseUrl_, &HttpGet);
    const std::int32_t category = AddCategoryNamed(direct, std::string("업무"));
    if (category <= 0)
        return {};
    // The first site has a login id and password; these strings and the names are searched for in
    // the copy's bytes later.
    StoreSite(direct, category, 0, "메일", "https://mail.example/", "", "hong", "비밀 1");
    StoreSite(direct, category, 0, "뉴스", "http://news.example/");
    return id;
}

StartupInputs OfflineViewTest::Inputs(GuiWorld& world) {
    const std::filesystem::path root = world.folder.path().toStdString();
    qputenv("FAVORITE_HOME", QByteArray::fromStdString(root.string()));
    StartupInputs inputs;
    inputs.programFolder = root;
    inputs.programFile = root / "favorite";
    inputs.serviceBaseUrl = baseUrl_;
    inputs.autostartFile = root / "autostart" / "favorite.desktop";
    inputs.endProgram = [this] { ++endCalls_; };
    return inputs;
}

void OfflineViewTest::LogIn(ClientProgram& program, const std::string& id,
                            const QString& password) {
    // The handler is registered before Start so it runs when the form appears, and it submits with
    // imgOK.
    WhenLoginForm([id, password](frmLogin* login) {
        Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
        Child<TextBox>(*login, "txtPwd")->SetText(password);
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
    });
    // Start must reach a started session; the lists then get up to ten seconds to load.
    QCOMPARE(Finish(program.Start()), StartupOutcome::SessionStarted);
    QTRY_VERIFY_WITH_TIMEOUT(program.sessions().MainWindow()->ListsLoaded(), 10000);
}

void OfflineViewTest::copyOpensOfflineReadOnlyAndTheRealLoginReloads() {
    const std::string id = NewAccount();
    QVERIFY(!id.empty());
    GuiWorld world;
    ClientProgram program(Inputs(world), world.prompts, world.shell);
    LogIn(program, id, kPassword);
    // A failure inside LogIn only returns from LogIn, so the test checks for it here and stops.
    if (QTest::currentTestFailed())
        return;
    // Flush writes the copy now, so the file checks below see the lists just loaded; an empty
    // LastProblem means the write reported nothing wrong.
    QVERIFY(SessionOfflineCopy() != nullptr);
    SessionOfflineCopy()->Flush();
    QCOMPARE(QString::fromStdString(SessionOfflineCopy()->LastProblem()), QString());

    // Written privately and sealed: nothing of the lists in the clear.
    const std::filesystem::path copy = CopyOf(world, id);
    struct stat mode {};
    QCOMPARE(::stat(copy.c_str(), &mode), 0);
    // Only the owner may read or write the file: the permission bits must be exactly 0600.
    QCOMPARE(mode.st_mode & 0777, 0600u);
    {
        std::ifstream in(copy, std::ios::binary);
        // The whole file is read and each plain string searched for; the Korean ones are UTF-8 in
        // this source, as a copy in the clear would hold them.
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        for (const char* secret : {"mail.example", "hong", "비밀 1", "메일", "업무"})
            QVERIFY2(bytes.find(secret) == std::string::npos, secret);
    }

    // The service goes; the next login cannot reach it and offers the copy.
    StopService();
    // Set only after the offer is seen inside the handler, so the check after the logout proves
    // the handler got that far.
    bool offered = false;
    WhenLoginForm([&](frmLogin* login) {
        Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
        Child<TextBox>(*login, "txtPwd")->SetText(kPassword);
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
        // Up to twenty seconds, since the login first has to fail to reach the stopped service.
        QTRY_VERIFY_WITH_TIMEOUT(OfferShown(login), 20000);
        offered = true;
        QVERIFY(!Child<QLabel>(*login, "lblReason")->text().isEmpty());
        QCOMPARE(Child<ImageButton>(*login, "imgOffline")->accessibleName(),
                 Ko8("저장된 목록 보기 (오프라인)"));
        // A wrong password is told as such, and the form stays.
        world.prompts.Clear();
        TypeAndOpenOffline(login, id, "not the password");
        QTRY_VERIFY_WITH_TIMEOUT(!world.prompts.messages.empty(), 20000);
        QCOMPARE(world.prompts.messages.back().text,
                 Ko8(CopyProblemMessage(CopyProblem::WrongPassword)));
        QVERIFY(login->isVisible());
        TypeAndOpenOffline(login, id, kPassword);
    });
    // Logging out of the running session brings up the login form, where the handler above runs.
    QVERIFY(TriggerAction(*program.sessions().MainWindow(), "mnuLogout"));
    // Waits until a main window exists again and is the offline one.
    QTRY_VERIFY_WITH_TIMEOUT(program.sessions().MainWindow() != nullptr &&
                                 program.sessions().MainWindow()->Offline() != nullptr,
                             30000);
    QVERIFY(offered);
    frmMain* main = program.sessions().MainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 10000);
    OfflineView* offline = main->Offline();
    const QString banner = Child<QLabel>(*offline, "lblOffline")->text();
    QVERIFY2(banner.startsWith(
                 Ko8("오프라인: 서비스에 연결할 수 없어 마지막으로 불러온 목록을 보여 줍니다 (")),
             qPrintable(banner));
    QVERIFY(!offline->accessibleName().isEmpty());
    QVERIFY(SessionOfflineCopy() == nullptr);  // nothing is written from a copy

    // The category and its sites as they were last shown.
    FavoritesPanel& panel = *main->Favorites();
    // The category saved in the copy is the one selected.
    QCOMPARE(panel.ctlCategory1()->SelText(), Ko8("업무"));
    const QStringList shown = TreeTexts(*panel.tvList());
    QVERIFY2(shown.contains(Ko8("메일")) && shown.contains(Ko8("뉴스")),
             qPrintable(shown.join(',')));

    // No command that changes anything runs, each greyed with the reason,
    // and the tree takes no drag and no typed name.
    for (const char* name :
         {"mnuAddSite", "mnuAddFolder", "mnuEdit", "mnuDelete", "mnuImport", "mnuPaste",
          "mnuAddCategory", "mnuRenameCategory", "mnuRemoveCategory", "mnuReload"}) {
        // Each command must stay visible but disabled, carry HeldBackReason as its tooltip, and
        // TriggerAction must report that it did not run.
        QAction* action = Child<QAction>(*main, name);
        QVERIFY2(action->isVisible() && !action->isEnabled(), name);
        QCOMPARE(action->toolTip(), OfflineView::HeldBackReason());
        QVERIFY2(!TriggerAction(*main, name), name);
    }
    QCOMPARE(panel.tvList()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!panel.tvList()->dragEnabled());
    QVERIFY(!panel.tvList()->acceptDrops());
    // The node's key is not known here, so 뉴스 is found by its caption.
    FavoriteNode news = nullptr;
    for (const FavoriteNode& node : AllNodes(*panel.tvList())) {
        if (node->text(0) == Ko8("뉴스"))
            news = node;
    }
    QVERIFY(news != nullptr);
    panel.tvList()->setFocus();
    panel.ItemClick(news);
    // Delete and F2 must leave the node in the tree, start no label edit and open no dialog.
    QTest::keyClick(panel.tvList(), Qt::Key_Delete);
    QTest::keyClick(panel.tvList(), Qt::Key_F2);
    QVERIFY(panel.tvList()->Node(FavoritesTreeView::KeyOf(news)) != nullptr);
    QVERIFY(panel.tvList()->LabelEditKey().isEmpty());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Sites open, and the search finds them.
    world.shell.opened.clear();
    panel.imgMove_Click();
    QTRY_COMPARE_WITH_TIMEOUT(world.shell.opened.size(), std::size_t{1}, 5000);
    QCOMPARE(QString::fromStdString(world.shell.opened.front()), QString("http://news.example/"));
    OpenSearch(main->Parts(), Ko8("메일"));
    auto* search = main->findChild<frmSearch*>();
    QVERIFY(search != nullptr);
    QTreeWidget* results = Child<QTreeWidget>(*search, "lvSearchResult");
    QTRY_COMPARE_WITH_TIMEOUT(results->topLevelItemCount(), 1, 5000);
    search->close();

    // While the service is away a probe finds nothing and offers nothing;
    // "지금 다시 연결" is offered all along and says what it found.
    ImageButton* reconnect = Child<ImageButton>(*offline, "imgReconnect");
    QVERIFY(reconnect->isVisible());
    QCOMPARE(reconnect->accessibleName(), Ko8("지금 다시 연결"));
    QTest::mouseClick(reconnect, Qt::LeftButton);
    QLabel* reconnectNote = Child<QLabel>(*offline, "lblReconnect");
    QVERIFY(reconnectNote->isVisible());
    QCOMPARE(reconnectNote->text(), Ko8("서비스에 연결해 보는 중..."));
    // The button is disabled while the probe runs and enabled again when it ends, within twenty
    // seconds.
    QVERIFY(!reconnect->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(reconnect->isEnabled(), 20000);
    QVERIFY2(reconnectNote->text().startsWith(Ko8("아직 서비스에 연결할 수 없습니다")),
             qPrintable(reconnectNote->text()));
    QVERIFY(!offline->ServiceBack());
    QVERIFY(!Child<ImageButton>(*offline, "imgRealLogin")->isVisible());

    // The service is back: the view offers the real login, which reads the
    // lists from the service and writes the copy again.
    const std::int64_t openedAt = std::time(nullptr);
    StartServiceAgain();
    QTest::mouseClick(reconnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(offline->ServiceBack(), 20000);
    ImageButton* realLogin = Child<ImageButton>(*offline, "imgRealLogin");
    QVERIFY(realLogin->isVisible());
    QVERIFY(!reconnectNote->isVisible());
    // Focus moves to the real login button once it is offered.
    QCOMPARE(main->focusWidget(), static_cast<QWidget*>(realLogin));
    QCOMPARE(realLogin->accessibleName(), Ko8("서비스에 로그인"));
    QString offeredId;
    QString reason;
    WhenLoginForm([&](frmLogin* login) {
        // The form is read only after it is activated, so the id it offers and its reason are
        // already filled in.
        QTRY_VERIFY(login->Activated());
        offeredId = Child<TextBox>(*login, "txtID")->Text();
        reason = Child<QLabel>(*login, "lblReason")->text();
        Child<TextBox>(*login, "txtPwd")->SetText(kPassword);
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
    });
    // The QPointer becomes null when the offline window is deleted, which the wait below relies
    // on.
    QPointer<frmMain> offlineWindow = main;
    QTest::mouseClick(realLogin, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(offlineWindow.isNull() && program.sessions().MainWindow() != nullptr,
                             20000);
    QCOMPARE(offeredId, QString::fromStdString(id));
    QVERIFY2(reason.contains(Ko8("서비스에 다시 연결할 수 있습니다")), qPrintable(reason));
    main = program.sessions().MainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(main->ListsLoaded(), 10000);
    QVERIFY(main->Offline() == nullptr);
    QVERIFY(Child<QAction>(*main, "mnuAddSite")->isEnabled());
    QVERIFY(TreeTexts(*main->Favorites()->tvList()).contains(Ko8("메일")));
    QVERIFY(SessionOfflineCopy() != nullptr);
    SessionOfflineCopy()->Flush();
    // The rewritten copy is opened with the same password, id and address the login form would
    // use.
    const OpenedCopy again = OpenOfflineCopy(copy, kPassword.toStdString(), id, baseUrl_);
    QVERIFY(again.lists);
    QVERIFY(again.lists->savedAt >= openedAt);
    main->mnuExit_Click();
}

void OfflineViewTest::damagedCopyIsRefusedAtTheLoginForm() {
    const std::string id = NewAccount();
    QVERIFY(!id.empty());
    GuiWorld world;
    ClientProgram program(Inputs(world), world.prompts, world.shell);
    LogIn(program, id, kPassword);
    if (QTest::currentTestFailed())
        return;
    SessionOfflineCopy()->Flush();
    const std::filesystem::path copy = CopyOf(world, id);
    std::string whole;
    {
        std::ifstream in(copy, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The copy must be longer than its header, so cutting it in half still leaves a file of a
    // different kind from the header test.
    QVERIFY(whole.size() > kCopyHeaderBytes);
    std::string changed = whole;
    // Flips bit 0x20 of the third byte from the end, keeping the length, so only the content check
    // can catch it.
    changed[whole.size() - 3] = static_cast<char>(changed[whole.size() - 3] ^ 0x20);
    // Half the file must be reported as Truncated, a file of another kind as BadHeader and one
    // changed byte as Damaged.
    const struct {
        const char* what;
        std::string bytes;
        CopyProblem problem;
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2), CopyProblem::Truncated},
        {"another file", std::string("[InternetShortcut]\nURL=x\n"), CopyProblem::BadHeader},
        {"changed", changed, CopyProblem::Damaged},
    };
    StopService();
    const int endsBefore = endCalls_;
    int tried = 0;
    WhenLoginForm([&](frmLogin* login) {
        Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
        Child<TextBox>(*login, "txtPwd")->SetText(kPassword);
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(OfferShown(login), 20000);
        // Each case overwrites the copy while the form stays open, then asks to open it; each must
        // give its own message with the error icon and leave the form shown.
        for (const auto& c : cases) {
            {
                std::ofstream out(copy, std::ios::binary | std::ios::trunc);
                out.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
            }
            world.prompts.Clear();
            TypeAndOpenOffline(login, id, kPassword);
            QTRY_VERIFY2_WITH_TIMEOUT(!world.prompts.messages.empty(), c.what, 20000);
            QCOMPARE(world.prompts.messages.back().text, Ko8(CopyProblemMessage(c.problem)));
            QCOMPARE(world.prompts.messages.back().icon, MessageIcon::Error);
            QVERIFY2(login->isVisible(), c.what);
            ++tried;
        }
        // Cancelling at the form ends the program, which the wait below sees as a new end call.
        QTest::mouseClick(Child<ImageButton>(*login, "imgCancel"), Qt::LeftButton);
    });
    QVERIFY(TriggerAction(*program.sessions().MainWindow(), "mnuLogout"));
    // Waits, up to a minute, both for the end call and for all three cases to have run.
    QTRY_COMPARE_WITH_TIMEOUT(endCalls_ > endsBefore && tried == 3, true, 60000);
    QVERIFY(program.sessions().MainWindow() == nullptr);
    // The server is started again for the tests that follow.
    StartServiceAgain();
}

void OfflineViewTest::notKeepingACopyRemovesItAndWritesNone() {
    const std::string id = NewAccount();
    QVERIFY(!id.empty());
    GuiWorld world;
    ClientProgram program(Inputs(world), world.prompts, world.shell);
    LogIn(program, id, kPassword);
    if (QTest::currentTestFailed())
        return;
    SessionOfflineCopy()->Flush();
    const std::filesystem::path copy = CopyOf(world, id);
    QVERIFY(std::filesystem::exists(copy));

    // The option must start unticked and named as expected; the handler ticks it and confirms the
    // dialog.
    WhenModal([](QWidget* modal) {
        auto* config = qobject_cast<frmConfig*>(modal);
        QVERIFY(config != nullptr);
        auto* option = Child<QCheckBox>(*config, "chkNoOfflineCopy");
        QCOMPARE(option->accessibleName(), Ko8("이 컴퓨터에 저장 안 함"));
        QVERIFY(!option->isChecked());
        option->setChecked(true);
        QTest::mouseClick(Child<ImageButton>(*config, "imgOK"), Qt::LeftButton);
    });
    QVERIFY(TriggerAction(*program.sessions().MainWindow(), "mnuConfig"));
    // The dialog has closed once no modal widget remains.
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 10000);
    QVERIFY(!program.context().keepOfflineCopy);
    // After the change, the context no longer keeps a copy, LoadOfflineStore on the settings file
    // returns false, and the session has no copy writer.
    QVERIFY(!LoadOfflineStore(world.path(std::string(kOfflineSettingFileName).c_str())));
    QVERIFY(SessionOfflineCopy() == nullptr);

    // The logout removes the copy; the next session writes none.
    bool goneAtTheForm = false;
    WhenLoginForm([&](frmLogin* login) {
        // Checked at the moment the form appears, so it is the logout, not the next session, that
        // removed the file.
        goneAtTheForm = !std::filesystem::exists(copy);
        Child<TextBox>(*login, "txtID")->SetText(QString::fromStdString(id));
        Child<TextBox>(*login, "txtPwd")->SetText(kPassword);
        QTest::mouseClick(Child<ImageButton>(*login, "imgOK"), Qt::LeftButton);
    });
    QPointer<frmMain> first = program.sessions().MainWindow();
    QVERIFY(TriggerAction(*first, "mnuLogout"));
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull() && program.sessions().MainWindow() != nullptr, 20000);
    QVERIFY(goneAtTheForm);
    QTRY_VERIFY_WITH_TIMEOUT(program.sessions().MainWindow()->ListsLoaded(), 10000);
    QVERIFY(SessionOfflineCopy() == nullptr);
    // The new session's requests finish first, so any write it could make has happened before the
    // file is checked.
    QVERIFY(RequestsSettle(program.sessions().MainWindow()));
    QVERIFY(!std::filesystem::exists(copy));
    program.sessions().MainWindow()->mnuExit_Click();
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::OfflineViewTest)
#include "tst_offline_view.moc"
