// Editing the main window's tree against a scripted service: the commands
// from the top menu, the pop-up menu and the keys; add folder, edit, delete,
// the in-place rename, opening and closing folders, and the public
// operations the other editing windows use. Each case checks the requests in
// their order, the messages and the tree that results.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "app/image_button.h"
#include "app/text_box.h"
#include "editing_world.h"
#include "event_flush.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/login_copy.h"
#include "main/main_actions.h"
#include "model/sibling_names.h"
#include "tree_lines.h"
#include "trigger_action.h"

namespace fav::testing {

// Qt Test runs each private slot as a case, feeding every `_data` slot's rows to the slot of the
// same name through QFETCH. Each case builds its own EditingWorld, so no answers, requests or
// prompts carry over from one case to the next.
class TreeEditingTest final : public QObject {
    Q_OBJECT

private slots:
    void loadSendsNothingButTheLists();
    void commandsAreReachedFromTheTopMenuAndThePopup();
    void popupOpensOnARightButtonRelease();

    void addFolder_data();
    void addFolder();
    void newFolderLabelIsTypedAsARename();

    void edit_data();
    void edit();

    void deleteItem_data();
    void deleteItem();
    void editingKeysReachTheirCommands();

    void rename_data();
    void rename();
    void aFolderCannotTakeItsSiblingsName();
    void theGoButtonNeverOutlivesItsSite();
    void escapeLeavesTheLabelAlone();
    void clicksSelectAndF2OpensTheLabel();
    void theMenuOpensAndRenames();
    void loginIdAndPasswordGoToTheClipboard();

    void openAndClose_data();
    void openAndClose();

    void publicOperationsAreSilentOnUnknownKeys();
    void addFavoriteItemPlacesAfterItsNeighbour_data();
    void addFavoriteItemPlacesAfterItsNeighbour();
};

namespace {

// A failed change as told: an answer that never came ("") names the lost
// connection below the failure.
QString Failure(const char* failure, const char* answer) {
    QString text = Ko(failure);
    // Only an empty answer, as in the rows named `refused with ""`, adds the connection paragraph.
    // For example, Failure("폴더 추가 실패", "") gives the failure, a blank line and then the network
    // message, while "ERROR", "NO" or "OK" give the failure text alone.
    if (*answer == '\0')
        text += QStringLiteral("\n\n") +
                Ko("서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요.");
    return text;
}

// The list is taken by value, so kEditingTree itself never changes. Nested calls count their index
// in the list the inner call has already edited, which is why the closed-folder row inserts at 3
// and then at 5.
QStringList WithLine(QStringList lines, int at, const QString& line) {
    lines.insert(at, line);
    return lines;
}

// removeAll drops every copy of each given line. A line that is not present leaves the list as it
// was.
QStringList Without(QStringList lines, const QStringList& gone) {
    for (const QString& line : gone)
        lines.removeAll(line);
    return lines;
}

}  // namespace

// frmMain is built here directly rather than through w.Main(), so its state can be checked both
// before and after it is shown.
void TreeEditingTest::loadSendsNothingButTheLists() {
    EditingWorld w;
    // The context already carries a non-empty base URL before the window exists.
    QVERIFY(w.world.context.service.BaseUrl().size() > 0);
    frmMain main(w.world.context);
    // Nothing is fetched before the window is on screen.
    QVERIFY(!main.ListsLoaded());
    // Before show(), not even the category tabs are filled.
    QCOMPARE(main.Favorites()->ctlCategory1()->ItemCount(), 0);
    main.show();
    // Loading starts only once the window is shown and finishes through the event loop, so the
    // check retries until the lists are in.
    QTRY_VERIFY(main.ListsLoaded());
    QCOMPARE(TreeLines(*main.Favorites()->tvList()), kEditingTree);
    // Loading expanded folders tells the service nothing.
    QCOMPARE(w.service.requests, (QStringList{"get_category_list", "favorite_list 3"}));
}

// Checks the pop-up's items in their order, their captions and visibility, the top-menu image
// buttons, and that a command behaves the same from a button, from the menu, or not at all once it
// is made unavailable.
void TreeEditingTest::commandsAreReachedFromTheTopMenuAndThePopup() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    QMenu* popup = Child<QMenu>(main, "mnuTreePopup");
    QCOMPARE(popup->objectName(), QString("mnuTreePopup"));
    QCOMPARE(popup->title(), Ko("트리 팝업"));
    QStringList captions, visible;
    // Separators are skipped. Every other action adds `objectName=text` to captions, and only the
    // shown ones add their text to visible.
    for (QAction* action : popup->actions()) {
        if (action->isSeparator())
            continue;
        captions << action->objectName() + '=' + action->text();
        if (action->isVisible())
            visible << action->text();
    }
    // The `\tEnter` in the first caption is the key shown beside 열기. Fourteen actions are
    // expected, in menu order.
    QCOMPARE(
        captions,
        (QStringList{Ko("mnuOpenItem=열기\tEnter"), Ko("mnuAddSite=사이트 추가"),
                     Ko("mnuAddFolder=폴더 추가"), Ko("mnuEdit=편집"), Ko("mnuRename=이름 바꾸기"),
                     Ko("mnuDelete=삭제"), Ko("mnuImport=즐겨찾기 가져오기"),
                     Ko("mnuExport=즐겨찾기 내보내기"), Ko("mnuCut=잘라내기"), Ko("mnuCopy=복사"),
                     Ko("mnuPaste=붙여넣기"), Ko("mnuCopyLoginId=로그인 아이디 복사"),
                     Ko("mnuCopyPassword=비밀번호 복사"), Ko("mnuFind=찾기")}));
    // All fourteen captions are also visible here, so nothing is hidden when the window first
    // loads.
    QCOMPARE(visible,
             (QStringList{Ko("열기\tEnter"), Ko("사이트 추가"), Ko("폴더 추가"), Ko("편집"),
                          Ko("이름 바꾸기"), Ko("삭제"), Ko("즐겨찾기 가져오기"),
                          Ko("즐겨찾기 내보내기"), Ko("잘라내기"), Ko("복사"), Ko("붙여넣기"),
                          Ko("로그인 아이디 복사"), Ko("비밀번호 복사"), Ko("찾기")}));
    // The menu shows each key beside its item.
    QCOMPARE(Child<QAction>(main, "mnuRename")->shortcut(), QKeySequence(Qt::Key_F2));
    QVERIFY(Child<QAction>(main, "mnuRename")->isShortcutVisibleInContextMenu());
    // Buttons 0 to 5 and 7 are checked. Each one must be shown and have an accessible name, and
    // its tooltip must be that same name.
    for (int index : {0, 1, 2, 3, 4, 5, 7}) {
        auto* button =
            Child<ImageButton>(main, qPrintable(QStringLiteral("imgTopMenu%1").arg(index)));
        QVERIFY2(button->isVisible(), qPrintable(QString::number(index)));
        QVERIFY(!button->accessibleName().isEmpty());
        QCOMPARE(button->toolTip(), button->accessibleName());
    }
    QCOMPARE(Child<ImageButton>(main, "imgTopMenu1")->accessibleName(), Ko("폴더 추가"));
    QVERIFY(!w.Tree().accessibleName().isEmpty());

