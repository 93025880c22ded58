// The main window's favourites against scripted answers: what the category
// list and the favourites list become in the tabs, the tree and SiteList, and
// how the address box, the go button and a double-click follow the selection.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/image_button.h"
#include "app/text_box.h"
#include "gui_test_support.h"
#include "list_service.h"
#include "main/banner_view.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/favorite_list_format.h"
#include "model/site_list.h"
#include "model/web_address.h"
#include "scripted_prompts.h"
#include "service/cipher.h"
#include "tree_lines.h"
#include "web_address_table.h"

namespace fav::testing {

// Tests drive a FavoritesPanel, built by PanelFixture, either over a ListService that returns
// scripted answers per request or over a hand-made ServiceClient whose streaming callback can cut,
// stretch or refuse an answer. Loads are asynchronous and are completed with Finish, whose result
// says whether the load took. The outcome is read back through TreeLines for the tree, through
// SiteLines for the process-wide SiteList, and through the prompts and opened records the fixture
// collects. init resets Settings, Session and SiteList and logs in kUser with a key derived from
// that id, so each test starts with no SiteList; cleanup drops it again. Selection tests mostly
// load kMixedCategory or kOddCategory, then compare what the panel asked to open or log into, and
// the messages it showed.
class FavoritesPanelTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void treeAndSiteList_data();
    void treeAndSiteList();
    void unframedListKeepsTheShownCategoryAndTellsTheUser_data();
    void unframedListKeepsTheShownCategoryAndTellsTheUser();
    void aListTooLargeIsRefusedWithAMessage();
    void millionsOfMinimalLinesAreRefusedAsTheyArrive();
    void listCutOffInTransferKeepsTheShownCategory();
    void emptyFramedListEmptiesSiteList();
    void foldersOnlyLeavesSiteListAlone();
    void loadEndsWithItemClickOnTheTopNode();
    void reloadReplacesTheWholeTree();

    void categories_data();
    void categories();
    void reloadingCategoriesReplacesTheTabs();
    void selectedCategoryIdxReadsTheSelectedKey();
    void choosingAnotherTabReloadsTheTree();

    void itemClick_data();
    void itemClick();
    void itemClickOnNothingChangesNothing();
    void pressOnANodeIsAnItemClick();
    void arrowKeysShowEachSiteAsAClickDoes();

    void goButton_data();
    void goButton();
    void enterInTheAddressBoxIsTheGoButton();
    void doubleClick_data();
    void doubleClick();
    void addressesThatAreNoWebAddressesOpenNothingAndSayWhy_data();
    void addressesThatAreNoWebAddressesOpenNothingAndSayWhy();
    void theAddressTableOpensAlikeBothWays();
    void bannerLinksOpenOnlyWebAddresses_data();
    void bannerLinksOpenOnlyWebAddresses();
    void aHundredThousandNestedFoldersAreShownWithoutCrashing();
};

namespace {

// The logged-in user for every test; init derives the session key from this same id.
constexpr std::string_view kUser = "hong";

std::string ToStd(const QString& text) {
    return text.toStdString();
}

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// What the panel asked to open or log into.
struct Opened {
    QStringList urls;
    // Each site record handed to the login action.
    std::vector<siteinfo> logins;
};

// The panel shown at the main window's size, with its actions and messages
// recorded.
struct PanelFixture {
    explicit PanelFixture(ListService& service) : PanelFixture(service.Client()) {}
    // The action lambdas capture this, and &prompts is passed in, so opened and prompts must stay
    // declared above panel: members are built in declaration order and must exist before the panel
    // does.
    explicit PanelFixture(ServiceClient service)
        : client(std::move(service)),
          panel(client,
                FavoritesPanel::Actions{
                    [this](const std::string& url) { opened.urls << ToQt(url); },
                    [this](const siteinfo& site) { opened.logins.push_back(site); }, &prompts}) {
        // The panel's loads are counted as a window's are, so a test can
        // wait for those a click starts.
        new RequestTracker(&panel);
        // The main window's size in the end-to-end test, so the tree lays out as it does there.
        panel.resize(330, 480);
        panel.show();
        // Kept rather than verified here, because a failed check inside a constructor would not
        // stop the test; each test checks shown itself where it matters.
        shown = QTest::qWaitForWindowExposed(&panel);
    }

    // Returns a null node for a key the tree does not hold, which several tests rely on.
    FavoriteNode Node(const char* key) const { return panel.tvList()->Node(key); }
    QString Address() const { return panel.txtUrl()->Text(); }

    Opened opened;
    ScriptedPrompts prompts;
    ServiceClient client;
    FavoritesPanel panel;
    bool shown = false;
};

// SiteList in its order: "key idx folder|name|url|keyword|loginid|loginpwd".
QStringList SiteLines() {
    QStringList lines;
    if (!SiteList())
        return lines;
    for (const SiteInfos::Record& site : *SiteList()) {
        // The last five fields are filled in one arg call, so a '%' inside a name or address is
        // not taken as a placeholder by a later substitution.
        lines << QStringLiteral("%1 %2|%3|%4|%5|%6|%7")
                     .arg(site->idx)
                     .arg(site->folder_idx)
                     .arg(ToQt(site->sitename), ToQt(site->url), ToQt(site->keyword),
                          ToQt(site->loginid), ToQt(site->loginpwd));
    }
    return lines;
}

// A double-click as a real mouse gives it: a click, then the second press
// arriving as a double-click, then its release.
void DoubleClick(QWidget* target, const QPoint& point) {
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    QTest::mouseDClick(target, Qt::LeftButton, {}, point);
    QTest::mouseRelease(target, Qt::LeftButton, {}, point);
}

// One category with a site of each kind, for the selection tests.
const char* const kMixedCategory =
    "START\n"
    "FOLDER,1,0,{업무},Y\n"
    "SITE,11,1,{사내 위키},{http://wiki.example.com/},{위키},,\n"
    "SITE,12,1,{메일},{mail.example.com},,{hong},{비밀 번호}\n"
    "SITE,13,0,{은행},{https://bank.example.com/login},,{kim},\n"
    "SITE,14,0,{쇼핑},{shop.example.com},,,{비밀}\n"
    "END";

// Sites whose stored addresses are not web addresses; the second has a login.
const char* const kOddCategory =
    "START\n"
    "SITE,21,0,{파일},{file:///etc/passwd},,,\n"
    "SITE,22,0,{스크립트},{javascript:alert(1)},,{hong},{비밀}\n"
    "SITE,23,0,{어긋난 주소},{http:/etc/passwd},,,\n"
    "SITE,24,0,{대문자 주소},{HTTP:file:///etc/passwd},,,\n"
    "END";

}  // namespace

// Every test starts logged in as kUser with empty settings and no SiteList, whatever the previous
// test left behind.
void FavoritesPanelTest::init() {
    Settings() = SettingsRecord{};
    Session() = SessionState{};
    Session().CurrentUserId = std::string(kUser);
    Session().SessionCipherKey = DeriveSessionKey(kUser);
    SiteList().reset();
}

