// Small things users expect of a desktop program: Enter on a site in the
// tree opens it, a name cut off in the tree shows in full as a tooltip, the
// auto-logout box takes digits only, and every edge of the main window
// resizes it.
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "app/frm_config.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "main/edge_resizer.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_assist.h"
#include "model/favorite_tree.h"
#include "model/site_list.h"
#include "scripted_service.h"

namespace fav::testing {

// Each slot builds its own panel or window, so no state passes between tests except the global
// site list, which cleanup clears.
class UserHabitsTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void enterOnANodeOpensItsSite_data();
    void enterOnANodeOpensItsSite();
    void aNameCutOffShowsInFullAsTooltip();
    void autoLogoutBoxTakesDigitsOnly();
    void everyEdgeResizesTheMainWindow_data();
    void everyEdgeResizesTheMainWindow();
};

namespace {

// A panel whose tree holds the root, a folder and a site inside it.
struct PanelWithSite {
    // The scripted service answers every request with an empty string, so nothing comes from a
    // server and the tree is filled by hand below; openSite only records each URL in opened for
    // the test to read.
    PanelWithSite() : service(ScriptedServiceClient([](const ServiceRequest&) { return ""; })) {
        FavoritesPanel::Actions actions;
        actions.openSite = [this](const std::string& url) { opened.push_back(url); };
        panel = std::make_unique<FavoritesPanel>(service, std::move(actions));
        FavoritesTreeView& tree = *panel->tvList();
        tree.Render(FavoriteTree{});
        tree.AddNode("root", "fld5", Ko("업무"), NodeImage::OpenFolder);
        tree.AddNode("fld5", "site9", Ko("네이버 메일"), NodeImage::Site);
        tree.expandAll();
        // A fresh global site list in which only site9 has a URL; the folder and root have no
        // entry.
        SiteList() = std::make_shared<SiteInfos>();
        SiteList()->Add("site9")->url = "http://mail.naver.com/";
        panel->resize(300, 400);
        panel->show();
    }
    // The panel is declared last, so it is destroyed first, while service and opened still exist.
    ServiceClient service;
    std::vector<std::string> opened;
    std::unique_ptr<FavoritesPanel> panel;
};

}  // namespace

// Runs after every test function and data row, dropping the site list PanelWithSite installed so
// the next test starts without it.
void UserHabitsTest::cleanup() {
    SiteList().reset();
}

void UserHabitsTest::enterOnANodeOpensItsSite_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QStringList>("opened");
    // Return and keypad Enter must both open site9's URL; a folder or the root opens nothing, so
    // the expected list is empty.
    QTest::newRow("site, Return") << "site9" << int(Qt::Key_Return)
                                  << QStringList{"http://mail.naver.com/"};
    QTest::newRow("site, keypad Enter")
        << "site9" << int(Qt::Key_Enter) << QStringList{"http://mail.naver.com/"};
    QTest::newRow("folder") << "fld5" << int(Qt::Key_Return) << QStringList{};
    QTest::newRow("root") << "root" << int(Qt::Key_Return) << QStringList{};
}

void UserHabitsTest::enterOnANodeOpensItsSite() {
    QFETCH(QString, key);
    QFETCH(int, keyCode);
    QFETCH(QStringList, opened);
    PanelWithSite f;
    FavoritesTreeView& tree = *f.panel->tvList();
    tree.SetCurrentNode(tree.Node(key));
    tree.setFocus();
    // The key is kept as an int in the data table and cast back to Qt::Key here.
    QTest::keyClick(&tree, static_cast<Qt::Key>(keyCode));
    // The recorded std::string URLs become a QStringList to compare with the data column.
    QStringList got;
    for (const auto& url : f.opened)
        got << QString::fromStdString(url);
    QCOMPARE(got, opened);
}

