// The search window over a main window fed by a scripted service: typing
// (Hangul initials included) filters the list as the user types, a click
// selects the site's node in the main tree, a double-click and Enter open the
// site as the tree does, and the main window's search box asks for it.
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>
#include <string>

#include <QCheckBox>

#include "accessibility_walk.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "event_flush.h"
#include "gui_test_support.h"
#include "list_service.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/frm_search.h"
#include "main/search_box.h"
#include "model/site_list.h"
#include "service/cipher.h"

namespace fav::testing {

class SearchWindowTest final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void typingFiltersAsTheUserTypes_data();
    void typingFiltersAsTheUserTypes();
    void syllableInCompositionSearches();
    void rowsShowNameAddressAndFolder();
    void clickSelectsTheNodeInTheMainTree();
    void enterOpensTheFirstResult();
    void doubleClickOpensThatSite();
    void reopeningSearchesTheNewText();
    void searchBoxAsksWithItsText();
    void resultsFollowTheShownCategory();
    void allCategoriesAreSearchedOnRequest();
    void topLevelSitesAreSaidToBeAtTheTop();
    void theWindowIsResizableAndKeepsItsSize();
    void theTickIsKeptAndTabGoesBoxTickResults();

private:
    // A second category, 5 "업무", beside the shown one.
    void AddWorkCategory();
    frmSearch* Window() const { return main_->findChild<frmSearch*>(); }
    QStringList ResultNames() const;
    // Text as a Korean input method delivers it: committed syllables.
    static void Type(QWidget* box, const QString& text);

    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<ListService> service_;
    std::unique_ptr<frmMain> main_;
};

namespace {

std::string Sealed(const char* text) {
    return EncryptText(text);
}

std::string Site(int idx, int parent, const char* name, const char* url, const char* keyword) {
    return "SITE," + std::to_string(idx) + ',' + std::to_string(parent) + ',' + Sealed(name) + ',' +
           Sealed(url) + ',' + Sealed(keyword) + ",,\n";
}

// Top: 네이버; folder 업무 with 사내 위키, Daum 메일 and its subfolder 게임 with 넥슨.
std::string FavoriteListAnswer() {
    return "START\n" + Site(11, 0, "네이버", "http://www.naver.com/", "포털") + "FOLDER,1,0," +
           Sealed("업무") + ",Y\n" + Site(12, 1, "사내 위키", "http://wiki.example.com/", "") +
           Site(13, 1, "Daum 메일", "http://mail.daum.net/", "편지") + "FOLDER,2,1," +
           Sealed("게임") + ",Y\n" + Site(14, 2, "넥슨", "http://www.nexon.com/", "") + "END";
}

}  // namespace

void SearchWindowTest::init() {
    world_ = std::make_unique<GuiWorld>();
    Session().CurrentUserId = "hong";
    Session().SessionCipherKey = DeriveSessionKey("hong");
    service_ = std::make_unique<ListService>();
    service_->categories = Ko("OK\n1\n3,{즐겨찾기}");
    service_->favorites["3"] = QString::fromStdString(FavoriteListAnswer());
    world_->context.service = service_->Client();
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QVERIFY(QTest::qWaitFor([this] { return main_->ListsLoaded(); }));
    QVERIFY(SiteList() && SiteList()->Count() == 4);
}

void SearchWindowTest::cleanup() {
    main_.reset();
    world_.reset();
    service_.reset();
    SiteList().reset();
}

QStringList SearchWindowTest::ResultNames() const {
    QStringList names;
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

void SearchWindowTest::Type(QWidget* box, const QString& text) {
    for (const QChar character : text) {
        QInputMethodEvent event;
        event.setCommitString(character);
        QApplication::sendEvent(box, &event);
    }
}

void SearchWindowTest::typingFiltersAsTheUserTypes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("initial consonants") << Ko("ㄴㅇㅂ") << QStringList{Ko("네이버")};
    // Names starting with it first, then names holding it (사내).
    QTest::newRow("one initial") << Ko("ㄴ")
                                 << QStringList{Ko("네이버"), Ko("넥슨"), Ko("사내 위키")};
    QTest::newRow("Latin letters ignore case") << Ko("DAUM") << QStringList{Ko("Daum 메일")};
    QTest::newRow("address") << Ko("wiki.example") << QStringList{Ko("사내 위키")};
    QTest::newRow("keyword") << Ko("편지") << QStringList{Ko("Daum 메일")};
    QTest::newRow("nothing matches") << Ko("없는사이트") << QStringList{};
}

