// The PC favourites commands against favorite-server: the import of a small
// bookmark HTML export into a new category (counts, the new category shown,
// a fresh favorite_list matching the file node for node, the order set once),
// or into the selected folder of the shown category (folders of the same
// name filled, addresses there skipped), the only choice at ten categories;
// the list of what was left out, copied and saved; its cancel and a lost
// connection; the command listing sites of one address; the export of the
// shown category as shortcut files and as an HTML file, read back with the
// core's readers, and its refusals.
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "accessibility_walk.h"
#include "exchange/bookmark_html_reader.h"
#include "exchange/import_failures.h"
#include "exchange/url_folder_reader.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/duplicate_sites_window.h"
#include "main/export_chooser.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/import_failures_window.h"
#include "main/import_progress.h"
#include "main/import_source_chooser.h"
#include "main/pc_import.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "model/web_address.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "trigger_action.h"

namespace fav::testing {

class PcExchangeTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void importBringsTheFileInAsANewCategory();
    void importAtTenCategoriesGoesIntoTheSelectedFolder();
    void importIntoTheSelectedFolderSkipsAddressesThere();
    void importListsWhatWasLeftOut();
    void importNamesUnreadableShortcutFiles();
    void importShowsItsCategoryFromOneRead_data();
    void importShowsItsCategoryFromOneRead();
    void duplicatesAreListedAndRemoved();
    void importStopsCleanly_data();
    void importStopsCleanly();
    void importStopsWhenTheSessionEnds();
    void largeImportGoesTogetherInTheSourceOrder();
    void largeImportGoesOnPastARefusedFolder();
    void largeImportCancelledInTheMiddle();
    void largeImportGoesInBulksToAServiceThatOffersThem();
    void exportWritesShortcutsAndHtml();
    void exportAsksBeforeReplacingAFolder();
    void exportRefusesACategoryWithoutSites();

private:
    void StartMain();
    // The import command, as its button runs it.
    void StartImport() {
        QVERIFY(TriggerAction(*main_, "mnuImport"));
        // The chooser is shown, not run: the import is under way once it has
        // closed (or over, and the chooser gone with its command).
        QTRY_VERIFY_WITH_TIMEOUT(
            main_->Importing || main_->findChild<frmImportSource*>() == nullptr, 20000);
    }
    // Answers the import's question and picks the HTML file in its chooser,
    // into a new category or the selected folder; `look` sees the chooser first.
    void PrepareImportOfTheFixture(ImportInto into = ImportInto::NewCategory,
                                   std::function<void(frmImportSource&)> look = {});
    // The list of what the last import left out, if one is open.
    frmImportFailures* FailureList() const;
    // Selects the node in the shown tree, as a click on it does.
    void Select(const QString& key);
    std::int32_t CategoryNamed(const QString& caption) const;
    int Sent(const char* script) const;
    // The export through the window's command, as its button or menu runs it.
    [[nodiscard]] bool RunExport() { return TriggerAction(*main_, "mnuExport"); }
    QString LastMessage() const {
        return world_->prompts.messages.empty() ? QString() : world_->prompts.messages.back().text;
    }

    ReferenceServer server_;
    std::string baseUrl_;
    ServiceClient direct_{"", &HttpGet};
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    std::int32_t personal_ = 0;
    int user_ = 0;
    QStringList urls_;  // every request the client sent
    // Runs inside the client's fetch, before the request goes out; may
    // replace the answer ("" is a lost connection).
    std::function<bool(const std::string& url)> dropRequest_;
    // The same, answering with `refusal_` instead.
    std::function<bool(const std::string& url)> refuseRequest_;
    std::string refusal_;
    // The client's adds under way, on their transfer threads. The first
    // site's add waits until `gate_` adds are under way together.
    std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    int gate_ = 0;
    // Writes a bookmark file of kLargeFolders folders of kLargeSites sites
    // each, one of them with a subfolder, and picks it for the import.
    void PrepareLargeImport();
    // The paths the large file's import stores, in its order.
    static QStringList LargePaths();
    static constexpr int kLargeFolders = 6;
    static constexpr int kLargeSites = 9;
};

namespace {

// A browser's export as real ones look: unclosed <DT> and <p>, entities, a
// bookmarklet the import skips.
constexpr const char* kBookmarkHtml = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000">업무 &amp; 회의</H3>
    <DL><p>
        <DT><A HREF="http://wiki.example.com/">사내 위키</A>
        <DT><A HREF="javascript:alert(1)">스크립트</A>
        <DT><H3>게임</H3>
        <DL><p>
            <DT><A HREF="http://www.nexon.com/">넥슨</A>
        </DL><p>
    </DL><p>
    <DT><A HREF="https://www.naver.com/">네이버</A>
</DL><p>
)html";

// True when a request carries `text` enciphered, as a site's name or address.
bool Carries(const std::string& url, const char* text) {
    return url.find(EncryptText(text)) != std::string::npos;
}

const QStringList kImportedPaths = {
    Ko("즐겨찾기"),
    Ko("즐겨찾기/업무 & 회의"),
    Ko("즐겨찾기/업무 & 회의/사내 위키 | http://wiki.example.com/ |  | /"),
    Ko("즐겨찾기/업무 & 회의/게임"),
    Ko("즐겨찾기/업무 & 회의/게임/넥슨 | http://www.nexon.com/ |  | /"),
    Ko("즐겨찾기/네이버 | https://www.naver.com/ |  | /"),
};

}  // namespace

void PcExchangeTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    direct_ = ServiceClient(baseUrl_, &HttpGet);
}

void PcExchangeTest::cleanupTestCase() {
    server_.Stop();
}

