// The favourites tree view on its own: a description of the tree built into
// the view in one piece (nodes, their order, the stored open folders, the
// key map), the nodes' label and picture seen through the model as the
// painting and the editor see them, and loads in quick succession.
#include <QAbstractItemModel>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "main/favorite_node.h"
#include "main/favorites_tree_model.h"
#include "main/favorites_tree_view.h"
#include "model/node_keys.h"
#include "tree_lines.h"

namespace fav::testing {
namespace {

std::string Folder(int index) {
    return FolderKey(index);
}
std::string Site(int index) {
    return SiteKey(index);
}
const std::string kRoot(kRootKey);

TreeNode FolderNode(int index, const std::string& parent, bool open) {
    return {Folder(index), parent, "folder " + std::to_string(index),
            open ? NodeImage::OpenFolder : NodeImage::ClosedFolder, open};
}
TreeNode SiteNode(int index, const std::string& parent, bool login = false) {
    return {Site(index), parent, "site " + std::to_string(index),
            login ? NodeImage::SiteWithLogin : NodeImage::Site, false};
}

// The lines a description should show, in the format of TreeLines.
QStringList ExpectedLines(const FavoriteTree& tree) {
    QStringList lines;
    // The view lists depth first; the description lists each node after its
    // parent, so the children are gathered first.
    std::vector<std::vector<std::size_t>> children(tree.size());
    for (std::size_t i = 1; i < tree.size(); ++i)
        children[tree.Find(tree.nodes()[i].parentKey) - tree.nodes().data()].push_back(i);
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
        const TreeNode& node = tree.nodes()[pending.back()];
        const std::size_t at = pending.back();
        pending.pop_back();
        lines << QString::fromStdString(node.key) + '<' + QString::fromStdString(node.parentKey) +
                     ' ' + QString::fromStdString(node.text) + ' ' +
                     QString::number(static_cast<int>(node.image)) + (node.expanded ? '+' : '-');
        for (auto child = children[at].rbegin(); child != children[at].rend(); ++child)
            pending.push_back(*child);
    }
    return lines;
}

}  // namespace

class FavoritesTreeViewTest final : public QObject {
    Q_OBJECT

private slots:
    void buildShowsTheDescription_data();
    void buildShowsTheDescription();
    void everyKeyIsFoundAfterTheBuild();
    void editsRightAfterTheBuildSeeTheWholeKeyMap();
    void loadsInQuickSuccessionAndClosing();

    void labelAndPictureReachTheModel();
    void renameAndPictureChangeRepaintTheNode();
    void keyAndUnknownPicturesAreNotWritable();
    void handlesOfRemovedAndReloadedNodesAreNull();
};

void FavoritesTreeViewTest::buildShowsTheDescription_data() {
    QTest::addColumn<std::shared_ptr<FavoriteTree>>("tree");
    auto add = [](const char* name, auto fill) {
        auto tree = std::make_shared<FavoriteTree>();
        fill(*tree);
        QTest::newRow(name) << tree;
    };
    add("the root alone", [](FavoriteTree&) {});
    add("open and closed folders, sites with and without a login", [](FavoriteTree& t) {
        t.Append(FolderNode(1, kRoot, true));
        t.Append(FolderNode(2, Folder(1), false));
        t.Append(SiteNode(3, Folder(2), true));
        t.Append(SiteNode(4, Folder(1)));
        t.Append(SiteNode(5, kRoot));
        t.Append(FolderNode(6, kRoot, false));
    });
    // An open folder below a closed one: opened all the same, shown once
    // its parent is.
    add("an open folder inside a closed one", [](FavoriteTree& t) {
        t.Append(FolderNode(1, kRoot, false));
        t.Append(FolderNode(2, Folder(1), true));
        t.Append(SiteNode(3, Folder(2)));
    });
    add("an empty open folder", [](FavoriteTree& t) { t.Append(FolderNode(1, kRoot, true)); });
    // The open state is applied by row: folders far down a long list of
    // siblings, every other one open, must each get their own state.
    add("folders among many sites", [](FavoriteTree& t) {
        int index = 1;
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < 50; ++i)
                t.Append(SiteNode(index++, kRoot));
            const int folder = index++;
            t.Append(FolderNode(folder, kRoot, round % 2 == 0));
            t.Append(SiteNode(index++, Folder(folder)));
        }
    });
    // Deeper than any call stack would allow for a recursive build.
    add("a chain of 5 000 folders", [](FavoriteTree& t) {
        std::string parent = kRoot;
        for (int i = 1; i <= 5000; ++i) {
            t.Append(FolderNode(i, parent, i % 3 != 0));
            parent = Folder(i);
        }
        t.Append(SiteNode(5001, parent, true));
    });
}

