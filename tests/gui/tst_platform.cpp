// The adapters to the desktop: the autostart entry, the instance lock, and
// the window helpers the forms share.
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <fstream>

#include <sys/stat.h>

#include "app/window_dragger.h"
#include "app/window_helpers.h"
#include "gui_test_support.h"
#include "platform/single_instance.h"
#include "platform/window_activation.h"
#include "system/autostart_entry.h"

namespace fav::testing {

// Qt Test runs each private slot below as its own test case, and a slot ending in _data supplies
// the rows for the slot of the same name.
class PlatformTest final : public QObject {
    Q_OBJECT

private slots:
    void execArgumentIsQuotedAndEscaped_data();
    void execArgumentIsQuotedAndEscaped();
    void autostartEntryIsWrittenAndRemoved();
    void applyAutoRunFollowsTheSetting();
    void instanceLockIsExclusiveAndReleased();
    void lockOfADeadInstanceIsTakenOver();
    void lockFileAndAutostartEntryAreTheUsersAlone();
    void topmostChangesInPlaceWithoutClosingAModalDialog();
    void windowHelpersRefuseNoWindow();
    void pressOnTheBodyMovesTheWindow();
    void focusWaitEndsOnceWithoutALoopOfItsOwn();
};

// Each row pairs an executable path with the Exec value expected for it. A path without blanks or
// specials stays bare. One with a blank is wrapped in double quotes. Inside quotes, each $ and "
// gets two backslashes before it, so $a"b becomes \\$a\\"b, and one backslash becomes four. A %
// becomes %% without quoting. Non-ASCII text passes through unchanged.
void PlatformTest::execArgumentIsQuotedAndEscaped_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/favorite/favorite"
                           << "/opt/favorite/favorite";
    QTest::newRow("blank") << "/home/u/my apps/favorite"
                           << "\"/home/u/my apps/favorite\"";
    QTest::newRow("dollar and quote") << "/x/$a\"b/favorite"
                                      << "\"/x/\\\\$a\\\\\"b/favorite\"";
    QTest::newRow("backslash") << "/x/a\\b"
                               << "\"/x/a\\\\\\\\b\"";
    QTest::newRow("percent") << "/x/100%/favorite"
                             << "/x/100%%/favorite";
    QTest::newRow("korean") << Ko("/home/사용자/favorite") << Ko("/home/사용자/favorite");
}

// The round trip through std::string keeps the Korean row intact because both conversions are
// UTF-8.
void PlatformTest::execArgumentIsQuotedAndEscaped() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(QString::fromStdString(AutostartEntry::ExecArgument(path.toStdString())), exec);
}