    // The same command from the button and from the menu: delete on a site.
    w.Select("site14");
    // Both deletes get ERROR, so site14 stays in the tree and the second delete finds it again.
    // Each delete asks a question, and the two queued yes answers cover both.
    w.service.answers[Op::FavoriteRemove] = "ERROR";
    w.world.prompts.yesNoAnswers = {true, true};
    // The first favorite_remove in the comparison below comes from this button, so imgTopMenu3
    // runs the same delete as mnuDelete.
    QTest::mouseClick(Child<ImageButton>(main, "imgTopMenu3"), Qt::LeftButton);
    QVERIFY(RequestsSettle(&w.Main()));
    QVERIFY(TriggerAction(main, "mnuDelete"));
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(w.service.requests, (QStringList{"favorite_remove 3 14", "favorite_remove 3 14"}));
    // A command made unavailable hides and does nothing, whichever way it is reached.
    main.Actions().SetAvailable(MainCommand::Import, false);
    main.Actions().SetAvailable(MainCommand::Export, false);
    QVERIFY(!Child<ImageButton>(main, "imgTopMenu4")->isVisible());
    QVERIFY(!Child<QAction>(main, "mnuExport")->isVisible());
    // The count of questions is taken before the triggers, so any confirmation a hidden command
    // still asked would show up below.
    const auto questionsBefore = w.world.prompts.questions.size();
    Child<QAction>(main, "mnuImport")->trigger();
    QVERIFY(RequestsSettle(&w.Main()));
    Child<QAction>(main, "mnuExport")->trigger();
    QVERIFY(RequestsSettle(&w.Main()));
    // Only the two earlier favorite_remove requests remain; the hidden Import and Export sent
    // nothing.
    QCOMPARE(w.service.requests.size(), 2);
    QCOMPARE(w.world.prompts.questions.size(), questionsBefore);
}

// The press alone must not open the menu. The release opens it, and that happens after the event
// is processed, hence QTRY.
void TreeEditingTest::popupOpensOnARightButtonRelease() {
    EditingWorld w;
    frmMain& main = w.Main();
    QWidget* viewport = w.Tree().viewport();
    const QPoint site = w.Tree().NodeRect(w.Node("site14")).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, site);
    QVERIFY(!Child<QMenu>(main, "mnuTreePopup")->isVisible());
    QTest::mouseRelease(viewport, Qt::RightButton, {}, site);
    QTRY_VERIFY(Child<QMenu>(main, "mnuTreePopup")->isVisible());
    // The right press chose the node the menu acts on.
    QCOMPARE(w.Tree().CurrentNode(), w.Node("site14"));
    // The menu is closed so that the check on the window's own menu is not affected by this one.
    Child<QMenu>(main, "mnuTreePopup")->close();
    // The window's own menu never opens over the tree.
    QVERIFY(!Child<QMenu>(main, "mnuTrayPopup")->isVisible());
}