void FavoritesTreeViewTest::buildShowsTheDescription() {
    QFETCH(std::shared_ptr<FavoriteTree>, tree);
    FavoritesTreeView view;
    view.resize(300, 400);
    view.show();
    // What the view had before goes, whatever it was.
    FavoriteTree before;
    before.Append(FolderNode(90000, kRoot, true));
    before.Append(SiteNode(90001, Folder(90000)));
    view.Render(before, 1);

    QSignalSpy toggled(&view, &FavoritesTreeView::FolderToggled);
    QSignalSpy expanded(&view, &QTreeView::expanded);
    view.Render(*tree, 2);
    QApplication::processEvents();

    QCOMPARE(TreeLines(view), ExpectedLines(*tree));
    QCOMPARE(view.ShownCategory(), 2);
    // The stored open states are the service's own: the load reports none
    // of them as the user's.
    QCOMPARE(toggled.count(), 0);
    QCOMPARE(expanded.count(), 0);
    QVERIFY(view.Node("fld90000") == nullptr);

    // Opening a folder afterwards is the user's again.
    for (const TreeNode& node : tree->nodes()) {
        const FavoriteNode item = view.Node(QString::fromStdString(node.key));
        if (IsFolderKey(node.key) && !node.expanded) {
            view.expand(item.Index());
            QCOMPARE(toggled.count(), 1);
            QCOMPARE(FavoritesTreeView::KeyOf(toggled.at(0).at(0).value<FavoriteNode>()),
                     QString::fromStdString(node.key));
            QCOMPARE(toggled.at(0).at(1).toBool(), true);
            break;
        }
    }
}

void FavoritesTreeViewTest::everyKeyIsFoundAfterTheBuild() {
    FavoriteTree tree;
    for (int folder = 1; folder <= 200; ++folder) {
        tree.Append(FolderNode(folder, folder <= 10 ? kRoot : Folder(folder / 2), true));
        for (int i = 0; i < 20; ++i)
            tree.Append(SiteNode(1000 + folder * 20 + i, Folder(folder)));
    }
    FavoritesTreeView view;
    view.Render(tree, 1);
    for (const TreeNode& node : tree.nodes()) {
        const FavoriteNode item = view.Node(QString::fromStdString(node.key));
        QVERIFY2(item != nullptr, node.key.c_str());
        QCOMPARE(FavoritesTreeView::KeyOf(item), QString::fromStdString(node.key));
        QCOMPARE(FavoritesTreeView::KeyOf(item->parent()), QString::fromStdString(node.parentKey));
    }
    QVERIFY(view.Node("site1") == nullptr);
    QVERIFY(view.Node("") == nullptr);
}