void FavoritesPanelTest::cleanup() {
    SiteList().reset();
}

// Each row pairs a favourites answer with the TreeLines and SiteLines it must give. In the tree
// lines, a FOLDER ending in Y shows "3+" and one ending in anything else shows "4-". A site with
// both a login id and a password shows "2-", and every other site shows "1-".
void FavoritesPanelTest::treeAndSiteList_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("sites");

    QTest::newRow("a site in an expanded folder")
        << Ko("START\nFOLDER,5,0,{금융},Y\nSITE,9,5,{국민은행},{https://www.kbstar.com/},,,\nEND")
        << QStringList{kRootLine, Ko("fld5<root 금융 3+"), Ko("site9<fld5 국민은행 1-")}
        << QStringList{Ko("9 5|국민은행|https://www.kbstar.com/|||")};

    // The tree is depth-first with children in arrival order, so site13 in fld3 is listed before
    // site12 at the root. SiteList, by contrast, keeps the sites in the order the answer gave
    // them.
    QTest::newRow("nesting, order and the four pictures")
        << Ko("START\n"
              "FOLDER,1,0,{업무},Y\n"
              "FOLDER,2,1,{메일},N\n"
              "SITE,10,2,{회사 메일},{mail.example.com},{메일},{hong},{비밀 번호}\n"
              "SITE,11,1,{사내 위키},{https://wiki.example.com/},,,\n"
              "FOLDER,3,0,{쇼핑},Y\n"
              "SITE,12,0,{네이버},{http://www.naver.com},{검색},{hong},\n"
              "SITE,13,3,{옥션},{http://auction.co.kr},,,{비밀}\n"
              "END")
        << QStringList{kRootLine,
                       Ko("fld1<root 업무 3+"),
                       Ko("fld2<fld1 메일 4-"),
                       Ko("site10<fld2 회사 메일 2-"),
                       Ko("site11<fld1 사내 위키 1-"),
                       Ko("fld3<root 쇼핑 3+"),
                       Ko("site13<fld3 옥션 1-"),
                       Ko("site12<root 네이버 1-")}
        << QStringList{Ko("10 2|회사 메일|mail.example.com|메일|hong|비밀 번호"),
                       Ko("11 1|사내 위키|https://wiki.example.com/|||"),
                       Ko("12 0|네이버|http://www.naver.com|검색|hong|"),
                       Ko("13 3|옥션|http://auction.co.kr|||비밀")};

    // Site 4 names folder 99, which never arrives: it hangs at the root but keeps 99 as its folder
    // in SiteList.
    QTest::newRow("a site whose folder is missing goes to the root")
        << Ko("START\nFOLDER,1,0,{폴더},Y\nSITE,4,99,{고아},{a.com},,,\nSITE,5,1,{안},{b.com},,,"
              "\nEND")
        << QStringList{kRootLine, Ko("fld1<root 폴더 3+"), Ko("site5<fld1 안 1-"),
                       Ko("site4<root 고아 1-")}
        << QStringList{Ko("4 99|고아|a.com|||"), Ko("5 1|안|b.com|||")};

    // Folder 2 arrives before folder 1, so it and folder 3 inside it are dropped. Their sites 20
    // and 21 fall to the root and keep their stated folders in SiteList.
    QTest::newRow("a folder before its parent is dropped with its subtree")
        << Ko("START\n"
              "FOLDER,2,1,{자식},Y\n"
              "FOLDER,3,2,{손자},Y\n"
              "SITE,20,3,{손자 사이트},{a.com},,,\n"
              "FOLDER,1,0,{부모},Y\n"
              "SITE,21,2,{자식 사이트},{b.com},,,\n"
              "END")
        << QStringList{kRootLine, Ko("site20<root 손자 사이트 1-"), Ko("fld1<root 부모 3+"),
                       Ko("site21<root 자식 사이트 1-")}
        << QStringList{Ko("20 3|손자 사이트|a.com|||"), Ko("21 2|자식 사이트|b.com|||")};

    // Both the tree and SiteList keep the first site 5; the second, with its login, leaves no
    // trace.
    QTest::newRow("a repeated site index: the first line wins")
        << Ko("START\nSITE,5,0,{첫째},{first.com},,,\nSITE,5,0,{둘째},{second.com},,{id},{pw}\n"
              "END")
        << QStringList{kRootLine, Ko("site5<root 첫째 1-")}
        << QStringList{Ko("5 0|첫째|first.com|||")};

    // Keys are the index text as sent: folder 9 names parent "07" and finds it, while site 6 names
    // "7", finds no folder and goes to the root.
    QTest::newRow("folder keys keep the index text as sent")
        << Ko("START\nFOLDER,07,0,{영칠},N\nFOLDER,9,07,{구},Y\nSITE,8,9,{팔},{x.com},,,\n"
              "SITE,6,7,{육},{y.com},,,\nEND")
        << QStringList{kRootLine, Ko("fld07<root 영칠 4-"), Ko("fld9<fld07 구 3+"),
                       Ko("site8<fld9 팔 1-"), Ko("site6<root 육 1-")}
        << QStringList{Ko("8 9|팔|x.com|||"), Ko("6 7|육|y.com|||")};

    // A FOLDER line with four fields and a SITE line with seven are skipped, as are an unknown
    // type and a blank line. Extra trailing fields are ignored, and a lower-case y does not count
    // as Y.
    QTest::newRow("short and unknown lines are skipped, longer ones read")
        << Ko("START\n"
              "FOLDER,6,0,{짧은 폴더}\n"
              "SITE,7,0,{짧은},{a.com},,\n"
              "BOOKMARK,8,0,{x}\n"
              "\n"
              "FOLDER,1,0,{긴 폴더},y,extra\n"
              "SITE,2,1,{긴},{b.com},,,,extra,more\n"
              "END")
        << QStringList{kRootLine, Ko("fld1<root 긴 폴더 4-"), Ko("site2<fld1 긴 1-")}
        << QStringList{Ko("2 1|긴|b.com|||")};
}

// Category 3 is loaded once; the request, the tree and the SiteList lines must all match the row.
void FavoritesPanelTest::treeAndSiteList() {
    QFETCH(QString, answer);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, sites);
    ListService service;
    service.favorites["3"] = answer;
    PanelFixture f(service);
    QVERIFY(f.shown);

    Finish(f.panel.LoadFavorites(3));
    QCOMPARE(service.requests, QStringList{"favorite_list 3"});
    QCOMPARE(TreeLines(*f.panel.tvList()), tree);
    QCOMPARE(SiteLines(), sites);
    // Every node is found by its key, and every site by its node's key.
    for (const QString& line : tree) {
        // The node key is the text before '<', e.g. "fld1<root ..." gives "fld1".
        const QString key = line.section('<', 0, 0);
        FavoriteNode node = f.panel.tvList()->Node(key);
        QVERIFY2(node != nullptr, qPrintable(key));
        QCOMPARE(FavoritesTreeView::KeyOf(node), key);
    }
    for (const SiteInfos::Record& site : *SiteList()) {
        const QString key = "site" + QString::number(site->idx);
        // Compares record pointers, so lookup by "site" plus the index must return the very record
        // the list holds, not an equal copy.
        QVERIFY2(SiteList()->item(ToStd(key)) == site, qPrintable(key));
        QVERIFY2(f.panel.tvList()->Node(key) != nullptr, qPrintable(key));
    }
}