// Columns: the node selected before mnuAddFolder, the answers to favorite_check_exist in turn, the
// answer to favorite_folder_add, the expected requests, the expected tree lines, and the expected
// message ("" for success).
void TreeEditingTest::addFolder_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("exist");
    QTest::addColumn<QString>("addAnswer");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("message");

    // The first name tried is always 새 폴더, checked under the parent id (0 for the top level).
    const QStringList search{Ko("favorite_check_exist 3 0 {새 폴더}")};
    // The new id comes from the part of "OK,20" after OK. The set_pos request then names site 14,
    // the last top-level item, as the node the folder goes after.
    QTest::newRow("nothing selected: top level, after the last top item")
        << "" << QStringList{} << "OK,20"
        << QStringList{search[0], Ko("favorite_folder_add 3 0 {새 폴더}"),
                       "favorite_set_pos 3 20 14"}
        << kEditingTree + QStringList{Ko("fld20<root 새 폴더 3-")} << "";
    // A selected site does not make its own folder the parent: the add still goes to parent 0.
    QTest::newRow("a site selected: top level, not the site's folder")
        << "site11" << QStringList{} << "OK,20"
        << QStringList{search[0], Ko("favorite_folder_add 3 0 {새 폴더}"),
                       "favorite_set_pos 3 20 14"}
        << kEditingTree + QStringList{Ko("fld20<root 새 폴더 3-")} << "";
    // "OK 20", with a space, yields id 20 just as "OK,20" does.
    QTest::newRow("the root selected")
        << "root" << QStringList{} << "OK 20"
        << QStringList{search[0], Ko("favorite_folder_add 3 0 {새 폴더}"),
                       "favorite_set_pos 3 20 14"}
        << kEditingTree + QStringList{Ko("fld20<root 새 폴더 3-")} << "";
    // With no child before it, the set_pos neighbour is folder 16 itself. The new line is inserted
    // at index 7 of the tree lines.
    QTest::newRow("an empty folder: first in it, placed after its parent")
        << "fld16" << QStringList{} << "OK,21"
        << QStringList{Ko("favorite_check_exist 3 16 {새 폴더}"),
                       Ko("favorite_folder_add 3 16 {새 폴더}"), "favorite_set_pos 3 21 16"}
        << WithLine(kEditingTree, 7, Ko("fld21<fld16 새 폴더 3-")) << "";
    // fld12's line changes from image 4 to image 3 with "+" (open). set_folder_open 12 goes out
    // after set_pos. The new folder follows site13, the last child of 12, so set_pos names 13.
    QTest::newRow("a closed folder opens to show it, and says so")
        << "fld12" << QStringList{} << "OK,22"
        << QStringList{Ko("favorite_check_exist 3 12 {새 폴더}"),
                       Ko("favorite_folder_add 3 12 {새 폴더}"), "favorite_set_pos 3 22 13",
                       "set_folder_open 12"}
        << WithLine(WithLine(Without(kEditingTree, {Ko("fld12<fld10 회의 4-")}), 3,
                             Ko("fld12<fld10 회의 3+")),
                    5, Ko("fld22<fld12 새 폴더 3-"))
        << "";
    // Each EXIST answer moves the name on to the next number: two EXISTs lead from 새 폴더 through
    // (2) to (3). set_pos names 12, the last child of folder 10.
    QTest::newRow("a taken name gets the service's number")
        << "fld10" << QStringList{"EXIST", "EXIST"} << "OK,23"
        << QStringList{Ko("favorite_check_exist 3 10 {새 폴더}"),
                       Ko("favorite_check_exist 3 10 {새 폴더 (2)}"),
                       Ko("favorite_check_exist 3 10 {새 폴더 (3)}"),
                       Ko("favorite_folder_add 3 10 {새 폴더 (3)}"), "favorite_set_pos 3 23 12"}
        << WithLine(kEditingTree, 5, Ko("fld23<fld10 새 폴더 (3) 3-")) << "";
    // A plain "OK" with no id counts as a failure just like ERROR, "" and NO. In each of these
    // rows no set_pos is sent and the tree stays unchanged.
    for (const char* answer : {"ERROR", "", "OK", "NO"}) {
        QTest::newRow(qPrintable(QStringLiteral("refused with \"%1\"").arg(answer)))
            << "fld10" << QStringList{} << answer
            << QStringList{Ko("favorite_check_exist 3 10 {새 폴더}"),
                           Ko("favorite_folder_add 3 10 {새 폴더}")}
            << kEditingTree << Failure("폴더 추가 실패", answer);
    }
}

// Runs mnuAddFolder with the row's selection and queued answers, then checks the requests, the
// tree, and either the open label editor or the single error message.
void TreeEditingTest::addFolder() {
    QFETCH(QString, selected);
    QFETCH(QStringList, exist);
    QFETCH(QString, addAnswer);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, tree);
    QFETCH(QString, message);

    EditingWorld w;
    frmMain& main = w.Main();
    // A null current node is how the "nothing selected" row is made.
    if (selected.isEmpty())
        w.Tree().SetCurrentNode(nullptr);
    else
        w.Select(selected);
    // inTurn answers are used in order, one per favorite_check_exist request.
    for (const QString& answer : exist)
        w.service.inTurn[Op::FavoriteCheckExist].push_back(answer);
    w.service.answers[Op::FavoriteFolderAdd] = addAnswer;
    // TriggerAction returns false for a disabled action, so this also asserts that adding a folder
    // is available in every row.
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    // The requests run through the event loop, so the checks below must wait until they have
    // settled.
    QVERIFY(RequestsSettle(&w.Main()));

    QCOMPARE(w.service.requests, requests);
    QCOMPARE(TreeLines(w.Tree()), tree);
    if (message.isEmpty()) {
        QVERIFY(w.world.prompts.messages.empty());
        // The new folder is selected with its label open for typing.
        FavoriteNode current = w.Tree().CurrentNode();
        QVERIFY(current != nullptr);
        // The ids in the success rows are 20 to 23, so every new folder's key starts with "fld2".
        QVERIFY(FavoritesTreeView::KeyOf(current).startsWith("fld2"));
        QCOMPARE(w.Tree().LabelEditKey(), FavoritesTreeView::KeyOf(current));
        QVERIFY(w.LabelEditor() != nullptr);
        // The address box is cleared, because the new selection is a folder.
        QCOMPARE(main.Favorites()->txtUrl()->Text(), QString());
    } else {
        QCOMPARE(w.world.prompts.Only().text, message);
        QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Error);
        // After a failure no label is left open for typing.
        QVERIFY(w.LabelEditor() == nullptr);
    }
}

void TreeEditingTest::newFolderLabelIsTypedAsARename() {
    EditingWorld w;
    frmMain& main = w.Main();
    w.Select("fld16");
    w.service.answers[Op::FavoriteFolderAdd] = "OK,30";
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QVERIFY(RequestsSettle(&w.Main()));
    // A slash, a colon and digits in the typed label are sent unchanged.
    QVERIFY(w.TypeLabel(Ko("여행/휴가: 2024")));
    // The first three requests belong to the add (check, add, set_pos). The rename is the fourth
    // and names only the new id 30.
    QCOMPARE(w.service.requests.mid(3), QStringList{Ko("favorite_rename 30 {여행/휴가: 2024}")});
    QCOMPARE(w.Node("fld30")->text(0), Ko("여행/휴가: 2024"));
    QCOMPARE(w.Tree().CurrentNode(), w.Node("fld30"));
}