void SearchWindowTest::typingFiltersAsTheUserTypes() {
    QFETCH(QString, typed);
    QFETCH(QStringList, names);
    OpenSearch(main_->Parts(), QString());
    QVERIFY(Window() != nullptr);
    QVERIFY(ResultNames().isEmpty());
    Type(Window()->txtSearch(), typed);
    QCOMPARE(Window()->txtSearch()->Text(), typed);
    QCOMPARE(ResultNames(), names);
    // Clearing the box clears the list.
    Window()->txtSearch()->clear();
    QVERIFY(ResultNames().isEmpty());
}

void SearchWindowTest::syllableInCompositionSearches() {
    OpenSearch(main_->Parts(), QString());
    // "넹" is "네" with the next syllable's initial still being composed.
    QInputMethodEvent composing(Ko("넹"), {});
    QApplication::sendEvent(Window()->txtSearch(), &composing);
    QCOMPARE(Window()->txtSearch()->Text(), QString());
    QCOMPARE(ResultNames(), QStringList{Ko("네이버")});
    QInputMethodEvent commit;
    commit.setCommitString(Ko("네"));
    QApplication::sendEvent(Window()->txtSearch(), &commit);
    QInputMethodEvent next(Ko("이"), {});
    QApplication::sendEvent(Window()->txtSearch(), &next);
    QCOMPARE(ResultNames(), QStringList{Ko("네이버")});
    // Down goes to the first result; Enter there opens it.
    QTest::keyClick(Window()->txtSearch(), Qt::Key_Down);
    QCOMPARE(Child<QTreeWidget>(*Window(), "lvSearchResult")->currentItem(),
             Child<QTreeWidget>(*Window(), "lvSearchResult")->topLevelItem(0));
    QTest::keyClick(Child<QTreeWidget>(*Window(), "lvSearchResult"), Qt::Key_Return);
    QCOMPARE(world_->shell.opened.size(), std::size_t{1});
}

void SearchWindowTest::rowsShowNameAddressAndFolder() {
    OpenSearch(main_->Parts(), Ko("넥슨"));
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    QCOMPARE(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    QCOMPARE(row->text(0), Ko("넥슨"));
    QCOMPARE(row->text(1), Ko("http://www.nexon.com/"));
    QCOMPARE(row->text(2), Ko("업무/게임"));
    // The text brought from the main window is not selected: typing goes on after it.
    QVERIFY(!Window()->txtSearch()->hasSelectedText());
    QCOMPARE(list->accessibleName(), Ko("검색 결과"));
    QCOMPARE(Window()->txtSearch()->accessibleName(), Ko("검색"));
    QCOMPARE(UnnamedControls(Window()), QStringList());
}

void SearchWindowTest::topLevelSitesAreSaidToBeAtTheTop() {
    OpenSearch(main_->Parts(), Ko("네이버"));
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(2), Ko("(최상위)"));
}

void SearchWindowTest::theWindowIsResizableAndKeepsItsSize() {
    OpenSearch(main_->Parts(), Ko("넥슨"));
    frmSearch* window = Window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->minimumSize() != window->maximumSize());
    QVERIFY(window->findChild<QSizeGrip*>() != nullptr);
    window->resize(820, 560);
    QTRY_COMPARE(window->size(), QSize(820, 560));
    // Its close button keeps to the right edge.
    auto* close = Child<ImageButton>(*window, "imgClose");
    QVERIFY2(close->geometry().right() > 800, qPrintable(QString::number(close->x())));
    // The columns follow the user's mouse too.
    QTreeWidget* list = Child<QTreeWidget>(*window, "lvSearchResult");
    QCOMPARE(list->header()->sectionResizeMode(2), QHeaderView::Interactive);
    window->close();
    QTRY_VERIFY(Window() == nullptr);

    // Opened again, in this run or the next, it has the size it was left at.
    OpenSearch(main_->Parts(), Ko("넥슨"));
    QVERIFY(Window() != nullptr);
    QCOMPARE(Window()->size(), QSize(820, 560));
    QVERIFY(std::filesystem::exists(world_->path("windows.ini")));
    Window()->resize(100, 100);  // no smaller than it can be used
    QVERIFY(Window()->width() >= 400 && Window()->height() >= 300);
}