// An empty string returned from Write or Remove means success; anything else is the error text.
void PlatformTest::autostartEntryIsWrittenAndRemoved() {
    GuiWorld world;
    const auto entryFile = world.path("config") / "autostart" / "favorite.desktop";
    AutostartEntry entry(entryFile, "/opt/my favorite/favorite");
    QVERIFY(entry.Remove().empty());  // nothing there: harmless
    QVERIFY(entry.Write().empty());
    std::ifstream in(entryFile);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    QCOMPARE(text, AutostartEntry::EntryText("/opt/my favorite/favorite"));
    QVERIFY(text.starts_with("[Desktop Entry]\nType=Application\n"));
    QVERIFY(text.find("\nExec=\"/opt/my favorite/favorite\"\n") != std::string::npos);
    QVERIFY(text.find("\nTryExec=/opt/my favorite/favorite\n") != std::string::npos);
    QVERIFY(entry.Write().empty());  // writing again replaces it
    QVERIFY(entry.Remove().empty());
    QVERIFY(!std::filesystem::exists(entryFile));
    // Removing a file that is already gone stays harmless on every call, not just the first.
    QVERIFY(entry.Remove().empty());

    // A folder that cannot be made is reported, not ignored.
    std::ofstream(world.path("blocker")) << "x";
    // The blocker is a regular file, so the autostart folder cannot be created under it and Write
    // must return a non-empty error.
    AutostartEntry blocked(world.path("blocker") / "autostart" / "favorite.desktop", "/x");
    QVERIFY(!blocked.Write().empty());

    // With XDG_CONFIG_HOME set, the default entry goes under it. Without it, the default falls
    // back to $HOME/.config.
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    QCOMPARE(AutostartEntry::DefaultEntryFile(),
             std::filesystem::path("/somewhere/config/autostart/favorite.desktop"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(AutostartEntry::DefaultEntryFile(),
             std::filesystem::path(qgetenv("HOME").toStdString()) /
                 ".config/autostart/favorite.desktop");
}

// ApplyAutoRun writes or removes world.autostart's entry to match the flag. Each setting is
// applied twice, so a repeat must leave the result the same rather than fail.
void PlatformTest::applyAutoRunFollowsTheSetting() {
    GuiWorld world;
    ApplyAutoRun(world.context, true);
    QVERIFY(std::filesystem::exists(world.autostart->entryFile()));
    ApplyAutoRun(world.context, true);
    QVERIFY(std::filesystem::exists(world.autostart->entryFile()));
    ApplyAutoRun(world.context, false);
    QVERIFY(!std::filesystem::exists(world.autostart->entryFile()));
    ApplyAutoRun(world.context, false);
    QVERIFY(!std::filesystem::exists(world.autostart->entryFile()));
}

// Two locks on one file in the same process still exclude each other. Leaving the inner scope
// destroys both, which must release the file for a later lock.
void PlatformTest::instanceLockIsExclusiveAndReleased() {
    GuiWorld world;
    const QString lockFile = world.folder.filePath("favorite.lock");
    {
        SingleInstanceLock first(lockFile);
        QCOMPARE(first.TryAcquire(), SingleInstanceLock::Result::Acquired);
        SingleInstanceLock second(lockFile);
        QCOMPARE(second.TryAcquire(), SingleInstanceLock::Result::HeldByAnother);
    }
    SingleInstanceLock afterwards(lockFile);
    QCOMPARE(afterwards.TryAcquire(), SingleInstanceLock::Result::Acquired);

    // A lock file whose folder does not exist gives Failed, kept apart from HeldByAnother.
    SingleInstanceLock nowhere(world.folder.filePath("missing/folder/favorite.lock"));
    QCOMPARE(nowhere.TryAcquire(), SingleInstanceLock::Result::Failed);
}

// The lock file is filled as pid, name and host lines, one per line, with the pid of a process
// that has already exited.
void PlatformTest::lockOfADeadInstanceIsTakenOver() {
    GuiWorld world;
    const QString lockFile = world.folder.filePath("favorite.lock");
    // A process that has ended leaves its lock file behind, as a crash would.
    QProcess finished;
    finished.start("true");
    QVERIFY(finished.waitForStarted());
    const qint64 deadPid = finished.processId();
    // Waiting for the end makes sure the pid written below belongs to no running process when
    // TryAcquire checks it.
    QVERIFY(finished.waitForFinished());
    QFile stale(lockFile);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(deadPid) + "\nfavorite\n" +
                QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    SingleInstanceLock lock(lockFile);
    QCOMPARE(lock.TryAcquire(), SingleInstanceLock::Result::Acquired);
}

// Under umask 022, files would normally come out readable by group and others. The checks below
// demand owner-only files, so both creators must set their modes themselves.
void PlatformTest::lockFileAndAutostartEntryAreTheUsersAlone() {
    GuiWorld world;
    const mode_t oldMask = ::umask(022);
    const QString lockFile = world.folder.filePath("favorite.lock");
    SingleInstanceLock lock(lockFile);
    QCOMPARE(lock.TryAcquire(), SingleInstanceLock::Result::Acquired);
    const auto entryFile = world.path("config") / "autostart" / "favorite.desktop";
    AutostartEntry entry(entryFile, "/opt/favorite/favorite");
    QVERIFY(entry.Write().empty());
    ::umask(oldMask);

    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Masking keeps just the six read/write bits, and the result must be exactly owner read plus
    // owner write.
    QCOMPARE(QFile::permissions(lockFile) & (ownerOnly | others), ownerOnly);
    QCOMPARE(QFile::permissions(QString::fromStdString(entryFile.string())) & (ownerOnly | others),
             ownerOnly);
}

void PlatformTest::topmostChangesInPlaceWithoutClosingAModalDialog() {
    QDialog owner;
    owner.setObjectName("frmLogin");
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Both the widget flags and the native window's flags are checked, so the hint must reach the
    // platform window too.
    QVERIFY(SetTopmost(&owner));
    QVERIFY(owner.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(owner.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    // While a dialog runs modally over the login form, the form is no longer
    // on top; afterwards it is again, and the dialog was not cut short.
    const OwnedDialog<QDialog> child;
    bool ownerOnTopMeanwhile = true, childStillOpen = false;
    // The callback runs once the child is up modally. It records the owner's state at that moment,
    // then accepts the child.
    WhenModal([&](QWidget* modal) {
        ownerOnTopMeanwhile = owner.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        childStillOpen = modal == child.get() && child->isVisible();
        child->accept();
    });
    // An Accepted result shows the dialog ended through the callback's accept and was not cut
    // short by the owner's flag changes.
    QCOMPARE(Finish(AwaitAnswer(ShowDialog(*child, &owner))), int(QDialog::Accepted));
    QVERIFY(!ownerOnTopMeanwhile);
    QVERIFY(childStillOpen);
    // Changing window flags on a shown Qt widget hides it. The owner must still be visible
    // afterwards.
    QVERIFY(owner.isVisible());
    QVERIFY(owner.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(child->parentWidget(), static_cast<QWidget*>(&owner));

    QVERIFY(ClearTopmost(&owner));
    QVERIFY(!owner.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(owner.isVisible());
}

void PlatformTest::windowHelpersRefuseNoWindow() {
    // Every helper given no window returns false or does nothing, without crashing.
    QVERIFY(!SetTopmost(nullptr));
    QVERIFY(!ClearTopmost(nullptr));
    QVERIFY(!IsWindowMinimized(nullptr));
    QVERIFY(!StartWindowDrag(nullptr));
    BringWindowToFront(nullptr);
    SetWindowOpacity(nullptr, 10);

    QWidget window;
    window.showMinimized();
    // Minimizing goes through the window manager, so the state is polled until it shows up.
    QTRY_VERIFY(IsWindowMinimized(&window));
    BringWindowToFront(&window);
    QVERIFY(!IsWindowMinimized(&window));
    // An opacity of 300 ends up fully opaque, at 1.0.
    SetWindowOpacity(&window, 300);
    QCOMPARE(window.windowOpacity(), 1.0);
}

void PlatformTest::pressOnTheBodyMovesTheWindow() {
    QWidget form(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto* edit = new QLineEdit(&form);
    edit->setGeometry(100, 100, 80, 24);
    form.setGeometry(50, 60, 300, 200);
    // The dragger is a child of the form, so the form deletes it.
    new WindowDragger(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint start = form.pos();

    // Pressing at (10,10) and releasing at (60,40) is a move of (50,30), which the form must
    // follow when it moves itself.
    QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&form, QPoint(60, 40));
    QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(60, 40));
    // Where the window manager cannot take the move, the form follows the
    // mouse itself.
    if (!StartWindowDrag(&form))
        QCOMPARE(form.pos(), start + QPoint(50, 30));

    // A press on a control is the control's.
    const QPoint before = form.pos();
    // The press lands inside the line edit, so the form's position must stay unchanged.
    QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(edit, QPoint(40, 40));
    QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(form.pos(), before);
}

// A second start's message stays up until the compositor has passed its
// focus on, or a limit: the wait returns at once and its end comes from the
// focus change, the window's end or the limit, exactly once.
void PlatformTest::focusWaitEndsOnceWithoutALoopOfItsOwn() {
    using namespace std::chrono_literals;
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));

    // The focus leaving ends it, long before the limit.
    int ends = 0;
    // The call returns before any end. The callback fires only once the focus actually moves to
    // the second window.
    WhenFocusLeft(&first, 60s, [&ends] { ++ends; });
    QCOMPARE(ends, 0);
    second.activateWindow();
    QTRY_COMPARE(ends, 1);

    // The limit, for a window that keeps the focus; nothing after it.
    ends = 0;
    // The second window keeps the focus, so only the 50 ms limit can end this wait.
    WhenFocusLeft(&second, 50ms, [&ends] { ++ends; });
    QCOMPARE(ends, 0);
    QTRY_COMPARE(ends, 1);
    // Moving the focus after the limit has fired must not call the callback a second time.
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));
    QTest::qWait(100);
    QCOMPARE(ends, 1);

    // A window without the focus: at once.
    ends = 0;
    // The second window is not active here, so the callback runs before the call returns. A null
    // window does the same.
    WhenFocusLeft(&second, 60s, [&ends] { ++ends; });
    QCOMPARE(ends, 1);
    WhenFocusLeft(nullptr, 60s, [&ends] { ++ends; });
    QCOMPARE(ends, 2);

    // The window's end while it has the focus.
    ends = 0;
    auto* third = new QWidget;
    third->show();
    third->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(third));
    WhenFocusLeft(third, 60s, [&ends] { ++ends; });
    // Deleting the active window ends the wait. The short pause after that confirms the focus
    // change that follows adds no second call.
    delete third;
    QTRY_COMPARE(ends, 1);
    QTest::qWait(50);
    QCOMPARE(ends, 1);
}

}  // namespace fav::testing

// QTEST_MAIN builds the QApplication the widget tests need and runs every slot in order.
QTEST_MAIN(fav::testing::PlatformTest)
#include "tst_platform.moc"
