// The main window's commands as named actions: every command has its
// Korean text, which a screen reader says for its button and menu items,
// and is reached from the button, menu item and key it always had; the
// editing commands follow the tree's selection and the clipboard; an
// unavailable command is hidden everywhere; after the window's unload no
// command runs.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "accessibility_walk.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "editing_world.h"
#include "gui_test_support.h"
#include "main/main_actions.h"
#include "trigger_action.h"

namespace fav::testing {

// Drives frmMain through EditingWorld and checks each command's QAction. Its text must match the
// accessible name of its top-menu button and of its menu items, and a click on the button, a click
// on the item in each listed menu, and each key must each raise the action's triggered signal
// exactly once. The other slots check the command table against a fixed list, the category, reload
// and search keys, the tab order and fit of the top-menu buttons, enabling by tree selection and
// clipboard, hiding through SetAvailable, and that mnuExit_Click leaves every action disabled.
// Each slot builds its own EditingWorld, so no state passes from one slot to the next.
class MainActionsTest final : public QObject {
    Q_OBJECT

private slots:
    void everyCommandIsNamedAndReachedAsBefore_data();
    void everyCommandIsNamedAndReachedAsBefore();
    void everyCommandOfTheTableIsListed();
    void keysMoveBetweenCategoriesReloadAndFind();
    void theTopMenuFollowsTheSearchBoxInTheTabOrder();
    void atItsSmallestTheTopMenuStillFits();
    void editingCommandsFollowTheSelection();
    void unavailableCommandIsHiddenEverywhere();
    void noCommandRunsAfterTheUnload();
};

namespace {

// Returns an empty string when Qt has no accessible interface for the object, so a missing
// interface fails the caller's comparison instead of crashing.
QString AccessibleName(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

// The name a screen reader gives the menu's item for `action`.
QString ItemName(QMenu* menu, QAction* action) {
    // Menu items have no QObject of their own, so the item is reached as the menu interface's
    // child at the action's index in menu->actions(). A negative index or a missing child gives an
    // empty string, which fails the caller's comparison.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    const int at = menu->actions().indexOf(action);
    if (face == nullptr || at < 0 || face->child(at) == nullptr)
        return QString();
    return face->child(at)->text(QAccessible::Name);
}

// Clicks the menu's item for `action`, the menu opened as a user opens it.
bool ClickItem(QMenu* menu, QAction* action) {
    // Popping the menu up lays out its items, so actionGeometry below has a rectangle. A menu that
    // is never exposed, or an item with an empty rectangle, returns false and fails the caller's
    // QVERIFY.
    menu->popup(QPoint(10, 10));
    if (!QTest::qWaitForWindowExposed(menu))
        return false;
    const QRect item = menu->actionGeometry(action);
    if (item.isEmpty())
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
    menu->close();
    return true;
}

}  // namespace

// Each row is one way into a command: the action's object name, its expected text, the object name
// of its top-menu button (empty for none), the menus that must list it, and one key (an empty
// sequence for none). A command with several keys, such as mnuDelete, gets one row per key. A
// key-only row, such as add site with insert, leaves button and menus empty so that only the key
// is tried.
void MainActionsTest::everyCommandIsNamedAndReachedAsBefore_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("menus");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("keyInTree");  // else anywhere in the window

