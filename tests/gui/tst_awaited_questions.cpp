// Questions awaited like requests: the command goes on with the answer from
// the program's own loop, never inside the box's signal, and a command whose
// window goes while its question is up ends there, its frame destroyed and
// nothing after the wait run.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <memory>
#include <optional>

#include "app/prompts.h"
#include "app/request_task.h"
#include "app/window_helpers.h"
#include "gui_test_support.h"
#include "scripted_prompts.h"

namespace fav::testing {

// Each test runs a coroutine command that awaits a prompt and records in a Trace what happened to
// it. The prompt comes from a real message box or dialog, or from ScriptedPrompts answering later
// or holding the question.
class AwaitedQuestionsTest final : public QObject {
    Q_OBJECT

private slots:
    void theCommandGoesOnWithTheAnswerAfterTheBox_data();
    void theCommandGoesOnWithTheAnswerAfterTheBox();
    void aCommandWhoseWindowGoesUnderItsQuestionEnds_data();
    void aCommandWhoseWindowGoesUnderItsQuestionEnds();
    void aWindowGoneBeforeTheQuestionEndsTheCommandAtOnce();
    void scriptedAnswersDriveTheCommandLater();
};

namespace {

// What became of a command: whether it went on after its wait, and
// whether its frame is gone.
struct Trace {
    // Copied from `clicking` when the command resumes; true would mean it went on inside the
    // button press itself.
    bool resumedInsideTheClick = false;
    // True only while the WhenModal handler is pressing the box's button.
    bool clicking = false;
    bool wentOn = false;
    // Set by FrameMark's destructor, so it tells whether the coroutine frame was destroyed,
    // whether or not the body ran past its wait.
    bool frameGone = false;
    std::optional<QString> answer;
};

// Lives in the coroutine frame; its destructor runs when the frame goes, at the body's end or when
// the command is abandoned at its await.
struct FrameMark {
    Trace& trace;
    ~FrameMark() { trace.frameGone = true; }
};

Task<void> AskYesNoCommand(Prompts& prompts, QWidget* window, Trace& trace) {
    const FrameMark mark{trace};
    auto asked = prompts.AskYesNo(window, Ko("삭제하시겠습니까?"));
    const bool yes = co_await asked;
    trace.resumedInsideTheClick = trace.clicking;
    trace.wentOn = true;
    trace.answer = yes ? QStringLiteral("yes") : QStringLiteral("no");
}

Task<void> AskTextCommand(Prompts& prompts, QWidget* window, Trace& trace) {
    const FrameMark mark{trace};
    auto asked = prompts.AskText(window, Ko("추가할 카테고리 이름"), Ko("처음"));
    trace.answer = co_await asked;
    trace.resumedInsideTheClick = trace.clicking;
    trace.wentOn = true;
}

// The dialog belongs to the frame, so destroying the frame takes the dialog with it; `up` checks
// that.
Task<void> DialogCommand(QWidget* window, Trace& trace) {
    const FrameMark mark{trace};
    const OwnedDialog<QDialog> dialog;
    auto showing = ShowDialog(*dialog, window);
    co_await showing;
    trace.wentOn = true;
}

}  // namespace

void AwaitedQuestionsTest::theCommandGoesOnWithTheAnswerAfterTheBox_data() {
    QTest::addColumn<int>("kind");    // 0 yes/no, 1 text
    QTest::addColumn<int>("button");  // what the user presses
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");  // null: cancelled
    QTest::newRow("yes") << 0 << int(QMessageBox::Yes) << QString() << QStringLiteral("yes");
    QTest::newRow("no") << 0 << int(QMessageBox::No) << QString() << QStringLiteral("no");
    QTest::newRow("text typed") << 1 << int(QDialog::Accepted) << Ko("업무") << Ko("업무");
    QTest::newRow("text cancelled") << 1 << int(QDialog::Rejected) << Ko("업무") << QString();
}

void AwaitedQuestionsTest::theCommandGoesOnWithTheAnswerAfterTheBox() {
    QFETCH(int, kind);
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QtPrompts prompts;
    QWidget window;
    window.show();
    Trace trace;
    // Starts true, so only the handler running on the box can make the check at 795 pass.
    bool wentOnBeforeTheAnswer = true;
    // Runs when the modal appears: it records whether the command had already gone on, then
    // presses the row's button or ends the input dialog with it.
    WhenModal([&](QWidget* modal) {
        wentOnBeforeTheAnswer = trace.wentOn;
        trace.clicking = true;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(static_cast<QMessageBox::StandardButton>(button))->click();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            input->setTextValue(typed);
            input->done(button);
        }
        trace.clicking = false;
    });
    // The command runs up to its await at once and is left suspended there while the box is up.
    Task<void> command = kind == 0 ? AskYesNoCommand(prompts, &window, trace)
                                   : AskTextCommand(prompts, &window, trace);
    QVERIFY(!command.Done());  // the box is up, the caller's stack is free
    Finish(std::move(command));
    QVERIFY(!wentOnBeforeTheAnswer);
    QVERIFY(trace.wentOn);
    // The answer reaches the command after the click handler has returned, not inside it.
    QVERIFY(!trace.resumedInsideTheClick);
    QCOMPARE(trace.answer.value_or(QString()), answer);
    // The box must be gone once the command has finished.
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
}