void TreeEditingTest::edit_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("labelEdit");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder opens its label") << "fld12"
                                              << "fld12"
                                              << "";
    QTest::newRow("a site goes to the site editor") << "site11"
                                                    << ""
                                                    << "";
    // The root gets an exclamation message and opens neither the editor nor a label.
    QTest::newRow("the root is refused") << "root"
                                         << "" << Ko("루트 폴더는 수정할 수 없습니다");
    // No message is expected: with nothing selected the command is disabled (see the TriggerAction
    // check in edit).
    QTest::newRow("nothing selected") << ""
                                      << ""
                                      << "";
}

void TreeEditingTest::edit() {
    QFETCH(QString, selected);
    QFETCH(QString, labelEdit);
    QFETCH(QString, message);
    EditingWorld w;
    frmMain& main = w.Main();
    if (selected.isEmpty())
        w.Tree().SetCurrentNode(nullptr);
    else
        w.Select(selected);
    // The site editor is modal: whatever dialog opens is noted and closed.
    QString opened;
    // Every modal that opens records its title, and a dialog is rejected so that its modal loop
    // returns and the test can go on.
    ModalWait editor = WhenModal([&opened](QWidget* modal) {
        opened = modal->windowTitle();
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    // With nothing selected the command is disabled: nothing to edit.
    QCOMPARE(TriggerAction(main, "mnuEdit"), !selected.isEmpty());
    QVERIFY(RequestsSettle(&w.Main()));
    // The watch stops before any checks, so later dialogs are not caught by it.
    editor.Stop();
    // Only a site row opens the 사이트 수정 dialog. A folder opens its label instead, and the root or
    // no selection opens nothing.
    const bool toTheEditor = selected.startsWith("site");
    QCOMPARE(opened, toTheEditor ? Ko("사이트 수정") : QString());
    QCOMPARE(w.Tree().LabelEditKey(), labelEdit);
    QCOMPARE(w.LabelEditor() != nullptr, !labelEdit.isEmpty());
    if (message.isEmpty()) {
        QVERIFY(w.world.prompts.messages.empty());
    } else {
        QCOMPARE(w.world.prompts.Only().text, message);
        QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Exclamation);
    }
    // Only the editor asks the service (for its category and folder lists).
    if (!toTheEditor)
        QVERIFY(w.service.requests.isEmpty());
}

// Columns: the selection, the yes/no answer, the favorite_remove answer, the expected single
// question, the requests, the tree, and the message.
void TreeEditingTest::deleteItem_data() {
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("message");

    const QString folderQuestion =
        Ko("선택한 폴더를 삭제하시겠습니까?\n(선택한 폴더의 하위 사이트와 폴더들도 모두 같이 "
           "삭제됩니다)");
    const QString siteQuestion = Ko("선택한 사이트를 삭제하시겠습니까?");
    // One request removes the folder and all four of its lines, including site13 two levels down
    // under fld12.
    QTest::newRow("a folder goes with its whole subtree after one request")
        << "fld10" << true << "OK" << folderQuestion << QStringList{"favorite_remove 3 10"}
        << Without(kEditingTree, {Ko("fld10<root 업무 3+"), Ko("site11<fld10 메일 1-"),
                                  Ko("fld12<fld10 회의 4-"), Ko("site13<fld12 회의록 1-")})
        << "";
    QTest::newRow("a site") << "site11" << true << "OK" << siteQuestion
                            << QStringList{"favorite_remove 3 11"}
                            << Without(kEditingTree, {Ko("site11<fld10 메일 1-")}) << "";
    // A no answer sends nothing, whatever the service would have said.
    QTest::newRow("no to the folder question")
        << "fld10" << false << "OK" << folderQuestion << QStringList{} << kEditingTree << "";
    QTest::newRow("no to the site question")
        << "site14" << false << "OK" << siteQuestion << QStringList{} << kEditingTree << "";
    // "OK " with a trailing space is refused like ERROR, so only an exact OK deletes. The "" row
    // also gets the connection paragraph.
    for (const char* answer : {"ERROR", "", "OK ", "NO"}) {
        QTest::newRow(qPrintable(QStringLiteral("site refused with \"%1\"").arg(answer)))
            << "site14" << true << answer << siteQuestion << QStringList{"favorite_remove 3 14"}
            << kEditingTree << Failure("사이트 삭제 실패", answer);
    }
    // A refused folder delete shows the site failure text. With the answer ERROR, no connection
    // paragraph follows.
    QTest::newRow("folder refused: the same words")
        << "fld15" << true << "ERROR" << folderQuestion << QStringList{"favorite_remove 3 15"}
        << kEditingTree << Ko("사이트 삭제 실패");
}

void TreeEditingTest::deleteItem() {
    QFETCH(QString, selected);
    QFETCH(bool, yes);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, tree);
    QFETCH(QString, message);

    EditingWorld w;
    frmMain& main = w.Main();
    w.Select(selected);
    // Exactly one yes/no answer is queued, matching the one question each delete asks.
    w.world.prompts.yesNoAnswers = {yes};
    w.service.answers[Op::FavoriteRemove] = answer;
    QVERIFY(TriggerAction(main, "mnuDelete"));
    QVERIFY(RequestsSettle(&w.Main()));

    // The prompts keep their questions in a std::vector. It is copied into a QStringList so that
    // exactly one question, with these words, can be compared.
    QCOMPARE(QStringList(w.world.prompts.questions.begin(), w.world.prompts.questions.end()),
             QStringList{question});
    QCOMPARE(w.service.requests, requests);
    QCOMPARE(TreeLines(w.Tree()), tree);
    if (message.isEmpty()) {
        QVERIFY(w.world.prompts.messages.empty());
    } else {
        QCOMPARE(w.world.prompts.Only().text, message);
        QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Error);
    }
    // After a delete that removed lines, the selection is expected back on the root.
    if (tree != kEditingTree) {
        // The left-press refresh selects the node at the top again.
        QCOMPARE(w.Tree().CurrentNode(), w.Node("root"));
    }
}

