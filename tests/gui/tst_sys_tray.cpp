// The tray icon class without a notification area: its members, the order of
// its events, the busy flag, and the main window's use of it.
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/skin.h"
#include "shell/main_window_tray.h"
#include "shell/sys_tray.h"

namespace fav::testing {

class SysTrayTest final : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithItsSixEventsInOrder();
    void doubleClickStep_data();
    void doubleClickStep();
    void busyFlagDropsMessagesWhileAHandlerRuns();
    void handlerMayEndTheTray();
    void tipIsCutTo64Characters();
    void iconChangedBeforeItIsShown();
    void sourceWindowBoundTwiceKeepsOneSink();
    void mainWindowUse();
};

namespace {

using Message = clsSysTray::Message;

// The names of the events in the order they were raised.
struct EventLog {
    explicit EventLog(clsSysTray& tray) {
        QObject::connect(&tray, &clsSysTray::LButtonDblClk, [this] { names << "LButtonDblClk"; });
        QObject::connect(&tray, &clsSysTray::LButtonDown, [this] { names << "LButtonDown"; });
        QObject::connect(&tray, &clsSysTray::LButtonUp, [this] { names << "LButtonUp"; });
        QObject::connect(&tray, &clsSysTray::RButtonDblClk, [this] { names << "RButtonDblClk"; });
        QObject::connect(&tray, &clsSysTray::RButtonDown, [this] { names << "RButtonDown"; });
        QObject::connect(&tray, &clsSysTray::RButtonUp, [this] { names << "RButtonUp"; });
    }
    QStringList names;
};

// Returns the QSystemTrayIcon that a tray creates as a direct child of its source window, found by
// the object name "pichook"; returns null when no tray has been bound to that window.
QSystemTrayIcon* SinkOf(QWidget& window) {
    return window.findChild<QSystemTrayIcon*>("pichook", Qt::FindDirectChildrenOnly);
}

}  // namespace

void SysTrayTest::startsEmptyWithItsSixEventsInOrder() {
    clsSysTray tray;
    QVERIFY(tray.DefaultDblClk());
    QVERIFY(tray.ToolTip().isEmpty());
    QVERIFY(tray.Icon().isNull());
    QVERIFY(tray.SourceWindow() == nullptr);
    QVERIFY(!tray.InSysTray());
    tray.IconInSysTray();  // without a window: nothing to show, no crash
    tray.RemoveFromSysTray();

    QStringList signalOrder;
    const QMetaObject& meta = clsSysTray::staticMetaObject;
    // Starting at methodOffset skips the signals QObject declares itself, so only the signals
    // clsSysTray declares are collected, in the order it declares them.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signalOrder << meta.method(i).name();
    }
    QCOMPARE(signalOrder, (QStringList{"LButtonDblClk", "LButtonDown", "LButtonUp", "RButtonDblClk",
                                       "RButtonDown", "RButtonUp"}));

    EventLog log(tray);
    // Messages are sent in a different order from the signal declarations, and the log must follow
    // this order, one event per message.
    for (Message m : {Message::LButtonDown, Message::LButtonUp, Message::LButtonDblClk,
                      Message::RButtonDown, Message::RButtonUp, Message::RButtonDblClk})
        tray.Dispatch(m);
    QCOMPARE(log.names, (QStringList{"LButtonDown", "LButtonUp", "LButtonDblClk", "RButtonDown",
                                     "RButtonUp", "RButtonDblClk"}));
}

void SysTrayTest::doubleClickStep_data() {
    QTest::addColumn<bool>("defaultDblClk");
    QTest::newRow("default: the icon restores the window") << true;
    QTest::newRow("off: only the event") << false;
}

