// The category menu against favorite-server: a right press on a tab opens
// it on that tab, add, rename and delete change the server and the tabs and
// the tree follow, an eleventh category and the removal of the last one are
// refused, and a lost service shows the three failure texts.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdint>
#include <string>

#include "event_flush.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/category_list.h"
#include "model/node_keys.h"
#include "model/sibling_names.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "tab_drop.h"
#include "tree_lines.h"
#include "trigger_action.h"

namespace fav::testing {

class CategoryCommandsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rightPressOnATabOpensTheMenuOnIt();
    void keysOpenTheMenuOnTheFocusedTab();
    void aNodeDroppedOnAnotherTabMovesThere();
    void addSelectsTheNewCategory();
    void eleventhCategoryIsRefused();
    void renameKeepsTheShownCategory();
    void deleteAsksAndKeepsTheLastOne();
    void lostServiceShowsTheFailures();

private:
    void StartMain();
    QStringList ServerCategories() const;
    QStringList Tabs() const;
    QStringList Questions() const {
        return QStringList(world_->prompts.questions.begin(), world_->prompts.questions.end());
    }
    CategoryTabs& TabStrip() const { return *main_->Favorites()->ctlCategory1(); }

    ReferenceServer server_;
    std::string baseUrl_;
    ServiceClient direct_{"", &HttpGet};
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    std::int32_t personal_ = 0, work_ = 0;
    int user_ = 0;
};

void CategoryCommandsTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    direct_ = ServiceClient(baseUrl_, &HttpGet);
}

void CategoryCommandsTest::cleanupTestCase() {
    server_.Stop();
}

void CategoryCommandsTest::init() {
    world_ = std::make_unique<GuiWorld>();
    world_->context.service = JobServiceClient(baseUrl_);
    QVERIFY(RegisterAndLogIn(baseUrl_, "cat" + std::to_string(++user_)));
    personal_ = AddCategoryNamed(direct_, "개인");
    work_ = AddCategoryNamed(direct_, "업무");
    QVERIFY(personal_ > 0 && work_ > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "네이버", "http://www.naver.com") > 0);
    QVERIFY(StoreFolder(direct_, work_, 0, "회의") > 0);
}

void CategoryCommandsTest::StartMain() {
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(main_->ListsLoaded(), 10000);
}

void CategoryCommandsTest::cleanup() {
    main_.reset();
    world_.reset();
    SiteList().reset();
}

QStringList CategoryCommandsTest::ServerCategories() const {
    const CategoryList list = ParseCategoryList(direct_.Call(Op::GetCategoryList, {}), 0);
    QStringList captions;
    for (const CategoryTab& tab : list.tabs)
        captions << QString::fromStdString(tab.caption);
    return captions;
}

QStringList CategoryCommandsTest::Tabs() const {
    QStringList captions;
    for (int i = 0; i < TabStrip().ItemCount(); ++i)
        captions << TabStrip().TabAt(i)->text();
    return captions;
}

void CategoryCommandsTest::rightPressOnATabOpensTheMenuOnIt() {
    StartMain();
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
    QTest::mouseClick(TabStrip().TabAt(1), Qt::RightButton);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);
    QCOMPARE(TreeLines(*main_->Favorites()->tvList()).size(), 2);  // 업무's tree: root, 회의
    QMenu* menu = Child<QMenu>(*main_, "mnuCategory");
    QVERIFY(menu->isVisible());
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    // The separator has no text.
    QCOMPARE(items, (QStringList{Ko("새로 추가"), Ko("이름 변경"), Ko("삭제"), QString(),
                                 Ko("중복 사이트 찾기"), Ko("끊어진 링크 찾기"), QString(),
                                 Ko("새로 고침"), Ko("다음 카테고리"), Ko("이전 카테고리")}));
    QCOMPARE(menu->objectName(), QStringLiteral("mnuCategory"));
    // The context menu event that follows the press stops at the tabs: the
    // window's own pop-up menu must not replace the category menu.
    // The pop-up menu says so as it is about to show, whether it opens at
    // once or from what the event queued; it is closed again right away.
    bool trayMenuShown = false;
    QMenu* trayMenu = Child<QMenu>(*main_, "mnuTrayPopup");
    const QMetaObject::Connection watch =
        connect(trayMenu, &QMenu::aboutToShow, trayMenu, [trayMenu, &trayMenuShown] {
            trayMenuShown = true;
            QTimer::singleShot(0, trayMenu, &QMenu::close);
        });
    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(2, 2),
                              TabStrip().TabAt(1)->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(TabStrip().TabAt(1), &context);
    QVERIFY(FlushPostedEvents(main_.get()));
    disconnect(watch);
    QVERIFY(!trayMenuShown);
    QVERIFY(!trayMenu->isVisible());
    menu->close();

    // A left press only picks the tab, as always.
    QTest::mouseClick(TabStrip().TabAt(0), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
    QVERIFY(!menu->isVisible());
}