void SearchWindowTest::clickSelectsTheNodeInTheMainTree() {
    OpenSearch(main_->Parts(), Ko("ㅁㅇ"));
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    QCOMPARE(ResultNames(), QStringList{Ko("Daum 메일")});
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    FavoritesPanel& panel = *main_->Favorites();
    QCOMPARE(panel.tvList()->CurrentNode(), panel.tvList()->Node(QStringLiteral("site13")));
    QCOMPARE(panel.txtUrl()->Text(), Ko("http://mail.daum.net/"));
    QVERIFY(world_->shell.opened.empty());  // a click opens nothing
}

void SearchWindowTest::enterOpensTheFirstResult() {
    OpenSearch(main_->Parts(), QString());
    Type(Window()->txtSearch(), Ko("ㄴ"));
    QCOMPARE(ResultNames().value(0), Ko("네이버"));
    QTest::keyClick(Window()->txtSearch(), Qt::Key_Return);
    QCOMPARE(world_->shell.opened.size(), std::size_t{1});
    QVERIFY(world_->shell.opened.front().find("www.naver.com") != std::string::npos);
    QCOMPARE(main_->Favorites()->tvList()->CurrentNode(),
             main_->Favorites()->tvList()->Node(QStringLiteral("site11")));
    // Enter with nothing found opens nothing.
    Window()->txtSearch()->clear();
    Type(Window()->txtSearch(), Ko("없는사이트"));
    QTest::keyClick(Window()->txtSearch(), Qt::Key_Return);
    QCOMPARE(world_->shell.opened.size(), std::size_t{1});
}

void SearchWindowTest::doubleClickOpensThatSite() {
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    const QRect row = list->visualItemRect(list->topLevelItem(1));  // 넥슨
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(world_->shell.opened.size(), std::size_t{1});
    QVERIFY(world_->shell.opened.front().find("www.nexon.com") != std::string::npos);
}

void SearchWindowTest::reopeningSearchesTheNewText() {
    OpenSearch(main_->Parts(), Ko("넥슨"));
    frmSearch* first = Window();
    // A site removed from the tree since then is not offered again.
    main_->RemoveFavoriteItem(QStringLiteral("site14"));
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    QCOMPARE(Window(), first);  // one window, brought forward
    QCOMPARE(main_->findChildren<frmSearch*>().size(), 1);
    QCOMPARE(ResultNames(), (QStringList{Ko("네이버"), Ko("사내 위키")}));
}

void SearchWindowTest::searchBoxAsksWithItsText() {
    SearchBox box;
    QSignalSpy asked(&box, &SearchBox::SearchRequested);
    QCOMPARE(Child<TextBox>(box, "txtSearch")->accessibleName(), Ko("검색"));
    QCOMPARE(UnnamedControls(&box), QStringList());
    Type(Child<TextBox>(box, "txtSearch"), Ko("네이"));
    QTest::keyClick(Child<TextBox>(box, "txtSearch"), Qt::Key_Return);
    QTest::mouseClick(Child<ImageButton>(box, "imgSearch"), Qt::LeftButton);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).at(0).toString(), Ko("네이"));
    QCOMPARE(asked.at(1).at(0).toString(), Ko("네이"));
}

void SearchWindowTest::AddWorkCategory() {
    service_->categories = Ko("OK\n2\n3,{즐겨찾기}\n5,{업무}");
    service_->favorites["5"] =
        QString::fromStdString("START\n" + Site(21, 0, "깃허브", "https://github.com/", "코드") +
                               Site(22, 0, "네이트", "http://www.nate.com/", "") + "END");
    Finish(main_->Favorites()->LoadCategories(3));
    QVERIFY(Finish(main_->Favorites()->LoadFavorites(3)));
}

// Another tab in the main window: the open search window's list follows it
// instead of showing sites of a category no longer shown.
void SearchWindowTest::resultsFollowTheShownCategory() {
    AddWorkCategory();
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    QCOMPARE(ResultNames(), (QStringList{Ko("네이버"), Ko("넥슨"), Ko("사내 위키")}));
    CategoryTabs& tabs = *main_->Favorites()->ctlCategory1();
    QTest::mouseClick(tabs.TabAt(1), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), 5);
    QCOMPARE(ResultNames(), QStringList{Ko("네이트")});
    QTest::mouseClick(tabs.TabAt(0), Qt::LeftButton);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(ResultNames(), (QStringList{Ko("네이버"), Ko("넥슨"), Ko("사내 위키")}));
}