// Each answer differs from an accepted one by a single thing: nothing at all, an error word, a
// missing END, a line feed after END, CR LF line ends, lower-case markers, or a cut END. All of
// them must be refused.
void FavoritesPanelTest::unframedListKeepsTheShownCategoryAndTellsTheUser_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("no connection") << "";
    QTest::newRow("ERROR") << "ERROR";
    QTest::newRow("START alone") << "START";
    QTest::newRow("line feed after END") << Ko("START\nSITE,1,0,{새},{a.com},,,\nEND\n");
    QTest::newRow("carriage returns") << Ko("START\r\nSITE,1,0,{새},{a.com},,,\r\nEND");
    QTest::newRow("lower-case frame") << Ko("start\nSITE,1,0,{새},{a.com},,,\nend");
    QTest::newRow("cut short") << Ko("START\nSITE,1,0,{새},{a.com},,,\nEN");
}

namespace {

// The one message every failed load in these tests must show, once per failure.
const QString kListNotLoaded = QString::fromUtf8(
    "즐겨찾기 목록을 모두 받지 못했습니다. 네트워크 연결을 확인한 뒤 다시 시도해 주세요.");

// After a load of category 2 that failed: category 1, loaded before, is still
// shown whole, with its sites and its tab, and the user was told once.
void CheckCategoryOneKept(const PanelFixture& f, const QStringList& treeBefore,
                          const std::shared_ptr<SiteInfos>& sitesBefore) {
    // The tree must be unchanged line for line. SiteList must be the same object as before the
    // failed load, not a rebuilt copy, and still hold the four sites 11 to 14 of kMixedCategory.
    QCOMPARE(TreeLines(*f.panel.tvList()), treeBefore);
    QVERIFY(SiteList() == sitesBefore);
    QCOMPARE(SiteList()->Count(), 4);
    // The kept nodes are still found by their keys, so editing goes on.
    QVERIFY(f.Node("site12") != nullptr);
    QVERIFY(f.Node("fld1") != nullptr);
    // Although the test selected cat2 before the load, the failed load leaves category 1 shown and
    // puts its tab back as selected.
    QCOMPARE(f.panel.tvList()->ShownCategory(), 1);
    QCOMPARE(f.panel.ctlCategory1()->SelKey(), QString("cat1"));
    QCOMPARE(f.panel.SelectedCategoryIdx(), 1);
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    QCOMPARE(f.prompts.messages.front().text, kListNotLoaded);
    QCOMPARE(f.prompts.messages.front().icon, MessageIcon::Exclamation);
}

}  // namespace

// Two categories are listed and category 1 loads first; only then is category 2 tried with the
// row's answer.
void FavoritesPanelTest::unframedListKeepsTheShownCategoryAndTellsTheUser() {
    QFETCH(QString, answer);
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n1,{개인}\n2,{업무}")};
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] = answer;
    PanelFixture f(service);
    Finish(f.panel.LoadCategories(0));
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    const QStringList treeBefore = TreeLines(*f.panel.tvList());
    const std::shared_ptr<SiteInfos> before = SiteList();
    QVERIFY(before != nullptr);
    QVERIFY(f.prompts.messages.empty());

    // The user picks the other tab, whose list does not come whole.
    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(!Finish(f.panel.LoadFavorites(2)));
    CheckCategoryOneKept(f, treeBefore, before);

    // The same category again: still nothing changes but the second message.
    QVERIFY(!Finish(f.panel.LoadFavorites(2)));
    QCOMPARE(TreeLines(*f.panel.tvList()), treeBefore);
    QCOMPARE(f.prompts.messages.size(), std::size_t{2});

    // A first load that fails has nothing to keep: the root stands alone.
    PanelFixture first(service);
    QVERIFY(!Finish(first.panel.LoadFavorites(2)));
    QCOMPARE(TreeLines(*first.panel.tvList()), QStringList{kRootLine});
    QVERIFY(SiteList() == before);
    QCOMPARE(first.prompts.messages.size(), std::size_t{1});
}

// A service that lists more items than a category may hold: the category is
// refused as its list arrives, the one shown stays, and the user is told why.
void FavoritesPanelTest::aListTooLargeIsRefusedWithAMessage() {
    // One site line past kMaxListItems, each with empty fields; the message must begin with the
    // refusal text and name the bound.
    QString tooMany = QStringLiteral("START\n");
    for (std::size_t i = 1; i <= kMaxListItems + 1; ++i)
        tooMany += QStringLiteral("SITE,%1,0,,,,,\n").arg(i);
    tooMany += QStringLiteral("END");
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n1,{개인}\n2,{업무}")};
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] = tooMany;
    PanelFixture f(service);
    Finish(f.panel.LoadCategories(0));
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    const QStringList treeBefore = TreeLines(*f.panel.tvList());
    const std::shared_ptr<SiteInfos> before = SiteList();

    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(!Finish(f.panel.LoadFavorites(2)));
    QCOMPARE(TreeLines(*f.panel.tvList()), treeBefore);
    QVERIFY(SiteList() == before);
    QCOMPARE(f.panel.ctlCategory1()->SelKey(), QString("cat1"));
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    QVERIFY2(f.prompts.messages.front().text.startsWith(
                 QString::fromUtf8("이 카테고리의 목록이 너무 커서 불러오지 않았습니다.")),
             qPrintable(f.prompts.messages.front().text));
    QVERIFY(f.prompts.messages.front().text.contains(QString::number(kMaxListItems)));
}

