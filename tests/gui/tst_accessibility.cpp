// Every control of the login, registration, settings and main windows and of
// the start-up splash has a Korean name for screen readers, and the text
// boxes are tied to their labels. The walk covers whatever a window holds, so
// controls added later are checked as soon as they exist.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "accessibility_walk.h"
#include "app/frm_config.h"
#include "app/frm_login.h"
#include "app/frm_new_user.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "platform/window_opacity_support.h"
#include "scripted_service.h"
#include "session/startup_splash.h"

namespace fav::testing {

class AccessibilityTest final : public QObject {
    Q_OBJECT

private slots:
    void everyControlOfTheFormsHasAKoreanName();
    void textBoxesAreTiedToTheirLabels();
    void mainWindowControlsTreeNodesAndTrayMenuHaveNames();
    void theWalkFindsAControlWithoutAName();
    void tabReachesEveryButton_data();
    void tabReachesEveryButton();
    void keysOnButtonsCheckBoxAndTree();
};

namespace {

QString NameOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The object names of the widgets Tab visits in `window`, once round.
QStringList TabChain(QWidget& window) {
    QStringList names;
    QWidget* start = window.nextInFocusChain();
    QWidget* at = start;
    do {
        if (at->window() == &window && at->isVisibleTo(&window) && at->isEnabled() &&
            at->focusPolicy() & Qt::TabFocus)
            names << at->objectName();
        at = at->nextInFocusChain();
    } while (at != start && at != &window);
    return names;
}

}  // namespace

void AccessibilityTest::everyControlOfTheFormsHasAKoreanName() {
    GuiWorld world;
    frmLogin login(world.context);
    QCOMPARE(UnnamedControls(&login), QStringList());
    QCOMPARE(NameOf(&login), Ko("즐겨찾기 로그인"));
    QCOMPARE(NameOf(Child<ImageButton>(login, "imgOK")), Ko("로그인"));
    QCOMPARE(NameOf(Child<ImageButton>(login, "imgExit")), Ko("닫기"));
    QCOMPARE(NameOf(Child<ImageButton>(login, "imgMin")), Ko("최소화"));

    frmNewUser registration(world.context);
    QCOMPARE(UnnamedControls(&registration), QStringList());
    QCOMPARE(NameOf(Child<TextBox>(registration, "txtPwdCheck")), Ko("비밀번호 확인"));

    QWidget preview;
    frmConfig config(world.context, &preview);
    QCOMPARE(UnnamedControls(&config), QStringList());

    StartupSplash splash;
    QCOMPARE(UnnamedControls(&splash), QStringList());
}

void AccessibilityTest::textBoxesAreTiedToTheirLabels() {
    GuiWorld world;
    frmLogin login(world.context);
    QWidget preview;
    frmConfig config(world.context, &preview);
    struct Tie {
        QWidget* box;
        const char* label;
    };
    const Tie ties[] = {
        {Child<TextBox>(login, "txtID"), "아이디"},
        {Child<TextBox>(login, "txtPwd"), "비밀번호"},
        {Child<TextBox>(config, "txtDefaultUrl"), "기본 주소"},
        {Child<TextBox>(config, "txtAutoLogoutTime"), "분 동안 입력이 없을때 자동 로그아웃"},
        {Child<QSlider>(config, "hsTrans"),
         DesktopShowsWindowOpacity() ? "창 투명도 설정"
                                     : "창 투명도 설정 (이 데스크톱에서는 적용되지 않음)"},
        {Child<QComboBox>(config, "cmbBrowser"), "사이트를 열 브라우저"},
    };
    for (const Tie& tie : ties) {
        QWidget* form = tie.box->window();
        const auto labels = form->findChildren<QLabel*>();
        const bool tied = std::any_of(labels.begin(), labels.end(), [&](QLabel* label) {
            return label->buddy() == tie.box && label->text() == Ko(tie.label);
        });
        QVERIFY2(tied, tie.label);
        // A screen reader reads the label as the box's name.
        QCOMPARE(NameOf(tie.box), Ko(tie.label));
    }
}

void AccessibilityTest::mainWindowControlsTreeNodesAndTrayMenuHaveNames() {
    GuiWorld world;
    world.context.service = ScriptedServiceClient([](const ServiceRequest&) { return ""; });
    frmMain main(world.context);
    main.Favorites()->ctlCategory1()->Add("cat1", "Work");
    main.AddFavoriteItem(1, 0, 5, Ko("업무"), true, true, 4);
    main.AddFavoriteItem(1, 5, 9, "Naver", false, true, 1);

    // Category tabs and tree nodes carry the user's own names.
    QCOMPARE(UnnamedControls(&main, {"categoryTab"}), QStringList());
    QCOMPARE(NameOf(main.Favorites()->tvList()), Ko("즐겨찾기 목록"));
    QCOMPARE(NameOf(main.Favorites()->txtUrl()), Ko("주소"));
    // The top menu's buttons are named after their commands.
    QCOMPARE(NameOf(Child<ImageButton>(main, "imgTopMenu0")), Ko("사이트 추가"));
    QCOMPARE(NameOf(Child<ImageButton>(main, "imgTopMenu3")), Ko("삭제"));
    QVERIFY(!Child<QMenu>(main, "mnuTrayPopup")->actions().isEmpty());
}

void AccessibilityTest::theWalkFindsAControlWithoutAName() {
    GuiWorld world;
    frmLogin login(world.context);
    auto* bare = new TextBox(&login);
    bare->setObjectName("bare");
    auto* english = new QLabel("Loading", &login);
    english->setObjectName("english");
    const QStringList unnamed = UnnamedControls(&login);
    QCOMPARE(unnamed.size(), 2);
    QVERIFY(unnamed[0].contains("bare") || unnamed[1].contains("bare"));
    QVERIFY(unnamed[0].contains("english") || unnamed[1].contains("english"));
}

void AccessibilityTest::tabReachesEveryButton_data() {
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("login") << "login" << QStringList{"imgOK", "imgNewUser", "imgCancel"};
    QTest::newRow("settings") << "settings" << QStringList{"imgOK", "imgClose2"};
    QTest::newRow("main window") << "main"
                                 << QStringList{"imgTopMenu0", "imgTopMenu1", "imgTopMenu2",
                                                "imgTopMenu3", "imgTopMenu7", "imgTopMenu8"};
}

// The keyboard alone gets to every button, the settings window's included
// (its top-menu button opens it).
void AccessibilityTest::tabReachesEveryButton() {
    QFETCH(QString, form);
    QFETCH(QStringList, buttons);
    GuiWorld world;
    std::unique_ptr<QWidget> window;
    if (form == "login")
        window = std::make_unique<frmLogin>(world.context);
    else if (form == "settings")
        window = std::make_unique<frmConfig>(world.context, nullptr);
    else
        window = std::make_unique<frmMain>(world.context);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (auto* main = qobject_cast<frmMain*>(window.get())) {
        // Edit and delete act on the selected node: with one, after the
        // (failed) load, they are enabled and in the chain.
        QVERIFY(RequestsSettle(main));
        FavoritesTreeView* tree = main->Favorites()->tvList();
        tree->Render(FavoriteTree{}, 0);
        tree->SetCurrentNode(tree->RootNode());
    }
    const QStringList chain = TabChain(*window);
    for (const QString& button : buttons)
        QVERIFY2(chain.contains(button), qPrintable(button + " not in " + chain.join(',')));
}

void AccessibilityTest::keysOnButtonsCheckBoxAndTree() {
    GuiWorld world;
    frmLogin login(world.context);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    // Enter on a focused button presses it.
    auto* newUser = Child<ImageButton>(login, "imgNewUser");
    QSignalSpy pressed(newUser, &ImageButton::clicked);
    newUser->disconnect(&login);  // the press alone, not the registration
    newUser->setFocus();
    QTest::keyClick(newUser, Qt::Key_Return);
    QTRY_COMPARE(pressed.count(), 1);
    // Space on "아이디 저장" toggles it; Enter there logs in, as in the boxes
    // above it (here with no id: the form asks for one).
    auto* saveId = Child<QCheckBox>(login, "chkSaveID");
    const bool before = saveId->isChecked();
    saveId->setFocus();
    QTest::keyClick(saveId, Qt::Key_Space);
    QCOMPARE(saveId->isChecked(), !before);
    QTest::keyClick(saveId, Qt::Key_Return);
    QCOMPARE(saveId->isChecked(), !before);
    QCOMPARE(world.prompts.Only().text, Ko("아이디를 입력하세요"));

    // Shift+F10 opens the tree's menu as the Menu key does, and the menu
    // shows the keys of its items.
    frmMain main(world.context);
    FavoritesTreeView& tree = *main.Favorites()->tvList();
    QSignalSpy popup(&tree, &FavoritesTreeView::PopupRequested);
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(popup.count(), 1);
    auto* remove = Child<QAction>(main, "mnuDelete");
    QCOMPARE(remove->shortcut(), QKeySequence(Qt::Key_Delete));
    QVERIFY(remove->isShortcutVisibleInContextMenu());
    auto* copy = main.findChild<QAction*>("mnuCopy");
    QVERIFY(copy != nullptr);
    QCOMPARE(copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::AccessibilityTest)
#include "tst_accessibility.moc"