void TreeEditingTest::editingKeysReachTheirCommands() {
    EditingWorld w;
    frmMain& main = w.Main();
    // The keys are the actions' own, which work in the active window.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    FavoritesTreeView& tree = w.Tree();
    tree.setFocus();
    // The spies count triggers of the actions themselves, whether or not those triggers send
    // anything.
    QSignalSpy copies(Child<QAction>(main, "mnuCopy"), &QAction::triggered);
    QSignalSpy pastes(Child<QAction>(main, "mnuPaste"), &QAction::triggered);

    // The root: refused with the warning, nothing asked or sent.
    w.Select("root");
    // The root refusal comes from Delete as a message only. The questions check below shows that
    // no confirmation was asked.
    QTest::keyClick(&tree, Qt::Key_Delete);
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(w.world.prompts.Only().text, Ko("루트 폴더는 삭제 불가능 합니다"));
    QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Exclamation);
    QVERIFY(w.world.prompts.questions.empty());

    // Delete with any shift state.
    w.Select("site11");
    w.world.prompts.yesNoAnswers = {false};
    // Shift+Delete still reaches the delete command. The question is answered no.
    QTest::keyClick(&tree, Qt::Key_Delete, Qt::ShiftModifier);
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(w.world.prompts.questions,
             std::vector<QString>{Ko("선택한 사이트를 삭제하시겠습니까?")});

    // A refused question sent nothing.
    QVERIFY(w.service.requests.isEmpty());

    // Ctrl+C and Ctrl+V reach mnuCopy and mnuPaste once each, with site11 still selected.
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(&tree, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(copies.count(), 1);
    QCOMPARE(pastes.count(), 1);
    // The count is taken after the paste, whatever the paste sent, so the plain keys are judged
    // only by what they add.
    const auto afterPaste = w.service.requests.size();
    // Plain C and V stay the tree's own: they search the labels.
    w.Select("root");
    // Without Ctrl these keys go to the tree, so neither spy moves and no request is added.
    QTest::keyClick(&tree, Qt::Key_C);
    QTest::keyClick(&tree, Qt::Key_V);
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(copies.count(), 1);
    QCOMPARE(pastes.count(), 1);
    QCOMPARE(w.service.requests.size(), afterPaste);
}

// Columns: the node whose label is edited, the text typed, the favorite_rename answer, the
// requests, the label left afterwards, and the message.
void TreeEditingTest::rename_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");

    // Kept as typed: only the export's file names give up such characters.
    QTest::newRow("a folder, kept as typed")
        << "fld12" << Ko("회의/세미나*") << "OK"
        << QStringList{Ko("favorite_rename 12 {회의/세미나*}")} << Ko("회의/세미나*") << "";
    QTest::newRow("a site, colon and quotes kept")
        << "site11" << Ko(R"(뉴스: "오늘")") << "OK"
        << QStringList{Ko(R"(favorite_rename 11 {뉴스: "오늘"})")} << Ko(R"(뉴스: "오늘")") << "";
    // Blanks alone count as empty. Nothing is sent, the label stays 회의, and the reason is given.
    QTest::newRow("blanks only send nothing and say why")
        << "fld12" << Ko("   ") << "OK" << QStringList{} << Ko("회의")
        << Ko("이름을 입력해 주세요. 이전 이름을 그대로 둡니다.");
    QTest::newRow("a site") << "site11" << Ko("회사 메일") << "OK"
                            << QStringList{Ko("favorite_rename 11 {회사 메일}")} << Ko("회사 메일")
                            << "";
    // Typing the current name again sends no rename at all.
    QTest::newRow("unchanged sends nothing")
        << "fld12" << Ko("회의") << "OK" << QStringList{} << Ko("회의") << "";
    QTest::newRow("empty sends nothing and says why")
        << "fld12"
        << ""
        << "OK" << QStringList{} << Ko("회의")
        << Ko("이름을 입력해 주세요. 이전 이름을 그대로 둡니다.");
    QTest::newRow("a site emptied is not opened")
        << "site11"
        << ""
        << "OK" << QStringList{} << Ko("메일")
        << Ko("이름을 입력해 주세요. 이전 이름을 그대로 둡니다.");
    // After a refusal the label goes back to 메일. The "" row also gets the connection paragraph
    // from Failure.
    for (const char* answer : {"ERROR", "", "NO"}) {
        QTest::newRow(qPrintable(QStringLiteral("refused with \"%1\"").arg(answer)))
            << "site11" << Ko("회사 메일") << answer
            << QStringList{Ko("favorite_rename 11 {회사 메일}")} << Ko("메일")
            << Failure("이름 변경 실패", answer);
    }
}

// Enter ends the edit only: whatever becomes of the rename, the site being
// renamed is never opened by it.
void TreeEditingTest::rename() {
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QStringList, requests);
    QFETCH(QString, label);
    QFETCH(QString, message);

    EditingWorld w;
    w.Main();
    w.service.answers[Op::FavoriteRename] = answer;
    // The label edit is opened directly on the node, without any click or menu.
    w.Tree().StartLabelEdit(w.Node(key));
    QCOMPARE(w.Tree().LabelEditKey(), key);
    // TypeLabel returns false if it could not type into the label, which fails the case at this
    // point.
    QVERIFY(w.TypeLabel(typed));

    QCOMPARE(w.service.requests, requests);
    QCOMPARE(w.Node(key)->text(0), label);
    if (message.isEmpty()) {
        QVERIFY(w.world.prompts.messages.empty());
    } else {
        QCOMPARE(w.world.prompts.Only().text, message);
    }
    // The shell's opened list must stay empty: the Enter that ends the edit must not launch the
    // site.
    QVERIFY2(w.world.shell.opened.empty(), "Enter in the label opened the site");
    QCOMPARE(w.Tree().CurrentNode(), w.Node(key));
    // For a site, the stored record in SiteList must carry the same name as the tree label.
    if (key.startsWith("site")) {
        // The record follows the label, so the site editor shows the name.
        QCOMPARE(QString::fromStdString(SiteList()->item(key.toStdString())->sitename), label);
    }
}