// The reported answer: millions of lines as short as a line can be, each
// costing the client far more than its bytes. The list is refused while it
// arrives, before the item bound, the category shown stays and the user is
// told why; the same lines up to the last one the client took load whole.
void FavoritesPanelTest::millionsOfMinimalLinesAreRefusedAsTheyArrive() {
    // The client's plain getter serves the scripted answers, while its streaming callback either
    // passes a scripted answer whole or generates the list line by line. A false return from sink
    // is the client refusing the rest.
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n1,{개인}\n2,{업무}")};
    service.favorites["1"] = kMixedCategory;
    const ServiceClient plain = service.Client();
    std::size_t offered = 0;    // lines the next list holds; 0 for the scripted answer
    std::size_t refusedAt = 0;  // the line whose piece the client refused
    PanelFixture f(ServiceClient(
        plain.BaseUrl(), [&plain](const std::string& url) { return plain.Get(url); },
        [&](const std::string& url, const AnswerSink& sink) {
            // With nothing offered, the category list and category 1 come from the scripted
            // service in one piece.
            if (offered == 0) {
                sink(plain.Get(url));
                return StreamOutcome::Complete;
            }
            // Made a line at a time as it is sent, never whole.
            refusedAt = 0;
            sink("START\n");
            for (std::size_t i = 1; i <= offered; ++i) {
                if (!sink("SITE," + std::to_string(i) + ",0,,,,,\n")) {
                    refusedAt = i;
                    return StreamOutcome::Broken;
                }
            }
            sink("END");
            return StreamOutcome::Complete;
        }));
    Finish(f.panel.LoadCategories(0));
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    const QStringList treeBefore = TreeLines(*f.panel.tvList());
    const std::shared_ptr<SiteInfos> before = SiteList();

    // Twelve million lines, given a much longer Finish wait than the default.
    offered = 12'000'000;
    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(!Finish(f.panel.LoadFavorites(2), 120'000));
    // The refusal must come after more than a thousand lines yet before kMaxListItems. The limit
    // that triggers is therefore not the item count, and it acts while the lines arrive.
    QVERIFY(refusedAt > 1000);
    QVERIFY2(refusedAt < kMaxListItems, qPrintable(QString::number(refusedAt)));
    QCOMPARE(TreeLines(*f.panel.tvList()), treeBefore);
    QVERIFY(SiteList() == before);
    QCOMPARE(f.panel.ctlCategory1()->SelKey(), QString("cat1"));
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    QVERIFY(f.prompts.messages.front().text.startsWith(
        QString::fromUtf8("이 카테고리의 목록이 너무 커서 불러오지 않았습니다.")));

    const std::size_t taken = refusedAt - 1;
    offered = taken;
    f.prompts.messages.clear();
    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(Finish(f.panel.LoadFavorites(2), 120'000));
    // Reset at the start of each stream and set again only on a refusal, so zero shows the whole
    // list was taken.
    QCOMPARE(refusedAt, std::size_t{0});
    QVERIFY(f.prompts.messages.empty());
    QCOMPARE(static_cast<std::size_t>(SiteList()->Count()), taken);
    QCOMPARE(static_cast<std::size_t>(f.panel.tvList()->RootNode()->childCount()), taken);
    QVERIFY(f.Node(qPrintable(QStringLiteral("site%1").arg(taken))) != nullptr);
}

void FavoritesPanelTest::listCutOffInTransferKeepsTheShownCategory() {
    // The answer's first lines arrive, then the connection breaks: the part
    // read must not replace what is shown.
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n1,{개인}\n2,{업무}")};
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] = Ko("START\nFOLDER,5,0,{새 폴더},Y\nSITE,50,5,{새},{n.com},,,\nEND");
    const ServiceClient plain = service.Client();
    bool cutOff = false;
    PanelFixture f(ServiceClient(
        plain.BaseUrl(), [&plain](const std::string& url) { return plain.Get(url); },
        [&plain, &cutOff](const std::string& url, const AnswerSink& sink) {
            // When cut off, the callback sends whole lines up to the last line feed at or before
            // the answer's midpoint. If there were no such line feed, rfind would give npos and
            // the piece would be empty.
            const std::string answer = plain.Get(url);
            if (!cutOff) {
                sink(answer);
                return StreamOutcome::Complete;
            }
            // Whole lines up to the middle of the answer, then nothing more.
            const std::size_t lineEnd = answer.rfind('\n', answer.size() / 2);
            sink(std::string_view(answer).substr(0, lineEnd + 1));
            return StreamOutcome::Broken;
        }));
    Finish(f.panel.LoadCategories(0));
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    const QStringList treeBefore = TreeLines(*f.panel.tvList());
    const std::shared_ptr<SiteInfos> before = SiteList();

    cutOff = true;
    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(!Finish(f.panel.LoadFavorites(2)));
    CheckCategoryOneKept(f, treeBefore, before);
    // Folder 5 is in the part that arrived, yet it must not appear.
    QVERIFY(f.Node("fld5") == nullptr);

    // Once the connection is back, the same tab loads.
    cutOff = false;
    f.panel.ctlCategory1()->SetSelected("cat2");
    QVERIFY(Finish(f.panel.LoadFavorites(2)));
    QCOMPARE(TreeLines(*f.panel.tvList()),
             (QStringList{kRootLine, Ko("fld5<root 새 폴더 3+"), Ko("site50<fld5 새 1-")}));
    // Still one message: the successful reload adds none.
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
}

// START followed by END is a whole, empty list: the tree keeps only the root, and SiteList becomes
// a new, empty object rather than null or the old one.
void FavoritesPanelTest::emptyFramedListEmptiesSiteList() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] = "START\nEND";
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    const std::shared_ptr<SiteInfos> before = SiteList();
    Finish(f.panel.LoadFavorites(2));
    QCOMPARE(TreeLines(*f.panel.tvList()), QStringList{kRootLine});
    QVERIFY(SiteList() != nullptr);
    QVERIFY(SiteList() != before);
    QCOMPARE(SiteList()->Count(), 0);
}

// A folders-only load asks with "+onlyfolder" and builds only folders, dropping site 40. It must
// not touch SiteList, neither the object nor its contents.
void FavoritesPanelTest::foldersOnlyLeavesSiteListAlone() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] =
        Ko("START\nFOLDER,4,0,{여행},N\nFOLDER,5,4,{숙소},Y\nSITE,40,4,{호텔},{h.com},,,\nEND");
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    const std::shared_ptr<SiteInfos> before = SiteList();
    const QStringList sitesBefore = SiteLines();

    Finish(f.panel.LoadFavorites(2, true));
    QCOMPARE(service.requests.last(), QString("favorite_list 2 +onlyfolder"));
    QCOMPARE(TreeLines(*f.panel.tvList()),
             (QStringList{kRootLine, Ko("fld4<root 여행 4-"), Ko("fld5<fld4 숙소 3+")}));
    QVERIFY(SiteList() == before);
    QCOMPARE(SiteLines(), sitesBefore);

    // Before any full load there is no SiteList, and a folders-only load
    // makes none.
    SiteList().reset();
    Finish(f.panel.LoadFavorites(2, true));
    QVERIFY(SiteList() == nullptr);
}

// Clicking site12 first sets the login tag and the address, so the reload is seen to reset both.
void FavoritesPanelTest::loadEndsWithItemClickOnTheTopNode() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    f.panel.ItemClick(f.Node("site12"));
    QCOMPARE(f.panel.imgMoveTag(), Ko("로그인"));
    QCOMPARE(f.Address(), QString("mail.example.com"));

    Finish(f.panel.LoadFavorites(1));
    // After any load the root is current and selected, the address box is empty and the go button
    // is back to opening.
    QCOMPARE(f.panel.tvList()->CurrentNode(), f.Node("root"));
    QVERIFY(f.panel.tvList()->selectionModel()->isSelected(f.Node("root").Index()));
    QCOMPARE(f.Address(), QString());
    // The root is no site: the go button opens again, over the empty box.
    QCOMPARE(f.panel.imgMoveTag(), Ko("접속"));
}

