// The idle logout through the whole program: TimerInputCheck from the main
// window's load to its real unload, the logout with a dialog open, the count
// carried into the next session.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

#include "app/frm_config.h"
#include "app/image_button.h"
#include "app/request_task.h"
#include "app/text_box.h"
#include "app_core/settings.h"
#include "app_core/settings_codec.h"
#include "event_flush.h"
#include "held_requests.h"
#include "idle_session.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/tree_clipboard.h"
#include "model/clipboards.h"
#include "platform/own_input_probe.h"
#include "sealed_text.h"
#include "trigger_action.h"

namespace fav::testing {

class IdleLogoutTest final : public QObject {
    Q_OBJECT

private slots:
    void timerRunsFromLoadToRealUnload();
    void settingsWindowOpenAtTheLimitClosesUnsaved();
    void countGoesOnAfterTheNextLogin();
    void settingTakesEffectAtTheNextTick();
    void ownInputProbeSeesOnlyPolledPresses();
    void idleLogoutDuringAPasteWaitsForIt();
    void logoutCommandEndsTheSessionLikeTheIdleLogout_data();
    void logoutCommandEndsTheSessionLikeTheIdleLogout();
    void logoutCommandIsOneNamedAction();
    void idleLogoutSaysWhyOnTheLoginForm();
    void sessionEndedAtTheServiceReturnsToTheLoginFormSayingWhy();
    void idleLogoutDuringThePasswordCheckStaysALogout();
};

namespace {

// Waits until the window's input check has ticked `count` more times, each
// tick's work done (a counter connected after the watch runs after it), and
// what a tick queued, such as a logout, has run as well.
bool TicksPass(frmMain* main, int count) {
    // The window, and its timer with it, goes at a logout.
    const QPointer<QTimer> timer = main->findChild<QTimer*>(QStringLiteral("TimerInputCheck"));
    if (timer.isNull())
        return false;
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [&ticks] { ++ticks; });
    const bool ticked = QTest::qWaitFor([&ticks, count] { return ticks >= count; }, 20000);
    if (timer.isNull())
        return false;
    timer->disconnect(timer.data());
    return ticked && FlushPostedEvents(qApp);
}

SettingsRecord Saved(const std::filesystem::path& file) {
    SettingsRecord s;
    LoadSettings(file, s);
    return s;
}

}  // namespace

void IdleLogoutTest::timerRunsFromLoadToRealUnload() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QTimer* timer = Child<QTimer>(*main, "TimerInputCheck");
    QVERIFY(timer != nullptr);
    QCOMPARE(timer->interval(), 500);
    QVERIFY(timer->isActive());

    // Hidden, the window still ticks.
    main->hide();
    Settings().AutoLogoutTime = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);
    QVERIFY(timer->isActive());

    main->mnuExit_Click();
    QVERIFY(main.isNull() || !Child<QTimer>(*main, "TimerInputCheck")->isActive());
    QCOMPARE(program.endProgramCalls, 1);
}

