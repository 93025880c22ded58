// The tray icon on a real notification area: a private Xvfb with trayer's
// XEmbed tray, the icon clicked through XTest with xdotool. Skipped where
// Xvfb, trayer or xdotool is missing.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "app/frm_config.h"
#include "event_flush.h"
#include "idle_session.h"
#include "main/frm_main.h"
#include "shell/sys_tray.h"
#include "tray_owner.h"
#include "xvfb_server.h"

namespace fav::testing {

class TrayDesktopTest final : public QObject {
    Q_OBJECT

private slots:
    void iconDocksAndOnlyADoubleClickRestores();
    void trayMenu_data();
    void trayMenu();
    void idleLogoutFromTheTray();
};

namespace {

bool OnPath(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

QString Xdo(const QStringList& arguments) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(10000))
        return {};
    return QString::fromLatin1(xdotool.readAllStandardOutput()).trimmed();
}

// The docked icon's own window: Qt's widget that trayer embeds.
QWidget* DockedIcon() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible())
            return w;
    }
    return nullptr;
}

// Docked: trayer has taken the icon's window into its strip at the bottom
// of the screen. Until then a click would miss it.
bool InTrayStrip(WId window) {
    const QString geometry = Xdo({"getwindowgeometry", QString::number(window)});
    const int at = geometry.indexOf(QStringLiteral("Position: "));
    if (at < 0)
        return false;
    const QStringList xy = geometry.mid(at + 10).section(' ', 0, 0).split(',');
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    return xy.size() == 2 && xy[1].toInt() >= screenHeight - 24;
}

// The docked icon's window, once trayer holds it.
WId DockedIconWindow() {
    QWidget* icon = DockedIcon();
    return icon != nullptr && InTrayStrip(icon->winId()) ? icon->winId() : 0;
}

// The window is shown when xdotool finds it by its class.
bool FoundByXdotool(WId window) {
    const QString found = Xdo({"search", "--classname", QCoreApplication::applicationName()});
    return found.split('\n').contains(QString::number(window));
}

void ClickIcon(WId window, int button, int repeat = 1) {
    Xdo({"mousemove", "--window", QString::number(window), "6", "6", "click", "--repeat",
         QString::number(repeat), "--delay", "80", QString::number(button)});
}

// Clicks the menu's item once the menu is open (it runs its own loop).
void WhenMenuOpenClick(QMenu* menu, const QString& item) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, menu, item] {
        // Up and drawn on the screen, so that the click lands on it.
        if (QApplication::activePopupWidget() != menu || menu->windowHandle() == nullptr ||
            !menu->windowHandle()->isExposed())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->text() != item)
                continue;
            const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
            // Moved there first, as a hand would: the menu tracks the item
            // under the mouse before it takes the click.
            Xdo({"mousemove", QString::number(at.x() - 4), QString::number(at.y()), "sleep", "0.1",
                 "mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.2",
                 "click", "1"});
        }
    });
    timer->start();
}

}  // namespace

void TrayDesktopTest::iconDocksAndOnlyADoubleClickRestores() {
    GuiWorld world;
    Settings().ExitTray = true;
    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The window's first loads hold the mouse until they failed.
    QVERIFY(RequestsSettle(&main));
    QVERIFY(clsSysTray::Available());
    QTRY_VERIFY(main.Tray()->DoubleClicksProbed());
    QVERIFY2(main.Tray()->ReportsDoubleClicks(), "an XEmbed tray");
    main.close();
    QVERIFY(!main.isVisible());
    QVERIFY(main.Tray()->InSysTray());
    QTRY_VERIFY(DockedIconWindow() != 0);
    const WId icon = DockedIconWindow();
    QTRY_VERIFY(FoundByXdotool(icon));

    QStringList events;
    connect(main.Tray(), &clsSysTray::LButtonDown, [&] { events << "LButtonDown"; });
    connect(main.Tray(), &clsSysTray::LButtonUp, [&] { events << "LButtonUp"; });
    connect(main.Tray(), &clsSysTray::LButtonDblClk, [&] { events << "LButtonDblClk"; });
    ClickIcon(icon, 1);
    QTRY_COMPARE(events, (QStringList{"LButtonDown", "LButtonUp"}));
    // The click is in; whatever it started has run once the queue is empty.
    QVERIFY(FlushPostedEvents(&main));
    QVERIFY2(!main.isVisible(), "a single click leaves the window in the tray");
    QCOMPARE(events, (QStringList{"LButtonDown", "LButtonUp"}));

    // The next clicks must not pair with that one into a double click: they
    // come after the double-click time. Not a check, only a gap in the input
    // that a slow machine can only widen.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    events.clear();
    ClickIcon(icon, 1, 2);
    QTRY_VERIFY(main.isVisible());
    QVERIFY(!main.Tray()->InSysTray());
    QCOMPARE(events, (QStringList{"LButtonDown", "LButtonUp", "LButtonDblClk"}));
    QTRY_VERIFY(!FoundByXdotool(icon));
}

