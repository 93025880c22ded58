// The service ends the session while something is open over the main
// window: a message box, the site editor, an import under way. The 401 takes
// the user to the login form saying why, and nothing that is still in use
// is freed on the way (the real boxes, not scripted answers, are up).
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/prompts.h"
#include "app/request_task.h"
#include "idle_session.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/import_progress.h"
#include "main/import_source_chooser.h"
#include "main/site_editor_launch.h"
#include "service/operations.h"
#include "trigger_action.h"

namespace fav::testing {

class SessionEndTest final : public QObject {
    Q_OBJECT

private slots:
    void whileTheListNotLoadedMessageIsUp();
    void whileTheSiteEditorIsOpen();
    void duringAnImport();
};

namespace {

constexpr const char* kExpired = "로그인이 만료되었습니다. 다시 로그인해 주세요.";

// The stub's answers once the session has ended: 401 for every account
// script but the login's own.
struct EndedSession {
    std::atomic<bool> ended{false};
    IdleProgram::MoreAnswers Answers(
        std::function<std::optional<StubAnswer>(const std::string&)> before = {}) {
        return [this, before = std::move(before)](
                   const std::string& target) -> std::optional<StubAnswer> {
            if (ended && !target.starts_with("/login_check.vkp") &&
                !target.starts_with("/logout") && !target.starts_with("/version.dat"))
                return StubAnswer{401, "NO SESSION"};
            if (before)
                return before(target);
            return std::nullopt;
        };
    }
};

// The login form that comes next: what it says; then it is cancelled.
struct NextLogin {
    QString reason;
    bool shown = false;
    bool loggedInMeanwhile = true;
    void Watch() {
        WhenLoginForm([this](frmLogin* login) {
            reason = Child<QLabel>(*login, "lblReason")->text();
            loggedInMeanwhile = Session().IsLoggedIn;
            shown = true;
            static_cast<QDialog*>(login)->reject();
        });
    }
};

// A request of the window's, as any command sends: its 401 ends the session.
void SendAChange(frmMain* main, const ServiceClient& service) {
    Detach([](QPointer<frmMain> window, ServiceClient client) -> Task<void> {
        auto sending = StartJob(window.data(), [client](const JobControl&) {
            return client.Call(Op::SetFolderOpen, {"12"});
        });
        co_await sending;
    }(main, service));
}

QMessageBox* MessageBoxUp() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

}  // namespace

// The crash found with two PCs: the list could not be read, its message is
// up over the panel that owns it, and the session ends at the service.
void SessionEndTest::whileTheListNotLoadedMessageIsUp() {
    GuiWorld world;
    QtPrompts boxes;
    EndedSession session;
    IdleProgram program(world,
                        session.Answers([](const std::string& target) -> std::optional<StubAnswer> {
                            if (target.starts_with("/favorite_list.vkp"))
                                return StubAnswer{200, "START\n"};  // cut off: never whole
                            return std::nullopt;
                        }),
                        &boxes);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QTRY_VERIFY_WITH_TIMEOUT(MessageBoxUp() != nullptr, 10000);
    QPointer<QMessageBox> box = MessageBoxUp();
    QVERIFY(box->text().contains(Ko("즐겨찾기 목록을 모두 받지 못했습니다")));

    session.ended = true;
    NextLogin next;
    next.Watch();
    SendAChange(main.data(), program.program->context().service);
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QVERIFY2(next.reason.startsWith(Ko(kExpired)), qPrintable(next.reason));
    QVERIFY(!next.loggedInMeanwhile);
    QTRY_VERIFY(main.isNull());
    QTRY_VERIFY(box.isNull());
    QTRY_COMPARE(program.endProgramCalls, 1);  // the cancelled login form ends the program
}

// The editor's command awaits the editor, with a message over it; the
// logout closes both as cancelled, then the window goes.
void SessionEndTest::whileTheSiteEditorIsOpen() {
    GuiWorld world;
    QtPrompts boxes;
    EndedSession session;
    IdleProgram program(world, session.Answers(), &boxes);
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QVERIFY(RequestsSettle(main.data()));
    // A list message of the start, if any, is answered first.
    if (QMessageBox* box = MessageBoxUp())
        box->button(QMessageBox::Ok)->click();

    Task<void> editing = RunSiteEditor(main->Parts(), nullptr, QString());
    QTRY_VERIFY_WITH_TIMEOUT(
        main->findChild<frmAddSite*>() != nullptr && main->findChild<frmAddSite*>()->isVisible(),
        10000);
    QPointer<frmAddSite> editor = main->findChild<frmAddSite*>();
    // A question of the editor's is up over it too.
    boxes.ShowMessage(editor.data(), Ko("사이트 주소를 적어주세요"), MessageIcon::Information);
    QTRY_VERIFY(MessageBoxUp() != nullptr);

    session.ended = true;
    NextLogin next;
    next.Watch();
    SendAChange(main.data(), program.program->context().service);
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QVERIFY2(next.reason.startsWith(Ko(kExpired)), qPrintable(next.reason));
    QTRY_VERIFY(main.isNull());
    QVERIFY(editor.isNull());
    // The editor was closed as cancelled while the window still stood, and
    // its command ended on that, before the window went.
    QVERIFY(editing.Done());
}

// Notes whether a window of type W was shown, however briefly.
template <typename W>
class ShowSpy final : public QObject {
public:
    ShowSpy() { qApp->installEventFilter(this); }
    ~ShowSpy() override { qApp->removeEventFilter(this); }
    ShowSpy(const ShowSpy&) = delete;
    ShowSpy& operator=(const ShowSpy&) = delete;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<W*>(watched) != nullptr)
            seen = true;
        return false;
    }
    bool seen = false;
};