// One search over all the user's favourites: the other categories are read
// from the service when asked for, each result names its category, and
// choosing one shows its category in the main window.
void SearchWindowTest::allCategoriesAreSearchedOnRequest() {
    AddWorkCategory();
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    auto* all = Child<QCheckBox>(*Window(), "chkAllCategories");
    QCOMPARE(all->accessibleName(), Ko("모든 카테고리에서 찾기"));
    const qsizetype before = service_->requests.size();
    all->click();
    QVERIFY(all->isChecked());
    QVERIFY(RequestsSettle(Window()));
    // The shown category's sites first within each rank, then the others.
    QCOMPARE(ResultNames(), (QStringList{Ko("네이버"), Ko("넥슨"), Ko("네이트"), Ko("사내 위키")}));
    QTreeWidget* list = Child<QTreeWidget>(*Window(), "lvSearchResult");
    QVERIFY(!list->isColumnHidden(3));
    QCOMPARE(list->topLevelItem(2)->text(3), Ko("업무"));
    QCOMPARE(list->topLevelItem(0)->text(3), Ko("즐겨찾기"));
    // Read once: searching again asks nothing more.
    const qsizetype afterLoad = service_->requests.size();
    QVERIFY(afterLoad > before);
    Type(Window()->txtSearch(), Ko("ㅇ"));
    QCOMPARE(service_->requests.size(), afterLoad);

    // Opening a site of the other category shows that category first.
    Window()->txtSearch()->clear();
    Type(Window()->txtSearch(), Ko("깃허브"));
    QCOMPARE(ResultNames(), QStringList{Ko("깃허브")});
    QTest::keyClick(Window()->txtSearch(), Qt::Key_Return);
    // The other category loads first.
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), 5);
    QCOMPARE(main_->Favorites()->tvList()->CurrentNode(),
             main_->Favorites()->tvList()->Node(QStringLiteral("site21")));
    QCOMPARE(world_->shell.opened.size(), std::size_t{1});
    QVERIFY(world_->shell.opened.front().find("github.com") != std::string::npos);
    // The list still holds every category.
    Window()->txtSearch()->clear();
    Type(Window()->txtSearch(), Ko("ㄴ"));
    QCOMPARE(ResultNames().size(), 4);

    // Unchecked, only the shown category again.
    all->click();
    QCOMPARE(ResultNames(), QStringList{Ko("네이트")});
    QVERIFY(list->isColumnHidden(3));
}

// Tab goes from the box to the tick beside it, then to the results; the
// category column has room for a name; the tick is kept for the next
// opening, which searches every category again.
void SearchWindowTest::theTickIsKeptAndTabGoesBoxTickResults() {
    AddWorkCategory();
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    frmSearch* window = Window();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* all = Child<QCheckBox>(*window, "chkAllCategories");
    QTreeWidget* list = Child<QTreeWidget>(*window, "lvSearchResult");
    window->txtSearch()->setFocus();
    // The window's own showing puts the focus in the box once more.
    QVERIFY(FlushPostedEvents(window));
    QTest::keyClick(window->txtSearch(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), all);
    QTest::keyClick(all, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), list);

    all->click();
    QVERIFY(RequestsSettle(window));
    QCOMPARE(ResultNames().size(), 4);
    QVERIFY(!list->isColumnHidden(3));
    QVERIFY2(list->columnWidth(3) >= list->fontMetrics().horizontalAdvance(Ko("즐겨찾기")) + 8,
             qPrintable(QString::number(list->columnWidth(3))));
    window->close();
    QTRY_VERIFY(Window() == nullptr);

    OpenSearch(main_->Parts(), Ko("ㄴ"));
    QVERIFY(Child<QCheckBox>(*Window(), "chkAllCategories")->isChecked());
    QVERIFY(RequestsSettle(Window()));
    QCOMPARE(ResultNames(), (QStringList{Ko("네이버"), Ko("넥슨"), Ko("네이트"), Ko("사내 위키")}));
    // Unticked, it stays so next time.
    Child<QCheckBox>(*Window(), "chkAllCategories")->click();
    Window()->close();
    QTRY_VERIFY(Window() == nullptr);
    OpenSearch(main_->Parts(), Ko("ㄴ"));
    QVERIFY(!Child<QCheckBox>(*Window(), "chkAllCategories")->isChecked());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::SearchWindowTest)
#include "tst_search_window.moc"
