// The dead-link check through the main window against favorite-server and a
// web server on loopback: the command in the category menu opens its window
// with every control named; the shown category or every category checked,
// results in the user's words with the ones to look at first; ticked sites
// removed or moved to their new address through the service (the rest of
// each site kept, the tree following); the list copied; a cancel part-way.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <algorithm>
#include <thread>

#include "accessibility_walk.h"
#include "clipped_texts.h"
#include "gui_test_support.h"
#include "link_check_server.h"
#include "main/dead_links_window.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/http_get.h"
#include "trigger_action.h"

namespace fav::testing {

using namespace std::chrono_literals;

class DeadLinksTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void theCommandOpensTheWindowWithEveryControlNamed();
    void shownCategoryCheckedAndTickedSitesFixed();
    void everyCategoryChecked();
    void aCancelKeepsWhatWasChecked();
    void closingWhileFixesGoStopsThemAndTheTreeFollows();
    void addressesFromTheWebAreShownAsWritten();
    void resultsReachScreenReadersAndShowWhole();

private:
    void StartMain();
    // The window over the main window, with the test's resolver seam.
    std::unique_ptr<frmDeadLinks> OpenWindow();
    // Starts the check and waits for its end.
    bool Check(frmDeadLinks& window, int timeoutMs = 20000);
    static QStringList Rows(const frmDeadLinks& window);
    static void Tick(frmDeadLinks& window, const QString& name);
    QString LastMessage() const {
        return world_->prompts.messages.empty() ? QString() : world_->prompts.messages.back().text;
    }
    std::string Page(const char* path) const { return web_->Url("site.test", path); }

    ReferenceServer server_;
    std::string baseUrl_;
    ServiceClient direct_{"", &HttpGet};
    std::unique_ptr<LinkCheckServer> web_;
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    std::int32_t personal_ = 0;
    std::int32_t work_ = 0;
    int user_ = 0;
};

void DeadLinksTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    direct_ = ServiceClient(baseUrl_, &HttpGet);
    std::map<std::string, PageAnswer> pages{
        {"/ok", {200}},
        {"/missing", {404}},
        {"/broken", {500}},
        {"/old", {301, "/new"}},
        {"/temporary", {302, "/ok"}},
        {"/new", {200}},
        {"/slow", {200, "", 1'500ms}},
        // A redirect whose address is markup (the audit's named a file that
        // never ends; here a missing one, so a failing run still ends).
        {"/markup", {301, "/<img src=\"missing-picture\"><b>x</b>"}},
    };
    web_ = std::make_unique<LinkCheckServer>(pages);
}

void DeadLinksTest::cleanupTestCase() {
    web_.reset();
    server_.Stop();
}

void DeadLinksTest::init() {
    world_ = std::make_unique<GuiWorld>();
    world_->context.service = ServiceClient(baseUrl_, &HttpGet);
    QVERIFY(RegisterAndLogIn(baseUrl_, "dead" + std::to_string(++user_)));
    personal_ = AddCategoryNamed(direct_, "개인");
    work_ = AddCategoryNamed(direct_, "업무");
    QVERIFY(personal_ > 0 && work_ > 0);
}

void DeadLinksTest::cleanup() {
    main_.reset();
    world_.reset();
    SiteList().reset();
}

void DeadLinksTest::StartMain() {
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QVERIFY(QTest::qWaitFor([this] { return main_->ListsLoaded(); }));
}

std::unique_ptr<frmDeadLinks> DeadLinksTest::OpenWindow() {
    LinkCheckOptions options;
    options.requestTimeout = 500ms;
    options.listedHostsOnly = true;
    options.hosts = {{"site.test", "127.0.0.1"}, {"gone.test", ""}};
    auto window = std::make_unique<frmDeadLinks>(main_->Parts(), options);
    window->show();
    return window;
}

bool DeadLinksTest::Check(frmDeadLinks& window, int timeoutMs) {
    QSignalSpy ended(&window, &frmDeadLinks::CheckEnded);
    window.imgStart_Click();
    return ended.count() > 0 || ended.wait(timeoutMs);
}

QStringList DeadLinksTest::Rows(const frmDeadLinks& window) {
    QStringList rows;
    const auto* list = Child<QTreeWidget>(window, "lstLinks");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        rows << row->text(0) + '|' + row->text(1) + '|' + row->text(2) + '|' + row->text(4);
    }
    return rows;
}

void DeadLinksTest::Tick(frmDeadLinks& window, const QString& name) {
    auto* list = Child<QTreeWidget>(window, "lstLinks");
    const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
    QVERIFY2(found.size() == 1, qPrintable(name));
    found.front()->setCheckState(0, Qt::Checked);
}

