// The main window's load against the reference server: a user's Korean
// categories, folders and sites, stored through the client's own requests,
// come back as tabs and a tree in the server's order, and choosing another
// tab loads that category.
#include <QTest>
#include <QToolButton>
#include <cstdint>
#include <string>

#include "app/text_box.h"
#include "app_core/login_rules.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "tree_lines.h"

namespace fav::testing {

// The reference server is started once in initTestCase and stopped in cleanupTestCase, so both
// slots share one server and its address; each slot registers and logs in its own user before
// building a window.
class MainWindowLoadTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void koreanFavouritesLoadInTheServersOrder();
    void newUserGetsTheDefaultCategory();

private:
    // Started in initTestCase; the address it returns is kept in baseUrl_ and used both by the
    // windows' job client and by Direct().
    ReferenceServer server_;
    std::string baseUrl_;
};

namespace {

// The service as the test itself talks to it, outside any window.
ServiceClient& Direct() {
    // Built with an empty base address on first use and replaced by assignment in initTestCase, so
    // Folder and Site below only reach the server once initTestCase has run.
    static ServiceClient client("", &HttpGet);
    return client;
}

// Returns the index AddFolderNamed gives the new folder; a parent of 0 puts it at the top of the
// category, as the "<root" lines expected below show for 은행 and 뉴스.
std::int32_t Folder(std::int32_t category, std::int32_t parent, const char* name) {
    std::string stored = name;
    return AddFolderNamed(Direct(), category, parent, stored);
}

// Each of the five fields goes through EncryptText, the empty defaults too, so the server only
// ever receives cipher text; the returned index is above zero when the add worked.
std::int32_t Site(std::int32_t category, std::int32_t parent, const char* name, const char* url,
                  const char* keyword = "", const char* loginId = "", const char* loginPwd = "") {
    return AddSite(Direct(), category, parent,
                   SiteCipherTexts{EncryptText(name), EncryptText(url), EncryptText(keyword),
                                   EncryptText(loginId), EncryptText(loginPwd)});
}

// Builds the keys the tabs and the tree use, e.g. Key("site", 7) gives "site7" and Key("cat", 3)
// gives "cat3".
QString Key(const char* prefix, std::int32_t index) {
    return QString::fromLatin1(prefix) + QString::number(index);
}

// Captions are read by position from 0 to ItemCount()-1, so comparing the result with a list
// checks the tabs' order as well as their names.
QStringList TabCaptions(const CategoryTabs& tabs) {
    QStringList captions;
    for (int i = 0; i < tabs.ItemCount(); ++i)
        captions << tabs.TabAt(i)->text();
    return captions;
}

}  // namespace

// An empty address means the server did not start; QVERIFY then fails the case before Direct() is
// pointed anywhere.
void MainWindowLoadTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    Direct() = ServiceClient(baseUrl_, &HttpGet);
}

void MainWindowLoadTest::cleanupTestCase() {
    server_.Stop();
    // The site list outlives the windows, so it is reset here rather than left to the next case.
    SiteList().reset();
}