void PcExchangeTest::init() {
    world_ = std::make_unique<GuiWorld>();
    urls_.clear();
    dropRequest_ = nullptr;
    refuseRequest_ = nullptr;
    refusal_ = "REFUSED";
    inFlight_ = maxInFlight_ = gate_ = 0;
    world_->context.service = ServiceClient(baseUrl_, [this](const std::string& url) {
        // The adds are counted, on their transfer threads.
        const bool counted = QThread::currentThread() != qApp->thread() &&
                             (url.find("_add.vkp") != std::string::npos ||
                              url.find("favorite_check_exist.vkp") != std::string::npos);
        if (counted) {
            std::unique_lock lock(mutex_);
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
            changed_.notify_all();
            if (gate_ > 0 && url.find("favorite_site_add") != std::string::npos) {
                const int gate = std::exchange(gate_, 0);
                // A fallback only: the wait ends as soon as the others start.
                changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return inFlight_ >= gate; });
            }
        }
        const auto under = qScopeGuard([&] {
            if (counted) {
                const std::lock_guard lock(mutex_);
                --inFlight_;
            }
        });
        // The requests run on transfer threads; the test's record and hooks
        // run on the window's thread, which is free while they wait.
        bool dropped = false;
        bool refused = false;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                urls_ << QString::fromStdString(url);
                dropped = dropRequest_ && dropRequest_(url);
                refused = !dropped && refuseRequest_ && refuseRequest_(url);
            },
            QThread::currentThread() == qApp->thread() ? Qt::DirectConnection
                                                       : Qt::BlockingQueuedConnection);
        if (dropped)
            return std::string();
        if (refused)
            return refusal_;
        return HttpGet(url);
    });
    const std::filesystem::path home = world_->path("home");
    std::filesystem::create_directories(home);
    world_->context.pcSources.home = home.string();
    world_->context.pcSources.pcFavorites = (home / "Favorites").string();
    QVERIFY(RegisterAndLogIn(baseUrl_, "pcx" + std::to_string(++user_)));
    personal_ = AddCategoryNamed(direct_, "개인");
    QVERIFY(personal_ > 0);
    QFile html(QString::fromStdString(world_->path("bookmarks.html").string()));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(kBookmarkHtml);
}

void PcExchangeTest::StartMain() {
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QVERIFY(QTest::qWaitFor([this] { return main_->ListsLoaded(); }));
}

frmImportFailures* PcExchangeTest::FailureList() const {
    return main_ ? main_->findChild<frmImportFailures*>() : nullptr;
}

void PcExchangeTest::Select(const QString& key) {
    FavoriteNode node = main_->Favorites()->tvList()->Node(key);
    QVERIFY2(node != nullptr, qPrintable(key));
    main_->ItemClick(node);
}

void PcExchangeTest::cleanup() {
    main_.reset();
    world_.reset();
    SiteList().reset();
}

void PcExchangeTest::PrepareImportOfTheFixture(ImportInto into,
                                               std::function<void(frmImportSource&)> look) {
    world_->prompts.yesNoAnswers = {true};
    world_->prompts.openFileAnswers = {QString::fromStdString(world_->path("bookmarks.html"))};
    WhenModal([into, look](QWidget* modal) {
        auto* chooser = qobject_cast<frmImportSource*>(modal);
        QVERIFY(chooser != nullptr);
        QCOMPARE(UnnamedControls(chooser), QStringList());
        QListWidget* list = Child<QListWidget>(*chooser, "lstSource");
        // Nothing is found in the empty home: the two choosing rows alone.
        QCOMPARE(list->count(), frmImportSource::kChooseFileRows);
        QCOMPARE(list->item(0)->text(), Ko("파일 선택..."));
        if (look)
            look(*chooser);
        list->setCurrentRow(0);
        Child<QRadioButton>(
            *chooser, into == ImportInto::NewCategory ? "optNewCategory" : "optSelectedFolder")
            ->click();
        chooser->imgOK_Click();
    });
}

std::int32_t PcExchangeTest::CategoryNamed(const QString& caption) const {
    const CategoryList list = ParseCategoryList(direct_.Call(Op::GetCategoryList, {}), 0);
    for (const CategoryTab& tab : list.tabs)
        if (QString::fromStdString(tab.caption) == caption)
            return SelectedCategoryIdx(tab.key);
    return 0;
}

int PcExchangeTest::Sent(const char* script) const {
    return static_cast<int>(urls_.filter(QString::fromLatin1(script) + ".vkp").size());
}

void PcExchangeTest::importBringsTheFileInAsANewCategory() {
    StartMain();
    bool importingWhileSaving = false;
    QString progressStatus;
    QStringList progressUnnamed{QStringLiteral("no progress window")};
    dropRequest_ = [&](const std::string& url) {
        if (url.find("favorite_site_add") == std::string::npos)
            return false;
        importingWhileSaving = main_->Importing;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<frmImportProgress*>(window)) {
                progressStatus = Child<QLabel>(*progress, "lblStatus")->text();
                progressUnnamed = UnnamedControls(progress);
            }
        return false;
    };
    PrepareImportOfTheFixture();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(importingWhileSaving);
    QCOMPARE(progressStatus, Ko("즐겨찾기 데이타 저장중..."));
    QCOMPARE(progressUnnamed, QStringList());
    QVERIFY(!main_->Importing);
    QCOMPARE(world_->prompts.questions.front(), Ko("현재 PC의 즐겨찾기를 가져오시겠습니까?"));
    const QString counts = LastMessage();
    QVERIFY2(counts.contains(Ko("폴더: 2개 가져옴, 0개 실패")), qPrintable(counts));
    QVERIFY2(counts.contains(Ko("사이트: 3개 가져옴, 0개 실패")), qPrintable(counts));
    QVERIFY2(counts.contains(Ko("건너뜀: 1개")), qPrintable(counts));

    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    QVERIFY(imported > 0);
    FavoritesPanel& panel = *main_->Favorites();
    QCOMPARE(panel.SelectedCategoryIdx(), imported);
    QCOMPARE(panel.ctlCategory1()->SelText(), Ko("PC 즐겨찾기"));
    const QStringList stored = Paths(StoredLines(direct_, imported));
    QCOMPARE(stored, kImportedPaths);
    QCOMPARE(Paths(ShownLines(*panel.tvList(), SiteList().get())), stored);
    QCOMPARE(Sent("favorite_set_sortno"), 1);
    // Names and addresses went out enciphered.
    QVERIFY(urls_.filter(QStringLiteral("naver")).isEmpty());
}