// Index 11 exists in both categories; after the reload its key must lead to the new site's
// address, and site12 of category 1 must be gone.
void FavoritesPanelTest::reloadReplacesTheWholeTree() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    service.favorites["2"] = Ko("START\nSITE,11,0,{다른 위키},{other.example.com},,,\nEND");
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    Finish(f.panel.LoadFavorites(2));
    QCOMPARE(TreeLines(*f.panel.tvList()),
             (QStringList{kRootLine, Ko("site11<root 다른 위키 1-")}));
    QVERIFY(f.Node("site12") == nullptr);
    QCOMPARE(SiteLines(), QStringList{Ko("11 0|다른 위키|other.example.com|||")});
    f.panel.ItemClick(f.Node("site11"));
    QCOMPARE(f.Address(), QString("other.example.com"));
}

// select is the index passed to LoadCategories; selected is the expected key, empty for none;
// created counts add_category requests, and requests counts category list requests. Answers read
// "OK", a count, then one "index,{caption}" line per category.
void FavoritesPanelTest::categories_data() {
    QTest::addColumn<int>("select");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("tabs");  // "key caption"
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("created");
    QTest::addColumn<int>("requests");

    const QString two = Ko("OK\n2\n3,{즐겨찾기}\n7,{업무}");
    const QStringList twoTabs{Ko("cat3 즐겨찾기"), Ko("cat7 업무")};
    QTest::newRow("select 0: the first listed")
        << 0 << QStringList{two} << twoTabs << "cat3" << 0 << 1;
    QTest::newRow("select a listed index") << 7 << QStringList{two} << twoTabs << "cat7" << 0 << 1;
    // An unknown index selects nothing, but the tabs are still built.
    QTest::newRow("select an index not listed") << 9 << QStringList{two} << twoTabs << "" << 0 << 1;
    // Select 0 means the first listed line, here index 4. That line has three fields and makes no
    // tab, so nothing is selected.
    QTest::newRow("select 0, first line with three fields")
        << 0 << QStringList{Ko("OK\n2\n4,{가},{x}\n5,{나}")} << QStringList{Ko("cat5 나")} << ""
        << 0 << 1;
    // Select 0 resolves "03" to 3, and no tab is keyed "cat3", so nothing is selected.
    QTest::newRow("keys keep the index text")
        << 0 << QStringList{Ko("OK\n2\n03,{영삼}\n7,{칠}")}
        << QStringList{Ko("cat03 영삼"), Ko("cat7 칠")} << "" << 0 << 1;
    // Only lines with exactly two fields make tabs; "4" and the three-field "5" line are skipped.
    QTest::newRow("lines with another field count add no tab")
        << 0 << QStringList{Ko("OK\n3\n3,{가}\n4\n5,{다},x")} << QStringList{Ko("cat3 가")}
        << "cat3" << 0 << 1;
    // A count of zero makes the panel create the default category once and ask for the list again,
    // taking the second answer.
    QTest::newRow("count 0 creates the default and asks again")
        << 0 << QStringList{"OK\n0", Ko("OK\n1\n12,{즐겨찾기}")}
        << QStringList{Ko("cat12 즐겨찾기")} << "cat12" << 1 << 2;
    QTest::newRow("a count that is no number counts as 0")
        << 0 << QStringList{"OK\nmany", Ko("OK\n1\n12,{즐겨찾기}")}
        << QStringList{Ko("cat12 즐겨찾기")} << "cat12" << 1 << 2;
    // The second zero count creates nothing more: the call ends with no tabs after two requests.
    QTest::newRow("the default is created once per call")
        << 0 << QStringList{"OK\n0", "OK\n0"} << QStringList{} << "" << 1 << 2;
    // Tabs come from the lines that are there, but the shortfall leaves nothing selected, even for
    // select 0.
    QTest::newRow("a count beyond the lines keeps the tabs, selects none")
        << 0 << QStringList{Ko("OK\n3\n4,{가}\n5,{나}")}
        << QStringList{Ko("cat4 가"), Ko("cat5 나")} << "" << 0 << 1;
    // Answers that are empty, an error, or lack OK build no tabs and create no category.
    QTest::newRow("OK alone") << 0 << QStringList{"OK"} << QStringList{} << "" << 0 << 1;
    QTest::newRow("no connection") << 0 << QStringList{""} << QStringList{} << "" << 0 << 1;
    QTest::newRow("ERROR") << 0 << QStringList{"ERROR"} << QStringList{} << "" << 0 << 1;
    QTest::newRow("no OK in front")
        << 0 << QStringList{Ko("NO\n1\n3,{가}")} << QStringList{} << "" << 0 << 1;
}

// Answers are served in turn, one per category list request, so rows with two answers cover the
// re-request after creating the default.
void FavoritesPanelTest::categories() {
    QFETCH(int, select);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, tabs);
    QFETCH(QString, selected);
    QFETCH(int, created);
    QFETCH(int, requests);
    ListService service;
    for (const QString& answer : answers)
        service.inTurn[Op::GetCategoryList].push_back(answer);
    PanelFixture f(service);
    QSignalSpy changed(f.panel.ctlCategory1(), &CategoryTabs::CategoryChanged);

    Finish(f.panel.LoadCategories(select));
    CategoryTabs& control = *f.panel.ctlCategory1();
    QStringList shown;
    for (int i = 0; i < control.ItemCount(); ++i)
        shown << control.KeyAt(i) + ' ' + control.TabAt(i)->text();
    QCOMPARE(shown, tabs);
    QCOMPARE(control.SelKey(), selected);
    // Built as created copies of the default-category request, so the count and the text are
    // checked together.
    QCOMPARE(service.requests.filter(QRegularExpression("^add_category ")),
             QStringList(created, Ko("add_category {즐겨찾기}")));
    QCOMPARE(service.requests.filter(QRegularExpression("^get_category_list")),
             QStringList(requests, "get_category_list"));
    // Loading categories loads no tree: the caller does that.
    QCOMPARE(changed.count(), 0);
}

// The second answer must replace the tabs entirely, not add to them.
void FavoritesPanelTest::reloadingCategoriesReplacesTheTabs() {
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n3,{즐겨찾기}\n7,{업무}"),
                                           Ko("OK\n1\n8,{새 이름}")};
    PanelFixture f(service);
    Finish(f.panel.LoadCategories(7));
    Finish(f.panel.LoadCategories(0));
    QCOMPARE(f.panel.ctlCategory1()->ItemCount(), 1);
    QCOMPARE(f.panel.ctlCategory1()->SelKey(), QString("cat8"));
    QCOMPARE(f.panel.ctlCategory1()->SelText(), Ko("새 이름"));
    // The old tab buttons are deleted later; flushing deferred deletes lets the count show that
    // exactly one button remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.panel.ctlCategory1()->findChildren<QToolButton*>().size(), 1);
}