void IdleLogoutTest::settingsWindowOpenAtTheLimitClosesUnsaved() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> first = program.Main();
    Settings().AutoLogoutTime = 1;
    Settings().ExitTray = true;  // a logout is a real unload all the same
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);
    first->setGeometry(40, 50, 300, 420);

    // The settings window is open and changed, not confirmed, at the limit.
    bool configSeen = false;
    WhenModal([&](QWidget* modal) {
        auto* config = qobject_cast<frmConfig*>(modal);
        QVERIFY(config != nullptr);
        configSeen = true;
        Child<QCheckBox>(*config, "chkExitTray")->setChecked(false);
        Child<QCheckBox>(*config, "chkAlwaysTop")->setChecked(true);
        program.clock.Advance(std::chrono::seconds(60));
    });
    QStringList windowsAtLogin;
    WhenLoginForm([&](frmLogin* login) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                windowsAtLogin << w->objectName();
        }
        program.probe.cursor.x += 1;  // the next session starts with input
        LogInAs(login, "bob");
    });
    QVERIFY(TriggerAction(*first, "mnuConfig"));
    QTRY_VERIFY(configSeen);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(Session().CurrentUserId), QString("bob"),
                              5000);

    QCOMPARE(windowsAtLogin, QStringList{"frmLogin"});
    QVERIFY(world.prompts.messages.empty());
    QVERIFY(Settings().ExitTray);
    QVERIFY(!Settings().AlwaysTop);
    const SettingsRecord saved = Saved(program.SettingsFile());
    QVERIFY2(saved.ExitTray && !saved.AlwaysTop, "the settings window saved nothing");
    QCOMPARE(saved.MainLeft, 40.0f * 15);  // the real unload saved the window
    QVERIFY(program.Main() != nullptr);
    QVERIFY(program.Main() != first.data());
    QVERIFY(first.isNull() || first->Tray() == nullptr);
    QCOMPARE(program.endProgramCalls, 0);
    program.Main()->mnuExit_Click();
}

// The new session's ticks compare against the last activity before the
// logout: without input the limit is still past, so the next tick logs out.
void IdleLogoutTest::countGoesOnAfterTheNextLogin() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    Settings().AutoLogoutTime = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);
    const auto lastActivity = program.idle.State().LastActivityTime;

    int logins = 0;
    WhenLoginForm([&](frmLogin* login) {
        ++logins;
        LogInAs(login, "alice");
        WhenLoginForm([&](frmLogin* again) {
            ++logins;
            QTest::mouseClick(Child<ImageButton>(*again, "imgCancel"), Qt::LeftButton);
        });
    });
    program.clock.Advance(std::chrono::seconds(61));
    QTRY_COMPARE_WITH_TIMEOUT(program.endProgramCalls, 1, 5000);
    QCOMPARE(logins, 2);
    QCOMPARE(program.idle.State().LastActivityTime, lastActivity);
    QVERIFY(program.Main() == nullptr);
}

void IdleLogoutTest::settingTakesEffectAtTheNextTick() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QVERIFY(TicksPass(main, 2));
    QVERIFY2(program.idle.State().firstCheck, "off: nothing looked at");
    Settings().AutoLogoutTime = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);
    program.probe.held = {vk::LeftButton};
    program.clock.Advance(std::chrono::minutes(5));
    QVERIFY(!main.isNull() && TicksPass(main, 2));
    QCOMPARE(program.Main(), main.data());
    program.probe.held.clear();
    WhenLoginForm([](frmLogin* login) {
        QTest::mouseClick(Child<ImageButton>(*login, "imgCancel"), Qt::LeftButton);
    });
    program.clock.Advance(std::chrono::seconds(60));
    QTRY_COMPARE_WITH_TIMEOUT(program.endProgramCalls, 1, 5000);
}

// Without a system-wide view (Wayland), the program's own input: a press in
// any of its windows is one bit until the next query, the cursor follows the
// mouse over them.
void IdleLogoutTest::ownInputProbeSeesOnlyPolledPresses() {
    OwnInputProbe probe;
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto seen = [&probe] {
        bool any = false;
        for (VirtualKey key : PolledKeys())
            any = probe.KeyState(key) || any;
        return any;
    };
    seen();
    auto press = [&window](int qtKey, quint32 keysym) {
        QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, 0, keysym, 0);
        QApplication::sendEvent(&window, &event);
    };
    press(Qt::Key_Comma, 0x2c);
    press(Qt::Key_ScrollLock, 0xff14);
    QVERIFY(!seen());
    press(Qt::Key_Space, 0x20);
    QVERIFY(seen());
    QVERIFY(!seen());
    QTest::keyClick(&window, Qt::Key_K);  // no native key code offscreen
    QVERIFY(seen());
    QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(seen());
    QTest::mouseMove(&window, QPoint(50, 60));
    QTRY_COMPARE(probe.CursorPos(), (ScreenPoint{window.mapToGlobal(QPoint(50, 60)).x(),
                                                 window.mapToGlobal(QPoint(50, 60)).y()}));
    QVERIFY(!seen());
}