void SysTrayTest::doubleClickStep() {
    QFETCH(bool, defaultDblClk);
    QWidget window;
    window.setWindowIcon(AppIcon());
    clsSysTray tray;
    tray.SetSourceWindow(&window);
    tray.SetDefaultDblClk(defaultDblClk);
    tray.ChangeIcon(window.windowIcon());
    // The window is minimized before MinToSysTray, which must leave it hidden and the tray showing
    // the icon.
    window.showMinimized();
    tray.MinToSysTray();
    QVERIFY(!window.isVisible());
    QVERIFY(tray.InSysTray());

    EventLog log(tray);
    bool visibleAtEvent = false;
    // The window is the context object, and the lambda records visibility at the moment of
    // emission. With the default on, visibleAtEvent is true, so the window is restored before
    // LButtonDblClk goes out.
    connect(&tray, &clsSysTray::LButtonDblClk, &window,
            [&] { visibleAtEvent = window.isVisible(); });
    tray.Dispatch(Message::LButtonDblClk);
    QCOMPARE(log.names, QStringList{"LButtonDblClk"});
    QCOMPARE(visibleAtEvent, defaultDblClk);
    QCOMPARE(window.isVisible(), defaultDblClk);
    QCOMPARE(tray.InSysTray(), !defaultDblClk);
    // A restored window must also come back out of its minimized state, not just be shown.
    if (defaultDblClk)
        QVERIFY(!window.isMinimized());
}

void SysTrayTest::busyFlagDropsMessagesWhileAHandlerRuns() {
    QWidget window;
    clsSysTray tray;
    tray.SetSourceWindow(&window);
    // Both nested messages come from inside the RButtonDown handler while the tray is busy, so
    // neither is logged. Once the handler returns, the flag clears, and the later LButtonDown is
    // logged.
    tray.SetDefaultDblClk(false);
    EventLog log(tray);
    // As a pop-up menu's loop would: more messages arrive inside the handler.
    connect(&tray, &clsSysTray::RButtonDown, &tray, [&tray] {
        tray.Dispatch(Message::LButtonDblClk);
        tray.Dispatch(Message::RButtonUp);
    });
    tray.Dispatch(Message::RButtonDown);
    QCOMPARE(log.names, QStringList{"RButtonDown"});
    tray.Dispatch(Message::LButtonDown);
    QCOMPARE(log.names, (QStringList{"RButtonDown", "LButtonDown"}));
}

// The exit command from the tray menu ends the session, and the tray object
// with it, while the icon's handler still runs.
void SysTrayTest::handlerMayEndTheTray() {
    QWidget window;
    // Made on the heap so that the handler can delete it. The lambda captures the pointer by
    // reference and nulls it, so the check after Dispatch shows that the delete ran inside the
    // handler.
    auto* tray = new clsSysTray;
    tray->SetSourceWindow(&window);
    tray->IconInSysTray();
    // QPointer turns null once the sink is destroyed, so the test can watch its end without
    // holding a dangling pointer.
    QPointer<QSystemTrayIcon> sink = SinkOf(window);
    QVERIFY(sink != nullptr);
    connect(tray, &clsSysTray::RButtonDown, &window, [&tray] {
        delete tray;
        tray = nullptr;
    });
    tray->Dispatch(Message::RButtonDown);
    QVERIFY(tray == nullptr);
    // Right after the handler, the sink may still exist but must be hidden. QTRY_VERIFY spins the
    // event loop, which lets a deletion posted for later take place.
    QVERIFY(sink.isNull() || !sink->isVisible());
    QTRY_VERIFY(sink.isNull());
}