void TrayDesktopTest::trayMenu_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("open") << QString::fromUtf8("즐겨찾기 열기");
    QTest::newRow("settings") << QString::fromUtf8("환경 설정");
    QTest::newRow("exit") << QString::fromUtf8("즐겨찾기 종료 하기");
}

void TrayDesktopTest::trayMenu() {
    QFETCH(QString, item);
    GuiWorld world;
    Settings().ExitTray = true;
    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The window's first loads hold the mouse until they failed.
    QVERIFY(RequestsSettle(&main));
    main.close();
    QTRY_VERIFY(DockedIconWindow() != 0);
    const WId icon = DockedIconWindow();
    QSignalSpy unloaded(&main, &frmMain::Unloaded);

    bool settingsOverShownWindow = false;
    if (item == QString::fromUtf8("환경 설정")) {
        WhenModal([&](QWidget* modal) {
            settingsOverShownWindow =
                qobject_cast<frmConfig*>(modal) != nullptr && main.isVisible();
            qobject_cast<QDialog*>(modal)->reject();
        });
    }
    WhenMenuOpenClick(Child<QMenu>(main, "mnuTrayPopup"), item);
    ClickIcon(icon, 3);

    if (item == QString::fromUtf8("즐겨찾기 종료 하기")) {
        QTRY_COMPARE(unloaded.count(), 1);
        QVERIFY(main.Tray() == nullptr);
        QVERIFY(!main.isVisible());
    } else {
        QTRY_VERIFY(main.isVisible());
        QVERIFY(!main.Tray()->InSysTray());
        QCOMPARE(unloaded.count(), 0);
        if (item == QString::fromUtf8("환경 설정"))
            QTRY_VERIFY(settingsOverShownWindow);
    }
    QTRY_VERIFY(!FoundByXdotool(icon));
}

void TrayDesktopTest::idleLogoutFromTheTray() {
    GuiWorld world;
    IdleProgram program(world);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    Settings().ExitTray = true;
    Settings().AutoLogoutTime = 1;
    QPointer<frmMain> main = program.Main();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    QTRY_VERIFY_WITH_TIMEOUT(!program.idle.State().firstCheck, 3000);
    main->close();
    QVERIFY(!main->isVisible());
    QTRY_VERIFY(DockedIconWindow() != 0);
    const WId icon = DockedIconWindow();

    QStringList windowsAtLogin;
    bool iconAtLogin = true;
    WhenLoginForm([&](frmLogin* login) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible())
                windowsAtLogin << w->objectName();
        }
        iconAtLogin = DockedIcon() != nullptr;
        QTest::mouseClick(Child<ImageButton>(*login, "imgCancel"), Qt::LeftButton);
    });
    program.clock.Advance(std::chrono::seconds(60));
    QTRY_COMPARE_WITH_TIMEOUT(program.endProgramCalls, 1, 5000);
    QCOMPARE(windowsAtLogin, QStringList{"frmLogin"});
    QVERIFY(!iconAtLogin);
    QTRY_VERIFY(!FoundByXdotool(icon));
    QVERIFY(world.prompts.messages.empty());
}

}  // namespace fav::testing

int main(int argc, char** argv) {
    using fav::testing::XvfbServer;
    constexpr int kSkipped = 77;
    if (!XvfbServer::Installed() || !fav::testing::OnPath("trayer") ||
        !fav::testing::OnPath("xdotool")) {
        std::puts("SKIP: Xvfb, trayer or xdotool is not installed");
        return kSkipped;
    }
    XvfbServer server;
    if (server.display().empty()) {
        std::puts("Xvfb did not start");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No StatusNotifierItem host: the icon goes into trayer's XEmbed tray.
    // A bus that cannot be reached, so that none is started on the display.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    unsetenv("WAYLAND_DISPLAY");

    const pid_t trayer = fork();
    if (trayer == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("trayer", "trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
               "--height", "24", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool trayUp = false;
    for (int i = 0; i < 100 && !(trayUp = fav::testing::TrayRuns(server.display())); ++i)
        usleep(50'000);
    int result = 1;
    if (trayUp) {
        QApplication app(argc, argv);
        fav::testing::TrayDesktopTest test;
        result = QTest::qExec(&test, argc, argv);
    } else {
        std::puts("trayer did not take the tray");
    }
    kill(trayer, SIGTERM);
    waitpid(trayer, nullptr, 0);
    return result;
}

#include "tst_tray_desktop.moc"