void MainWindowLoadTest::koreanFavouritesLoadInTheServersOrder() {
    GuiWorld world;
    world.context.service = JobServiceClient(baseUrl_);
    QVERIFY(RegisterAndLogIn(baseUrl_, Ko("홍길동").toStdString()));

    const std::int32_t personal = AddCategoryNamed(Direct(), "개인");
    const std::int32_t work = AddCategoryNamed(Direct(), "업무 & 회의");
    // The categories were added personal first, so a larger index for work confirms that order,
    // which the tabs are then expected to keep.
    QVERIFY(personal > 0 && work > personal);
    const std::int32_t bank = Folder(personal, 0, "은행");
    const std::int32_t kb =
        Site(personal, bank, "국민은행", "https://www.kbstar.com/", "은행", "hong", "비밀 번호");
    const std::int32_t cards = Folder(personal, bank, "카드");
    const std::int32_t shinhan = Site(personal, cards, "신한카드", "shinhancard.com");
    const std::int32_t naver = Site(personal, 0, "네이버", "http://www.naver.com", "검색");
    const std::int32_t news = Folder(personal, 0, "뉴스");
    const std::int32_t mail = Site(work, 0, "사내 메일", "mail.example.com", "", "kim", "");
    // Every add must have returned a positive index; anything else means the server refused or the
    // request failed.
    for (std::int32_t index : {bank, kb, cards, shinhan, naver, news, mail})
        QVERIFY(index > 0);
    // The folder's state as the tree's collapse sends it.
    QCOMPARE(Direct().Call(Op::SetFolderClose, {std::to_string(cards)}), std::string("OK"));

    // Set before the window is built, because the load's last step shows this address, checked
    // against txtUrl below.
    Settings().DefaultUrl = "www.example.com";
    frmMain main(world.context);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // QTRY_VERIFY keeps the event loop running, so the window's requests are answered while it
    // polls.
    QTRY_VERIFY(main.ListsLoaded());
    FavoritesPanel& panel = *main.Favorites();
    CategoryTabs& tabs = *panel.ctlCategory1();

    QCOMPARE(TabCaptions(tabs), (QStringList{Ko("개인"), Ko("업무 & 회의")}));
    QCOMPARE(tabs.KeyAt(0), Key("cat", personal));
    QCOMPARE(tabs.KeyAt(1), Key("cat", work));
    QCOMPARE(tabs.SelKey(), Key("cat", personal));
    QCOMPARE(panel.SelectedCategoryIdx(), personal);

    // Each line is the node's key, '<' and its parent's key, then its caption and TreeLines'
    // trailing marks; children follow their parent and siblings come in the order they were added.
    const QStringList personalTree{
        kRootLine,
        Key("fld", bank) + Ko("<root 은행 3+"),
        Key("site", kb) + '<' + Key("fld", bank) + Ko(" 국민은행 2-"),
        Key("fld", cards) + '<' + Key("fld", bank) + Ko(" 카드 4-"),
        Key("site", shinhan) + '<' + Key("fld", cards) + Ko(" 신한카드 1-"),
        Key("site", naver) + Ko("<root 네이버 1-"),
        Key("fld", news) + Ko("<root 뉴스 3+"),
    };
    QCOMPARE(TreeLines(*panel.tvList()), personalTree);
    QVERIFY(SiteList() != nullptr);
    // Three sites are in the personal category (국민은행, 신한카드, 네이버); 사내 메일 belongs to the other
    // category and is not in this list.
    QCOMPARE(SiteList()->Count(), 3);
    // Records are looked up by the tree's key; their fields come back deciphered, equal to the
    // plain strings given to Site.
    const auto kbRecord = SiteList()->item(Key("site", kb).toStdString());
    QVERIFY(kbRecord != nullptr);
    QCOMPARE(kbRecord->sitename, std::string("국민은행"));
    QCOMPARE(kbRecord->keyword, std::string("은행"));
    QCOMPARE(kbRecord->loginid, std::string("hong"));
    QCOMPARE(kbRecord->loginpwd, std::string("비밀 번호"));
    QCOMPARE(kbRecord->folder_idx, bank);
    QCOMPARE(kbRecord->domain(), std::string("www.kbstar.com"));
    // The load ends on the root, then the window shows the default address.
    QCOMPARE(panel.tvList()->CurrentNode(), panel.tvList()->Node("root"));
    QCOMPARE(panel.txtUrl()->Text(), QString("www.example.com"));

    // The banner may still be loading, and a request holds the mouse.
    QVERIFY(RequestsSettle(&main));
    main.ItemClick(panel.tvList()->Node(Key("site", kb)));
    QCOMPARE(panel.txtUrl()->Text(), QString("https://www.kbstar.com/"));
    QCOMPARE(panel.imgMoveTag(), Ko("로그인"));

    QTest::mouseClick(tabs.TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(&main));
    QCOMPARE(panel.SelectedCategoryIdx(), work);
    QCOMPARE(TreeLines(*panel.tvList()),
             (QStringList{kRootLine, Key("site", mail) + Ko("<root 사내 메일 1-")}));
    // The list is rebuilt for each category shown, so after the switch it holds only 사내 메일.
    QCOMPARE(SiteList()->Count(), 1);
    QCOMPARE(panel.txtUrl()->Text(), QString());
    main.ItemClick(panel.tvList()->Node(Key("site", mail)));
    QCOMPARE(panel.txtUrl()->Text(), QString("mail.example.com"));
    QCOMPARE(panel.imgMoveTag(), Ko("로그인"));

    // Returning to the first tab reloads it from the server and must give the same lines, closed
    // 카드 folder included.
    QTest::mouseClick(tabs.TabAt(0), Qt::LeftButton);
    QVERIFY(RequestsSettle(&main));
    QCOMPARE(TreeLines(*panel.tvList()), personalTree);
    main.mnuExit_Click();
}

void MainWindowLoadTest::newUserGetsTheDefaultCategory() {
    GuiWorld world;
    world.context.service = JobServiceClient(baseUrl_);
    // The name is typed with spaces and a capital; the session keeps " 새사용자Lee " as "새사용자lee".
    QVERIFY(RegisterAndLogIn(baseUrl_, Ko(" 새사용자Lee ").toStdString()));
    QCOMPARE(Session().CurrentUserId, Ko("새사용자lee").toStdString());
    {
        frmMain main(world.context);
        main.show();
        QTRY_VERIFY(main.ListsLoaded());
        CategoryTabs& tabs = *main.Favorites()->ctlCategory1();
        QCOMPARE(TabCaptions(tabs), QStringList{Ko("즐겨찾기")});
        // A user without categories is given one during the load, with a positive index, an empty
        // tree (the root alone) and no sites.
        QVERIFY(main.Favorites()->SelectedCategoryIdx() > 0);
        QCOMPARE(TreeLines(*main.Favorites()->tvList()), QStringList{kRootLine});
        QCOMPARE(SiteList()->Count(), 0);
        main.mnuExit_Click();
    }
    // Created once: the next window finds it and makes no second one.
    frmMain again(world.context);
    again.show();
    QTRY_VERIFY(again.ListsLoaded());
    QCOMPARE(TabCaptions(*again.Favorites()->ctlCategory1()), QStringList{Ko("즐겨찾기")});
    again.mnuExit_Click();
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::MainWindowLoadTest)
#include "tst_main_window_load.moc"
