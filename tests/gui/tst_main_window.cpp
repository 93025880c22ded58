// The main window's session parts: what its load applies from the settings,
// and closing it: a real unload that saves, or a hide that keeps the session.
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <limits>

#include "app/image_button.h"
#include "app_core/settings_codec.h"
#include "gui_test_support.h"
#include "main/frm_main.h"
#include "shell/sys_tray.h"

namespace fav::testing {

// Builds frmMain from a GuiWorld whose Settings() values are set before construction, then checks
// the size, position, flags and opacity the window takes from them, and what closing it leaves
// behind. Stored positions and sizes are 15 times the pixel values, so a stored 30 * 15 becomes 30
// pixels. A close with ExitTray on hides the window and writes no settings file. The close button
// with tray off or with AutoLogout set, and mnuExit_Click in every case, emit Unloaded once and
// write the file, which Saved reads back.
class MainWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void firstRunIsCentredWithTheDesignedSize();
    void loadAppliesTheStoredWindow();
    void damagedStoredValuesStillGiveAUsableWindow();
    void realUnloadSavesGeometryAndState_data();
    void realUnloadSavesGeometryAndState();
    void closeToTrayKeepsTheSession();
    void exitCommandAlwaysEndsTheSession();
    void maximizedWindowKeepsItsLastNormalRectangle();
};

namespace {

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

SettingsRecord Saved(const GuiWorld& world) {
    SettingsRecord s;
    s.WindowAlpha = -1;  // so that a missing file shows
    LoadSettings(world.context.settingsFile, s);
    return s;
}

}  // namespace