void FavoritesTreeViewTest::editsRightAfterTheBuildSeeTheWholeKeyMap() {
    FavoriteTree tree;
    tree.Append(FolderNode(1, kRoot, true));
    // Large enough for the key map to be filled on a thread of its own.
    for (int i = 2; i < 6000; ++i)
        tree.Append(SiteNode(i, Folder(1)));
    FavoritesTreeView view;
    // Each edit comes straight after a load, before anything else asked for
    // a key: it must see every node the load made.
    view.Render(tree, 1);
    QVERIFY(view.AddNode("root", "site5999", "taken", NodeImage::Site) == nullptr);
    view.Render(tree, 1);
    QVERIFY(view.RemoveNode("fld1"));
    QVERIFY(view.Node("site2") == nullptr);
    QVERIFY(view.Node("site5999") == nullptr);
    QCOMPARE(TreeLines(view), QStringList{kRootLine});
    view.Render(tree, 1);
    QVERIFY(view.AddNode("fld1", "site9000", "new", NodeImage::SiteWithLogin) != nullptr);
    QCOMPARE(view.Node("fld1")->childCount(), 5999);
    QCOMPARE(view.Node("site9000")->text(0), QString("new"));
}

void FavoritesTreeViewTest::loadsInQuickSuccessionAndClosing() {
    FavoriteTree tree;
    for (int folder = 1; folder <= 50; ++folder) {
        tree.Append(FolderNode(folder, kRoot, folder % 2 == 0));
        for (int i = 0; i < 100; ++i)
            tree.Append(SiteNode(10000 + folder * 100 + i, Folder(folder)));
    }
    // Each load lets go of the last one's nodes while they may still be
    // going; the view's end waits for what is left.
    auto view = std::make_unique<FavoritesTreeView>();
    view->show();
    for (int i = 0; i < 6; ++i) {
        view->Render(tree, i);
        QCOMPARE(view->Node("site10150")->parent(), view->Node("fld1"));
        view->Render(FavoriteTree{}, i);
        QCOMPARE(TreeLines(*view), QStringList{kRootLine});
    }
    view->Render(tree, 7);
    view.reset();
}

void FavoritesTreeViewTest::labelAndPictureReachTheModel() {
    FavoriteTree tree;
    tree.Append({Site(7), kRoot, "사이트 일곱", NodeImage::SiteWithLogin, false});
    FavoritesTreeView view;
    view.Render(tree, 1);
    const FavoriteNode item = view.Node("site7");
    const QModelIndex index = view.model()->index(0, 0, view.model()->index(0, 0));
    QCOMPARE(view.model()->data(index, Qt::DisplayRole).toString(), QString("사이트 일곱"));
    QCOMPARE(view.model()->data(index, Qt::EditRole).toString(), QString("사이트 일곱"));
    QVERIFY(!view.model()->data(index, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(FavoritesTreeView::ImageOf(item), 2);
    // The four pictures are shared: nodes with the same number hold the same
    // icon.
    view.AddNode("root", "site8", "other", NodeImage::SiteWithLogin);
    const auto iconOf = [&view](const char* key) {
        return view.model()->data(view.Node(key).Index(), Qt::DecorationRole).value<QIcon>();
    };
    QCOMPARE(iconOf("site8").cacheKey(), iconOf("site7").cacheKey());
    QCOMPARE(item.Index(), index);
    QCOMPARE(view.model()->columnCount(index), 1);
    QVERIFY(view.model()->flags(index).testFlag(Qt::ItemIsEditable));
    QVERIFY(view.model()->flags(index).testFlag(Qt::ItemIsDragEnabled));
    QVERIFY(!view.model()->flags(view.Node("root").Index()).testFlag(Qt::ItemIsDragEnabled));
    QVERIFY(!view.model()->flags(view.Node("root").Index()).testFlag(Qt::ItemIsEditable));
    // Labels reach the view as the UTF-8 the store keeps, whatever the script.
    QVERIFY(view.RenameNode("site7", QString::fromUtf8("😀 이름 \xc3\xa9")));
    QCOMPARE(view.model()->data(index).toString(), QString::fromUtf8("😀 이름 \xc3\xa9"));
}

void FavoritesTreeViewTest::renameAndPictureChangeRepaintTheNode() {
    FavoriteTree tree;
    tree.Append(FolderNode(1, kRoot, true));
    FavoritesTreeView view;
    view.show();
    view.Render(tree, 1);
    QSignalSpy changed(view.model(), &QAbstractItemModel::dataChanged);
    const QModelIndex folder = view.model()->index(0, 0, view.model()->index(0, 0));

    QVERIFY(view.RenameNode("fld1", "새 이름"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), folder);
    QCOMPARE(changed.at(0).at(1).toModelIndex(), folder);
    QCOMPARE(view.model()->data(folder).toString(), QString("새 이름"));
    // The same label again changes nothing.
    QVERIFY(view.RenameNode("fld1", "새 이름"));
    QCOMPARE(changed.count(), 1);

    QVERIFY(view.SetNodeImage("fld1", NodeImage::ClosedFolder));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), folder);
    QCOMPARE(changed.at(1).at(1).toModelIndex(), folder);
    QCOMPARE(FavoritesTreeView::ImageOf(view.Node("fld1")), 4);
    QCOMPARE(view.Node("fld1").Index(), folder);
}