void TreeEditingTest::aFolderCannotTakeItsSiblingsName() {
    EditingWorld w;
    w.Main();
    w.service.answers[Op::FavoriteRename] = "OK";
    // fld15 is first renamed to 개인, so that fld10, its sibling at the top level, can be shown to
    // collide with it.
    w.Tree().StartLabelEdit(w.Node("fld15"));
    QVERIFY(w.TypeLabel(Ko("개인")));
    QCOMPARE(w.Node("fld15")->text(0), Ko("개인"));
    // The requests are cleared so that the checks below count only the later renames.
    w.service.requests.clear();

    // Beside it, "개인" is taken now: refused before anything is sent, and
    // the user hears why.
    w.Tree().StartLabelEdit(w.Node("fld10"));
    // The surrounding spaces do not hide the clash: " 개인 " is refused as 개인. The label stays 업무
    // and no request is sent.
    QVERIFY(w.TypeLabel(Ko(" 개인 ")));
    QVERIFY(w.service.requests.isEmpty());
    QCOMPARE(w.Node("fld10")->text(0), Ko("업무"));
    QCOMPARE(w.world.prompts.Only().text,
             QString::fromStdString(TakenNameMessage(SiblingKind::Folder, "개인")));
    QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Exclamation);

    // A site's name is no folder's: a folder may take it, and a folder of
    // another parent may have the same name.
    w.world.prompts.Clear();
    w.Tree().StartLabelEdit(w.Node("fld12"));
    // fld12 takes 메일, the name of its sibling site11, which is allowed.
    QVERIFY(w.TypeLabel(Ko("메일")));
    w.Tree().StartLabelEdit(w.Node("fld16"));
    // fld16 sits under the folder now named 개인, so sharing 업무 with the top-level fld10 is allowed.
    QVERIFY(w.TypeLabel(Ko("업무")));
    QCOMPARE(w.service.requests,
             (QStringList{Ko("favorite_rename 12 {메일}"), Ko("favorite_rename 16 {업무}")}));
    QVERIFY(w.world.prompts.messages.empty());
}

void TreeEditingTest::theGoButtonNeverOutlivesItsSite() {
    EditingWorld w;
    frmMain& main = w.Main();
    FavoritesPanel& panel = *main.Favorites();
    // 네이버 has a login: the button logs in. Deleted, the selection falls
    // on the root and the button opens again, over an empty address.
    w.Select("site14");
    // site14 has the login id hong, so the button's tag reads 로그인 rather than 접속.
    QCOMPARE(panel.imgMoveTag(), Ko("로그인"));
    w.world.prompts.yesNoAnswers = {true};
    w.service.answers[Op::FavoriteRemove] = "OK";
    QVERIFY(TriggerAction(main, "mnuDelete"));
    QVERIFY(RequestsSettle(&main));
    // Once the delete is accepted, site14 no longer exists in the tree.
    QVERIFY(w.Node("site14") == nullptr);
    QCOMPARE(panel.txtUrl()->Text(), QString());
    // With the selection on the root, the address is empty and both the tag and the accessible
    // name fall back to 접속.
    QCOMPARE(panel.imgMoveTag(), Ko("접속"));
    QCOMPARE(panel.imgMove()->accessibleName(), Ko("접속"));
}

void TreeEditingTest::escapeLeavesTheLabelAlone() {
    EditingWorld w;
    w.Main();
    w.Tree().StartLabelEdit(w.Node("fld10"));
    QLineEdit* editor = w.LabelEditor();
    QVERIFY(editor != nullptr);
    editor->setText(Ko("다른 이름"));
    // Escape is sent to the editor itself, after its text has been changed.
    QTest::keyClick(editor, Qt::Key_Escape);
    // The editor closes after the key is processed, so the key is polled until it is empty.
    QTRY_VERIFY(w.Tree().LabelEditKey().isEmpty());
    QVERIFY(QuietAfterRequests(&w.Main()));
    QVERIFY(w.service.requests.isEmpty());
    QCOMPARE(w.Node("fld10")->text(0), Ko("업무"));
    // The root has no label to edit.
    w.Tree().StartLabelEdit(w.Node("root"));
    QVERIFY(w.LabelEditor() == nullptr);
}

void TreeEditingTest::clicksSelectAndF2OpensTheLabel() {
    EditingWorld w;
    w.Main();
    FavoritesTreeView& tree = w.Tree();
    // site14 is clicked twice. The second click lands on the node that is already current, which
    // must still open no label.
    for (const char* key : {"fld15", "site14", "site14"}) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.NodeRect(w.Node(key)).center());
        // Whatever the click set going has been done once the window is
        // quiet: a click on the chosen node opens no label.
        QVERIFY(QuietAfterRequests(&w.Main()));
        QCOMPARE(tree.CurrentNode(), w.Node(key));
        QVERIFY2(w.LabelEditor() == nullptr, key);
    }
    // F2 opens the label of the current node, the site clicked last.
    QTest::keyClick(&tree, Qt::Key_F2);
    QCOMPARE(tree.LabelEditKey(), QString("site14"));
    QVERIFY(w.LabelEditor() != nullptr);
}