// The idle limit passes while a paste waits for the service: the logout
// comes after the paste's last answer, never inside it, so every item goes
// to the account that pasted it and the next session starts clean.
void IdleLogoutTest::idleLogoutDuringAPasteWaitsForIt() {
    GuiWorld world;
    HeldRequests gate;
    std::atomic<int> addsSeen{0};
    std::atomic<int> addsAnswered{0};
    std::atomic<int> nextIndex{100};
    std::mutex idsMutex;
    QStringList addIds;  // the user of every add, in order
    IdleProgram program(world, [&](const std::string& target) -> std::optional<StubAnswer> {
        if (target.starts_with("/favorite_list.vkp"))
            return StubAnswer{200, Sealed(std::string_view(
                                       "START\nFOLDER,5,0,{여행},Y\nSITE,9,5,{제주},{jeju.com},,,"
                                       "\nSITE,10,5,{부산},{busan.com},,,\nEND"))};
        if (target.starts_with("/favorite_check_exist.vkp"))
            return StubAnswer{200, "NONE"};
        if (target.starts_with("/favorite_set_pos.vkp"))
            return StubAnswer{200, "OK"};
        if (target.starts_with("/favorite_folder_add.vkp") ||
            target.starts_with("/favorite_site_add.vkp")) {
            {
                const std::lock_guard lock(idsMutex);
                addIds << QRegularExpression("[?&]id=([^&]*)")
                              .match(QString::fromStdString(target))
                              .captured(1);
            }
            ++addsSeen;
            gate.Hold();
            ++addsAnswered;
            return StubAnswer{200, "OK," + std::to_string(nextIndex++)};
        }
        return std::nullopt;
    });
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> first = program.Main();
    QTRY_VERIFY_WITH_TIMEOUT(first->ListsLoaded(), 5000);
    FavoritesTreeView* tree = first->Favorites()->tvList();
    QVERIFY(tree->Node("fld5") != nullptr);
    first->ItemClick(tree->Node("fld5"));
    first->Clipboard().Copy();
    QCOMPARE(first->Clipboard().Contents()->Count(), 3);
    Settings().AutoLogoutTime = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);

    // The first add reaches the service, then the idle limit passes; the
    // service answers once the logout is due.
    connect(&program.idle, &IdleWatch::LogoutDue, this, [&] { gate.Release(); });
    auto* limitPasses = new QTimer(this);
    limitPasses->setInterval(5);
    connect(limitPasses, &QTimer::timeout, this, [&, limitPasses] {
        if (addsSeen.load() == 0)
            return;
        limitPasses->stop();
        program.clock.Advance(std::chrono::seconds(61));
    });
    limitPasses->start();
    bool pasteReturned = false;
    struct {
        bool seen = false;
        bool pasteReturned = false;
        int addsAnswered = 0;
    } atLogin;
    WhenLoginForm([&](frmLogin* login) {
        atLogin = {true, pasteReturned, addsAnswered.load()};
        qInfo("the login form is up: paste returned %d, adds answered %d", pasteReturned,
              addsAnswered.load());
        program.probe.cursor.x += 1;  // the next session starts with input
        LogInAs(login, "bob");
    });
    first->ItemClick(tree->Node("root"));
    first->Clipboard().Paste();
    pasteReturned = true;

    QTRY_VERIFY_WITH_TIMEOUT(atLogin.seen, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(Session().CurrentUserId), QString("bob"),
                              5000);
    QVERIFY2(atLogin.pasteReturned && atLogin.addsAnswered == 3,
             "the logout ran inside the paste's wait");
    {
        const std::lock_guard lock(idsMutex);
        QCOMPARE(addIds, QStringList({"alice", "alice", "alice"}));
    }
    // The id is set as the login's answer is in; the new window follows once
    // its lists are read, which a loaded machine may take a moment over.
    QTRY_VERIFY_WITH_TIMEOUT(program.Main() != nullptr && program.Main() != first.data(), 5000);
    program.Main()->mnuExit_Click();
}