// The address and the new address come from the service and from any
// site's redirect: their tooltips show them as written, whatever they hold.
void DeadLinksTest::addressesFromTheWebAreShownAsWritten() {
    const std::string stored = Page("/markup") + "#<img src=\"missing-picture\">";
    QVERIFY(StoreSite(direct_, personal_, 0, "표시", stored.c_str()) > 0);
    StartMain();
    const std::unique_ptr<frmDeadLinks> window = OpenWindow();
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(true);
    QVERIFY(Check(*window));
    const auto* list = Child<QTreeWidget>(*window, "lstLinks");
    QCOMPARE(list->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = list->topLevelItem(0);
    const QString newAddress = row->text(4);
    QVERIFY2(newAddress.contains(QStringLiteral("<b>x</b>")), qPrintable(newAddress));
    // As Qt shows a tooltip: rich text when it looks like rich text.
    const auto shown = [](const QString& tip) {
        if (!Qt::mightBeRichText(tip))
            return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    QCOMPARE(shown(row->toolTip(3)), QString::fromStdString(stored));
    QCOMPARE(shown(row->toolTip(4)), newAddress);
}

// The tick boxes are check boxes to a screen reader, the summary is read
// out, a temporary redirect offers no new address, long addresses stay
// whole where they can be read, and the window keeps the size given it.
void DeadLinksTest::resultsReachScreenReadersAndShowWhole() {
    const std::string longAddress = Page("/ok") + "?" + std::string(300, 'q');
    QVERIFY(StoreSite(direct_, personal_, 0, "없어짐", Page("/missing").c_str()) > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "로그인으로", Page("/temporary").c_str()) > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "긴 주소", longAddress.c_str()) > 0);
    StartMain();
    std::unique_ptr<frmDeadLinks> window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->UserResizable());
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(true);
    QVERIFY(Check(*window));
    const QStringList rows = Rows(*window);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.front(), Ko("없어짐|없는 페이지 (404)|개인|"));
    // A temporary redirect works, and offers no new address.
    QVERIFY(rows.contains(Ko("로그인으로|정상|개인|")));
    QVERIFY(rows.contains(Ko("긴 주소|정상|개인|")));
    auto* list = Child<QTreeWidget>(*window, "lstLinks");
    const QTreeWidgetItem* longRow = list->findItems(Ko("긴 주소"), Qt::MatchExactly, 0).front();
    QCOMPARE(longRow->text(3), QString::fromStdString(longAddress));
    QCOMPARE(longRow->toolTip(3), QString::fromStdString(longAddress));
    QVERIFY(window->ListText().contains(Ko("정상\t개인\t\t로그인으로\t") +
                                        QString::fromStdString(Page("/temporary")) + "\t\n"));
    QTRY_COMPARE(ClippedTexts(*window), QStringList());

    // The summary is what the label says to a screen reader.
    auto* summary = Child<QLabel>(*window, "lblSummary");
    QAccessibleInterface* said = QAccessible::queryAccessibleInterface(summary);
    QVERIFY(said != nullptr);
    QVERIFY(summary->text().startsWith(Ko("사이트 3개 중 1개를 살펴보세요")));
    QCOMPARE(said->text(QAccessible::Name), summary->text());

    // Only the row to look at has a tick box, unticked until ticked.
    QAccessibleTableInterface* table =
        QAccessible::queryAccessibleInterface(list)->tableInterface();
    QVERIFY(table != nullptr);
    QAccessibleInterface* tick = table->cellAt(0, 0);
    QVERIFY(tick != nullptr);
    QCOMPARE(tick->text(QAccessible::Name), Ko("없어짐"));
    QVERIFY(tick->state().checkable);
    QVERIFY(!tick->state().checked);
    QVERIFY(!table->cellAt(1, 0)->state().checkable);
    Tick(*window, Ko("없어짐"));
    QVERIFY(table->cellAt(0, 0)->state().checked);

    // The size the user gave is the next window's.
    const QSize given = window->size() + QSize(120, 80);
    window->resize(given);
    QTRY_COMPARE(window->size(), given);
    window->reject();
    window.reset();
    window = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), given);
}

void DeadLinksTest::theCommandOpensTheWindowWithEveryControlNamed() {
    StartMain();
    QAction* command = main_->findChild<QAction*>(QStringLiteral("mnuFindDeadLinks"));
    QVERIFY(command != nullptr);
    QStringList unnamed{QStringLiteral("no dialog")};
    QString caption;
    WhenModal([&](QWidget* modal) {
        auto* window = qobject_cast<frmDeadLinks*>(modal);
        QVERIFY(window != nullptr);
        unnamed = UnnamedControls(window);
        caption = Child<QRadioButton>(*window, "optShown")->text();
        window->reject();
    });
    command->trigger();
    QTRY_COMPARE(caption, Ko("보이는 카테고리 ('개인')"));
    QCOMPARE(unnamed, QStringList());
}