// Before any load no tab is selected and the index reads 0; a selected key is read back as its
// number, so "cat07" gives 7.
void FavoritesPanelTest::selectedCategoryIdxReadsTheSelectedKey() {
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n07,{칠}\n12,{십이}")};
    PanelFixture f(service);
    QCOMPARE(f.panel.SelectedCategoryIdx(), 0);
    Finish(f.panel.LoadCategories(0));
    // "07" was the first listed: select := 7, and no tab is keyed "cat7".
    QCOMPARE(f.panel.SelectedCategoryIdx(), 0);
    f.panel.ctlCategory1()->SetSelected("cat07");
    QCOMPARE(f.panel.SelectedCategoryIdx(), 7);
    f.panel.ctlCategory1()->SetSelected("cat12");
    QCOMPARE(f.panel.SelectedCategoryIdx(), 12);
}

void FavoritesPanelTest::choosingAnotherTabReloadsTheTree() {
    ListService service;
    service.inTurn[Op::GetCategoryList] = {Ko("OK\n2\n3,{즐겨찾기}\n7,{업무}")};
    service.favorites["3"] = kMixedCategory;
    service.favorites["7"] = Ko("START\nFOLDER,70,0,{회의},Y\nSITE,71,70,{일정},{cal.com},,,\nEND");
    PanelFixture f(service);
    Finish(f.panel.LoadCategories(0));
    Finish(f.panel.LoadFavorites(f.panel.SelectedCategoryIdx()));
    f.panel.ItemClick(f.Node("site11"));
    QCOMPARE(f.Address(), QString("http://wiki.example.com/"));
    // Cleared so that only the requests caused by the tab clicks are counted.
    service.requests.clear();

    // A real click on the second tab must load category 7 by itself, clear the address box and
    // show the new tree.
    QTest::mouseClick(f.panel.ctlCategory1()->TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(&f.panel));
    QCOMPARE(service.requests, QStringList{"favorite_list 7"});
    QCOMPARE(f.panel.SelectedCategoryIdx(), 7);
    QCOMPARE(TreeLines(*f.panel.tvList()),
             (QStringList{kRootLine, Ko("fld70<root 회의 3+"), Ko("site71<fld70 일정 1-")}));
    QCOMPARE(SiteLines(), QStringList{Ko("71 70|일정|cal.com|||")});
    QCOMPARE(f.Address(), QString());

    // The tab already chosen loads nothing again.
    QTest::mouseClick(f.panel.ctlCategory1()->TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(&f.panel));
    QCOMPARE(service.requests.size(), 1);
    QTest::mouseClick(f.panel.ctlCategory1()->TabAt(0), Qt::LeftButton);
    QVERIFY(RequestsSettle(&f.panel));
    QCOMPARE(service.requests.last(), QString("favorite_list 3"));
    QVERIFY(f.Node("site12") != nullptr);
}

// before is clicked first so each row sees the go button's tag change in one direction or the
// other. The tag says login for a site with a login id, with or without a password, and open
// otherwise.
void FavoritesPanelTest::itemClick_data() {
    QTest::addColumn<QString>("before");  // the node clicked first, to set the go button
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tag");

    const QString open = Ko("접속");
    const QString login = Ko("로그인");
    QTest::newRow("site without a login") << "site12"
                                          << "site11"
                                          << "http://wiki.example.com/" << open;
    QTest::newRow("site with login id and password") << "site11"
                                                     << "site12"
                                                     << "mail.example.com" << login;
    QTest::newRow("site with a login id alone") << "site11"
                                                << "site13"
                                                << "https://bank.example.com/login" << login;
    QTest::newRow("site with a password alone") << "site12"
                                                << "site14"
                                                << "shop.example.com" << open;
    // With no site chosen the button opens what is typed: a stale "로그인"
    // would do nothing.
    QTest::newRow("folder after a login site") << "site12"
                                               << "fld1"
                                               << "" << open;
    QTest::newRow("folder after an open site") << "site11"
                                               << "fld1"
                                               << "" << open;
    QTest::newRow("root after a login site") << "site13"
                                             << "root"
                                             << "" << open;
}

// The typed text shows that ItemClick overwrites the address box: with the stored address as-is
// for a site, and with nothing for a folder or the root. A click alone must neither open nor log
// in.
void FavoritesPanelTest::itemClick() {
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(QString, address);
    QFETCH(QString, tag);
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    f.panel.ItemClick(f.panel.tvList()->Node(before));
    f.panel.txtUrl()->SetText("typed by the user");

    FavoriteNode node = f.panel.tvList()->Node(key);
    f.panel.ItemClick(node);
    QCOMPARE(f.panel.tvList()->CurrentNode(), node);
    QVERIFY(f.panel.tvList()->selectionModel()->isSelected(node.Index()));
    QCOMPARE(f.Address(), address);
    QCOMPARE(f.panel.imgMoveTag(), tag);
    QCOMPARE(f.panel.imgMove()->accessibleName(), tag);
    QVERIFY(f.opened.urls.isEmpty());
    QVERIFY(f.opened.logins.empty());
}

// A null node changes neither the selection, the address nor the tag.
void FavoritesPanelTest::itemClickOnNothingChangesNothing() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    f.panel.ItemClick(f.Node("site12"));
    f.panel.ItemClick(nullptr);
    QCOMPARE(f.panel.tvList()->CurrentNode(), f.Node("site12"));
    QCOMPARE(f.Address(), QString("mail.example.com"));
    QCOMPARE(f.panel.imgMoveTag(), Ko("로그인"));

    // A node whose site record is gone (SiteList replaced meanwhile) is
    // treated as no site.
    SiteList() = std::make_shared<SiteInfos>();
    f.panel.ItemClick(f.Node("site11"));
    QCOMPARE(f.Address(), QString());
    QCOMPARE(f.panel.imgMoveTag(), Ko("접속"));
}

// A press on a node's rectangle selects it as ItemClick would; a press near the viewport's bottom,
// below the last of kMixedCategory's few lines, hits nothing.
void FavoritesPanelTest::pressOnANodeIsAnItemClick() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    FavoritesTreeView& tree = *f.panel.tvList();
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {},
                      tree.NodeRect(f.Node("site13")).center());
    QCOMPARE(tree.CurrentNode(), f.Node("site13"));
    QCOMPARE(f.Address(), QString("https://bank.example.com/login"));
    QCOMPARE(f.panel.imgMoveTag(), Ko("로그인"));

    // Below the last node: nothing is hit, nothing changes.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {},
                      QPoint(5, tree.viewport()->height() - 2));
    QCOMPARE(f.Address(), QString("https://bank.example.com/login"));
}

// Down from site11 reaches site12, the next visible line in the expanded folder 1, and each key
// move updates the address and tag as a click does.
void FavoritesPanelTest::arrowKeysShowEachSiteAsAClickDoes() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    FavoritesTreeView& tree = *f.panel.tvList();
    tree.setFocus();
    f.panel.ItemClick(f.Node("site11"));
    QTest::keyClick(&tree, Qt::Key_Down);
    QCOMPARE(tree.CurrentNode(), f.Node("site12"));
    QCOMPARE(f.Address(), QString("mail.example.com"));
    QCOMPARE(f.panel.imgMoveTag(), Ko("로그인"));
    QTest::keyClick(&tree, Qt::Key_Up);
    QCOMPARE(f.Address(), QString("http://wiki.example.com/"));
    QCOMPARE(f.panel.imgMoveTag(), Ko("접속"));
}

