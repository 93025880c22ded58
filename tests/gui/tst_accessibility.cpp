// Every control of the login, registration, settings and main windows and of
// the start-up splash has a Korean name for screen readers, and the text
// boxes are tied to their labels. The walk covers whatever a window holds, so
// controls added later are checked as soon as they exist.
#include <QComboBox>
#include <QLabel>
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
};

namespace {

QString NameOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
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
        {Child<QSlider>(config, "hsTrans"), "창 투명도 설정 (WinXP,2000 에서만 지원)"},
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
    // A command button added to the top menu takes its caption as its name.
    main.AddTopMenuButton(3, Ko("사이트 추가"));

    // Category tabs and tree nodes carry the user's own names.
    QCOMPARE(UnnamedControls(&main, {"categoryTab"}), QStringList());
    QCOMPARE(NameOf(main.Favorites()->tvList()), Ko("즐겨찾기 목록"));
    QCOMPARE(NameOf(main.Favorites()->txtUrl()), Ko("주소"));
    QCOMPARE(NameOf(main.TopMenuButton(3)), Ko("사이트 추가"));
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

}  // namespace fav::testing

QTEST_MAIN(fav::testing::AccessibilityTest)
#include "tst_accessibility.moc"