void DeadLinksTest::shownCategoryCheckedAndTickedSitesFixed() {
    const std::int32_t folder = StoreFolder(direct_, personal_, 0, "뉴스");
    QVERIFY(StoreSite(direct_, personal_, 0, "살아있음", Page("/ok").c_str()) > 0);
    const std::int32_t missing =
        StoreSite(direct_, personal_, folder, "없어짐", Page("/missing").c_str());
    const std::int32_t moved = StoreSite(direct_, personal_, folder, "옮김", Page("/old").c_str(),
                                         "키워드", "hong", "비밀");
    QVERIFY(StoreSite(direct_, personal_, 0, "사라진 서버", "http://gone.test/") > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "편지", "mailto:a@b.example") > 0);
    QVERIFY(StoreSite(direct_, work_, 0, "다른 카테고리", Page("/broken").c_str()) > 0);
    QVERIFY(missing > 0 && moved > 0);
    StartMain();
    const std::unique_ptr<frmDeadLinks> window = OpenWindow();
    // The server is on loopback: checked only with the user's agreement.
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(true);
    QVERIFY(Check(*window));
    // Those to look at first; only the shown category's sites.
    QStringList rows = Rows(*window);
    QCOMPARE(rows.size(), 5);
    const QStringList attention = rows.mid(0, 4);
    QVERIFY(attention.contains(Ko("없어짐|없는 페이지 (404)|개인 / 뉴스|")));
    QVERIFY(attention.contains(Ko("옮김|주소가 바뀜|개인 / 뉴스|") +
                               QString::fromStdString(Page("/new"))));
    QVERIFY(attention.contains(Ko("사라진 서버|없는 서버 (주소를 찾을 수 없음)|개인|")));
    QVERIFY(attention.contains(Ko("편지|웹 주소가 아님 (확인하지 않음)|개인|")));
    QCOMPARE(rows.back(), Ko("살아있음|정상|개인|"));

    window->imgCopy_Click();
    QCOMPARE(QApplication::clipboard()->text(), window->ListText());
    QVERIFY(window->ListText().startsWith(Ko("결과\t카테고리\t위치\t이름\t주소\t새 주소\n")));

    // Ticked and removed: the service first, the tree after.
    Tick(*window, Ko("없어짐"));
    world_->prompts.yesNoAnswers = {true};
    QSignalSpy fixed(window.get(), &frmDeadLinks::FixesEnded);
    window->imgDelete_Click();
    QVERIFY(fixed.wait(20000));
    QCOMPARE(world_->prompts.questions.back(), Ko("체크한 사이트 1개를 삭제하시겠습니까?"));
    QCOMPARE(LastMessage(), Ko("사이트 1개를 삭제했습니다."));
    QVERIFY(main_->Favorites()->tvList()->Node(QString::fromStdString(SiteKey(missing))) ==
            nullptr);
    QCOMPARE(Rows(*window).size(), 4);

    // The moved one takes its new address and keeps the rest of it.
    Tick(*window, Ko("옮김"));
    world_->prompts.yesNoAnswers = {true};
    window->imgUpdate_Click();
    QVERIFY(fixed.wait(20000));
    QCOMPARE(LastMessage(), Ko("사이트 1개의 주소를 바꿨습니다."));
    const QString movedKey = QString::fromStdString(SiteKey(moved));
    const QString movedLine = QString::fromStdString(FolderKey(folder)) + Ko(" 옮김 | ") +
                              QString::fromStdString(Page("/new")) + Ko(" | 키워드 | hong/비밀");
    const QStringList stored = StoredLines(direct_, personal_);
    QVERIFY2(stored.contains(movedKey + '<' + movedLine), qPrintable(stored.join('\n')));
    QCOMPARE(QString::fromStdString(SiteList()->item(movedKey.toStdString())->url),
             QString::fromStdString(Page("/new")));
    for (const QString& line : stored)
        QVERIFY2(!line.contains(Ko("없어짐")), qPrintable(line));

    // Update offers only what moved: a ticked dead site is no move.
    Tick(*window, Ko("사라진 서버"));
    window->imgUpdate_Click();
    QVERIFY(LastMessage().startsWith(Ko("주소가 바뀐 사이트를 체크하세요")));
}

