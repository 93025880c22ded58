// The main window while a change is on its way to the service: the user's
// input is held, a busy row offers a cancel, a cancelled change leaves the
// tree as it was and lets the input go, and a window that goes while its
// request is out drops the late answer. A request that ended before its
// command awaits it goes on (or ends the command) as if it ended after.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/image_button.h"
#include "app/request.h"
#include "app/request_task.h"
#include "editing_world.h"
#include "held_requests.h"
#include "main/edge_resizer.h"
#include "tree_lines.h"
#include "trigger_action.h"

namespace fav::testing {

namespace {

// Holds every add of a folder and answers it with index 40.
void HoldFolderAdds(EditingWorld& w, HeldRequests& held) {
    w.service.script = [&held](const ServiceRequest& request) -> std::optional<std::string> {
        if (request.op != Op::FavoriteFolderAdd)
            return std::nullopt;
        held.Hold();
        return std::string("OK,40");
    };
}

// Sets its flag when the frame that holds it goes.
struct FrameWatch {
    bool& gone;
    ~FrameWatch() { gone = true; }
};

Task<int> AwaitNow(RequestAwaiter<int> awaiter) {
    co_return co_await awaiter;
}

// A command that awaits a request which may have ended already, and a
// caller that awaits the command: `after` tells whether the caller went on.
Task<int> AwaitThroughCommand(RequestAwaiter<int> awaiter, bool& after, bool& frameGone) {
    const FrameWatch watch{frameGone};
    Task<int> command = AwaitNow(std::move(awaiter));
    const int value = co_await command;
    after = true;
    co_return value;
}

}  // namespace

class RequestsTest final : public QObject {
    Q_OBJECT

private slots:
    void inputIsHeldWhileAChangeIsOnItsWay();
    void cancelledChangeLeavesTheTreeAndLetsTheInputGo();
    void escapeCancelsAsTheButtonDoes();
    void windowClosedWhileARequestIsOutDropsTheAnswer();
    void theWindowStaysResizableWhileInputIsHeld();
    void aRequestThatEndedBeforeItsAwaitEndsItsCommandAsAfter_data();
    void aRequestThatEndedBeforeItsAwaitEndsItsCommandAsAfter();
};

void RequestsTest::inputIsHeldWhileAChangeIsOnItsWay() {
    EditingWorld w;
    HeldRequests held;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    // The keys are the actions' own, which work in the active window.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    HoldFolderAdds(w, held);
    w.Select("fld15");
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QTRY_COMPARE(held.arrived(), 1);
    QVERIFY(main.Requests().Busy());

    // The busy row shows what the window waits for and the way out.
    auto* row = Child<QWidget>(main, "BusyRow");
    QTRY_VERIFY(row->isVisible());
    auto* cancel = Child<QPushButton>(main, "cmdCancelRequest");
    QCOMPARE(cancel->accessibleName(), Ko("요청 취소"));
    QCOMPARE(Child<QWidget>(main, "lblBusy")->accessibleName(), Ko("진행 상태"));

    // Neither a key nor a click starts a second command meanwhile.
    QSignalSpy deletes(Child<QAction>(main, "mnuDelete"), &QAction::triggered);
    QSignalSpy adds(Child<QAction>(main, "mnuAddFolder"), &QAction::triggered);
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), Qt::Key_Delete);
    QTest::mouseClick(Child<ImageButton>(main, "imgTopMenu3"), Qt::LeftButton);
    QTest::mouseClick(Child<ImageButton>(main, "imgTopMenu1"), Qt::LeftButton);
    QCOMPARE(deletes.count(), 0);
    QCOMPARE(adds.count(), 0);
    QVERIFY(w.world.prompts.questions.empty());
    QCOMPARE(held.arrived(), 1);

    // Server first, tree second: the folder shows once the service said so.
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);
    held.Release();
    QVERIFY(RequestsSettle(&main));
    QVERIFY(w.Node("fld40") != nullptr);
    QVERIFY(!row->isVisible());
    QTest::keyClick(w.LabelEditor(), Qt::Key_Escape);
}

void RequestsTest::cancelledChangeLeavesTheTreeAndLetsTheInputGo() {
    EditingWorld w;
    HeldRequests held;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    // The keys are the actions' own, which work in the active window.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    HoldFolderAdds(w, held);
    w.Select("fld15");
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QTRY_COMPARE(held.arrived(), 1);
    auto* cancel = Child<QPushButton>(main, "cmdCancelRequest");
    QTRY_VERIFY(cancel->isVisible());

    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(!main.Requests().Busy());
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);
    QVERIFY(w.world.prompts.messages.empty());  // a cancel is no failure to report
    QVERIFY(!Child<QWidget>(main, "BusyRow")->isVisible());

    // The input is the user's again.
    QSignalSpy deletes(Child<QAction>(main, "mnuDelete"), &QAction::triggered);
    w.world.prompts.yesNoAnswers = {false};
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), Qt::Key_Delete);
    QCOMPARE(deletes.count(), 1);

    // The service's late answer changes nothing.
    held.Release();
    QTRY_COMPARE(held.answered(), 1);
    QVERIFY(RequestsSettle(&main));
    QVERIFY(w.Node("fld40") == nullptr);
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);
}