    const QStringList tree{"mnuTreePopup"}, tray{"mnuTrayPopup"}, category{"mnuCategory"};
    const QKeySequence none;
    QTest::newRow("add site") << "mnuAddSite" << Ko("사이트 추가") << "imgTopMenu0" << tree
                              << QKeySequence(Qt::CTRL | Qt::Key_N) << false;
    QTest::newRow("add site with insert") << "mnuAddSite" << Ko("사이트 추가") << ""
                                          << QStringList{} << QKeySequence(Qt::Key_Insert) << false;
    QTest::newRow("add folder") << "mnuAddFolder" << Ko("폴더 추가") << "imgTopMenu1" << tree
                                << none << false;
    QTest::newRow("edit") << "mnuEdit" << Ko("편집") << "imgTopMenu2" << tree << none << false;
    QTest::newRow("delete") << "mnuDelete" << Ko("삭제") << "imgTopMenu3" << tree
                            << QKeySequence(Qt::Key_Delete) << true;
    QTest::newRow("delete with shift") << "mnuDelete" << Ko("삭제") << "imgTopMenu3" << tree
                                       << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << true;
    QTest::newRow("delete with ctrl and alt")
        << "mnuDelete" << Ko("삭제") << "imgTopMenu3" << tree
        << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Delete) << true;
    QTest::newRow("import") << "mnuImport" << Ko("즐겨찾기 가져오기") << "imgTopMenu4" << tree
                            << none << false;
    QTest::newRow("export") << "mnuExport" << Ko("즐겨찾기 내보내기") << "imgTopMenu5" << tree
                            << none << false;
    QTest::newRow("cut") << "mnuCut" << Ko("잘라내기") << "" << tree
                         << QKeySequence(Qt::CTRL | Qt::Key_X) << true;
    QTest::newRow("copy") << "mnuCopy" << Ko("복사") << "" << tree
                          << QKeySequence(Qt::CTRL | Qt::Key_C) << true;
    QTest::newRow("paste") << "mnuPaste" << Ko("붙여넣기") << "" << tree
                           << QKeySequence(Qt::CTRL | Qt::Key_V) << true;
    // The tab and Enter are part of the expected action text itself, not a shortcut, so the key
    // column of this row stays empty.
    QTest::newRow("open item") << "mnuOpenItem" << Ko("열기\tEnter") << "" << tree << none << false;
    QTest::newRow("rename") << "mnuRename" << Ko("이름 바꾸기") << "" << tree
                            << QKeySequence(Qt::Key_F2) << true;
    QTest::newRow("copy login id") << "mnuCopyLoginId" << Ko("로그인 아이디 복사") << "" << tree
                                   << QKeySequence(Qt::CTRL | Qt::Key_B) << true;
    QTest::newRow("copy password") << "mnuCopyPassword" << Ko("비밀번호 복사") << "" << tree
                                   << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C) << true;
    QTest::newRow("settings") << "mnuConfig" << Ko("환경 설정") << "imgTopMenu7" << tray << none
                              << false;
    QTest::newRow("logout") << "mnuLogout" << Ko("로그아웃") << "imgTopMenu8" << tray
                            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L) << false;
    QTest::newRow("tray: open") << "mnuOpen" << Ko("즐겨찾기 열기") << "" << tray << none << false;
    QTest::newRow("tray: exit") << "mnuExit" << Ko("즐겨찾기 종료 하기") << "" << tray << none
                                << false;
    QTest::newRow("category: add")
        << "mnuAddCategory" << Ko("새로 추가") << "" << category << none << false;
    QTest::newRow("category: rename")
        << "mnuRenameCategory" << Ko("이름 변경") << "" << category << none << false;
    QTest::newRow("category: remove")
        << "mnuRemoveCategory" << Ko("삭제") << "" << category << none << false;
    QTest::newRow("category: duplicates")
        << "mnuFindDuplicates" << Ko("중복 사이트 찾기") << "" << category << none << false;
    QTest::newRow("find") << "mnuFind" << Ko("찾기") << "" << tree
                          << QKeySequence(Qt::CTRL | Qt::Key_F) << false;
    QTest::newRow("reload") << "mnuReload" << Ko("새로 고침") << "" << category
                            << QKeySequence(Qt::Key_F5) << false;
    QTest::newRow("next category") << "mnuNextCategory" << Ko("다음 카테고리") << "" << category
                                   << QKeySequence(Qt::CTRL | Qt::Key_PageDown) << false;
    // The menu list is empty because the row above already clicks the menu item, so this row only
    // exercises Ctrl+Tab.
    QTest::newRow("next category, ctrl tab")
        << "mnuNextCategory" << Ko("다음 카테고리") << "" << QStringList{}
        << QKeySequence(Qt::CTRL | Qt::Key_Tab) << false;
    QTest::newRow("previous category")
        << "mnuPreviousCategory" << Ko("이전 카테고리") << "" << category
        << QKeySequence(Qt::CTRL | Qt::Key_PageUp) << false;
    QTest::newRow("category: dead links")
        << "mnuFindDeadLinks" << Ko("끊어진 링크 찾기") << "" << category
        << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D) << false;
}