void PcExchangeTest::importShowsItsCategoryFromOneRead_data() {
    QTest::addColumn<bool>("anotherPcMeanwhile");
    QTest::newRow("alone") << false;
    QTest::newRow("another PC adds before the tabs are read") << true;
}

// The read after the run that counts what stayed is the tree the window
// shows; only a change another PC made after it, which the tabs' revisions
// then tell, is read again, and shown with the summary.
void PcExchangeTest::importShowsItsCategoryFromOneRead() {
    QFETCH(bool, anotherPcMeanwhile);
    StartMain();
    // The category's reads once the import has set the order.
    const auto listsAfterTheRun = [this] {
        int lists = -1;  // none until the order is set
        for (const QString& url : urls_) {
            if (url.contains(QStringLiteral("favorite_set_sortno.vkp")))
                lists = 0;
            else if (lists >= 0 && url.contains(QStringLiteral("favorite_list.vkp")))
                ++lists;
        }
        return std::max(lists, 0);
    };
    std::int32_t otherPcsSite = 0;
    dropRequest_ = [&](const std::string& url) {
        if (anotherPcMeanwhile && otherPcsSite == 0 &&
            url.find("get_category_list.vkp") != std::string::npos && listsAfterTheRun() == 1)
            otherPcsSite = AddSite(
                direct_, CategoryNamed(Ko("PC 즐겨찾기")), 0,
                {EncryptText("다른 PC"), EncryptText("https://other.example/"), "", "", ""});
        return false;
    };
    int listsAtSummary = -1;
    QStringList shownAtSummary;
    world_->prompts.onMessage = [&](const ShownMessage&) {
        if (listsAtSummary >= 0)
            return;
        listsAtSummary = listsAfterTheRun();
        shownAtSummary = Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get()));
    };
    PrepareImportOfTheFixture();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QCOMPARE(otherPcsSite > 0, anotherPcMeanwhile);
    QCOMPARE(listsAtSummary, anotherPcMeanwhile ? 2 : 1);

    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), imported);
    QStringList expected = kImportedPaths;
    if (anotherPcMeanwhile)
        expected << Ko("즐겨찾기/다른 PC | https://other.example/ |  | /");
    QCOMPARE(Paths(StoredLines(direct_, imported)), expected);
    QCOMPARE(shownAtSummary, expected);
    const QString counts = LastMessage();
    QVERIFY2(counts.contains(Ko("사이트: 3개 가져옴, 0개 실패")), qPrintable(counts));
}

void PcExchangeTest::importAtTenCategoriesGoesIntoTheSelectedFolder() {
    for (int i = 2; i <= 10; ++i)
        QVERIFY(AddCategoryNamed(direct_, "분류 " + std::to_string(i)) > 0);
    const std::int32_t box = StoreFolder(direct_, personal_, 0, "보관함");
    QVERIFY(box > 0);
    StartMain();
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
    Select(QString::fromStdString(FolderKey(box)));
    bool newCategoryOffered = true;
    QString folderChoice;
    PrepareImportOfTheFixture(ImportInto::SelectedFolder, [&](frmImportSource& chooser) {
        auto* newCategory = Child<QRadioButton>(chooser, "optNewCategory");
        auto* folder = Child<QRadioButton>(chooser, "optSelectedFolder");
        newCategoryOffered = newCategory->isEnabled();
        folderChoice = folder->isChecked() ? folder->text() : QString();
    });
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(!newCategoryOffered);
    QCOMPARE(folderChoice, Ko("선택한 폴더로 가져오기: 개인 / 보관함"));
    QCOMPARE(Sent("add_category"), 0);
    // The file's tree as a new category gets it, one level down in 보관함.
    QStringList expected{Ko("즐겨찾기"), Ko("즐겨찾기/보관함")};
    for (const QString& path : kImportedPaths.mid(1))
        expected << Ko("즐겨찾기/보관함/") + path.mid(Ko("즐겨찾기/").size());
    QCOMPARE(Paths(StoredLines(direct_, personal_)), expected);
    // The folder the bookmarks went into is shown selected.
    QCOMPARE(FavoritesTreeView::KeyOf(main_->Favorites()->tvList()->CurrentNode()),
             QString::fromStdString(FolderKey(box)));
}