// Columns: the folder, the arrow key, the answer to set_folder_open or set_folder_close, the
// Importing flag, the requests, the image index afterwards, and the message.
void TreeEditingTest::openAndClose_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("arrow");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("importing");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("message");

    // Image 4 goes with a closed folder and image 3 with an open one, in every row.
    QTest::newRow("close") << "fld10" << int(Qt::Key_Left) << "OK" << false
                           << QStringList{"set_folder_close 10"} << 4 << "";
    QTest::newRow("open") << "fld12" << int(Qt::Key_Right) << "OK" << false
                          << QStringList{"set_folder_open 12"} << 3 << "";
    QTest::newRow("close refused")
        << "fld10" << int(Qt::Key_Left) << "ERROR" << false << QStringList{"set_folder_close 10"}
        << 4 << Ko("폴더 닫기 실패");
    QTest::newRow("open without a connection")
        << "fld12" << int(Qt::Key_Right) << "" << false << QStringList{"set_folder_open 12"} << 3
        << Failure("폴더 열기 실패", "");
    // While importing, Left still closes fld10 and sets image 4, but no request is sent.
    QTest::newRow("during an import nothing is sent")
        << "fld10" << int(Qt::Key_Left) << "OK" << true << QStringList{} << 4 << "";
    // Left on the root sends nothing. Its image stays 3 and isExpanded is false, as for any Left.
    QTest::newRow("the root sends nothing")
        << "root" << int(Qt::Key_Left) << "OK" << false << QStringList{} << 3 << "";
}

void TreeEditingTest::openAndClose() {
    QFETCH(QString, key);
    QFETCH(int, arrow);
    QFETCH(QString, answer);
    QFETCH(bool, importing);
    QFETCH(QStringList, requests);
    QFETCH(int, image);
    QFETCH(QString, message);

    EditingWorld w;
    frmMain& main = w.Main();
    // Importing is set before any key is sent, so the keyboard close in the import row already
    // sees it.
    main.Importing = importing;
    // Both answers are set because the row's arrow decides which of the two requests goes out.
    w.service.answers[Op::SetFolderOpen] = answer;
    w.service.answers[Op::SetFolderClose] = answer;
    w.Select(key);
    w.Tree().setFocus();
    QTest::keyClick(&w.Tree(), static_cast<Qt::Key>(arrow));
    QVERIFY(RequestsSettle(&main));

    QCOMPARE(w.service.requests, requests);
    // The image follows the key even when the service refuses the request or cannot be reached.
    QCOMPARE(FavoritesTreeView::ImageOf(w.Node(key)), image);
    // The folder stays as the user left it, whatever the answer.
    QCOMPARE(w.Node(key)->isExpanded(), arrow == Qt::Key_Right);
    if (message.isEmpty()) {
        QVERIFY(w.world.prompts.messages.empty());
    } else {
        QCOMPARE(w.world.prompts.Only().text, message);
        QCOMPARE(w.world.prompts.Only().icon, MessageIcon::Error);
    }
}

// Calls the operations other windows use with keys that do not exist or must not change. These
// leave the tree and requests unchanged with no prompts; then valid calls rename, and remove a
// subtree.
void TreeEditingTest::publicOperationsAreSilentOnUnknownKeys() {
    EditingWorld w;
    frmMain& main = w.Main();
    w.Select("site14");
    // An unknown key for both rename and remove changes nothing and shows no message.
    main.RenameFavoriteItem("fld99", Ko("없음"));
    main.RemoveFavoriteItem("site99");
    main.RemoveFavoriteItem("root");                              // the root always stays
    // Parent 99 has no node in the tree, so the item is not added anywhere.
    main.AddFavoriteItem(3, 99, 40, Ko("고아"), true, false, 3);  // no such parent
    // Key 11 already belongs to site11, so the second item with that key is ignored.
    main.AddFavoriteItem(3, 0, 11, Ko("중복"), false, true, 1);   // key taken
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);
    QVERIFY(w.service.requests.isEmpty());
    QVERIFY(w.world.prompts.messages.empty());
    QVERIFY(w.LabelEditor() == nullptr);

    // Each of these operations changes the tree locally. The requests are not checked after them.
    main.RenameFavoriteItem("site14", Ko("네이버 검색"));
    QCOMPARE(w.Node("site14")->text(0), Ko("네이버 검색"));
    main.RemoveFavoriteItem("fld15");
    QVERIFY(w.Node("fld15") == nullptr);
    QVERIFY(w.Node("fld16") == nullptr);  // the key hash forgets the subtree
    // Removing fld15 moves the selection to the root, just as the delete command does.
    QCOMPARE(w.Tree().CurrentNode(), w.Node("root"));
}

// Columns: the parent id, whether a folder is added, and the one favorite_set_pos request expected
// for the new id 50.
void TreeEditingTest::addFavoriteItemPlacesAfterItsNeighbour_data() {
    QTest::addColumn<int>("parent");
    QTest::addColumn<bool>("isfolder");
    QTest::addColumn<QString>("setPos");
    QTest::newRow("a site after a site") << 0 << false << "favorite_set_pos 3 50 14";
    // Under folder 10 the neighbour is fld12, its last child, even though fld12 has children of
    // its own.
    QTest::newRow("a site after a folder, whatever it holds")
        << 10 << false << "favorite_set_pos 3 50 12";
    // Folder 16 is empty, so the folder's own id 16 is named as the neighbour.
    QTest::newRow("first in a folder: the folder's index")
        << 16 << false << "favorite_set_pos 3 50 16";
    // The folder goes into fld15 after fld16, its last child, so 16 is named.
    QTest::newRow("a folder, no label edit when asked") << 15 << true << "favorite_set_pos 3 50 16";
}