void MainActionsTest::everyCommandIsNamedAndReachedAsBefore() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QStringList, menus);
    QFETCH(QKeySequence, key);
    QFETCH(bool, keyInTree);

    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    // Something copied and a node selected, so every command is enabled.
    w.Select("site14");
    QVERIFY(TriggerAction(main, "mnuCopy"));
    // Window shortcuts fire only in the active window, so activation is awaited before any key is
    // sent.
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));

    auto* action = Child<QAction>(main, qPrintable(name));
    QCOMPARE(action->text(), text);
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
    // Only the way in is under test here, not what the command does.
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    // Counting starts after the disconnect, and expected grows by one for each way in that is
    // tried, so every QCOMPARE checks that this way in added exactly one trigger.
    QSignalSpy triggered(action, &QAction::triggered);
    int expected = 0;

    if (!button.isEmpty()) {
        // The button must carry the action's own text as both its accessible name and its tooltip,
        // so what a screen reader says and what the mouse shows cannot differ.
        auto* face = Child<ImageButton>(main, qPrintable(button));
        QVERIFY(face->isVisible());
        QCOMPARE(AccessibleName(face), text);
        QCOMPARE(face->toolTip(), text);
        QTest::mouseClick(face, Qt::LeftButton);
        QCOMPARE(triggered.count(), ++expected);
    }
    for (const QString& menuName : menus) {
        auto* menu = Child<QMenu>(main, qPrintable(menuName));
        // The menu's name goes into the failure message, so a row with several menus shows which
        // one lacks the action.
        QVERIFY2(menu->actions().contains(action), qPrintable(menuName));
        QCOMPARE(ItemName(menu, action), text);
        QVERIFY(ClickItem(menu, action));
        QCOMPARE(triggered.count(), ++expected);
    }
    if (!key.isEmpty()) {
        // The key must be among the action's own shortcuts, not just handled somewhere in the
        // window; the triggered count below then shows that the action answered it.
        QVERIFY(action->shortcuts().contains(key));
        QWidget* target = &main;
        // Keys marked keyInTree are sent with the tree focused; the others go to the window, since
        // they work wherever the focus is.
        if (keyInTree) {
            w.Tree().setFocus();
            target = &w.Tree();
        }
        QTest::keySequence(target, key);
        QCOMPARE(triggered.count(), ++expected);
        if (keyInTree) {
            // In a text box the same key is the box's own.
            auto* search = Child<QWidget>(main, "txtSearch");
            search->setFocus();
            QTest::keySequence(search, key);
            // The count stays at expected: for example, Ctrl+C in the search box belongs to the
            // box and must not trigger mnuCopy a second time.
            QCOMPARE(triggered.count(), expected);
        }
    }
    // Without this check, a row with no button, no menu and no key would pass without testing
    // anything.
    QVERIFY2(expected > 0, "a command that nothing reaches");
}