void PcExchangeTest::importIntoTheSelectedFolderSkipsAddressesThere() {
    // 보관함/업무 & 회의 holds the wiki already; 네이버 is elsewhere in the
    // category under another spelling of its address.
    const std::int32_t box = StoreFolder(direct_, personal_, 0, "보관함");
    const std::int32_t meeting = StoreFolder(direct_, personal_, box, "업무 & 회의");
    QVERIFY(box > 0 && meeting > 0);
    QVERIFY(StoreSite(direct_, personal_, meeting, "위키", "HTTP://WIKI.EXAMPLE.COM:80#main") > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "네이버", "https://www.naver.com") > 0);
    StartMain();
    Select(QString::fromStdString(FolderKey(box)));
    PrepareImportOfTheFixture(ImportInto::SelectedFolder);
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));

    QCOMPARE(Sent("add_category"), 0);
    QStringList stored = Paths(StoredLines(direct_, personal_));
    stored.sort();
    QCOMPARE(stored,
             (QStringList{
                 Ko("즐겨찾기"),
                 Ko("즐겨찾기/네이버 | https://www.naver.com |  | /"),
                 Ko("즐겨찾기/보관함"),
                 Ko("즐겨찾기/보관함/업무 & 회의"),
                 Ko("즐겨찾기/보관함/업무 & 회의/게임"),
                 Ko("즐겨찾기/보관함/업무 & 회의/게임/넥슨 | http://www.nexon.com/ |  | /"),
                 Ko("즐겨찾기/보관함/업무 & 회의/위키 | HTTP://WIKI.EXAMPLE.COM:80#main |  | /"),
             }));
    const QString message = LastMessage();
    QVERIFY2(message.contains(Ko("폴더: 1개 가져옴")), qPrintable(message));
    QVERIFY2(message.contains(Ko("사이트: 1개 가져옴")), qPrintable(message));
    QVERIFY2(message.contains(Ko("이미 있는 주소여서 건너뜀: 2개")), qPrintable(message));

    // A second import of the same file finds nothing new.
    world_->prompts.messages.clear();
    PrepareImportOfTheFixture(ImportInto::SelectedFolder);
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY2(LastMessage().startsWith(Ko("새로 가져올 즐겨찾기가 없습니다.")),
             qPrintable(LastMessage()));
    QVERIFY2(LastMessage().contains(Ko("이미 있는 주소여서 건너뜀: 3개")),
             qPrintable(LastMessage()));
    QCOMPARE(StoredLines(direct_, personal_).size(), 7);
}

void PcExchangeTest::importListsWhatWasLeftOut() {
    StartMain();
    // The service refuses 넥슨; the others go on.
    refuseRequest_ = [](const std::string& url) { return Carries(url, "http://www.nexon.com/"); };
    PrepareImportOfTheFixture();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    const QString counts = LastMessage();
    QVERIFY2(counts.contains(Ko("사이트: 2개 가져옴, 1개 실패")), qPrintable(counts));
    QVERIFY2(counts.contains(Ko("목록을 보여 드립니다")), qPrintable(counts));

    frmImportFailures* list = FailureList();
    QVERIFY(list != nullptr);
    QVERIFY(list->isVisible());
    QCOMPARE(UnnamedControls(list), QStringList());
    auto* rows = Child<QTreeWidget>(*list, "lstFailures");
    QCOMPARE(rows->topLevelItemCount(), 2);
    const auto row = [rows](int i) {
        QStringList texts;
        for (int c = 0; c < 4; ++c)
            texts << rows->topLevelItem(i)->text(c);
        return texts;
    };
    const QString notWeb = QString::fromUtf8(kNotWebAddressWords.data(),
                                             static_cast<qsizetype>(kNotWebAddressWords.size()));
    QCOMPARE(row(0),
             (QStringList{notWeb, Ko("업무 & 회의"), Ko("스크립트"), Ko("javascript:alert(1)")}));
    QCOMPARE(row(1), (QStringList{Ko("서비스가 거부함"), Ko("업무 & 회의/게임"), Ko("넥슨"),
                                  Ko("http://www.nexon.com/")}));
    const QString expected = Ko("사유\t위치\t이름\t주소\n") + notWeb +
                             Ko("\t업무 & 회의\t스크립트\tjavascript:alert(1)\n"
                                "서비스가 거부함\t업무 & 회의/게임\t넥슨\thttp://www.nexon.com/\n");
    QCOMPARE(list->ListText(), expected);

    list->imgCopy_Click();
    QCOMPARE(QApplication::clipboard()->text(), expected);

    const std::filesystem::path saved = world_->path("빠진 항목.txt");
    world_->prompts.saveFileAnswers = {QString::fromStdString(saved.string())};
    list->imgSave_Click();
    QFile file(QString::fromStdString(saved.string()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);

    // Saving where no file can be written says so.
    world_->prompts.saveFileAnswers = {
        QString::fromStdString((world_->path("없는 폴더") / "a.txt").string())};
    list->imgSave_Click();
    QVERIFY2(LastMessage().startsWith(Ko("파일을 저장하지 못했습니다")), qPrintable(LastMessage()));
}

void PcExchangeTest::importNamesUnreadableShortcutFiles() {
    const std::filesystem::path favorites = world_->context.pcSources.pcFavorites;
    std::filesystem::create_directories(favorites / "뉴스");
    {
        QFile good(QString::fromStdString((favorites / "뉴스" / "한겨레.url").string()));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("[InternetShortcut]\r\nURL=http://www.hani.co.kr/\r\n");
        QFile broken(QString::fromStdString((favorites / "뉴스" / "깨진 파일.url").string()));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("[InternetShortcut]\r\nIconIndex=0\r\n");
    }
    StartMain();
    world_->prompts.yesNoAnswers = {true};
    WhenModal([](QWidget* modal) {
        auto* chooser = qobject_cast<frmImportSource*>(modal);
        QVERIFY(chooser != nullptr);
        Child<QListWidget>(*chooser, "lstSource")->setCurrentRow(0);  // the folder found
        chooser->imgOK_Click();
    });
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY2(LastMessage().contains(Ko("읽을 수 없어 건너뜀: 1개")), qPrintable(LastMessage()));
    frmImportFailures* list = FailureList();
    QVERIFY(list != nullptr);
    QCOMPARE(list->ListText(), Ko("사유\t위치\t이름\t주소\n읽을 수 없음\t뉴스\t깨진 파일.url\t\n"));
}

void PcExchangeTest::duplicatesAreListedAndRemoved() {
    const std::int32_t portal = StoreFolder(direct_, personal_, 0, "포털");
    const std::int32_t first = StoreSite(direct_, personal_, 0, "네이버", "https://www.naver.com/");
    const std::int32_t second =
        StoreSite(direct_, personal_, portal, "네이버 메인", "HTTPS://WWW.NAVER.COM:443");
    QVERIFY(StoreSite(direct_, personal_, portal, "다음", "https://www.daum.net/") > 0);
    QVERIFY(portal > 0 && first > 0 && second > 0);
    StartMain();
    QAction* command = main_->findChild<QAction*>(QStringLiteral("mnuFindDuplicates"));
    QVERIFY(command != nullptr);
    QCOMPARE(command->text(), Ko("중복 사이트 찾기"));

    std::vector<std::int32_t> ticked;
    QStringList rows;
    QStringList unnamed{QStringLiteral("no dialog")};
    world_->prompts.yesNoAnswers = {true};
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmDuplicateSites*>(modal);
        QVERIFY(dialog != nullptr);
        unnamed = UnnamedControls(dialog);
        auto* list = Child<QTreeWidget>(*dialog, "lstDuplicates");
        for (int g = 0; g < list->topLevelItemCount(); ++g)
            for (int i = 0; i < list->topLevelItem(g)->childCount(); ++i) {
                const QTreeWidgetItem* row = list->topLevelItem(g)->child(i);
                rows << row->text(0) + '|' + row->text(1);
            }
        ticked = dialog->Ticked();
        dialog->imgDelete_Click();
    });
    command->trigger();
    // The window is shown, not run: it goes once the removal has ended.
    QTRY_VERIFY_WITH_TIMEOUT(main_->findChild<frmDuplicateSites*>() == nullptr, 20000);
    QCOMPARE(unnamed, QStringList());
    // In tree order: the folder 포털 comes before the site stored after it.
    QCOMPARE(rows, (QStringList{Ko("네이버 메인|포털"), Ko("네이버|(최상위)")}));
    QCOMPARE(ticked, std::vector<std::int32_t>{first});
    QCOMPARE(world_->prompts.questions.back(), Ko("선택한 사이트 1개를 삭제하시겠습니까?"));
    QCOMPARE(LastMessage(), Ko("사이트 1개를 삭제했습니다."));
    const QStringList stored = Paths(StoredLines(direct_, personal_));
    QCOMPARE(stored,
             (QStringList{Ko("즐겨찾기"), Ko("즐겨찾기/포털"),
                          Ko("즐겨찾기/포털/네이버 메인 | HTTPS://WWW.NAVER.COM:443 |  | /"),
                          Ko("즐겨찾기/포털/다음 | https://www.daum.net/ |  | /")}));
    QVERIFY(main_->Favorites()->tvList()->Node(QString::fromStdString(SiteKey(first))) == nullptr);

    // Once none share an address, the command says so.
    command->trigger();
    QCOMPARE(LastMessage(), Ko("'개인' 카테고리에는 주소가 같은 사이트가 없습니다"));
}