void TreeEditingTest::addFavoriteItemPlacesAfterItsNeighbour() {
    QFETCH(int, parent);
    QFETCH(bool, isfolder);
    QFETCH(QString, setPos);
    EditingWorld w;
    frmMain& main = w.Main();
    // The arguments are category 3, the row's parent, id 50, the label, the folder flag, true, and
    // image 3 for a folder or 2 for a site.
    main.AddFavoriteItem(3, parent, 50, Ko("새 항목"), isfolder, true, isfolder ? 3 : 2);
    QVERIFY(RequestsSettle(&w.Main()));
    QCOMPARE(w.service.requests, QStringList{setPos});
    // The key follows the tree's pattern: "fld" or "site" followed by the id.
    const QString key = (isfolder ? "fld" : "site") + QString("50");
    FavoriteNode node = w.Node(key);
    QVERIFY(node != nullptr);
    // Parent 0 means the root node. Any other parent id is the folder with that id.
    QCOMPARE(FavoritesTreeView::KeyOf(node->parent()),
             parent == 0 ? QString("root") : "fld" + QString::number(parent));
    // The new node is the last child of its parent, which agrees with the set_pos neighbour being
    // the last item before it.
    QCOMPARE(node.Index().row(), node->parent()->childCount() - 1);
    QCOMPARE(FavoritesTreeView::ImageOf(node), isfolder ? 3 : 2);
    QCOMPARE(w.Tree().CurrentNode(), node);
    // The new item is selected, but no label is opened for typing.
    QVERIFY(w.LabelEditor() == nullptr);
}

// 열기 opens a site as Enter does and opens or closes a folder; 이름 바꾸기
// opens the label of a folder or a site for typing, never the root's.
void TreeEditingTest::theMenuOpensAndRenames() {
    // Checks mnuOpenItem on a site and then a folder, then mnuRename on that folder and on the
    // root.
    EditingWorld w;
    frmMain& main = w.Main();
    w.Select("site14");
    QVERIFY(TriggerAction(main, "mnuOpenItem"));
    // The site is opened through the shell, once, with an address that contains naver.com.
    QTRY_COMPARE(w.world.shell.opened.size(), std::size_t{1});
    QVERIFY(w.world.shell.opened.front().find("naver.com") != std::string::npos);
    w.Select("fld12");
    // fld12 starts closed, so 열기 is seen to open it locally and send set_folder_open.
    QVERIFY(!w.Tree().isExpanded(w.Tree().currentIndex()));
    QVERIFY(TriggerAction(main, "mnuOpenItem"));
    QVERIFY(w.Tree().isExpanded(w.Tree().currentIndex()));
    QVERIFY(RequestsSettle(&main));
    QCOMPARE(w.service.Changes(), QStringList{"set_folder_open 12"});

    w.service.answers[Op::FavoriteRename] = "OK";
    // fld12 is still selected from the open above, so the rename opens its label.
    QVERIFY(TriggerAction(main, "mnuRename"));
    QCOMPARE(w.Tree().LabelEditKey(), QString("fld12"));
    QVERIFY(w.TypeLabel(Ko("회의 자료")));
    QCOMPARE(w.Node("fld12")->text(0), Ko("회의 자료"));
    w.Select("root");
    // On the root the action still triggers, but no label opens.
    QVERIFY(TriggerAction(main, "mnuRename"));
    QCOMPARE(w.Tree().LabelEditKey(), QString());
}

// The login id as it is; the password marked for clipboard managers and
// taken off the clipboard after its time, unless something else was copied.
void TreeEditingTest::loginIdAndPasswordGoToTheClipboard() {
    EditingWorld w;
    frmMain& main = w.Main();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is set to "before" first, so the login id is seen to replace it.
    clipboard->setText(QStringLiteral("before"));
    w.Select("site14");
    QVERIFY(TriggerAction(main, "mnuCopyLoginId"));
    QTRY_COMPARE(clipboard->text(), QString("hong"));
    QVERIFY(TriggerAction(main, "mnuCopyPassword"));
    QTRY_COMPARE(clipboard->text(), Ko("비밀"));
    // The password carries the x-kde-passwordManagerHint data with the value secret.
    QCOMPARE(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
             QByteArray("secret"));

    // CopySiteLogin is called with a 100 ms lifetime, so the password is seen to leave the
    // clipboard within the QTRY timeout.
    Detach(CopySiteLogin(&main, w.world.context, w.Node("site14"), LoginPart::Password,
                         std::chrono::milliseconds(100)));
    QTRY_COMPARE(clipboard->text(), Ko("비밀"));
    QTRY_VERIFY(clipboard->text().isEmpty());
    Detach(CopySiteLogin(&main, w.world.context, w.Node("site14"), LoginPart::Password,
                         std::chrono::milliseconds(100)));
    QTRY_COMPARE(clipboard->text(), Ko("비밀"));
    // Text copied by something else before the 100 ms run out must survive. Waiting 300 ms lets
    // that time pass well.
    clipboard->setText(QStringLiteral("mine"));
    QTest::qWait(300);
    QCOMPARE(clipboard->text(), QString("mine"));

    // A site without a login id, and a folder: nothing copied.
    w.Select("site11");
    QVERIFY(TriggerAction(main, "mnuCopyLoginId"));
    // site11 has no login id, so the only prompt is this message and the clipboard is not touched.
    QCOMPARE(w.world.prompts.Only().text, Ko("이 사이트에는 로그인 아이디가 없습니다."));
    w.Select("fld10");
    QVERIFY(TriggerAction(main, "mnuCopyPassword"));
    QCOMPARE(clipboard->text(), QString("mine"));
    // The folder adds no second message and leaves "mine" on the clipboard.
    QCOMPARE(w.world.prompts.messages.size(), std::size_t{1});
}

}  // namespace fav::testing

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot of
// the class.
QTEST_MAIN(fav::testing::TreeEditingTest)
#include "tst_tree_editing.moc"