void IdleLogoutTest::logoutCommandEndsTheSessionLikeTheIdleLogout_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("the tray menu, over the open settings window") << "tray";
    QTest::newRow("the top-menu button") << "button";
    QTest::newRow("its key") << "key";
}

// Ends the session the way the idle logout does: an open dialog closes
// unsaved, the window unloads for real, and the login form comes back in the
// same process for another account.
void IdleLogoutTest::logoutCommandEndsTheSessionLikeTheIdleLogout() {
    QFETCH(QString, way);
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> first = program.Main();
    Settings().ExitTray = true;  // a logout is a real unload all the same
    first->setGeometry(40, 50, 300, 420);
    QVERIFY(QTest::qWaitForWindowExposed(first.data()));
    // The window's first loads hold the mouse and keys until they end.
    QVERIFY(RequestsSettle(first.data()));
    auto* logout = first->findChild<QAction*>("mnuLogout");
    QVERIFY(logout != nullptr);

    bool configSeen = false;
    QStringList windowsAtLogin;
    WhenLoginForm([&](frmLogin* login) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                windowsAtLogin << w->objectName();
        }
        LogInAs(login, "bob");
    });
    if (way == "tray") {
        auto* trayMenu = first->findChild<QMenu*>("mnuTrayPopup");
        QVERIFY(trayMenu != nullptr);
        QVERIFY(trayMenu->actions().contains(logout));
        WhenModal([&](QWidget* modal) {
            auto* config = qobject_cast<frmConfig*>(modal);
            QVERIFY(config != nullptr);
            configSeen = true;
            Child<QCheckBox>(*config, "chkExitTray")->setChecked(false);
            logout->trigger();
        });
        QVERIFY(TriggerAction(*first, "mnuConfig"));
        QTRY_VERIFY(configSeen);
    } else if (way == "button") {
        QTest::mouseClick(Child<ImageButton>(*first, "imgTopMenu8"), Qt::LeftButton);
    } else {
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first.data()));
        QTest::keyClick(first.data(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(Session().CurrentUserId), QString("bob"),
                              5000);

    QCOMPARE(windowsAtLogin, QStringList{"frmLogin"});
    QVERIFY(world.prompts.messages.empty());
    QVERIFY2(Saved(program.SettingsFile()).ExitTray, "the settings window saved nothing");
    QCOMPARE(Saved(program.SettingsFile()).MainLeft, 40.0f * 15);
    QVERIFY(program.Main() != nullptr);
    QVERIFY(program.Main() != first.data());
    QVERIFY(first.isNull() || first->Tray() == nullptr);
    QCOMPARE(program.endProgramCalls, 0);
    program.Main()->mnuExit_Click();
    QCOMPARE(program.endProgramCalls, 1);
}

void IdleLogoutTest::logoutCommandIsOneNamedAction() {
    GuiWorld world;
    frmMain main(world.context);
    auto* logout = main.findChild<QAction*>("mnuLogout");
    QVERIFY(logout != nullptr);
    QCOMPARE(logout->text(), Ko("로그아웃"));
    QVERIFY(!logout->shortcut().isEmpty());
    QVERIFY(main.actions().contains(logout));
    QCOMPARE(Child<ImageButton>(main, "imgTopMenu8")->accessibleName(), Ko("로그아웃"));
    // Without a session around it the window only asks; nothing unloads.
    QSignalSpy asked(&main, &frmMain::LogoutRequested);
    QSignalSpy unloaded(&main, &frmMain::Unloaded);
    QVERIFY(TriggerAction(main, "mnuLogout"));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(unloaded.count(), 0);
}

