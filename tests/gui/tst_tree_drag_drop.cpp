// Moving folders and sites by drag and drop in the main window's tree: a
// drag begins from real mouse events; the drops are the events a drag
// delivers (enter, move, drop) at the target's place. Each case checks the
// request, the reload and the selection, and that refused drops send nothing.
#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <memory>

#include "editing_world.h"
#include "event_flush.h"
#include "main/category_tabs.h"
#include "tab_drop.h"
#include "tree_lines.h"
#include "trigger_action.h"

namespace fav::testing {

class TreeDragDropTest final : public QObject {
    Q_OBJECT

private slots:
    void dragBeginsFromAFolderOrASiteNeverTheRoot_data();
    void dragBeginsFromAFolderOrASiteNeverTheRoot();
    void drop_data();
    void drop();
    void dragOverMarksTheTargetAndShowsWhatIsRefused();
    void anotherTabTakesTheNodeOnlyWhereTheServiceCan();
    void cutAndPasteMovesWithinAndBetweenCategories();
};

namespace {

// The category after site 14 went into folder 16.
const char* const kMovedCategory =
    "START\n"
    "FOLDER,10,0,{업무},Y\n"
    "SITE,11,10,{메일},{mail.example.com},,,\n"
    "FOLDER,12,10,{회의},N\n"
    "SITE,13,12,{회의록},{docs.example.com},,,\n"
    "FOLDER,15,0,{업무},Y\n"
    "FOLDER,16,15,{빈 폴더},Y\n"
    "SITE,14,16,{네이버},{http://www.naver.com},,{hong},{비밀}\n"
    "END";

QPoint CentreOf(FavoritesTreeView& tree, const QString& key) {
    FavoriteNode item = tree.Node(key);
    if (item == nullptr)
        return {-1, -1};
    tree.ScrollToNode(item);
    return tree.NodeRect(item).center();
}

// What the drag of `dragKey` delivers to the tree while it passes over
// `targetKey` ("" for the empty space below the nodes) and is dropped there.
// Returns whether the last move over the target was accepted.
bool DragAndDrop(FavoritesTreeView& tree, const QString& dragKey, const QString& targetKey,
                 bool drop = true) {
    const QPoint at =
        targetKey.isEmpty() ? QPoint(5, tree.viewport()->height() - 3) : CentreOf(tree, targetKey);
    std::unique_ptr<QMimeData> data(FavoritesTreeView::DragData(dragKey, tree.ShownCategory()));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    const bool accepted = move.isAccepted();
    if (drop) {
        QDropEvent dropped(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &dropped);
    }
    return accepted;
}

}  // namespace

void TreeDragDropTest::dragBeginsFromAFolderOrASiteNeverTheRoot_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("starts");
    QTest::newRow("site") << "site14" << true;
    QTest::newRow("folder") << "fld15" << true;
    QTest::newRow("root") << "root" << false;
}