// The table above names every command of the window.
void MainActionsTest::everyCommandOfTheTableIsListed() {
    QStringList named;
    // MainCommandTable is walked in order, so the comparison below fixes the table's order as well
    // as its contents. Each entry must have Hangul in its text and at least one way in: a menu
    // place, a button name or a key.
    for (const MainCommandInfo& info : MainCommandTable()) {
        named << QString::fromLatin1(info.objectName);
        QVERIFY2(HasHangul(QString::fromUtf8(info.text)), info.objectName);
        QVERIFY2(info.places != 0 || info.buttonName != nullptr || !info.keys.isEmpty(),
                 info.objectName);
    }
    // Adding, removing or reordering a command in the table fails here until this list, and the
    // data rows above, are changed to match.
    QCOMPARE(named, (QStringList{"mnuOpenItem",
                                 "mnuAddSite",
                                 "mnuAddFolder",
                                 "mnuEdit",
                                 "mnuRename",
                                 "mnuDelete",
                                 "mnuImport",
                                 "mnuExport",
                                 "mnuCut",
                                 "mnuCopy",
                                 "mnuPaste",
                                 "mnuCopyLoginId",
                                 "mnuCopyPassword",
                                 "mnuOpen",
                                 "mnuConfig",
                                 "mnuLogout",
                                 "mnuExit",
                                 "mnuAddCategory",
                                 "mnuRenameCategory",
                                 "mnuRemoveCategory",
                                 "mnuFindDuplicates",
                                 "mnuFindDeadLinks",
                                 "mnuFind",
                                 "mnuReload",
                                 "mnuNextCategory",
                                 "mnuPreviousCategory"}));
}

void MainActionsTest::keysMoveBetweenCategoriesReloadAndFind() {
    EditingWorld w;
    // Categories 3, 4 and 5, where 4 holds folder 40 and 5 is empty, so a category change shows
    // both in SelectedCategoryIdx and in which nodes the tree has.
    w.service.categories = Ko("OK\n3\n3,{즐겨찾기}\n4,{업무}\n5,{개인}");
    w.service.favorites["4"] = Ko("START\nFOLDER,40,0,{회의},Y\nEND");
    w.service.favorites["5"] = Ko("START\nEND");
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    const auto shown = [&main] { return main.Favorites()->SelectedCategoryIdx(); };
    // press sends one key click and then waits for RequestsSettle to succeed, so the category's
    // favorites from the service are in the tree before the checks run.
    const auto press = [&main](QWidget* target, Qt::Key key, Qt::KeyboardModifiers held) {
        QTest::keyClick(target, key, held);
        return RequestsSettle(&main);
    };
    QCOMPARE(shown(), 3);
    w.Tree().setFocus();
    QVERIFY(press(&w.Tree(), Qt::Key_PageDown, Qt::ControlModifier));
    QCOMPARE(shown(), 4);
    QVERIFY(w.Node("fld40") != nullptr);  // the category's tree came with it
    QVERIFY(press(&w.Tree(), Qt::Key_Tab, Qt::ControlModifier));
    QCOMPARE(shown(), 5);
    QVERIFY(press(&w.Tree(), Qt::Key_PageDown, Qt::ControlModifier));  // round to the first
    QCOMPARE(shown(), 3);
    // Ctrl+PageUp from the first category, 3, wraps back to the last, 5, mirroring the wrap
    // forward from 5 to 3.
    QVERIFY(press(&w.Tree(), Qt::Key_PageUp, Qt::ControlModifier));
    QCOMPARE(shown(), 5);
    // From the search box as well: the keys are the window's.
    auto* search = Child<QWidget>(main, "txtSearch");
    search->setFocus();
    QVERIFY(press(search, Qt::Key_PageUp, Qt::ControlModifier));
    QCOMPARE(shown(), 4);

    // F5 reads the shown category again.
    w.service.favorites["4"] = Ko("START\nFOLDER,41,0,{새 회의},Y\nEND");
    // F5 is sent from the search box, so it too works wherever the focus is. The shown id stays 4,
    // while fld40 gives way to fld41 from the changed service answer.
    QVERIFY(press(search, Qt::Key_F5, Qt::NoModifier));
    QCOMPARE(shown(), 4);
    QVERIFY(w.Node("fld41") != nullptr);
    QVERIFY(w.Node("fld40") == nullptr);

    // Ctrl+F goes to the search box with its text chosen.
    Child<TextBox>(main, "txtSearch")->SetText(Ko("은행"));
    w.Tree().setFocus();
    // No RequestsSettle here: the test expects Ctrl+F only to move the focus and select the box's
    // text, without waiting for a service request.
    QTest::keyClick(&w.Tree(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), search);
    QCOMPARE(Child<TextBox>(main, "txtSearch")->selectedText(), Ko("은행"));

    // Every key is shown beside its command in the menus.
    for (const char* name : {"mnuAddSite", "mnuFind", "mnuReload", "mnuNextCategory",
                             "mnuPreviousCategory", "mnuDelete", "mnuCopy"}) {
        // Both the shortcut and the flag that lets a context menu show it are checked; a failure
        // names the action.
        auto* action = Child<QAction>(main, name);
        QVERIFY2(!action->shortcut().isEmpty(), name);
        QVERIFY2(action->isShortcutVisibleInContextMenu(), name);
    }
}

