// The dialogs that wait for the service while they stay open: the site
// editor's save, the search over every category and the removal of
// duplicate sites, each against a real HTTP service that holds the answer.
// The wait is a request their command awaits, with no event loop run for
// it; the dialog's own modal loop goes on meanwhile.
// Closing the dialog gives the wait up (the tree follows only what the
// service did), and a termination signal ends the program during any of
// them.
#include <QtTest/qtestspontaneevent.h>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <memory>

#include "app/image_button.h"
#include "app/request.h"
#include "app/text_box.h"
#include "held_requests.h"
#include "idle_session.h"
#include "main/duplicate_sites_window.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/frm_search.h"
#include "platform/termination_signals.h"
#include "sealed_text.h"
#include "service/cipher.h"
#include "trigger_action.h"

namespace fav::testing {

namespace {

// Which dialog's wait a case holds.
enum class Wait { SiteEditorSave, AllCategories, DuplicateRemoval };

// The request each case holds, by the start of its target.
bool Held(Wait wait, const std::string& target) {
    switch (wait) {
        case Wait::SiteEditorSave:
            return target.starts_with("/favorite_site_add.vkp");
        case Wait::AllCategories:
            return target.starts_with("/favorite_list.vkp") &&
                   target.find("category=7") != std::string::npos;
        case Wait::DuplicateRemoval:
            return target.starts_with("/favorite_remove.vkp");
    }
    return false;
}

// Two categories of alice's: 개인 (3), shown, whose three sites share one
// address, and 업무 (7) with one site.
struct Lists {
    std::string categories;
    std::string personal;
    std::string work;
};

Lists SealedLists() {
    // The names are sealed under alice's key, as the service stores them.
    Session().SessionCipherKey = DeriveSessionKey("alice");
    Lists lists;
    lists.categories = Sealed(std::string_view("OK\n2\n3,{개인}\n7,{업무}"));
    lists.personal =
        Sealed(std::string_view("START\n"
                                "SITE,11,0,{네이버},{https://www.naver.com/},,,\n"
                                "SITE,12,0,{네이버 둘},{https://www.naver.com/},,,\n"
                                "SITE,13,0,{네이버 셋},{https://www.naver.com/},,,\n"
                                "END"));
    lists.work =
        Sealed(std::string_view("START\nSITE,21,0,{깃허브},{https://github.com/},,,\nEND"));
    Session().SessionCipherKey.clear();
    return lists;
}

IdleProgram::MoreAnswers Service(Wait wait, std::shared_ptr<HeldRequests> held, Lists lists) {
    return [wait, held, lists](const std::string& target) -> std::optional<StubAnswer> {
        if (Held(wait, target))
            held->Hold();
        if (target.starts_with("/get_category_list.vkp"))
            return StubAnswer{200, lists.categories};
        if (target.starts_with("/favorite_list.vkp"))
            return StubAnswer{
                200, target.find("category=7") != std::string::npos ? lists.work : lists.personal};
        if (target.starts_with("/favorite_site_add.vkp"))
            return StubAnswer{200, "OK,500"};
        if (target.starts_with("/favorite_remove.vkp") ||
            target.starts_with("/favorite_set_pos.vkp"))
            return StubAnswer{200, "OK"};
        return std::nullopt;
    };
}

// A close from the window manager, which the held input never stops.
void CloseFromOutside(QWidget* window) {
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::sendEvent(window, &close);
}

// A program logged in as alice with its lists loaded.
class Program final {
public:
    explicit Program(Wait wait)
        : held(std::make_shared<HeldRequests>()),
          program(world, Service(wait, held, SealedLists())) {
        WhenLoginForm([](frmLogin* login) { LogInAs(login, "alice"); });
        started = Finish(program.program->Start()) == StartupOutcome::SessionStarted;
        main = program.Main();
        started =
            started && main != nullptr && QTest::qWaitFor([this] { return main->ListsLoaded(); });
    }

    FavoritesTreeView& Tree() const { return *main->Favorites()->tvList(); }

    // Runs `during` once the dialog's request waits at the service, then
    // ends the wait with `end`; for a modal dialog both run inside its loop.
    void StartAndHold(Wait wait, const std::function<void(QWidget* dialog)>& during,
                      const std::function<void(QWidget* dialog)>& end) {
        switch (wait) {
            case Wait::SiteEditorSave:
                WhenModal([this, during, end](QWidget* modal) {
                    auto* editor = qobject_cast<frmAddSite*>(modal);
                    QVERIFY(editor != nullptr);
                    Child<QComboBox>(*editor, "cmbUrl")->setEditText("http://new.example/");
                    Child<QComboBox>(*editor, "cmbSiteName")->setEditText(Ko("새 사이트"));
                    editor->imgOK_Click();
                    QTRY_COMPARE(held->arrived(), 1);
                    during(editor);
                    end(editor);
                });
                QVERIFY(TriggerAction(*main, "mnuAddSite"));
                break;
            case Wait::AllCategories: {
                OpenSearch(main->Parts(), Ko("깃"));
                auto* search = main->findChild<frmSearch*>();
                QVERIFY(search != nullptr);
                search->chkAllCategories()->click();
                QTRY_COMPARE(held->arrived(), 1);
                during(search);
                end(search);
                break;
            }
            case Wait::DuplicateRemoval:
                world.prompts.yesNoAnswers = {true};
                WhenModal([this, during, end](QWidget* modal) {
                    auto* dialog = qobject_cast<frmDuplicateSites*>(modal);
                    QVERIFY(dialog != nullptr);
                    QCOMPARE(dialog->Ticked(), (std::vector<std::int32_t>{12, 13}));
                    dialog->imgDelete_Click();
                    QTRY_COMPARE(held->arrived(), 1);
                    during(dialog);
                    end(dialog);
                });
                ShowDuplicateSites(main->Parts());
                break;
        }
    }