void PcExchangeTest::importStopsCleanly_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("said");
    QTest::newRow("cancel") << true << Ko("가져오기를 취소했습니다.");
    QTest::newRow("lost connection") << false << Ko("서버와의 연결이 끊어져");
}

void PcExchangeTest::importStopsCleanly() {
    QFETCH(bool, cancel);
    QFETCH(QString, said);
    StartMain();
    // 사내 위키 and 네이버 may go together once 업무 & 회의 is stored; 게임
    // waits for 사내 위키's answer, 넥슨 for 게임's.
    bool stopped = false;
    dropRequest_ = [&](const std::string& url) {
        if (!Carries(url, "http://wiki.example.com/"))
            return false;
        stopped = true;
        if (!cancel)
            return true;
        // The user presses cancel while 사내 위키 is on its way: it is still
        // answered, and nothing more goes out.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<frmImportProgress*>(window))
                progress->imgCancel_Click();
        return false;
    };
    PrepareImportOfTheFixture();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(stopped);
    QVERIFY(!main_->Importing);
    const QString message = LastMessage();
    QVERIFY2(message.contains(said), qPrintable(message));
    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    QVERIFY(imported > 0);
    const QStringList stored = Paths(StoredLines(direct_, imported));
    // 네이버 was stored when it went before the stop.
    const bool naver = stored.contains(kImportedPaths[5]);
    QStringList expected = kImportedPaths.mid(0, cancel ? 3 : 2);
    if (naver)
        expected << kImportedPaths[5];
    QCOMPARE(stored, expected);
    // The summary counts what the service holds, and the tree shows it.
    const int storedSites = (cancel ? 1 : 0) + (naver ? 1 : 0);
    QVERIFY2(message.contains(Ko("폴더: 1개 가져옴")), qPrintable(message));
    QVERIFY2(message.contains(Ko("사이트: %1개 가져옴").arg(storedSites)), qPrintable(message));
    QVERIFY2(message.contains(Ko("가져오지 않음: 폴더 1개, 사이트 %1개").arg(3 - storedSites)),
             qPrintable(message));
    QCOMPARE(Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get())), stored);
    QCOMPARE(Sent("favorite_set_sortno"), cancel ? 1 : 0);
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), imported);
}

void PcExchangeTest::importStopsWhenTheSessionEnds() {
    StartMain();
    int sites = 0;
    dropRequest_ = [&](const std::string& url) {
        if (url.find("favorite_site_add") != std::string::npos && ++sites == 1) {
            // An idle logout closes the main window while the first site is sent.
            main_->AutoLogout = true;
            main_->close();
        }
        return false;
    };
    // 사내 위키 and 네이버 may be on their way together; 게임 and 넥슨 wait
    // for 사내 위키's answer.
    PrepareImportOfTheFixture();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(!main_->Importing);
    QVERIFY2(sites <= 2, qPrintable(QString::number(sites)));  // nothing more was sent
    QCOMPARE(Sent("favorite_folder_add"), 1);
    QVERIFY(world_->prompts.messages.empty());
    QCOMPARE(Sent("favorite_set_sortno"), 0);
}

