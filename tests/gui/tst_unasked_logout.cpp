// Logouts the user did not ask for: a screen lock or sleep heard on the
// session and system buses (the option beside the idle minutes), the login
// form they leave, which must not take the keys the user is typing into
// another program, and GNOME's idle count across a logout.
#include <QCheckBox>
#include <QDBusMessage>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "app/frm_config.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "app_core/lock_logout.h"
#include "app_core/settings.h"
#include "idle_session.h"
#include "main/frm_main.h"
#include "platform/gnome_idle_monitor.h"
#include "platform/screen_lock_watch.h"
#include "private_bus.h"
#include "trigger_action.h"

namespace fav::testing {

class UnaskedLogoutTest final : public QObject {
    Q_OBJECT

private slots:
    void screenLockOrSleepLogsOut_data();
    void screenLockOrSleepLogsOut();
    void settingsWindowKeepsTheOption();
    void loginFormAfterAnIdleLogoutTakesKeysAfterItsFirstMoment();
    void loginFormAfterTheUsersOwnLogoutTakesKeys();
    void gnomeIdleCountAfterALogoutWaitsForAnAnswerAskedSince();
};

// mutter's idle count on the test's own bus, answering what the test says;
// on a thread of its own, as the monitor's first question blocks.
class FakeMutterIdleMonitor final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    std::atomic<quint64> idleMs = 0;
    std::atomic<int> asked = 0;

public slots:
    quint64 GetIdletime() {
        ++asked;
        return idleMs;
    }
};

namespace {

QDBusMessage Signal(const char* path, const char* interface, const char* member, bool value) {
    QDBusMessage message = QDBusMessage::createSignal(QLatin1String(path), QLatin1String(interface),
                                                      QLatin1String(member));
    message << value;
    return message;
}

}  // namespace

void UnaskedLogoutTest::screenLockOrSleepLogsOut_data() {
    QTest::addColumn<bool>("systemBus");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("optionOn");
    QTest::addColumn<bool>("logsOut");
    const QString fdo = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
    const QString login1 = QStringLiteral("/org/freedesktop/login1");
    QTest::newRow("freedesktop screen saver") << false << "/org/freedesktop/ScreenSaver" << fdo
                                              << "ActiveChanged" << true << true << true;
    QTest::newRow("KDE's screen saver path")
        << false << "/ScreenSaver" << fdo << "ActiveChanged" << true << true << true;
    QTest::newRow("GNOME screen saver") << false << "/org/gnome/ScreenSaver"
                                        << "org.gnome.ScreenSaver"
                                        << "ActiveChanged" << true << true << true;
    QTest::newRow("screen unlocked") << false << "/org/freedesktop/ScreenSaver" << fdo
                                     << "ActiveChanged" << false << true << false;
    QTest::newRow("sleep") << true << login1 << manager << "PrepareForSleep" << true << true
                           << true;
    QTest::newRow("waking up") << true << login1 << manager << "PrepareForSleep" << false << true
                               << false;
    QTest::newRow("option off") << false << "/org/freedesktop/ScreenSaver" << fdo << "ActiveChanged"
                                << true << false << false;
}

void UnaskedLogoutTest::screenLockOrSleepLogsOut() {
    QFETCH(bool, systemBus);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(bool, value);
    QFETCH(bool, optionOn);
    QFETCH(bool, logsOut);
    PrivateBus sessionBus;
    PrivateBus systemBusDaemon;
    if (!sessionBus.Up() || !systemBusDaemon.Up())
        QSKIP("no dbus-daemon here");
    GuiWorld world;
    IdleProgram program(world);
    ScreenLockWatch lock(sessionBus.Connect(), systemBusDaemon.Connect());
    program.program->sessions().WatchScreenLock(lock);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    program.program->context().logoutOnLock = optionOn;
    QPointer<frmMain> first = program.Main();

    // logind's signals count only from logind's own name on the system bus.
    QDBusConnection sender = systemBus ? systemBusDaemon.Connect() : sessionBus.Connect();
    if (systemBus)
        QVERIFY(sender.registerService(QStringLiteral("org.freedesktop.login1")));
    bool loginShown = false;
    // Only a logout shows the form: a wait left pending would act in the
    // next test.
    if (logsOut) {
        WhenLoginForm([&](frmLogin* login) {
            loginShown = true;
            LogInAs(login, "alice");
        });
    }
    QSignalSpy locking(&lock, &ScreenLockWatch::Locking);
    QVERIFY(sender.send(Signal(path.toLatin1().constData(), interface.toLatin1().constData(),
                               member.toLatin1().constData(), value)));
    if (logsOut) {
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull() || program.Main() != first.data(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(loginShown && program.Main() != nullptr, 5000);
    } else {
        QTest::qWait(300);
        QVERIFY(qobject_cast<frmLogin*>(QApplication::activeModalWidget()) == nullptr);
        QCOMPARE(program.Main(), first.data());
    }
    QCOMPARE(program.endProgramCalls, 0);
    program.Main()->mnuExit_Click();
}

void UnaskedLogoutTest::settingsWindowKeepsTheOption() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    AppContext& context = program.program->context();
    QVERIFY(!context.logoutOnLock);
    QTRY_VERIFY(program.Main()->ListsLoaded());
    WhenModal([](QWidget* modal) {
        auto* config = qobject_cast<frmConfig*>(modal);
        QVERIFY(config != nullptr);
        auto* option = Child<QCheckBox>(*config, "chkLockLogout");
        QVERIFY(!option->isChecked());
        QVERIFY(!option->text().isEmpty());
        QCOMPARE(Child<QLabel>(*config, "lblIdleInput")->text(),
                 IdleInputDescription(IdleInputKind::X11Desktop));
        option->setChecked(true);
        QTest::mouseClick(Child<ImageButton>(*config, "imgOK"), Qt::LeftButton);
    });
    QVERIFY(TriggerAction(*program.Main(), "mnuConfig"));
    QTRY_VERIFY(context.logoutOnLock);
    const auto file = context.settingsFile.parent_path() / kLockLogoutFileName;
    QVERIFY(LoadLockLogout(file));
    // favorite.ini keeps its fixed size: the option lives beside it.
    QCOMPARE(std::filesystem::file_size(context.settingsFile), std::uintmax_t{40});
    program.Main()->mnuExit_Click();
}