    GuiWorld world;
    std::shared_ptr<HeldRequests> held;
    IdleProgram program;
    ReleaseAtEnd releaser{held};
    QPointer<frmMain> main;
    bool started = false;
};

// What shows the wait in each dialog.
QLabel* BusyText(Wait wait, QWidget* dialog) {
    switch (wait) {
        case Wait::SiteEditorSave:
            return Child<QLabel>(*dialog, "lblBusy");
        case Wait::AllCategories:
            return Child<QLabel>(*dialog, "lblCount");
        case Wait::DuplicateRemoval:
            return Child<QLabel>(*dialog, "lblProgress");
    }
    return nullptr;
}

}  // namespace

class DialogWaitsTest final : public QObject {
    Q_OBJECT

private slots:
    void closingTheDialogGivesItsWaitUp_data();
    void closingTheDialogGivesItsWaitUp();
    void terminationEndsTheProgramDuringADialogsWait_data();
    void terminationEndsTheProgramDuringADialogsWait();
};

void DialogWaitsTest::closingTheDialogGivesItsWaitUp_data() {
    QTest::addColumn<int>("wait");
    QTest::addColumn<QString>("busyText");
    QTest::newRow("site editor's save")
        << static_cast<int>(Wait::SiteEditorSave) << Ko("서비스의 응답을 기다리는 중입니다...");
    QTest::newRow("search over every category")
        << static_cast<int>(Wait::AllCategories) << Ko("카테고리 불러오는 중… (2/2)");
    QTest::newRow("removal of duplicate sites")
        << static_cast<int>(Wait::DuplicateRemoval) << Ko("삭제하는 중입니다... (0/2)");
}

void DialogWaitsTest::closingTheDialogGivesItsWaitUp() {
    QFETCH(int, wait);
    QFETCH(QString, busyText);
    const auto kind = static_cast<Wait>(wait);
    Program p(kind);
    QVERIFY(p.started);
    QPointer<QWidget> closed;
    bool ended = false;
    p.StartAndHold(
        kind,
        [&](QWidget* dialog) {
            // The wait is shown in the dialog itself.
            QLabel* busy = BusyText(kind, dialog);
            QVERIFY(busy->isVisible());
            QCOMPARE(busy->text(), busyText);
            QVERIFY(p.main->Requests().Busy());
        },
        [&](QWidget* dialog) {
            closed = dialog;
            CloseFromOutside(dialog);
            ended = true;
        });
    // The dialog is gone while the service still holds its answer.
    QTRY_VERIFY(ended);
    QTRY_VERIFY(closed.isNull() || !closed->isVisible());
    QCOMPARE(p.held->answered(), 0);
    QVERIFY(p.main != nullptr && p.main->isVisible());

    p.held->Release();
    QTRY_COMPARE(p.held->answered(), 1);
    QVERIFY(RequestsSettle(p.main.data()));
    switch (kind) {
        case Wait::SiteEditorSave:
        case Wait::AllCategories:
            // The late answer changes nothing and says nothing.
            QVERIFY(p.Tree().Node("site500") == nullptr);
            QVERIFY(p.world.prompts.messages.empty());
            break;
        case Wait::DuplicateRemoval:
            // The removal stopped after the site under way; the tree lost
            // exactly what the service removed, and the user is told.
            QVERIFY(p.Tree().Node("site11") != nullptr);
            QVERIFY(p.Tree().Node("site12") == nullptr);
            QVERIFY(p.Tree().Node("site13") != nullptr);
            QCOMPARE(p.held->arrived(), 1);
            QCOMPARE(p.world.prompts.messages.back().text,
                     Ko("사이트 1개를 삭제했습니다.\n1개는 삭제하지 못했습니다."));
            break;
    }
    if (kind == Wait::AllCategories) {
        // A second window searches again from the start.
        QVERIFY(p.main->findChild<frmSearch*>() == nullptr);
    }
    p.main->mnuExit_Click();
}

void DialogWaitsTest::terminationEndsTheProgramDuringADialogsWait_data() {
    QTest::addColumn<int>("wait");
    QTest::newRow("site editor's save") << static_cast<int>(Wait::SiteEditorSave);
    QTest::newRow("search over every category") << static_cast<int>(Wait::AllCategories);
    QTest::newRow("removal of duplicate sites") << static_cast<int>(Wait::DuplicateRemoval);
}

void DialogWaitsTest::terminationEndsTheProgramDuringADialogsWait() {
    QFETCH(int, wait);
    const auto kind = static_cast<Wait>(wait);
    Program p(kind);
    QVERIFY(p.started);
    TerminationSignals termination;
    QVERIFY(termination.active());
    QObject::connect(&termination, &TerminationSignals::Received, &p.program.program->sessions(),
                     [&p](int) { p.program.program->sessions().EndFromOutside(); });
    p.StartAndHold(
        kind, [](QWidget*) {}, [](QWidget*) { ::raise(SIGTERM); });
    // The program ends while the service still holds the answer.
    QTRY_COMPARE(p.program.endProgramCalls, 1);
    QTRY_VERIFY(p.main.isNull());
    QCOMPARE(p.held->answered(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    p.held->Release();
    QTRY_COMPARE(p.held->answered(), 1);
    QVERIFY(p.world.prompts.messages.empty());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::DialogWaitsTest)
#include "tst_dialog_waits.moc"