void FavoritesPanelTest::goButton_data() {
    QTest::addColumn<QString>("key");       // the node selected
    QTest::addColumn<QString>("typed");     // null: the address as ItemClick left it
    QTest::addColumn<QStringList>("urls");  // openSite calls
    QTest::addColumn<QString>("login");     // the site passed to loginToSite, by name

    QTest::newRow("site without a login opens its address")
        << "site11" << QString() << QStringList{"http://wiki.example.com/"} << "";
    QTest::newRow("site with a password alone opens, normalised")
        << "site14" << QString() << QStringList{"http://shop.example.com"} << "";
    QTest::newRow("site with login id and password logs in")
        << "site12" << QString() << QStringList{} << Ko("메일");
    QTest::newRow("site with a login id alone logs in")
        << "site13" << QString() << QStringList{} << Ko("은행");
    QTest::newRow("folder, typed address without a scheme")
        << "fld1"
        << " example.com " << QStringList{"http://example.com"} << "";
    QTest::newRow("root, typed https address kept")
        << "root"
        << "HTTPS://Secure.example.com/a?b=1" << QStringList{"https://Secure.example.com/a?b=1"}
        << "";
    QTest::newRow("another address typed over an open site")
        << "site11"
        << "other.example.com/x" << QStringList{"http://other.example.com/x"} << "";
    QTest::newRow("empty address opens nothing") << "fld1"
                                                 << "" << QStringList{} << "";
    QTest::newRow("blank address opens nothing") << "root"
                                                 << "   " << QStringList{} << "";
}

// Login rows must hand over the stored record's fields, with the address written by WebAddressOf.
// value_or("refused") makes a refused address show up as a mismatch rather than as an empty one.
void FavoritesPanelTest::goButton() {
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QStringList, urls);
    QFETCH(QString, login);
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    f.panel.ItemClick(f.panel.tvList()->Node(key));
    if (!typed.isNull())
        f.panel.txtUrl()->SetText(typed);

    QTest::mouseClick(f.panel.imgMove(), Qt::LeftButton);
    QCOMPARE(f.opened.urls, urls);
    if (login.isEmpty()) {
        QVERIFY(f.opened.logins.empty());
        return;
    }
    QCOMPARE(f.opened.logins.size(), std::size_t{1});
    const siteinfo& site = f.opened.logins.front();
    const SiteInfos::Record stored = SiteList()->item(ToStd(key));
    QCOMPARE(ToQt(site.sitename), login);
    // The login goes to the address as the one rule writes it.
    QCOMPARE(site.url, WebAddressOf(stored->url).value_or("refused"));
    QCOMPARE(site.loginid, stored->loginid);
    QCOMPARE(site.loginpwd, stored->loginpwd);
    QCOMPARE(site.idx, stored->idx);
}

void FavoritesPanelTest::enterInTheAddressBoxIsTheGoButton() {
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    f.panel.txtUrl()->SetText(Ko("한국.example.com"));
    QTest::keyClick(f.panel.txtUrl(), Qt::Key_Return);
    QCOMPARE(f.opened.urls, QStringList{Ko("http://한국.example.com")});

    f.panel.ItemClick(f.Node("site12"));
    QTest::keyClick(f.panel.txtUrl(), Qt::Key_Enter);
    QCOMPARE(f.opened.logins.size(), std::size_t{1});
    QCOMPARE(f.opened.logins.front().loginid, std::string("hong"));
}

// A double-click on a site opens its normalised address even when the site has a login; a folder
// or the root opens nothing.
void FavoritesPanelTest::doubleClick_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("site") << "site11" << QStringList{"http://wiki.example.com/"};
    // The double-click only opens: logging in is the go button's.
    QTest::newRow("site with a login") << "site12" << QStringList{"http://mail.example.com"};
    QTest::newRow("folder") << "fld1" << QStringList{};
    QTest::newRow("root") << "root" << QStringList{};
}

// The double-click is sent at the node's centre and must also leave that node current.
void FavoritesPanelTest::doubleClick() {
    QFETCH(QString, key);
    QFETCH(QStringList, urls);
    ListService service;
    service.favorites["1"] = kMixedCategory;
    PanelFixture f(service);
    Finish(f.panel.LoadFavorites(1));
    FavoritesTreeView& tree = *f.panel.tvList();
    FavoriteNode node = tree.Node(key);
    DoubleClick(tree.viewport(), tree.NodeRect(node).center());
    QCOMPARE(f.opened.urls, urls);
    QVERIFY(f.opened.logins.empty());
    QCOMPARE(tree.CurrentNode(), node);
}

// Stored and typed addresses that are not web addresses, through both paths. Each must open and
// log in nothing and show exactly one warning starting with kNotWebAddressWords.
void FavoritesPanelTest::addressesThatAreNoWebAddressesOpenNothingAndSayWhy_data() {
    QTest::addColumn<QString>("key");    // the node selected
    QTest::addColumn<QString>("typed");  // null: the stored address
    QTest::addColumn<bool>("doubleClick");

    QTest::newRow("a file site, double-clicked") << "site21" << QString() << true;
    QTest::newRow("a file site, go button") << "site21" << QString() << false;
    QTest::newRow("a script site with a login, go button") << "site22" << QString() << false;
    QTest::newRow("a script site, double-clicked") << "site22" << QString() << true;
    QTest::newRow("http:/etc/passwd, double-clicked") << "site23" << QString() << true;
    QTest::newRow("HTTP:file:///etc/passwd, double-clicked") << "site24" << QString() << true;
    QTest::newRow("typed file address") << "root"
                                        << "file:///etc/passwd" << false;
    QTest::newRow("typed malformed web address") << "root"
                                                 << "http:/etc/passwd" << false;
    QTest::newRow("typed script") << "root"
                                  << "javascript:alert(document.cookie)" << false;
    QTest::newRow("typed path") << "root"
                                << "/etc/passwd" << false;
}

void FavoritesPanelTest::addressesThatAreNoWebAddressesOpenNothingAndSayWhy() {
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(bool, doubleClick);
    ListService service;
    service.favorites["1"] = kOddCategory;
    PanelFixture f(service);
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    FavoritesTreeView& tree = *f.panel.tvList();
    FavoriteNode node = tree.Node(key);
    QVERIFY(node != nullptr);
    f.panel.ItemClick(node);
    if (!typed.isNull())
        f.panel.txtUrl()->SetText(typed);
    // Cleared after ItemClick, so only the message caused by the click or the go button is
    // counted.
    f.prompts.Clear();

    if (doubleClick)
        DoubleClick(tree.viewport(), tree.NodeRect(node).center());
    else
        QTest::mouseClick(f.panel.imgMove(), Qt::LeftButton);

    QVERIFY(f.opened.urls.isEmpty());
    QVERIFY(f.opened.logins.empty());
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    QVERIFY2(f.prompts.Only().text.startsWith(ToQt(std::string(kNotWebAddressWords))),
             qPrintable(f.prompts.Only().text));
    QCOMPARE(f.prompts.Only().icon, MessageIcon::Exclamation);
}