void AwaitedQuestionsTest::aCommandWhoseWindowGoesUnderItsQuestionEnds_data() {
    QTest::addColumn<int>("kind");  // 0 a real box, 1 a dialog, 2 a scripted question held
    QTest::newRow("message box") << 0;
    QTest::newRow("dialog") << 1;
    QTest::newRow("scripted question") << 2;
}

void AwaitedQuestionsTest::aCommandWhoseWindowGoesUnderItsQuestionEnds() {
    QFETCH(int, kind);
    QtPrompts real;
    ScriptedPrompts scripted;
    // A held question waits for AnswerHeld, and yesNoAnswers gives the answer it will then use.
    scripted.holdQuestions = true;
    scripted.yesNoAnswers = {true};
    // Allocated on the heap so it can be deleted while its question is up.
    auto* window = new QWidget;
    window->show();
    Trace trace;
    Task<void> command = kind == 0   ? AskYesNoCommand(real, window, trace)
                         : kind == 1 ? DialogCommand(window, trace)
                                     : AskYesNoCommand(scripted, window, trace);
    QPointer<QWidget> up;
    if (kind == 2) {
        QCOMPARE(scripted.Held(), std::size_t{1});
    } else {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        // A guarded pointer to the box or dialog, which must become null when the window goes.
        up = QApplication::activeModalWidget();
    }
    QVERIFY(!trace.frameGone);

    delete window;  // the session ends, the window goes
    // The window's deletion destroys the frame at once, without running anything after the await;
    // the command is never Done, because it did not complete.
    QVERIFY(trace.frameGone);
    QVERIFY(!trace.wentOn);
    QVERIFY(up.isNull());
    QVERIFY(!command.Done());
    // An answer that comes after all reaches nobody.
    scripted.AnswerHeld();
    QTest::qWait(20);
    QVERIFY(!trace.wentOn);
}

void AwaitedQuestionsTest::aWindowGoneBeforeTheQuestionEndsTheCommandAtOnce() {
    ScriptedPrompts scripted;
    scripted.yesNoAnswers = {true};
    auto* window = new QWidget;
    Trace trace;
    // The question is made for the window and the window is deleted before anything awaits it.
    AnswerAwaiter<bool> asked = scripted.AskYesNo(window, Ko("삭제하시겠습니까?"));
    delete window;
    // Awaiting a question whose window is already gone destroys the frame right there, so the
    // checks below hold as soon as the coroutine is created.
    Task<void> command = [](AnswerAwaiter<bool> question, Trace& seen) -> Task<void> {
        const FrameMark mark{seen};
        static_cast<void>(co_await question);
        seen.wentOn = true;
    }(std::move(asked), trace);
    QVERIFY(trace.frameGone);
    QVERIFY(!trace.wentOn);
    QVERIFY(scripted.questions.empty());  // never put to the user
    QVERIFY(!command.Done());
}

void AwaitedQuestionsTest::scriptedAnswersDriveTheCommandLater() {
    ScriptedPrompts scripted;
    // With answerLater, the scripted answer is delivered from the event loop rather than at once,
    // so the command is still suspended after it is created.
    scripted.answerLater = true;
    scripted.textAnswers = {Ko("업무")};
    QWidget window;
    Trace trace;
    Task<void> command = AskTextCommand(scripted, &window, trace);
    QVERIFY(!trace.wentOn);  // the answer comes from the loop, as a box's would
    Finish(std::move(command));
    QVERIFY(trace.wentOn);
    QCOMPARE(trace.answer, std::optional<QString>(Ko("업무")));
    // The prompt's initial text is recorded, showing the command passed it through.
    QCOMPARE(scripted.initialTexts, std::vector<QString>{Ko("처음")});
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::AwaitedQuestionsTest)
#include "tst_awaited_questions.moc"