namespace {

// What the login form that comes next says, and whether a session was still
// on when it came; the form is then cancelled.
struct NextLoginForm {
    QString reason;
    bool reasonShown = false;
    bool shown = false;
    bool loggedInMeanwhile = true;
    void Watch() {
        WhenLoginForm([this](frmLogin* login) {
            auto* label = Child<QLabel>(*login, "lblReason");
            reason = label->text();
            reasonShown = label->isVisible();
            loggedInMeanwhile = Session().IsLoggedIn;
            shown = true;
            static_cast<QDialog*>(login)->reject();
        });
    }
};

}  // namespace

void IdleLogoutTest::idleLogoutSaysWhyOnTheLoginForm() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    Settings().AutoLogoutTime = 7;
    NextLoginForm next;
    next.Watch();
    emit program.idle.LogoutDue();
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QCOMPARE(next.reason, Ko("7분 동안 사용하지 않아 로그아웃되었습니다. 다시 로그인해 주세요."));
    QVERIFY(next.reasonShown);
    QVERIFY(!next.loggedInMeanwhile);
}

// Any answer "NO SESSION" (401) ends the session as the idle logout does, and
// the login form says so, naming the change the service refused.
void IdleLogoutTest::sessionEndedAtTheServiceReturnsToTheLoginFormSayingWhy() {
    GuiWorld world;
    std::atomic<bool> ended{false};
    IdleProgram program(world, [&ended](const std::string& target) -> std::optional<StubAnswer> {
        if (ended && !target.starts_with("/login_check.vkp") && !target.starts_with("/logout"))
            return StubAnswer{401, "NO SESSION"};
        return std::nullopt;
    });
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QVERIFY(RequestsSettle(main.data()));
    ended = true;
    NextLoginForm next;
    next.Watch();
    // A change the window sends: a folder's open state.
    Request* change =
        StartJob(main.data(), [service = program.program->context().service](const JobControl&) {
            return service.Call(Op::SetFolderOpen, {"12"});
        }).request();
    QVERIFY(change != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QCOMPARE(next.reason, Ko("로그인이 만료되었습니다. 다시 로그인해 주세요.") + "\n" +
                              Ko("저장되지 않은 변경: 폴더 펼침 상태"));
    QVERIFY(next.reasonShown);
    QVERIFY(!next.loggedInMeanwhile);
    QVERIFY(main.isNull() || !main->isVisible());
}

// The site editor's password check leaves the session alone: an idle logout
// while it is open is a logout when it closes.
void IdleLogoutTest::idleLogoutDuringThePasswordCheckStaysALogout() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QVERIFY(RequestsSettle(main.data()));
    QPointer<frmAddSite> editor = new frmAddSite(main->Parts(), main.data());
    Finish(editor->Init());
    editor->show();

    bool checkShown = false;
    bool idFixed = false;
    NextLoginForm next;
    WhenLoginForm([&](frmLogin* check) {
        checkShown = true;
        idFixed = Child<TextBox>(*check, "txtID")->isReadOnly() &&
                  Child<TextBox>(*check, "txtID")->Text() == "alice";
        next.Watch();
        emit program.idle.LogoutDue();
    });
    Child<QCheckBox>(*editor, "chkShowPwd")->click();
    QTRY_VERIFY(checkShown);
    QVERIFY(idFixed);
    QTRY_VERIFY(editor.isNull() || !Child<QCheckBox>(*editor, "chkShowPwd")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QVERIFY(!next.loggedInMeanwhile);
    QVERIFY(next.reason.startsWith(Ko("0분")) || next.reason.contains(Ko("사용하지 않아")));
    QVERIFY(!Session().IsLoggedIn);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::IdleLogoutTest)
#include "tst_idle_logout.moc"