// Sites are numbered from 101, one per table row, and looked up again by the same numbering. A row
// whose written is null must be refused by both paths.
void FavoritesPanelTest::theAddressTableOpensAlikeBothWays() {
    // Each address of the table stored as a site: a double-click and the
    // address bar's button open what the one rule writes, or neither opens
    // and both say so in the same words.
    std::string list = "START\n";
    int idx = 100;
    for (const WebAddressCase& c : kWebAddressTable) {
        ++idx;
        list += "SITE," + std::to_string(idx) + ",0,{s" + std::to_string(idx) + "},{" + c.given +
                "},,,\n";
    }
    list += "END";
    ListService service;
    service.favorites["1"] = QString::fromStdString(list);
    PanelFixture f(service);
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    FavoritesTreeView& tree = *f.panel.tvList();
    idx = 100;
    for (const WebAddressCase& c : kWebAddressTable) {
        const QByteArray row = QByteArray("'") + c.given + "'";
        FavoriteNode node = tree.Node("site" + QString::number(++idx));
        QVERIFY2(node != nullptr, row.constData());
        for (const bool doubleClick : {true, false}) {
            f.opened.urls.clear();
            f.prompts.Clear();
            // Clicking the node before each path puts the stored address back in the box and
            // reselects the site.
            f.panel.ItemClick(node);
            if (doubleClick)
                DoubleClick(tree.viewport(), tree.NodeRect(node).center());
            else
                QTest::mouseClick(f.panel.imgMove(), Qt::LeftButton);
            if (c.written != nullptr) {
                QCOMPARE(f.opened.urls, QStringList{QString::fromUtf8(c.written)});
                QVERIFY2(f.prompts.messages.empty(), row.constData());
            } else {
                QVERIFY2(f.opened.urls.isEmpty(), row.constData());
                QCOMPARE(f.prompts.messages.size(), std::size_t{1});
                QVERIFY2(f.prompts.Only().text.startsWith(ToQt(std::string(kNotWebAddressWords))),
                         row.constData());
            }
        }
    }
}

void FavoritesPanelTest::bannerLinksOpenOnlyWebAddresses_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");

    QTest::newRow("http") << "http://www.example.com/event" << true;
    QTest::newRow("https") << "https://www.example.com/" << true;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("relative") << "event.html" << false;
    QTest::newRow("absolute path") << "/etc/passwd" << false;
    QTest::newRow("mail") << "mailto:someone@example.com" << false;
    QTest::newRow("malformed web address") << "http:/etc/passwd" << false;
}

// Both of the banner's own link-opening switches are off, so only the panel decides what a click
// opens. Of the rows, only the http and https links open, and every refusal shows one message.
void FavoritesPanelTest::bannerLinksOpenOnlyWebAddresses() {
    QFETCH(QString, link);
    QFETCH(bool, opens);
    ListService service;
    PanelFixture f(service);
    QTextBrowser& banner = *f.panel.Banner();
    QVERIFY(!banner.openLinks());
    QVERIFY(!banner.openExternalLinks());
    f.panel.ShowBanner(QStringLiteral("<a href=\"%1\">LINKLINKLINKLINK</a>").arg(link));

    // A real click on the link's text.
    const QTextCursor start(banner.document());
    // The link is the document's first text, so a point just right of the start cursor lies on it;
    // anchorAt confirms this before the click.
    const QPoint onLink = banner.cursorRect(start).center() + QPoint(6, 0);
    QCOMPARE(banner.anchorAt(onLink), link);
    QTest::mouseClick(banner.viewport(), Qt::LeftButton, {}, onLink);

    if (opens) {
        QCOMPARE(f.opened.urls, QStringList{link});
        QVERIFY(f.prompts.messages.empty());
    } else {
        QVERIFY(f.opened.urls.isEmpty());
        QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    }
}

// A broken or hostile service lists 100 000 folders, each inside the one
// before, all open: the window shows them all, lays them out, paints and
// replaces them without exhausting its stack, and tells the user once.
void FavoritesPanelTest::aHundredThousandNestedFoldersAreShownWithoutCrashing() {
    constexpr int kFolders = 100'000;
    const int maxDepth = static_cast<int>(FavoriteTree::kMaxFolderDepth);
    // Each folder named as people name them: a list of nearly empty lines
    // that long is refused whole before its depth matters.
    QString answer = QStringLiteral("START\n");
    // Folder i sits inside folder i-1, with folder 1 at the root, and the one site goes into the
    // deepest folder.
    for (int i = 1; i <= kFolders; ++i)
        answer +=
            QStringLiteral("FOLDER,%1,%2,{여러 단계 아래에 들어 있는 폴더},Y\n").arg(i).arg(i - 1);
    answer += QStringLiteral("SITE,%1,%2,{s},{http://example.com/},,,\nEND")
                  .arg(kFolders + 1)
                  .arg(kFolders);
    ListService service;
    service.favorites["1"] = answer;
    service.favorites["2"] = QStringLiteral("START\nFOLDER,1,0,{f},Y\nEND");
    PanelFixture f(service);

    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    FavoritesTreeView& tree = *f.panel.tvList();
    (void)tree.viewport()->grab();  // layout and paint
    tree.scrollToBottom();
    (void)tree.viewport()->grab();

    FavoriteNode site = tree.Node(QStringLiteral("site%1").arg(kFolders + 1));
    QVERIFY(site != nullptr);
    // Counts parent steps from the site until a node has no parent. That count must be one more
    // than kMaxFolderDepth, while the site's parent is still the last folder.
    int depth = 0;
    for (FavoriteNode item = site; item->parent() != nullptr; item = item->parent())
        ++depth;
    QCOMPARE(depth, maxDepth + 1);
    QCOMPARE(FavoritesTreeView::KeyOf(site->parent()), QStringLiteral("fld%1").arg(kFolders));
    QCOMPARE(f.prompts.messages.size(), std::size_t{1});
    // The single message must carry the count kFolders minus kMaxFolderDepth.
    QVERIFY2(f.prompts.Only().text.contains(QString::number(kFolders - maxDepth)),
             qPrintable(f.prompts.Only().text));

    // Another category replaces it, and the deep one comes back.
    QVERIFY(Finish(f.panel.LoadFavorites(2)));
    QCOMPARE(tree.Node(QStringLiteral("site%1").arg(kFolders + 1)), nullptr);
    QVERIFY(Finish(f.panel.LoadFavorites(1)));
    QVERIFY(tree.Node(QStringLiteral("fld%1").arg(kFolders)) != nullptr);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::FavoritesPanelTest)
#include "tst_favorites_panel.moc"