void PcExchangeTest::exportWritesShortcutsAndHtml() {
    const std::int32_t meeting = StoreFolder(direct_, personal_, 0, "회의/자료");
    QVERIFY(meeting > 0);
    QVERIFY(StoreSite(direct_, personal_, meeting, "사내 위키", "http://wiki.example.com/") > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "네이버", "https://www.naver.com/") > 0);
    QVERIFY(StoreSite(direct_, personal_, 0, "네이버", "https://m.naver.com/") > 0);
    const std::int32_t work = AddCategoryNamed(direct_, R"(업무: "메일")");
    QVERIFY(work > 0);
    QVERIFY(StoreSite(direct_, work, 0, "사내 메일", "https://mail.example.com/") > 0);
    StartMain();

    // The form and the categories come first, in one window: the shown
    // category ticked, shortcut files chosen.
    world_->prompts.textAnswers = {Ko("내 즐겨찾기")};
    ModalWait first = WhenModal([](QWidget* modal) {
        auto* choice = qobject_cast<frmExportChoice*>(modal);
        QVERIFY(choice != nullptr);
        QCOMPARE(UnnamedControls(choice, {Ko("개인"), Ko(R"(업무: "메일")")}), QStringList());
        auto* list = Child<QListWidget>(*choice, "lstCategories");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), Ko("개인"));
        QCOMPARE(list->item(0)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1)->text(), Ko(R"(업무: "메일")"));
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        QVERIFY(Child<QRadioButton>(*choice, "optUrlFolder")->isChecked());
        choice->imgOK_Click();
    });
    QVERIFY(RunExport());
    QTRY_COMPARE_WITH_TIMEOUT(world_->prompts.messages.size(), std::size_t{1}, 10000);
    QCOMPARE(world_->prompts.questions, std::vector<QString>{Ko("내보낼 즐겨찾기 폴더 이름")});
    QCOMPARE(world_->prompts.initialTexts, std::vector<QString>{Ko("즐겨찾기 내보내기")});
    QVERIFY2(world_->prompts.messages[0].text.contains(Ko("사이트 3개, 폴더 1개")),
             qPrintable(world_->prompts.messages[0].text));

    const std::filesystem::path target =
        std::filesystem::path(world_->context.pcSources.pcFavorites) / "내 즐겨찾기";
    const ImportedTree shortcuts = ReadUrlFolder(target);
    QVERIFY(shortcuts.ok());
    // The folder's '/' is made safe; the second 네이버 gets a number. The
    // reader lists folders first, then sites by name.
    const std::vector<Bookmark> expected = {
        Bookmark::Folder("회의_자료", {Bookmark::Site("사내 위키", "http://wiki.example.com/")}),
        Bookmark::Site("네이버", "https://www.naver.com/"),
        Bookmark::Site("네이버 (2)", "https://m.naver.com/"),
    };
    QCOMPARE(shortcuts.items.size(), expected.size());
    QCOMPARE(shortcuts.items[0].children, expected[0].children);
    QCOMPARE(shortcuts.items[1], expected[1]);
    QCOMPARE(shortcuts.items[2], expected[2]);

    // Both categories as one bookmark HTML file: the one not shown is read
    // from the service, each category a folder of its name, kept as typed.
    const std::filesystem::path html = world_->path("out.html");
    world_->prompts.saveFileAnswers = {QString::fromStdString(html.string())};
    ModalWait second = WhenModal([](QWidget* modal) {
        auto* choice = qobject_cast<frmExportChoice*>(modal);
        QVERIFY(choice != nullptr);
        Child<QRadioButton>(*choice, "optBookmarkHtml")->click();
        Child<QListWidget>(*choice, "lstCategories")->item(1)->setCheckState(Qt::Checked);
        choice->imgOK_Click();
    });
    QVERIFY(RunExport());
    QTRY_COMPARE_WITH_TIMEOUT(world_->prompts.messages.size(), std::size_t{2}, 10000);
    QVERIFY2(world_->prompts.messages[1].text.contains(Ko("사이트 4개, 폴더 3개")),
             qPrintable(world_->prompts.messages[1].text));
    // The file is asked, no folder name.
    QCOMPARE(world_->prompts.questions, (std::vector<QString>{Ko("내보낼 즐겨찾기 폴더 이름"),
                                                              Ko("북마크 HTML 파일로 저장")}));
    const ImportedTree fromHtml = ReadBookmarkHtml(html);
    QVERIFY(fromHtml.ok());
    QCOMPARE(fromHtml.items.size(), std::size_t{2});
    QCOMPARE(fromHtml.items[0].name, std::string("개인"));
    QCOMPARE(fromHtml.items[1].name, std::string(R"(업무: "메일")"));
    QCOMPARE(fromHtml.items[1].children,
             (std::vector<Bookmark>{Bookmark::Site("사내 메일", "https://mail.example.com/")}));
    const BookmarkCounts counts = CountBookmarks(fromHtml.items[0].children);
    QCOMPARE(counts.sites, 3);
    QCOMPARE(counts.folders, 1);
    QCOMPARE(fromHtml.items[0].children.at(0).name, std::string("회의/자료"));  // HTML keeps it
}