void MainActionsTest::theTopMenuFollowsTheSearchBoxInTheTabOrder() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // After load the search box holds the focus. Each of the nine Tab presses below goes to
    // whichever widget has the focus at that moment, so the list records the actual chain:
    // imgSearch, then the eight top-menu buttons in order.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("txtSearch"));
    QStringList order;
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order,
             (QStringList{"imgSearch", "imgTopMenu0", "imgTopMenu1", "imgTopMenu2", "imgTopMenu3",
                          "imgTopMenu4", "imgTopMenu5", "imgTopMenu7", "imgTopMenu8"}));
}

void MainActionsTest::atItsSmallestTheTopMenuStillFits() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    // Qt raises a 1x1 request to the minimum size. QTRY_COMPARE waits until it is applied, and
    // processEvents lets the layout settle before any geometry is read.
    main.resize(1, 1);
    QTRY_COMPARE(main.size(), main.minimumSize());
    QApplication::processEvents();
    QRect previous;
    // Each button must be at least as wide as its sizeHint, start right of the previous one's
    // right edge, and end inside the window. previous starts null, so the first button has no
    // neighbour to check against.
    for (const char* name : {"imgTopMenu0", "imgTopMenu1", "imgTopMenu2", "imgTopMenu3",
                             "imgTopMenu4", "imgTopMenu5", "imgTopMenu7", "imgTopMenu8"}) {
        auto* button = Child<ImageButton>(main, name);
        const QRect at = button->geometry();
        QVERIFY2(at.width() >= button->sizeHint().width(), name);
        QVERIFY2(previous.isNull() || at.left() > previous.right(), name);
        QVERIFY2(at.right() < main.width(), name);
        previous = at;
    }
}