void UserHabitsTest::aNameCutOffShowsInFullAsTooltip() {
    PanelWithSite f;
    FavoritesTreeView& tree = *f.panel->tvList();
    // A Korean prefix plus 80 'x' characters, far wider than the 300-pixel panel.
    const QString longName = Ko("아주 긴 이름의 사이트 ") + QString(80, QChar('x'));
    tree.AddNode("fld5", "site10", longName, NodeImage::Site);
    auto* assist = tree.findChild<TreeAssist*>();
    QVERIFY(assist != nullptr);
    // Cut off once the view has laid the new node out.
    QTRY_VERIFY(assist->IsNameCutOff(tree.Node("site10").Index()));
    QVERIFY(!assist->IsNameCutOff(tree.Node("site9").Index()));

    const QPoint at = tree.NodeRect(tree.Node("site10")).center();
    // A tooltip request carrying both the viewport-local and the global position, as the toolkit
    // sends on hover.
    QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree.viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), longName);

    // A name shown whole gets no tooltip.
    const QPoint shortAt = tree.NodeRect(tree.Node("site9")).center();
    QHelpEvent shortHelp(QEvent::ToolTip, shortAt, tree.viewport()->mapToGlobal(shortAt));
    QCoreApplication::sendEvent(tree.viewport(), &shortHelp);
    // QTRY_VERIFY gives the tooltip shown for site10 time to hide.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void UserHabitsTest::autoLogoutBoxTakesDigitsOnly() {
    GuiWorld world;
    QWidget preview;
    frmConfig form(world.context, &preview);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TextBox& box = *Child<TextBox>(form, "txtAutoLogoutTime");
    // Emptied first so only the typed keys count.
    box.SetText("");
    box.setFocus();
    // The minus sign, letters and space are dropped, leaving "123".
    QTest::keyClicks(&box, "-1a2b 3");
    QCOMPARE(box.Text(), QString("123"));
    QTest::keyClicks(&box, "4");
    QCOMPARE(box.Text(), QString("123"));  // three characters at most
    // OK writes the box's value into Settings().AutoLogoutTime.
    form.imgOK_Click();
    QCOMPARE(Settings().AutoLogoutTime, 123);
}

void UserHabitsTest::everyEdgeResizesTheMainWindow_data() {
    QTest::addColumn<int>("edges");
    QTest::addColumn<QPoint>("drag");
    // Not a rectangle: x, y, width and height are deltas for left, top, right and bottom.
    QTest::addColumn<QRect>("change");  // added to left, top, right, bottom
    // Dragging by (-20, 7) on the left edge moves only the left side, 20 pixels outward; the 7
    // vertical pixels must change nothing.
    QTest::newRow("left") << int(Qt::LeftEdge) << QPoint(-20, 7) << QRect(-20, 0, 0, 0);
    QTest::newRow("right") << int(Qt::RightEdge) << QPoint(30, 7) << QRect(0, 0, 30, 0);
    QTest::newRow("top") << int(Qt::TopEdge) << QPoint(5, -25) << QRect(0, -25, 0, 0);
    QTest::newRow("bottom") << int(Qt::BottomEdge) << QPoint(5, 40) << QRect(0, 0, 0, 40);
    QTest::newRow("bottom right") << int(Qt::BottomEdge | Qt::RightEdge) << QPoint(15, 25)
                                  << QRect(0, 0, 15, 25);
    QTest::newRow("top left") << int(Qt::TopEdge | Qt::LeftEdge) << QPoint(-10, -12)
                              << QRect(-10, -12, 0, 0);
}

void UserHabitsTest::everyEdgeResizesTheMainWindow() {
    QFETCH(int, edges);
    QFETCH(QPoint, drag);
    QFETCH(QRect, change);
    GuiWorld world;
    world.context.service = ScriptedServiceClient([](const ServiceRequest&) { return ""; });
    frmMain main(world.context);
    main.setGeometry(100, 80, 340, 500);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The window's first loads hold the mouse until the service answered.
    QVERIFY(RequestsSettle(&main));
    const QRect before = main.geometry();

    // A point on the chosen edges, half the border inside; a control may
    // lie under it.
    const int in = EdgeResizer::kBorder / 2;
    const Qt::Edges on = Qt::Edges(edges);
    // On an axis with no chosen edge the point stays mid-window (150 or 200), inside the 340 by
    // 500 geometry set above.
    const int x = on & Qt::LeftEdge ? in : on & Qt::RightEdge ? before.width() - 1 - in : 150;
    const int y = on & Qt::TopEdge ? in : on & Qt::BottomEdge ? before.height() - 1 - in : 200;
    // The press goes to whatever control lies under the point, so resizing must work through child
    // widgets too.
    QWidget* target = main.childAt(x, y);
    if (target == nullptr)
        target = &main;
    const QPoint local = target->mapFrom(&main, QPoint(x, y));
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    // The move states the left button as held, as during a drag, and is sent straight to the
    // pressed widget.
    QMouseEvent move(QEvent::MouseMove, QPointF(local + drag),
                     QPointF(target->mapToGlobal(local + drag)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + drag);

    // Built from corner points because QRect::right() is left + width - 1; with before at x 100
    // and 340 wide, the right row moves right() from 439 to 469, a width of 370.
    const QRect expected(
        QPoint(before.left() + change.x(), before.top() + change.y()),
        QPoint(before.right() + change.width(), before.bottom() + change.height()));
    QCOMPARE(main.geometry(), expected);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::UserHabitsTest)
#include "tst_user_habits.moc"