void PcExchangeTest::exportAsksBeforeReplacingAFolder() {
    QVERIFY(StoreSite(direct_, personal_, 0, "네이버", "https://www.naver.com/") > 0);
    const std::filesystem::path target =
        std::filesystem::path(world_->context.pcSources.pcFavorites) /
        Ko("즐겨찾기 내보내기").toStdString();
    std::filesystem::create_directories(target);
    {
        QFile mine(QString::fromStdString((target / "네이버.url").string()));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("[InternetShortcut]\r\nURL=http://mine.example.com/\r\n");
    }
    StartMain();
    world_->prompts.yesNoAnswers = {false};  // replace: no
    world_->prompts.textAnswers = {Ko("즐겨찾기 내보내기")};
    ModalWait chooser = WhenModal([](QWidget* modal) {
        if (auto* choice = qobject_cast<frmExportChoice*>(modal))
            choice->imgOK_Click();
    });
    QVERIFY(RunExport());
    QTRY_COMPARE_WITH_TIMEOUT(world_->prompts.questions.size(), std::size_t{2}, 10000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(world_->prompts.messages.empty());
    const ImportedTree kept = ReadUrlFolder(target);
    QCOMPARE(kept.items.size(), std::size_t{1});
    QCOMPARE(kept.items[0].url, std::string("http://mine.example.com/"));
}

void PcExchangeTest::exportRefusesACategoryWithoutSites() {
    QVERIFY(StoreFolder(direct_, personal_, 0, "빈 폴더") > 0);
    StartMain();
    // No category ticked: said so, and the window stays for a choice.
    ModalWait chooser = WhenModal([this](QWidget* modal) {
        auto* choice = qobject_cast<frmExportChoice*>(modal);
        QVERIFY(choice != nullptr);
        auto* list = Child<QListWidget>(*choice, "lstCategories");
        list->item(0)->setCheckState(Qt::Unchecked);
        choice->imgOK_Click();
        QCOMPARE(LastMessage(), Ko("내보낼 카테고리를 하나 이상 선택해 주세요."));
        QVERIFY(choice->isVisible());
        list->item(0)->setCheckState(Qt::Checked);
        choice->imgOK_Click();
    });
    QVERIFY(RunExport());
    QTRY_COMPARE_WITH_TIMEOUT(LastMessage(), Ko("내보낼 즐겨찾기 사이트가 존재하지 않습니다"),
                              10000);
    QVERIFY(!std::filesystem::exists(world_->context.pcSources.pcFavorites));
}

void PcExchangeTest::PrepareLargeImport() {
    // 폴더 0 … 폴더 5, each with its sites; 폴더 1 holds 하위 폴더 with
    // three sites before its own; two sites at the top after them.
    std::string html =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
        "CONTENT=\"text/html; charset=UTF-8\">\n<DL><p>\n";
    for (int f = 0; f < kLargeFolders; ++f) {
        html += "<DT><H3>폴더 " + std::to_string(f) + "</H3>\n<DL><p>\n";
        if (f == 1) {
            html += "<DT><H3>하위 폴더</H3>\n<DL><p>\n";
            for (int s = 0; s < 3; ++s)
                html += "<DT><A HREF=\"http://sub" + std::to_string(s) + ".example/\">하위 " +
                        std::to_string(s) + "</A>\n";
            html += "</DL><p>\n";
        }
        for (int s = 0; s < kLargeSites; ++s) {
            const std::string name = std::to_string(f) + "-" + std::to_string(s);
            html += "<DT><A HREF=\"http://" + name + ".example/\">사이트 " + name + "</A>\n";
        }
        html += "</DL><p>\n";
    }
    html +=
        "<DT><A HREF=\"http://top0.example/\">맨 위 0</A>\n"
        "<DT><A HREF=\"http://top1.example/\">맨 위 1</A>\n</DL><p>\n";
    const std::filesystem::path file = world_->path("large.html");
    QFile out(QString::fromStdString(file.string()));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(html.data(), static_cast<qint64>(html.size()));
    out.close();
    world_->prompts.yesNoAnswers = {true};
    world_->prompts.openFileAnswers = {QString::fromStdString(file.string())};
    WhenModal([](QWidget* modal) {
        auto* chooser = qobject_cast<frmImportSource*>(modal);
        QVERIFY(chooser != nullptr);
        Child<QListWidget>(*chooser, "lstSource")->setCurrentRow(0);
        Child<QRadioButton>(*chooser, "optNewCategory")->click();
        chooser->imgOK_Click();
    });
}

QStringList PcExchangeTest::LargePaths() {
    QStringList paths{Ko("즐겨찾기")};
    for (int f = 0; f < kLargeFolders; ++f) {
        const QString folder = Ko("즐겨찾기/폴더 %1").arg(f);
        paths << folder;
        if (f == 1) {
            paths << folder + Ko("/하위 폴더");
            for (int s = 0; s < 3; ++s)
                paths << folder + Ko("/하위 폴더/하위 %1 | http://sub%1.example/ |  | /").arg(s);
        }
        for (int s = 0; s < kLargeSites; ++s)
            paths << folder + Ko("/사이트 %1-%2 | http://%1-%2.example/ |  | /").arg(f).arg(s);
    }
    paths << Ko("즐겨찾기/맨 위 0 | http://top0.example/ |  | /")
          << Ko("즐겨찾기/맨 위 1 | http://top1.example/ |  | /");
    return paths;
}

void PcExchangeTest::largeImportGoesTogetherInTheSourceOrder() {
    StartMain();
    PrepareLargeImport();
    {
        const std::lock_guard lock(mutex_);
        maxInFlight_ = 0;  // the lists' loads went together too
        gate_ = 2;         // the sites of one folder go beside the next folder's add
    }
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    const QString counts = LastMessage();
    QVERIFY2(counts.contains(Ko("폴더: %1개 가져옴, 0개 실패").arg(kLargeFolders + 1)),
             qPrintable(counts));
    QVERIFY2(
        counts.contains(Ko("사이트: %1개 가져옴, 0개 실패").arg(kLargeFolders * kLargeSites + 5)),
        qPrintable(counts));
    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    const QStringList stored = Paths(StoredLines(direct_, imported));
    // Every folder before what is in it, each folder's items in the file's
    // order; the tree shows exactly that.
    QCOMPARE(stored, LargePaths());
    QCOMPARE(Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get())), stored);
    QVERIFY2(maxInFlight_ >= 2 && maxInFlight_ <= static_cast<int>(kImportWindow),
             qPrintable(QString::number(maxInFlight_)));
    QCOMPARE(Sent("favorite_set_sortno"), 1);
}

