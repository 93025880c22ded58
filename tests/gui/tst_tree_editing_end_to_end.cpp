// Editing the tree against favorite-server, as a user does it: add a folder
// and type a Korean name with a slash, a colon and quotes (kept as typed),
// top-level site into that one, close the renamed folder, delete the folder
// that was first. A fresh favorite_list from the server then gives the same
// tree, node for node.
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>

#include "app_core/login_rules.h"
#include "gui_test_support.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/favorite_list.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "tree_lines.h"
#include "trigger_action.h"

namespace fav::testing {

class TreeEditingEndToEndTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void editsReachTheServerAndMatchItsList();

private:
    ReferenceServer server_;
    std::string baseUrl_;
};

namespace {

// The lines of a tree read from a list answer, in the format of TreeLines.
QStringList ListLines(const FavoriteTree& tree) {
    QStringList lines;
    for (const TreeNode& node : tree.nodes()) {
        lines << QString::fromStdString(node.key) + '<' + QString::fromStdString(node.parentKey) +
                     ' ' + QString::fromStdString(node.text) + ' ' +
                     QString::number(static_cast<int>(node.image));
    }
    return lines;
}

// TreeLines without the expanded mark, which a list carries only for folders.
QStringList WithoutExpandedMarks(QStringList lines) {
    for (QString& line : lines)
        line.chop(1);
    return lines;
}

QString TypeLabel(FavoritesTreeView& tree, const QString& text) {
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    if (editor == nullptr)
        return "no label editor";
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    if (!QTest::qWaitFor([&tree] { return tree.LabelEditKey().isEmpty(); }))
        return "the label editor stayed open";
    return {};
}

void Drop(FavoritesTreeView& tree, const QString& dragKey, const QString& targetKey) {
    FavoriteNode target = tree.Node(targetKey);
    tree.ScrollToNode(target);
    const QPoint at = tree.NodeRect(target).center();
    std::unique_ptr<QMimeData> data(FavoritesTreeView::DragData(dragKey, tree.ShownCategory()));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
}

}  // namespace

void TreeEditingEndToEndTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
}

void TreeEditingEndToEndTest::cleanupTestCase() {
    server_.Stop();
    SiteList().reset();
}

void TreeEditingEndToEndTest::editsReachTheServerAndMatchItsList() {
    GuiWorld world;
    world.context.service = JobServiceClient(baseUrl_);
    QVERIFY(RegisterAndLogIn(baseUrl_, "editor1"));
    ServiceClient direct(baseUrl_, &HttpGet);
    const std::int32_t category = AddCategoryNamed(direct, "개인");
    std::string firstName = "처음 폴더";
    const std::int32_t first = AddFolderNamed(direct, category, 0, firstName);
    const std::int32_t inFirst = AddSite(
        direct, category, first, {EncryptText("다음"), EncryptText("daum.net"), "", "", ""});
    const std::int32_t naver =
        AddSite(direct, category, 0,
                {EncryptText("네이버"), EncryptText("http://www.naver.com"), "", "", ""});
    QVERIFY(first > 0 && inFirst > 0 && naver > 0);

    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QTRY_VERIFY(main.ListsLoaded());
    QVERIFY(RequestsSettle(&main));
    FavoritesTreeView& tree = *main.Favorites()->tvList();
    const QString naverKey = "site" + QString::number(naver);
    QVERIFY(tree.Node(naverKey) != nullptr);

    // A folder at the top level, named by typing.
    main.ItemClick(tree.Node("root"));
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QVERIFY(RequestsSettle(&main));
    const QString travelKey = FavoritesTreeView::KeyOf(tree.CurrentNode());
    QVERIFY(travelKey.startsWith("fld"));
    QCOMPARE(TypeLabel(tree, Ko(R"(여행/휴가: "2024")")), QString());
    QVERIFY(RequestsSettle(&main));
    QCOMPARE(tree.Node(travelKey)->text(0), Ko(R"(여행/휴가: "2024")"));  // kept as typed

    // A folder inside it, keeping the offered name.
    main.ItemClick(tree.Node(travelKey));
    QVERIFY(TriggerAction(main, "mnuAddFolder"));
    QVERIFY(RequestsSettle(&main));
    const QString innerKey = FavoritesTreeView::KeyOf(tree.CurrentNode());
    QVERIFY(innerKey.startsWith("fld") && innerKey != travelKey);
    QCOMPARE(TypeLabel(tree, Ko("새 폴더")), QString());
    QVERIFY(RequestsSettle(&main));

    // The top-level site into the inner folder: the tree comes back from the
    // server with the site there, selected.
    main.ItemClick(tree.Node(naverKey));
    Drop(tree, naverKey, innerKey);
    QTRY_COMPARE(FavoritesTreeView::KeyOf(tree.Node(naverKey)->parent()), innerKey);
    QVERIFY(RequestsSettle(&main));
    QCOMPARE(tree.CurrentNode(), tree.Node(naverKey));

    // Close the renamed folder with the keyboard.
    main.ItemClick(tree.Node(travelKey));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Left);
    QVERIFY(RequestsSettle(&main));
    QVERIFY(!tree.Node(travelKey)->isExpanded());
    QCOMPARE(FavoritesTreeView::ImageOf(tree.Node(travelKey)), 4);

    // Delete the folder that was first, with what it holds.
    main.ItemClick(tree.Node("fld" + QString::number(first)));
    world.prompts.yesNoAnswers = {true};
    QTest::keyClick(&tree, Qt::Key_Delete);
    QVERIFY(RequestsSettle(&main));
    QVERIFY(tree.Node("fld" + QString::number(first)) == nullptr);
    QVERIFY(tree.Node("site" + QString::number(inFirst)) == nullptr);
    QVERIFY(world.prompts.messages.empty());

    const QStringList shown = TreeLines(tree);
    QCOMPARE(shown, (QStringList{kRootLine, travelKey + Ko(R"(<root 여행/휴가: "2024" 4-)"),
                                 innerKey + '<' + travelKey + Ko(" 새 폴더 3+"),
                                 naverKey + '<' + innerKey + Ko(" 네이버 1-")}));
    const FavoriteList fresh =
        ParseFavoriteList(direct.Call(Op::FavoriteList, {std::to_string(category)}), false);
    QVERIFY(fresh.framed);
    QCOMPARE(ListLines(fresh.tree), WithoutExpandedMarks(shown));
    main.mnuExit_Click();
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::TreeEditingEndToEndTest)
#include "tst_tree_editing_end_to_end.moc"