void MainWindowTest::firstRunIsCentredWithTheDesignedSize() {
    GuiWorld world;
    frmMain main(world.context);
    // With nothing stored, the window takes the designed size, centres on the primary screen's
    // available area, and Placement reports a first run.
    QCOMPARE(main.size(), QSize(frmMain::kDesignedWidth, frmMain::kDesignedHeight));
    QCOMPARE(main.geometry().center(), Available().center());
    QVERIFY(main.Placement().firstRun);
    QCOMPARE(main.windowTitle(),
             Ko("즐겨찾기 v") + QString::fromStdString(Session().AppVersion) + Ko(" beta"));
    QCOMPARE(main.windowOpacity(), 1.0);
    QVERIFY(!main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(main.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(main.objectName(), QString("frmMain"));
    QVERIFY(main.Tray() != nullptr);
    QVERIFY(Child<QWidget>(main, "ContentArea") != nullptr);
}

void MainWindowTest::loadAppliesTheStoredWindow() {
    GuiWorld world;
    // Stored as 450, 600, 4500 and 6750; divided by 15 these must give QRect(30, 40, 300, 450).
    Settings().MainLeft = 30 * 15;
    Settings().MainTop = 40 * 15;
    Settings().MainWidth = 300 * 15;
    Settings().MainHeight = 450 * 15;
    Settings().AlwaysTop = true;
    Settings().WindowAlpha = 128;
    frmMain main(world.context);
    QCOMPARE(main.geometry(), QRect(30, 40, 300, 450));
    QVERIFY(main.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Alpha 128 of 255 becomes an opacity of about 0.502; multiplied by 255 and rounded, it must
    // give 128 again.
    QCOMPARE(qRound(main.windowOpacity() * 255), 128);
    QVERIFY(!main.Placement().firstRun);

    // A second window reads state 2 at construction, and ShowAsStored must then show it maximized.
    Settings().MainWindowState = 2;
    frmMain maximized(world.context);
    maximized.ShowAsStored();
    QVERIFY(maximized.isMaximized());
}

void MainWindowTest::damagedStoredValuesStillGiveAUsableWindow() {
    GuiWorld world;
    // A NaN left, a top far off screen, alpha 3 and state 9 must each still give a window that
    // overlaps the available area, has an opacity of at least kMinWindowAlpha and is not
    // minimized.
    Settings().MainLeft = std::numeric_limits<float>::quiet_NaN();
    Settings().MainTop = 1e30f;
    Settings().MainWidth = 300 * 15;
    Settings().MainHeight = 450 * 15;
    Settings().WindowAlpha = 3;  // nearly invisible
    Settings().MainWindowState = 9;
    frmMain main(world.context);
    main.ShowAsStored();
    QVERIFY(main.geometry().intersects(Available()));
    QVERIFY(qRound(main.windowOpacity() * 255) >= kMinWindowAlpha);
    QVERIFY(!main.isMinimized());
}

void MainWindowTest::realUnloadSavesGeometryAndState_data() {
    QTest::addColumn<bool>("exitTray");
    QTest::addColumn<bool>("autoLogout");
    QTest::newRow("close, tray off") << false << false;
    // The second row has the tray on, so only AutoLogout makes this close a real unload rather
    // than the hide that closeToTrayKeepsTheSession checks.
    QTest::newRow("logout, tray on") << true << true;
}

void MainWindowTest::realUnloadSavesGeometryAndState() {
    QFETCH(bool, exitTray);
    QFETCH(bool, autoLogout);
    GuiWorld world;
    Settings().ExitTray = exitTray;
    Settings().SavedId = "alice";
    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.setGeometry(50, 60, 310, 420);
    // Importing and AutoLogout are set so that the checks after the close can see the unload clear
    // both.
    main.Importing = true;
    main.AutoLogout = autoLogout;
    QSignalSpy unloaded(&main, &frmMain::Unloaded);

    auto* closeButton = main.findChild<ImageButton*>("imgClose");
    QVERIFY(closeButton != nullptr);
    QTest::mouseClick(closeButton, Qt::LeftButton);

    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!main.isVisible());
    QVERIFY(main.Tray() == nullptr);
    QVERIFY(!main.Importing);
    QVERIFY(!main.AutoLogout);
    const SettingsRecord saved = Saved(world);
    // setGeometry(50, 60, 310, 420) is saved as 750, 900, 4650 and 6300 with state 0; SavedId must
    // come through the save unchanged.
    QCOMPARE(saved.MainLeft, 50.0f * 15);
    QCOMPARE(saved.MainTop, 60.0f * 15);
    QCOMPARE(saved.MainWidth, 310.0f * 15);
    QCOMPARE(saved.MainHeight, 420.0f * 15);
    QCOMPARE(saved.MainWindowState, std::int16_t{0});
    QCOMPARE(saved.SavedId, std::string("alice"));
}

void MainWindowTest::closeToTrayKeepsTheSession() {
    GuiWorld world;
    Settings().ExitTray = true;
    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QSignalSpy unloaded(&main, &frmMain::Unloaded);
    main.close();
    QCOMPARE(unloaded.count(), 0);
    QVERIFY(main.Tray() != nullptr);
    // No settings file exists, so the hide to the tray saved nothing.
    QVERIFY(!std::filesystem::exists(world.context.settingsFile));
    // Which branch runs depends on whether the platform offers a system tray; in the tray case
    // mnuOpen_Click must bring the window back out of it.
    if (clsSysTray::Available()) {
        QVERIFY(!main.isVisible());
        QVERIFY(main.Tray()->InSysTray());
        main.mnuOpen_Click();
        QVERIFY(main.isVisible());
        QVERIFY(!main.Tray()->InSysTray());
    } else {
        // No notification area: the window waits minimized instead of
        // vanishing beyond reach.
        QVERIFY(main.isMinimized());
    }
}

void MainWindowTest::exitCommandAlwaysEndsTheSession() {
    GuiWorld world;
    Settings().ExitTray = true;
    frmMain main(world.context);
    main.show();
    QSignalSpy unloaded(&main, &frmMain::Unloaded);
    // Even with ExitTray on, mnuExit_Click unloads and saves, and the saved file keeps ExitTray
    // true.
    main.mnuExit_Click();
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!main.isVisible());
    QVERIFY(std::filesystem::exists(world.context.settingsFile));
    QVERIFY(Saved(world).ExitTray);
}

void MainWindowTest::maximizedWindowKeepsItsLastNormalRectangle() {
    GuiWorld world;
    Settings().MainLeft = 10 * 15;
    Settings().MainTop = 20 * 15;
    Settings().MainWidth = 300 * 15;
    Settings().MainHeight = 400 * 15;
    frmMain main(world.context);
    // Maximizing must not overwrite the stored normal rectangle: the saved values equal those set
    // before construction, with state 2.
    main.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTRY_VERIFY(main.isMaximized());
    main.mnuExit_Click();
    const SettingsRecord saved = Saved(world);
    QCOMPARE(saved.MainWindowState, std::int16_t{2});
    QCOMPARE(saved.MainLeft, 10.0f * 15);
    QCOMPARE(saved.MainWidth, 300.0f * 15);
    QCOMPARE(saved.MainHeight, 400.0f * 15);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::MainWindowTest)
#include "tst_main_window.moc"