void RequestsTest::escapeCancelsAsTheButtonDoes() {
    EditingWorld w;
    HeldRequests held;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    HoldFolderAdds(w, held);
    w.Select("fld15");
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QTRY_COMPARE(held.arrived(), 1);
    QTRY_VERIFY(Child<QWidget>(main, "BusyRow")->isVisible());
    QTest::keyClick(&w.Tree(), Qt::Key_Escape);
    QTRY_VERIFY(!main.Requests().Busy());
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);
    held.Release();
    QTRY_COMPARE(held.answered(), 1);
}

void RequestsTest::windowClosedWhileARequestIsOutDropsTheAnswer() {
    EditingWorld w;
    HeldRequests held;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    HoldFolderAdds(w, held);
    QSignalSpy unloaded(&main, &frmMain::Unloaded);
    w.Select("fld15");
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QTRY_COMPARE(held.arrived(), 1);

    // The close goes through while the request is out, and the window goes.
    main.mnuExit_Click();
    QCOMPARE(unloaded.count(), 1);
    QVERIFY(!main.Requests().Busy());
    QPointer<frmMain> gone(&main);
    w.CloseMain();
    QVERIFY(gone.isNull());

    held.Release();
    QTRY_COMPARE(held.answered(), 1);
    QVERIFY(w.world.prompts.messages.empty());
}

void RequestsTest::theWindowStaysResizableWhileInputIsHeld() {
    EditingWorld w;
    HeldRequests held;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    HoldFolderAdds(w, held);
    main.setGeometry(100, 80, 340, 500);
    w.Select("fld15");
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QTRY_COMPARE(held.arrived(), 1);
    const QRect before = main.geometry();

    // A drag from the right edge, over whatever control lies there.
    const QPoint edge(before.width() - 1 - EdgeResizer::kBorder / 2, 200);
    QWidget* target = main.childAt(edge);
    if (target == nullptr)
        target = &main;
    const QPoint local = target->mapFrom(&main, edge);
    const auto move = [target](QPoint to, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), QPointF(target->mapToGlobal(to)),
                          Qt::NoButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    move(local + QPoint(40, 0), Qt::LeftButton);
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + QPoint(40, 0));
    QCOMPARE(main.geometry().width(), before.width() + 40);
    // The release ended the drag: the mouse moves on without resizing.
    move(local + QPoint(80, 0), Qt::NoButton);
    QCOMPARE(main.geometry().width(), before.width() + 40);
    // The change is still on its way, and a press inside the window is held.
    QVERIFY(main.Requests().Busy());
    QSignalSpy deletes(Child<QAction>(main, "mnuDelete"), &QAction::triggered);
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), Qt::Key_Delete);
    QCOMPARE(deletes.count(), 0);
    held.Release();
    QVERIFY(RequestsSettle(&main));
    QTest::keyClick(w.LabelEditor(), Qt::Key_Escape);
}

enum class EarlyEnd { Done, Cancelled, CancelledButResumes, ContextGone };

void RequestsTest::aRequestThatEndedBeforeItsAwaitEndsItsCommandAsAfter_data() {
    QTest::addColumn<EarlyEnd>("end");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<int>("value");
    QTest::newRow("done") << EarlyEnd::Done << true << 7;
    QTest::newRow("cancelled") << EarlyEnd::Cancelled << false << 0;
    QTest::newRow("cancelled, resumes on cancel") << EarlyEnd::CancelledButResumes << true << 0;
    QTest::newRow("its context went") << EarlyEnd::ContextGone << false << 0;
}

void RequestsTest::aRequestThatEndedBeforeItsAwaitEndsItsCommandAsAfter() {
    QFETCH(EarlyEnd, end);
    QFETCH(bool, goesOn);
    QFETCH(int, value);
    auto context = std::make_unique<QObject>();
    RequestOptions options;
    options.holdsInput = false;
    options.resumesOnCancel = end == EarlyEnd::CancelledButResumes;
    auto asked = StartJob(
        context.get(), [](const JobControl&) { return 7; }, options);
    const std::shared_ptr<const Request::Ending> ending = asked.request()->EndingRecord();
    switch (end) {
        case EarlyEnd::Done:
            break;
        case EarlyEnd::Cancelled:
        case EarlyEnd::CancelledButResumes:
            asked.request()->Cancel();
            break;
        case EarlyEnd::ContextGone:
            context.reset();
            break;
    }
    QTRY_VERIFY(ending->over);

    bool after = false;
    bool frameGone = false;
    Task<int> caller = AwaitThroughCommand(asked, after, frameGone);
    // Either way the command is over at once, without the event loop.
    QCOMPARE(after, goesOn);
    QCOMPARE(caller.Done(), goesOn);
    QVERIFY(frameGone);
    if (goesOn)
        QCOMPARE(caller.await_resume(), value);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::RequestsTest)
#include "tst_requests.moc"