void DeadLinksTest::everyCategoryChecked() {
    QVERIFY(StoreSite(direct_, personal_, 0, "살아있음", Page("/ok").c_str()) > 0);
    QVERIFY(StoreSite(direct_, work_, 0, "고장", Page("/broken").c_str()) > 0);
    StartMain();
    const std::unique_ptr<frmDeadLinks> window = OpenWindow();
    Child<QRadioButton>(*window, "optAll")->setChecked(true);
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(true);
    QVERIFY(Check(*window));
    QCOMPARE(Rows(*window),
             (QStringList{Ko("고장|서버 오류 (500)|업무|"), Ko("살아있음|정상|개인|")}));

    // Without the user's agreement the own network is not asked.
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(false);
    const std::size_t before = web_->Requests();
    QVERIFY(Check(*window));
    QVERIFY(Rows(*window).contains(Ko("고장|내 네트워크의 주소 (확인하지 않음)|업무|")));
    QVERIFY(Rows(*window).contains(Ko("살아있음|내 네트워크의 주소 (확인하지 않음)|개인|")));
    QCOMPARE(web_->Requests(), before);
}

void DeadLinksTest::aCancelKeepsWhatWasChecked() {
    QVERIFY(StoreSite(direct_, personal_, 0, "빠름", Page("/ok").c_str()) > 0);
    for (int i = 0; i < 12; ++i)
        QVERIFY(StoreSite(direct_, personal_, 0, ("느림 " + std::to_string(i)).c_str(),
                          (Page("/slow") + "?" + std::to_string(i)).c_str()) > 0);
    StartMain();
    LinkCheckOptions options;
    options.requestTimeout = 10s;
    options.allowOwnNetwork = true;
    options.listedHostsOnly = true;
    options.hosts = {{"site.test", "127.0.0.1"}};
    frmDeadLinks window(main_->Parts(), options);
    window.show();
    QSignalSpy ended(&window, &frmDeadLinks::CheckEnded);
    window.imgStart_Click();
    QVERIFY(window.Checking());
    QVERIFY(Child<QWidget>(window, "imgCancel")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(Rows(window).size() >= 1, 10000);
    QTest::keyClick(&window, Qt::Key_Escape);  // the progress row's cancel
    QVERIFY(ended.count() > 0 || ended.wait(5000));
    QVERIFY(!window.Checking());
    QVERIFY(window.isVisible());
    QVERIFY(Rows(window).contains(Ko("빠름|정상|개인|")));
    QVERIFY2(Child<QLabel>(window, "lblSummary")->text().contains(Ko("확인하지 않았습니다")),
             qPrintable(Child<QLabel>(window, "lblSummary")->text()));
}

void DeadLinksTest::closingWhileFixesGoStopsThemAndTheTreeFollows() {
    constexpr int kDead = 40;
    std::vector<std::int32_t> dead;
    for (int i = 0; i < kDead; ++i)
        dead.push_back(StoreSite(direct_, personal_, 0, ("없음 " + std::to_string(i)).c_str(),
                                 (Page("/missing") + "?" + std::to_string(i)).c_str()));
    // Each removal takes a while, so the close comes while they go.
    world_->context.service = ServiceClient(baseUrl_, [](const std::string& url) {
        if (url.find("favorite_remove") != std::string::npos)
            std::this_thread::sleep_for(150ms);
        return HttpGet(url);
    });
    StartMain();
    const std::unique_ptr<frmDeadLinks> window = OpenWindow();
    Child<QCheckBox>(*window, "chkOwnNetwork")->setChecked(true);
    QVERIFY(Check(*window));
    for (int i = 0; i < kDead; ++i)
        Tick(*window, Ko("없음 ") + QString::number(i));
    world_->prompts.yesNoAnswers = {true};
    QSignalSpy fixed(window.get(), &frmDeadLinks::FixesEnded);
    window->imgDelete_Click();
    QVERIFY(window->Checking());
    window->reject();
    QVERIFY2(window->isVisible(), "closed while the removals went");
    QVERIFY(fixed.wait(20000));
    // What the service removed left the tree too, and nothing else did.
    const QStringList stored = StoredLines(direct_, personal_);
    int kept = 0;
    for (const std::int32_t idx : dead) {
        const QString key = QString::fromStdString(SiteKey(idx));
        const bool atService = std::any_of(stored.begin(), stored.end(), [&](const QString& line) {
            return line.startsWith(key + '<');
        });
        kept += atService;
        QCOMPARE(main_->Favorites()->tvList()->Node(key) != nullptr, atService);
    }
    QVERIFY2(kept > 0, "the close stopped nothing");
    QVERIFY2(LastMessage().contains(Ko("개는 삭제하지 못했습니다")), qPrintable(LastMessage()));
    window->reject();
    QVERIFY(!window->isVisible());
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::DeadLinksTest)
#include "tst_dead_links.moc"