void MainActionsTest::editingCommandsFollowTheSelection() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    const auto enabled = [&main](const char* name) {
        return Child<QAction>(main, name)->isEnabled();
    };
    // The load selects the root: edit and delete answer it (with a refusal).
    QCOMPARE(w.Tree().CurrentNode(), w.Node("root"));
    QVERIFY(enabled("mnuEdit") && enabled("mnuDelete") && enabled("mnuCopy"));
    QVERIFY2(!enabled("mnuPaste"), "nothing copied yet");

    // With no current node, every command that needs a selection turns off, and so do the edit and
    // delete buttons, which follow their actions.
    w.Tree().SetCurrentNode(nullptr);
    for (const char* name : {"mnuEdit", "mnuDelete", "mnuCopy", "mnuPaste", "mnuOpenItem",
                             "mnuRename", "mnuCopyLoginId", "mnuCopyPassword", "mnuCut"})
        QVERIFY2(!enabled(name), name);
    QVERIFY(!Child<ImageButton>(main, "imgTopMenu2")->isEnabled());
    QVERIFY(!Child<ImageButton>(main, "imgTopMenu3")->isEnabled());
    // Adding needs no selection: it goes to the top level.
    QVERIFY(enabled("mnuAddSite") && enabled("mnuAddFolder"));
    QVERIFY(Child<ImageButton>(main, "imgTopMenu1")->isEnabled());
    // A disabled command runs by no way in, not even its action's own trigger.
    w.world.prompts.yesNoAnswers = {true};
    // Three ways in are tried: TriggerAction, which must return false, QAction::trigger, and a
    // click on the button. The prepared yes answer would let a delete confirmation through, so an
    // empty question list shows that none of the three reached the command.
    QVERIFY(!TriggerAction(main, "mnuDelete"));
    Child<QAction>(main, "mnuDelete")->trigger();
    QTest::mouseClick(Child<ImageButton>(main, "imgTopMenu3"), Qt::LeftButton);
    QVERIFY(w.world.prompts.questions.empty());

    w.Select("site11");
    QVERIFY(enabled("mnuEdit") && enabled("mnuDelete") && enabled("mnuCopy"));
    QVERIFY(Child<ImageButton>(main, "imgTopMenu3")->isEnabled());
    QVERIFY(!enabled("mnuPaste"));
    // Copying site11 is what enables mnuPaste; the selection alone did not, as the check just
    // before shows.
    QVERIFY(TriggerAction(main, "mnuCopy"));
    QVERIFY(enabled("mnuPaste"));
    // A site that goes takes the selection with it to the top node.
    w.service.answers[Op::FavoriteRemove] = "OK";
    // With the service answering OK, the delete goes ahead; RequestsSettle waits for that request
    // before the tree is inspected.
    QVERIFY(TriggerAction(main, "mnuDelete"));
    QVERIFY(RequestsSettle(&main));
    QVERIFY(w.Node("site11") == nullptr);
    QCOMPARE(w.Tree().CurrentNode(), w.Node("root"));
    // Paste is still enabled after the delete, so what was copied outlives the removal of the
    // copied node.
    QVERIFY(enabled("mnuEdit") && enabled("mnuPaste"));
}

void MainActionsTest::unavailableCommandIsHiddenEverywhere() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    // Marking Import unavailable must hide both the action and its button imgTopMenu4 and stop
    // TriggerAction and trigger(). The absence of any prompt or service request shows the import
    // never started.
    main.Actions().SetAvailable(MainCommand::Import, false);
    auto* import = Child<QAction>(main, "mnuImport");
    QVERIFY(!import->isVisible());
    QVERIFY(!Child<ImageButton>(main, "imgTopMenu4")->isVisible());
    QVERIFY(!TriggerAction(main, "mnuImport"));
    import->trigger();
    QVERIFY(w.world.prompts.questions.empty());
    QVERIFY(w.service.requests.isEmpty());
    // The others stay.
    QVERIFY(Child<ImageButton>(main, "imgTopMenu5")->isVisible());
    // Making it available again must restore both visibility and enabled state, so hiding leaves
    // no disabled command behind.
    main.Actions().SetAvailable(MainCommand::Import, true);
    QVERIFY(import->isVisible() && import->isEnabled());
    QVERIFY(Child<ImageButton>(main, "imgTopMenu4")->isVisible());
}

void MainActionsTest::noCommandRunsAfterTheUnload() {
    EditingWorld w;
    frmMain& main = w.Main();
    QVERIFY(w.loaded);
    w.Select("site11");
    // mnuExit_Click is the unload here; afterwards every action in MainCommandTable must be
    // disabled, even those the selection of site11 had enabled.
    main.mnuExit_Click();
    for (const MainCommandInfo& info : MainCommandTable())
        QVERIFY2(!Child<QAction>(main, info.objectName)->isEnabled(), info.objectName);
    QVERIFY(!TriggerAction(main, "mnuAddFolder"));
    // Both ways into mnuAddFolder are tried, and RequestsSettle drains anything they might have
    // queued before the check that the service received no request.
    Child<QAction>(main, "mnuAddFolder")->trigger();
    QVERIFY(RequestsSettle(&main));
    QVERIFY(w.service.requests.isEmpty());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::MainActionsTest)
#include "tst_main_actions.moc"