void TreeDragDropTest::dragBeginsFromAFolderOrASiteNeverTheRoot() {
    QFETCH(QString, key);
    QFETCH(bool, starts);
    EditingWorld w;
    w.Main();
    FavoritesTreeView& tree = w.Tree();
    QSignalSpy started(&tree, &FavoritesTreeView::DragStarted);
    const QPoint from = CentreOf(tree, key);
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    // The press is an ItemClick: a site shows its address at once.
    QCOMPARE(tree.CurrentNode(), w.Node(key));
    // The first movement with the button held arms the drag; moving on
    // beyond the platform's drag distance starts it.
    for (const QPoint& to : {from + QPoint(1, 0), from + QPoint(distance + 4, 1)}) {
        QMouseEvent step(QEvent::MouseMove, QPointF(to), tree.viewport()->mapToGlobal(QPointF(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &step);
    }
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, from);
    QCOMPARE(started.count(), starts ? 1 : 0);
    if (starts)
        QCOMPARE(started.at(0).at(0).toString(), key);
    // Dragging alone sends nothing and changes nothing.
    QVERIFY(w.service.requests.isEmpty());
    QCOMPARE(TreeLines(tree), kEditingTree);
}

void TreeDragDropTest::drop_data() {
    QTest::addColumn<QString>("drag");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<bool>("reloaded");

    QTest::newRow("a site on a folder")
        << "site14"
        << "fld16"
        << "OK" << QStringList{"favorite_move 3 14 16", "favorite_list 3"} << true;
    QTest::newRow("a site on the root")
        << "site11"
        << "root"
        << "OK" << QStringList{"favorite_move 3 11 0", "favorite_list 3"} << true;
    QTest::newRow("a site on a site: next to it")
        << "site11"
        << "site14"
        << "OK" << QStringList{"favorite_move 3 11 14", "favorite_list 3"} << true;
    QTest::newRow("a folder on a site")
        << "fld15"
        << "site11"
        << "OK" << QStringList{"favorite_move 3 15 11", "favorite_list 3"} << true;
    // The same-named top folders nest into each other: ancestry, not text.
    QTest::newRow("a folder into another of the same name")
        << "fld15"
        << "fld12"
        << "OK" << QStringList{"favorite_move 3 15 12", "favorite_list 3"} << true;
    QTest::newRow("a folder into itself") << "fld10"
                                          << "fld10"
                                          << "OK" << QStringList{} << false;
    QTest::newRow("a folder into its child") << "fld10"
                                             << "fld12"
                                             << "OK" << QStringList{} << false;
    QTest::newRow("a folder next to a site of its own") << "fld10"
                                                        << "site11"
                                                        << "OK" << QStringList{} << false;
    QTest::newRow("on no node") << "site14"
                                << ""
                                << "OK" << QStringList{} << false;
    for (const char* answer : {"ERROR", "", "NO"}) {
        QTest::newRow(qPrintable(QStringLiteral("refused with \"%1\"").arg(answer)))
            << "site14"
            << "fld16" << answer << QStringList{"favorite_move 3 14 16"} << false;
    }
}

void TreeDragDropTest::drop() {
    QFETCH(QString, drag);
    QFETCH(QString, target);
    QFETCH(QString, answer);
    QFETCH(QStringList, requests);
    QFETCH(bool, reloaded);

    EditingWorld w;
    w.Main();
    w.service.answers[Op::FavoriteMove] = answer;
    w.service.script = [&w](const ServiceRequest& request) -> std::optional<std::string> {
        if (request.op == Op::FavoriteMove)
            w.service.favorites["3"] = Ko(kMovedCategory);
        return std::nullopt;
    };
    FavoritesTreeView& tree = w.Tree();
    w.Select(drag);
    DragAndDrop(tree, drag, target);
    // The move runs once the drag has ended.
    QTRY_COMPARE(w.service.requests, requests);
    // Nothing follows: the window is quiet with no request beyond these.
    QVERIFY(QuietAfterRequests(&w.Main()));
    QCOMPARE(w.service.requests, requests);
    QCOMPARE(TreeLines(tree), reloaded ? [] {
        QStringList lines = kEditingTree;
        lines.removeAll(Ko("site14<root 네이버 2-"));
        lines.append(Ko("site14<fld16 네이버 2-"));
        return lines;
    }()
                                       : kEditingTree);
    // The dragged item is selected, moved or not; no message either way.
    QCOMPARE(tree.CurrentNode(), w.Node(drag));
    QVERIFY(w.world.prompts.messages.empty());
}

void TreeDragDropTest::dragOverMarksTheTargetAndShowsWhatIsRefused() {
    EditingWorld w;
    w.Main();
    FavoritesTreeView& tree = w.Tree();
    w.Select("fld10");
    QVERIFY(DragAndDrop(tree, "fld10", "fld15", false));
    QCOMPARE(tree.CurrentNode(), w.Node("fld15"));
    // Refused (a folder onto its own child): not marked, the held node stays
    // selected and the move is not taken, which gives the refusal cursor.
    QVERIFY(!DragAndDrop(tree, "fld10", "site11", false));
    QCOMPARE(tree.CurrentNode(), w.Node("fld10"));
    QVERIFY(!DragAndDrop(tree, "fld10", "fld10", false));
    QVERIFY(DragAndDrop(tree, "site13", "root", false));
    // Something that is not a node of the tree is never taken.
    QMimeData text;
    text.setText("fld10");
    const QPoint at = CentreOf(tree, "fld15");
    QDragEnterEvent enter(at, Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QVERIFY(w.service.requests.isEmpty());
}

// Onto another category's tab: one favorite_move_to to that category's top
// level, then the shown category read again. A service without the script
// (404 "unknown script") is named as the reason, and the tree stays.
void TreeDragDropTest::anotherTabTakesTheNodeOnlyWhereTheServiceCan() {
    for (const bool older : {false, true}) {
        EditingWorld w;
        w.service.categories = Ko("OK\n2\n3,{즐겨찾기}\n4,{개인}");
        w.service.favorites["4"] = Ko("START\nEND");
        w.Main();
        w.service.answers[Op::FavoriteMoveTo] =
            older ? QStringLiteral("ERROR unknown script") : QStringLiteral("OK");
        w.service.script = [&w,
                            older](const ServiceRequest& request) -> std::optional<std::string> {
            if (request.op == Op::FavoriteMoveTo && !older)
                w.service.favorites["3"] =
                    Ko("START\nSITE,14,0,{네이버},{http://www.naver.com},,,\nEND");
            return std::nullopt;
        };
        CategoryTabs& tabs = *w.Main().Favorites()->ctlCategory1();
        w.Select("fld10");
        QVERIFY(!DragOntoTab(tabs, "fld10", 3, 0, false));  // its own category
        QVERIFY(DragOntoTab(tabs, "fld10", 3, 1, true));
        QTRY_COMPARE(w.service.Changes(), QStringList{"favorite_move_to 3 10 4 0"});
        QVERIFY(QuietAfterRequests(&w.Main()));
        QCOMPARE(w.service.Changes(), QStringList{"favorite_move_to 3 10 4 0"});
        if (older) {
            QCOMPARE(TreeLines(w.Tree()), kEditingTree);
            QCOMPARE(w.world.prompts.Only().text,
                     Ko("이 서비스는 다른 카테고리로 옮기기를 지원하지 않습니다. 복사해서 "
                        "붙여넣은 뒤 원래 항목을 지우세요."));
        } else {
            QCOMPARE(TreeLines(w.Tree()),
                     (QStringList{Ko("root< 즐겨찾기 3+"), Ko("site14<root 네이버 1-")}));
            QVERIFY(w.world.prompts.messages.empty());
            QCOMPARE(w.Main().Favorites()->SelectedCategoryIdx(), 3);
        }
    }
}

// Cut and paste is a move: within the category a favorite_move into the
// folder pasted on, into another one a favorite_move_to; the item stays
// where it is until the service has agreed, and a folder never goes below
// itself.
void TreeDragDropTest::cutAndPasteMovesWithinAndBetweenCategories() {
    EditingWorld w;
    w.service.categories = Ko("OK\n2\n3,{즐겨찾기}\n4,{개인}");
    w.service.favorites["4"] = Ko("START\nFOLDER,40,0,{보관},Y\nEND");
    frmMain& main = w.Main();
    w.service.answers[Op::FavoriteMove] = "OK";
    w.service.answers[Op::FavoriteMoveTo] = "OK";
    w.service.script = [&w](const ServiceRequest& request) -> std::optional<std::string> {
        if (request.op == Op::FavoriteMove)
            w.service.favorites["3"] = Ko(kMovedCategory);
        return std::nullopt;
    };
    w.Select("site14");
    QVERIFY(TriggerAction(main, "mnuCut"));
    QCOMPARE(TreeLines(w.Tree()), kEditingTree);  // nothing moves yet
    w.Select("fld16");
    QVERIFY(TriggerAction(main, "mnuPaste"));
    QTRY_COMPARE(w.service.Changes(), QStringList{"favorite_move 3 14 16"});
    QVERIFY(QuietAfterRequests(&main));
    QVERIFY(TreeLines(w.Tree()).contains(Ko("site14<fld16 네이버 2-")));
    QCOMPARE(w.Tree().CurrentNode(), w.Node("site14"));
    // Pasted once: nothing is left to paste.
    QVERIFY(!Child<QAction>(main, "mnuPaste")->isEnabled());

    // A folder below itself is refused before anything is sent.
    w.Select("fld10");
    QVERIFY(TriggerAction(main, "mnuCut"));
    w.Select("site11");
    QVERIFY(TriggerAction(main, "mnuPaste"));
    QVERIFY(QuietAfterRequests(&main));
    QCOMPARE(w.service.Changes().size(), 1);
    QCOMPARE(w.world.prompts.Only().text, Ko("폴더를 그 폴더 안으로 옮길 수는 없습니다."));

    // Cut here, pasted in the other category's folder.
    QTest::mouseClick(main.Favorites()->ctlCategory1()->TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(&main));
    w.Select("fld40");
    QVERIFY(TriggerAction(main, "mnuPaste"));
    QTRY_COMPARE(w.service.Changes().size(), 2);
    QCOMPARE(w.service.Changes().last(), QString("favorite_move_to 3 10 4 40"));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::TreeDragDropTest)
#include "tst_tree_drag_drop.moc"