void FavoritesTreeViewTest::keyAndUnknownPicturesAreNotWritable() {
    FavoriteTree tree;
    tree.Append(SiteNode(3, kRoot));
    FavoritesTreeView view;
    view.Render(tree, 1);
    const QModelIndex site = view.Node("site3").Index();
    // Nothing is written through the model: keys name nodes for good, the
    // picture follows the window's calls alone, and a typed label waits for
    // the service (LabelEdited).
    QVERIFY(!view.model()->setData(site, QString("site4"), FavoritesTreeModel::kKeyRole));
    QVERIFY(!view.model()->setData(site, 9, FavoritesTreeModel::kImageRole));
    QVERIFY(!view.model()->setData(site, 2, FavoritesTreeModel::kImageRole));
    QVERIFY(!view.model()->setData(site, QString("typed"), Qt::EditRole));
    QCOMPARE(TreeLines(view), (QStringList{kRootLine, "site3<root site 3 1-"}));
    QCOMPARE(view.model()->data(site, FavoritesTreeModel::kKeyRole).toString(), QString("site3"));
    QCOMPARE(view.model()->data(site, FavoritesTreeModel::kImageRole).toInt(), 1);
    // Roles of no meaning to a node give nothing, tooltips included (long
    // names get theirs, as plain text, from the panel).
    QVERIFY(!view.model()->data(site, Qt::ToolTipRole).isValid());
    QVERIFY(!view.model()->index(0, 1, view.RootNode().Index()).isValid());
}

void FavoritesTreeViewTest::handlesOfRemovedAndReloadedNodesAreNull() {
    FavoriteTree tree;
    tree.Append(FolderNode(1, kRoot, true));
    tree.Append(FolderNode(2, Folder(1), false));
    tree.Append(SiteNode(3, Folder(2), true));
    tree.Append(SiteNode(4, Folder(1)));
    FavoritesTreeView view;
    view.Render(tree, 1);
    const FavoriteNode folder = view.Node("fld2");
    const FavoriteNode inner = view.Node("site3");
    const FavoriteNode other = view.Node("site4");
    QCOMPARE(inner->parent(), folder);
    QVERIFY(folder != other);
    QVERIFY(view.RemoveNode("fld2"));
    // The removed node and the one below it are gone; their handles say so,
    // and a node added with the same key is another node.
    QVERIFY(folder == nullptr);
    QVERIFY(inner == nullptr);
    QVERIFY(inner->text(0).isEmpty());
    QVERIFY(!inner.Index().isValid());
    QCOMPARE(other->text(0), QString("site 4"));
    QVERIFY(view.AddNode("fld1", "fld2", "again", NodeImage::ClosedFolder) != nullptr);
    QVERIFY(folder == nullptr);
    QCOMPARE(other->parent()->childCount(), 2);
    // A load starts over: no handle of the tree before names a node of the
    // new one, though the keys are the same.
    view.Render(tree, 1);
    QVERIFY(other == nullptr);
    QCOMPARE(view.Node("site4")->text(0), QString("site 4"));
    QCOMPARE(TreeLines(view), ExpectedLines(tree));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::FavoritesTreeViewTest)
#include "tst_favorites_tree_view.moc"