void UnaskedLogoutTest::loginFormAfterAnIdleLogoutTakesKeysAfterItsFirstMoment() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    Settings().AutoLogoutTime = 1;
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);

    QString typedAtOnce = QStringLiteral("?");
    bool stillShownAfterEscape = false;
    QString keptId;
    bool passwordFocused = false;
    QString typedLater;
    WhenLoginForm([&](frmLogin* login) {
        auto* password = Child<TextBox>(*login, "txtPwd");
        // The end of what the user was typing into another program.
        QTest::keyClicks(password, QStringLiteral("secret"));
        QTest::keyClick(login, Qt::Key_Return);
        QTest::keyClick(login, Qt::Key_Escape);
        typedAtOnce = password->Text();
        stillShownAfterEscape = login->isVisible();
        keptId = Child<TextBox>(*login, "txtID")->Text();
        // Back at the desk: the form has the focus, and the keys reach the
        // password box with no click.
        QTest::qWait(600);
        QTRY_VERIFY(QApplication::focusWidget() == password);
        passwordFocused = true;
        // Sent where the application's focus is, as the desktop's keys go.
        QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("pw"));
        typedLater = password->Text();
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    });
    program.clock.Advance(std::chrono::seconds(61));
    QTRY_VERIFY_WITH_TIMEOUT(typedLater == QStringLiteral("pw"), 5000);
    QCOMPARE(typedAtOnce, QString());
    QVERIFY(stillShownAfterEscape);
    QCOMPARE(keptId, QStringLiteral("alice"));
    QVERIFY(passwordFocused);
    QVERIFY(world.prompts.messages.empty());
    QTRY_VERIFY_WITH_TIMEOUT(program.Main() != nullptr, 5000);
    QCOMPARE(Session().CurrentUserId, std::string("alice"));
    QCOMPARE(program.endProgramCalls, 0);
    program.Main()->mnuExit_Click();
}

void UnaskedLogoutTest::loginFormAfterTheUsersOwnLogoutTakesKeys() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QString typed;
    WhenLoginForm([&](frmLogin* login) {
        auto* password = Child<TextBox>(*login, "txtPwd");
        QTest::keyClicks(password, QStringLiteral("pw"));
        typed = password->Text();
        LogInAs(login, "alice");
    });
    emit program.Main()->LogoutRequested();
    QTRY_COMPARE_WITH_TIMEOUT(typed, QStringLiteral("pw"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(program.Main() != nullptr, 5000);
    program.Main()->mnuExit_Click();
}

// The session's ticks stop at a logout and start again with the next
// session. The last answer before the logout (idle past the limit) says
// nothing of the login typed since: the first tick of the new session waits
// for an answer asked after the pause instead of logging out again at once.
void UnaskedLogoutTest::gnomeIdleCountAfterALogoutWaitsForAnAnswerAskedSince() {
    PrivateBus bus;
    QVERIFY(bus.Up());
    QDBusConnection mutterSide = bus.Connect();
    FakeMutterIdleMonitor mutter;
    QThread mutterThread;
    mutter.moveToThread(&mutterThread);
    mutterThread.start();
    const auto stop = qScopeGuard([&mutterThread] {
        mutterThread.quit();
        mutterThread.wait();
    });
    QVERIFY(mutterSide.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &mutter,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(mutterSide.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    ManualClock clock;
    std::unique_ptr<GnomeIdleMonitor> monitor = GnomeIdleMonitor::Open(bus.Connect(), clock);
    QVERIFY(monitor != nullptr);

    IdleState state;
    // One tick of the session, then the answer to the question it asked.
    const auto tick = [&](std::chrono::milliseconds after) {
        clock.Advance(after);
        const int asked = mutter.asked;
        const IdleVerdict verdict = IdleCheckTick(state, 1, *monitor, clock);
        if (!QTest::qWaitFor([&] { return mutter.asked > asked; }, 5000))
            qWarning("the idle monitor was not asked");
        QTest::qWait(50);
        return verdict;
    };
    using namespace std::chrono_literals;
    QCOMPARE(tick(0ms), IdleVerdict::Activity);
    // A minute without input: the idle logout.
    mutter.idleMs = 59'500;
    QCOMPARE(tick(59'500ms), IdleVerdict::Idle);
    mutter.idleMs = 60'000;
    QCOMPARE(tick(500ms), IdleVerdict::LogOut);

    // The login form for 10 s, the password typed a second ago.
    mutter.idleMs = 1'000;
    QCOMPARE(tick(10s), IdleVerdict::Idle);
    // From then on the count runs on from that input.
    mutter.idleMs = 1'500;
    QCOMPARE(tick(500ms), IdleVerdict::Activity);
    QCOMPARE(tick(500ms), IdleVerdict::Idle);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::UnaskedLogoutTest)
#include "tst_unasked_logout.moc"