void SysTrayTest::tipIsCutTo64Characters() {
    QWidget window;
    clsSysTray tray;
    tray.SetSourceWindow(&window);
    const QString shortTip = QString::fromUtf8("즐겨찾기");
    tray.ChangeToolTip(shortTip);
    QCOMPARE(tray.ToolTip(), shortTip);
    QCOMPARE(tray.TipRecord(), shortTip);
    QCOMPARE(SinkOf(window)->toolTip(), shortTip);

    // 65 characters, 63 of '가' and "XY". ToolTip keeps all 65, while TipRecord and the sink keep
    // the first kTipLength, which is 63 of '가' plus "X".
    const QString longTip = QString(63, QChar(u'가')) + "XY";
    tray.SetToolTip(longTip);
    QCOMPARE(tray.ToolTip(), longTip);
    QCOMPARE(tray.TipRecord(), QString(63, QChar(u'가')) + "X");
    QCOMPARE(SinkOf(window)->toolTip().size(), clsSysTray::kTipLength);
    // The caption changes only while the window is minimized. Here it is not, so the title stays
    // empty.
    QCOMPARE(window.windowTitle(), QString());  // not minimized: caption kept

    window.showMinimized();
    // showMinimized can take effect later through the event loop, so the test waits before
    // changing the tip.
    QTRY_VERIFY(window.isMinimized());
    tray.ChangeToolTip(shortTip);
    QCOMPARE(window.windowTitle(), shortTip);
}

void SysTrayTest::iconChangedBeforeItIsShown() {
    QWidget window;
    clsSysTray tray;
    tray.SetSourceWindow(&window);
    const QIcon icon = AppIcon();
    tray.ChangeIcon(icon);
    QVERIFY(!tray.InSysTray());
    // Comparing cacheKey checks that the stored icon is the one that was passed in, not an
    // equal-looking copy.
    QCOMPARE(tray.Icon().cacheKey(), icon.cacheKey());
    tray.IconInSysTray();
    QVERIFY(tray.InSysTray());
    QCOMPARE(SinkOf(window)->icon().cacheKey(), icon.cacheKey());
    tray.RemoveFromSysTray();
    QVERIFY(!tray.InSysTray());
}

void SysTrayTest::sourceWindowBoundTwiceKeepsOneSink() {
    QWidget window;
    clsSysTray tray;
    tray.SetSourceWindow(&window);
    QSystemTrayIcon* first = SinkOf(window);
    QVERIFY(first != nullptr);
    tray.SetSourceWindow(&window);
    clsSysTray second;
    second.SetSourceWindow(&window);
    // findChildren searches the whole subtree, so there is one sink anywhere under the window,
    // even after two bindings by one tray and one by a second tray. The sink is still the first
    // one made.
    QCOMPARE(window.findChildren<QSystemTrayIcon*>().size(), 1);
    QCOMPARE(SinkOf(window), first);
    QCOMPARE(tray.SourceWindow(), &window);
}

void SysTrayTest::mainWindowUse() {
    QWidget window;
    window.setWindowIcon(AppIcon());
    QMenu popup;
    popup.addAction("x");
    int restores = 0;
    // The callback counts restores, so the test sees how many times the tray asked for the window
    // back.
    std::unique_ptr<clsSysTray> tray = CreateMainWindowTray(window, popup, [&] { ++restores; });
    QVERIFY(!tray->DefaultDblClk());
    QVERIFY(tray->ToolTip().isEmpty());
    QCOMPARE(tray->Icon().cacheKey(), window.windowIcon().cacheKey());

    // A press and release alone must not restore. Only the double click runs the callback, once.
    tray->Dispatch(Message::LButtonDown);
    tray->Dispatch(Message::LButtonUp);
    QCOMPARE(restores, 0);
    tray->Dispatch(Message::LButtonDblClk);
    QCOMPARE(restores, 1);

    // A right press opens the menu, and the press's handling ends there: the
    // menu runs no loop of its own under the icon.
    tray->Dispatch(Message::RButtonDown);
    // The popup can appear after Dispatch returns, so the test waits for it. The cast gives both
    // sides the same pointer type for the comparison.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(&popup));
    // Closing the popup keeps it from outliving the test. The count stays at 1, so a right press
    // never restores.
    popup.close();
    QCOMPARE(restores, 1);
}

}  // namespace fav::testing

// QTEST_MAIN builds the application object and runs the private slots. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(fav::testing::SysTrayTest)
#include "tst_sys_tray.moc"