void PcExchangeTest::largeImportGoesOnPastARefusedFolder() {
    StartMain();
    PrepareLargeImport();
    // The service refuses 폴더 1 as it refuses, with "ERROR": that folder
    // and what is in it fail, the rest goes on.
    refusal_ = "ERROR";
    const std::string refused = EncryptText("폴더 1");
    refuseRequest_ = [&](const std::string& url) {
        return url.find("favorite_folder_add") != std::string::npos &&
               url.find(refused) != std::string::npos;
    };
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    const QString counts = LastMessage();
    QVERIFY2(!counts.contains(Ko("연결이 끊어져")), qPrintable(counts));
    QVERIFY2(counts.contains(Ko("폴더: %1개 가져옴, 2개 실패").arg(kLargeFolders - 1)),
             qPrintable(counts));
    QVERIFY2(counts.contains(Ko("사이트: %1개 가져옴, %2개 실패")
                                 .arg((kLargeFolders - 1) * kLargeSites + 2)
                                 .arg(kLargeSites + 3)),
             qPrintable(counts));
    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    QStringList expected = LargePaths();
    expected.removeIf([](const QString& path) { return path.contains(Ko("/폴더 1")); });
    const QStringList stored = Paths(StoredLines(direct_, imported));
    QCOMPARE(stored, expected);
    QCOMPARE(Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get())), stored);

    frmImportFailures* list = FailureList();
    QVERIFY(list != nullptr);
    auto* rows = Child<QTreeWidget>(*list, "lstFailures");
    QCOMPARE(rows->topLevelItemCount(), 1 + 1 + 3 + kLargeSites);
    QCOMPARE(rows->topLevelItem(0)->text(0), Ko("서비스가 거부함"));
    QCOMPARE(rows->topLevelItem(0)->text(2), Ko("폴더 1 (폴더)"));
    for (int i = 1; i < rows->topLevelItemCount(); ++i)
        QCOMPARE(rows->topLevelItem(i)->text(0), Ko("상위 폴더가 거부됨"));
}

void PcExchangeTest::largeImportGoesInBulksToAServiceThatOffersThem() {
    // The program's client as it is made, with the offer's question and the
    // bulk's posts, recorded as the other requests are.
    world_->context.service.SetHeadersFetch([this](const std::string& url, AnswerHeaders& headers) {
        QMetaObject::invokeMethod(
            qApp, [&] { urls_ << QString::fromStdString(url); }, Qt::BlockingQueuedConnection);
        return HttpGetWithHeaders(HttpOptions{}, url, headers);
    });
    world_->context.service.SetPostFetch(
        [this](const std::string& url, std::string_view body, AnswerHeaders& headers) {
            QMetaObject::invokeMethod(
                qApp, [&] { urls_ << QString::fromStdString(url); }, Qt::BlockingQueuedConnection);
            return HttpPostWithHeaders(HttpOptions{}, url, body, headers);
        });
    StartMain();
    PrepareLargeImport();
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    const QString counts = LastMessage();
    QVERIFY2(counts.contains(Ko("폴더: %1개 가져옴, 0개 실패").arg(kLargeFolders + 1)),
             qPrintable(counts));
    QVERIFY2(
        counts.contains(Ko("사이트: %1개 가져옴, 0개 실패").arg(kLargeFolders * kLargeSites + 5)),
        qPrintable(counts));
    // The whole tree in the file's order, stored and shown, without an add
    // of its own for any item.
    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    const QStringList stored = Paths(StoredLines(direct_, imported));
    QCOMPARE(stored, LargePaths());
    QCOMPARE(Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get())), stored);
    QVERIFY(Sent("favorite_bulk_add") >= 1);
    QCOMPARE(Sent("favorite_folder_add") + Sent("favorite_site_add"), 0);
    QCOMPARE(Sent("favorite_set_sortno"), 1);
}

void PcExchangeTest::largeImportCancelledInTheMiddle() {
    StartMain();
    PrepareLargeImport();
    int sites = 0;
    // Runs on the window's thread, while the 12th site is on its way.
    dropRequest_ = [&](const std::string& url) {
        if (url.find("favorite_site_add") != std::string::npos && ++sites == 12)
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<frmImportProgress*>(window))
                    progress->imgCancel_Click();
        return false;
    };
    StartImport();
    QTRY_VERIFY_WITH_TIMEOUT(!main_->Importing, 20000);
    QVERIFY(RequestsSettle(main_.get()));
    const QString message = LastMessage();
    QVERIFY2(message.startsWith(Ko("가져오기를 취소했습니다.")), qPrintable(message));
    const std::int32_t imported = CategoryNamed(Ko("PC 즐겨찾기"));
    const QStringList stored = Paths(StoredLines(direct_, imported));
    QCOMPARE(Paths(ShownLines(*main_->Favorites()->tvList(), SiteList().get())), stored);
    // A part of the file in its order: nothing went out after the cancel
    // but the adds already on their way.
    const QStringList all = LargePaths();
    QVERIFY2(stored.size() > 12 && stored.size() < all.size(), qPrintable(stored.join('\n')));
    for (const QString& path : stored)
        QVERIFY2(all.contains(path), qPrintable(path));
    const int storedSites = static_cast<int>(stored.filter(QStringLiteral(" | ")).size());
    const int storedFolders = static_cast<int>(stored.size()) - 1 - storedSites;
    QVERIFY2(message.contains(Ko("폴더: %1개 가져옴, 0개 실패").arg(storedFolders)),
             qPrintable(message));
    QVERIFY2(message.contains(Ko("사이트: %1개 가져옴, 0개 실패").arg(storedSites)),
             qPrintable(message));
    QVERIFY2(message.contains(Ko("가져오지 않음: 폴더 %1개, 사이트 %2개")
                                  .arg(kLargeFolders + 1 - storedFolders)
                                  .arg(kLargeFolders * kLargeSites + 5 - storedSites)),
             qPrintable(message));
    QCOMPARE(Sent("favorite_set_sortno"), 1);
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::PcExchangeTest)
#include "tst_pc_exchange.moc"