// Shift+F10 and the Menu key on a tab open the menu of that tab, as the
// right press does, so every category command is reachable by keyboard.
void CategoryCommandsTest::keysOpenTheMenuOnTheFocusedTab() {
    StartMain();
    main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    QMenu* menu = Child<QMenu>(*main_, "mnuCategory");
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
    for (const bool shiftF10 : {true, false}) {
        QToolButton* tab = TabStrip().TabAt(shiftF10 ? 1 : 0);
        tab->setFocus(Qt::TabFocusReason);
        QVERIFY(tab->hasFocus());
        if (shiftF10) {
            QTest::keyClick(tab, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // What the Menu key becomes once Qt has read it.
            QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(),
                                      tab->mapToGlobal(QPoint()), Qt::NoModifier);
            QApplication::sendEvent(tab, &menuKey);
        }
        QVERIFY(RequestsSettle(main_.get()));
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), shiftF10 ? work_ : personal_);
        // Every item shows its key where it has one.
        QCOMPARE(Child<QAction>(*main_, "mnuReload")->shortcut(), QKeySequence(Qt::Key_F5));
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
    }
}

// A folder dragged from the tree onto another category's tab goes there,
// with what it holds, to that category's top level, by one request; the
// tree shows what is left once the service has agreed. Its own tab takes
// nothing.
void CategoryCommandsTest::aNodeDroppedOnAnotherTabMovesThere() {
    // init made 업무's first 회의; this one is stored as "회의 (2)".
    const std::int32_t meeting = StoreFolder(direct_, work_, 0, "회의");
    QVERIFY(StoreSite(direct_, work_, meeting, "회의록", "https://docs.example.com/") > 0);
    StartMain();
    QTest::mouseClick(TabStrip().TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    const QString folderKey = QString::fromStdString(FolderKey(meeting));
    QVERIFY(tree.Node(folderKey) != nullptr);

    QVERIFY(!DragOntoTab(TabStrip(), folderKey, work_, 1, false));  // its own tab
    QVERIFY(!DragOntoTab(TabStrip(), "root", work_, 0, false));     // the root never moves
    QVERIFY(DragOntoTab(TabStrip(), folderKey, work_, 0, true));
    QTRY_VERIFY_WITH_TIMEOUT(tree.Node(folderKey) == nullptr, 10000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(world_->prompts.messages.empty());
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);  // the tree stays on it
    QCOMPARE(TreeLines(tree).size(), 2);                         // root and the first 회의

    QTest::mouseClick(TabStrip().TabAt(0), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    const QStringList moved = TreeLines(tree);
    QCOMPARE(moved.size(), 4);  // root, 네이버, 회의 and 회의록 under it
    QVERIFY2(moved.last().contains(Ko("회의록")), qPrintable(moved.join('|')));
    QVERIFY2(moved.at(2).startsWith(folderKey + "<root"), qPrintable(moved.join('|')));
}

void CategoryCommandsTest::addSelectsTheNewCategory() {
    StartMain();
    world_->prompts.textAnswers = {QString(), Ko("  새 카테고리 "), Ko("새 카테고리"),
                                   Ko("새 카테고리 2")};
    QVERIFY(TriggerAction(*main_, "mnuAddCategory"));  // cancelled: nothing
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(ServerCategories(), (QStringList{Ko("개인"), Ko("업무")}));
    QVERIFY(TriggerAction(*main_, "mnuAddCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(world_->prompts.messages.empty());
    // The same name again is refused with the reason and asked for again.
    QVERIFY(TriggerAction(*main_, "mnuAddCategory"));
    QVERIFY(RequestsSettle(main_.get()));

    QCOMPARE(Questions(), QStringList(4, Ko("추가할 카테고리 이름")));
    QCOMPARE(world_->prompts.Only().text,
             QString::fromStdString(TakenNameMessage(SiblingKind::Category, "새 카테고리")));
    QCOMPARE(world_->prompts.Only().icon, MessageIcon::Exclamation);
    QCOMPARE(ServerCategories(),
             (QStringList{Ko("개인"), Ko("업무"), Ko("새 카테고리"), Ko("새 카테고리 2")}));
    QCOMPARE(Tabs(), ServerCategories());
    QCOMPARE(TabStrip().SelText(), Ko("새 카테고리 2"));
    QCOMPARE(TreeLines(*main_->Favorites()->tvList()), QStringList{kRootLine});
}

void CategoryCommandsTest::eleventhCategoryIsRefused() {
    for (int i = 3; i <= 10; ++i)
        QVERIFY(AddCategoryNamed(direct_, "분류 " + std::to_string(i)) > 0);
    StartMain();
    QCOMPARE(TabStrip().ItemCount(), 10);
    world_->prompts.textAnswers = {Ko("열한째")};
    QVERIFY(TriggerAction(*main_, "mnuAddCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(world_->prompts.Only().text, Ko("10개이상 카테고리를 추가할수 없습니다"));
    QVERIFY(world_->prompts.questions.empty());  // refused before asking
    QCOMPARE(ServerCategories().size(), 10);
}

void CategoryCommandsTest::renameKeepsTheShownCategory() {
    StartMain();
    QTest::mouseClick(TabStrip().TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    const QStringList tree = TreeLines(*main_->Favorites()->tvList());
    world_->prompts.textAnswers = {QString(), Ko("업무"), Ko("개인 "), QString(), Ko(" 회사 일 ")};
    QVERIFY(TriggerAction(*main_, "mnuRenameCategory"));  // cancelled
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(TriggerAction(*main_, "mnuRenameCategory"));  // unchanged
    QVERIFY(RequestsSettle(main_.get()));
    // Another category's name: refused with the reason, asked again, cancelled.
    QVERIFY(TriggerAction(*main_, "mnuRenameCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(world_->prompts.Only().text,
             QString::fromStdString(TakenNameMessage(SiblingKind::Category, "개인")));
    QCOMPARE(ServerCategories(), (QStringList{Ko("개인"), Ko("업무")}));
    world_->prompts.Clear();
    QVERIFY(TriggerAction(*main_, "mnuRenameCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(world_->prompts.messages.empty());
    QCOMPARE(Questions(), QStringList(5, Ko("변경할 카테고리 이름")));
    QCOMPARE(ServerCategories(), (QStringList{Ko("개인"), Ko("회사 일")}));
    QCOMPARE(Tabs(), ServerCategories());
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);
    QCOMPARE(TreeLines(*main_->Favorites()->tvList()), tree);
}

void CategoryCommandsTest::deleteAsksAndKeepsTheLastOne() {
    StartMain();
    QTest::mouseClick(TabStrip().TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    world_->prompts.yesNoAnswers = {false, true};
    QVERIFY(TriggerAction(*main_, "mnuRemoveCategory"));  // answered No
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(ServerCategories().size(), 2);
    QVERIFY(TriggerAction(*main_, "mnuRemoveCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    // The question names the category and what it holds, with No as the
    // default button.
    const QString question =
        Ko("'업무' 카테고리와 그 안의 폴더 1개, 사이트 0개를 모두 "
           "삭제하시겠습니까?\n삭제한 것은 되돌릴 수 없습니다.");
    QCOMPARE(Questions(), QStringList(2, question));
    QCOMPARE(world_->prompts.noByDefault.size(), 2u);
    QCOMPARE(ServerCategories(), QStringList{Ko("개인")});
    QCOMPARE(Tabs(), QStringList{Ko("개인")});
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
    QCOMPARE(TreeLines(*main_->Favorites()->tvList()).size(), 2);  // root and 네이버
    QVERIFY(SiteList() && SiteList()->Count() == 1);               // 개인's site, loaded again

    world_->prompts.questions.clear();
    QVERIFY(TriggerAction(*main_, "mnuRemoveCategory"));  // the last one
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(world_->prompts.Only().text, Ko("최소한 1개의 카테고리는 존재하여야 합니다"));
    QVERIFY(world_->prompts.questions.empty());
    QCOMPARE(ServerCategories(), QStringList{Ko("개인")});
}

void CategoryCommandsTest::lostServiceShowsTheFailures() {
    StartMain();
    const QStringList tabs = Tabs();
    world_->context.service = JobServiceClient(ClosedServiceUrl());
    world_->prompts.textAnswers = {Ko("새 것"), Ko("다른 이름")};
    world_->prompts.yesNoAnswers = {true};
    QVERIFY(TriggerAction(*main_, "mnuAddCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(TriggerAction(*main_, "mnuRenameCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(TriggerAction(*main_, "mnuRemoveCategory"));
    QVERIFY(RequestsSettle(main_.get()));
    QStringList texts;
    for (const ShownMessage& message : world_->prompts.messages) {
        texts << message.text;
        QCOMPARE(message.icon, MessageIcon::Error);
    }
    const QString lost = Ko("\n\n서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요.");
    QCOMPARE(texts,
             (QStringList{Ko("카테고리 추가 실패") + lost, Ko("카테고리 이름 변경 실패") + lost,
                          Ko("카테고리 삭제 실패") + lost}));
    QCOMPARE(Tabs(), tabs);
    QCOMPARE(ServerCategories(), tabs);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::CategoryCommandsTest)
#include "tst_category_commands.moc"