// An import's progress window is up and its first change is on its way
// when the session ends: the import stops, the login form comes, and the
// progress window (which outlives the main window) goes too.
void SessionEndTest::duringAnImport() {
    GuiWorld world;
    EndedSession session;
    std::atomic<int> categoryAdds{0};
    IdleProgram program(
        world, session.Answers([&](const std::string& target) -> std::optional<StubAnswer> {
            if (target.starts_with("/add_category.vkp")) {
                // The session ends at the service while the import waits for
                // its new category.
                ++categoryAdds;
                session.ended = true;
                return StubAnswer{401, "NO SESSION"};
            }
            return std::nullopt;
        }));
    const std::filesystem::path html = world.folder.filePath("bookmarks.html").toStdString();
    std::ofstream(html) << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                           "<DT><A HREF=\"https://www.naver.com/\">네이버</A>\n</DL><p>\n";
    WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
    QCOMPARE(Finish(program.program->Start()), StartupOutcome::SessionStarted);
    QPointer<frmMain> main = program.Main();
    QVERIFY(RequestsSettle(main.data()));
    world.prompts.Clear();

    world.prompts.yesNoAnswers = {true};
    world.prompts.openFileAnswers = {QString::fromStdString(html.string())};
    // The stub refuses the import's first change at once, so the progress
    // window may come and go between two looks at the modal window: its
    // showing is caught as it happens.
    ShowSpy<frmImportProgress> progress;
    WhenModal([&](QWidget* modal) {
        auto* chooser = qobject_cast<frmImportSource*>(modal);
        QVERIFY(chooser != nullptr);
        Child<QListWidget>(*chooser, "lstSource")->setCurrentRow(0);
        Child<QRadioButton>(*chooser, "optNewCategory")->click();
        chooser->imgOK_Click();
    });
    NextLogin next;
    next.Watch();
    QVERIFY(TriggerAction(*main, "mnuImport"));
    QTRY_VERIFY_WITH_TIMEOUT(next.shown, 10000);
    QVERIFY2(next.reason.startsWith(Ko(kExpired)), qPrintable(next.reason));
    QCOMPARE(categoryAdds.load(), 1);
    QVERIFY(progress.seen);
    QTRY_VERIFY(main.isNull());
    QTRY_VERIFY(std::none_of(
        QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
        [](QWidget* window) { return qobject_cast<frmImportProgress*>(window) != nullptr; }));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::SessionEndTest)
#include "tst_session_end.moc"
