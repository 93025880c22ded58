// Copy and paste in the main window against favorite-server: a folder with
// two subfolders and sites pasted into another folder and into another
// category, checked against a fresh favorite_list; the tree on screen must
// hold exactly what the server stored, and the clipboard stays for more. A
// large copy goes several requests at once and keeps its order; a cancel
// and a refusal in its middle end with the tree as the server holds it and
// a message saying what was stored.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/request.h"
#include "gui_test_support.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "main/tree_clipboard.h"
#include "model/clipboards.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"

namespace fav::testing {

namespace {

// A request of a paste: a folder's name check or add, a site's add.
bool IsAdd(const std::string& url) {
    return url.find("_add.vkp") != std::string::npos ||
           url.find("favorite_check_exist.vkp") != std::string::npos;
}

}  // namespace

class TreeClipboardTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copyRecordsTheSubtreeDepthFirst();
    void pasteIntoAnotherFolderRebuildsTheStructure();
    void pasteIntoAnotherCategoryAfterSwitching();
    void pasteNextToASiteAndTwiceGivesNumberedNames();
    void rootCopyTakesEveryTopLevelItem();
    void largePasteGoesTogetherInTheCopiedOrder();
    void cancelInTheMiddleLeavesTheTreeAsStored();
    void refusedFolderInTheMiddleIsNamed();

private:
    // Stores "큰 폴더" { "하위 0" … "하위 5" { 8 sites each }, 4 sites } at
    // the top of 개인 and shows it; returns the folder's index.
    std::int32_t StoreLargeFolder();
    // Copies "큰 폴더" into 보관 and waits for the paste to end.
    void PasteLargeFolderIntoArchive(std::int32_t large);
    // The pasted copy's paths under 보관, as the original's would read there.
    static QStringList Copied(const QStringList& paths, bool asOriginal);
    QString LastMessage() const {
        return world_->prompts.messages.empty() ? QString() : world_->prompts.messages.back().text;
    }

    FavoriteNode Select(const QString& key);
    // A paste runs on while the window takes events; it ends with the
    // window's last request.
    void WaitForRequests() { QTRY_VERIFY_WITH_TIMEOUT(!main_->Requests().Busy(), 20000); }
    QStringList Shown() const {
        return ShownLines(*main_->Favorites()->tvList(), SiteList().get());
    }

    ReferenceServer server_;
    std::string baseUrl_;
    ServiceClient direct_{"", &HttpGet};
    std::unique_ptr<GuiWorld> world_;
    // The client's adds under way, on their transfer threads. The first
    // site's add waits until `gate_` adds are under way together.
    std::mutex mutex_;
    std::condition_variable changed_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    int gate_ = 0;
    // Sees each request before it goes; an answer replaces the service's.
    std::function<std::optional<std::string>(const std::string& url)> hook_;
    std::unique_ptr<frmMain> main_;
    std::int32_t personal_ = 0, work_ = 0;
    std::int32_t travel_ = 0, domestic_ = 0, jeju_ = 0, abroad_ = 0, air_ = 0, archive_ = 0,
                 misc_ = 0, meeting_ = 0;
    int user_ = 0;
};

FavoriteNode TreeClipboardTest::Select(const QString& key) {
    FavoriteNode node = main_->Favorites()->tvList()->Node(key);
    main_->ItemClick(node);
    return node;
}

void TreeClipboardTest::initTestCase() {
    baseUrl_ = server_.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!baseUrl_.empty());
    direct_ = ServiceClient(baseUrl_, &HttpGet);
}

void TreeClipboardTest::cleanupTestCase() {
    server_.Stop();
}

// 개인: 여행 { 국내 { 제주 (login) }, 해외 {}, 항공 }, 보관 {}, 기타
// 업무: 회의 {}
void TreeClipboardTest::init() {
    world_ = std::make_unique<GuiWorld>();
    inFlight_ = maxInFlight_ = gate_ = 0;
    hook_ = nullptr;
    world_->context.service = ServiceClient(baseUrl_, [this, painting = JobServiceClient(baseUrl_)](
                                                          const std::string& url) {
        // The adds are counted: a shown folder's opened state goes
        // beside them.
        const int adding = IsAdd(url) ? 1 : 0;
        std::unique_lock lock(mutex_);
        inFlight_ += adding;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        changed_.notify_all();
        if (gate_ > 0 && url.find("favorite_site_add") != std::string::npos) {
            const int gate = std::exchange(gate_, 0);
            // A fallback only: the wait ends as soon as the others start.
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inFlight_ >= gate; });
        }
        const auto hook = hook_;
        lock.unlock();
        const std::optional<std::string> replaced = hook ? hook(url) : std::nullopt;
        std::string answer = replaced ? *replaced : painting.Get(url);
        lock.lock();
        inFlight_ -= adding;
        return answer;
    });
    QVERIFY(RegisterAndLogIn(baseUrl_, "copy" + std::to_string(++user_)));
    personal_ = AddCategoryNamed(direct_, "개인");
    work_ = AddCategoryNamed(direct_, "업무");
    travel_ = StoreFolder(direct_, personal_, 0, "여행");
    domestic_ = StoreFolder(direct_, personal_, travel_, "국내");
    jeju_ = StoreSite(direct_, personal_, domestic_, "제주 여행", "http://jeju.example/", "제주",
                      "hong", "비밀 1");
    abroad_ = StoreFolder(direct_, personal_, travel_, "해외");
    air_ = StoreSite(direct_, personal_, travel_, "항공권", "https://air.example/ticket");
    archive_ = StoreFolder(direct_, personal_, 0, "보관");
    misc_ = StoreSite(direct_, personal_, 0, "기타", "misc.example");
    meeting_ = StoreFolder(direct_, work_, 0, "회의");
    for (std::int32_t index :
         {personal_, work_, travel_, domestic_, jeju_, abroad_, air_, archive_, misc_, meeting_})
        QVERIFY(index > 0);
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(main_->ListsLoaded(), 10000);
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
}

void TreeClipboardTest::cleanup() {
    main_.reset();
    world_.reset();
    SiteList().reset();
}

void TreeClipboardTest::copyRecordsTheSubtreeDepthFirst() {
    QApplication::clipboard()->setText(QStringLiteral("system clipboard"));
    main_->Favorites()->tvList()->SetCurrentNode(nullptr);
    main_->Clipboard().Copy();  // nothing selected: nothing recorded
    QCOMPARE(main_->Clipboard().Contents(), nullptr);

    Select(QStringLiteral("fld%1").arg(travel_));
    main_->Clipboard().Copy();
    const Clipboards* copied = main_->Clipboard().Contents();
    QVERIFY(copied != nullptr);
    QStringList records;
    for (const auto& record : *copied)
        records << QString::fromStdString(record->key + '<' + record->parent_key + ' ' +
                                          record->item_type + ' ' + record->item_name);
    const auto key = [](const char* prefix, std::int32_t index) {
        return QString::fromLatin1(prefix) + QString::number(index);
    };
    QCOMPARE(records, (QStringList{
                          key("fld", travel_) + Ko("< F 여행"),
                          key("fld", domestic_) + '<' + key("fld", travel_) + Ko(" F 국내"),
                          key("site", jeju_) + '<' + key("fld", domestic_) + Ko(" S 제주 여행"),
                          key("fld", abroad_) + '<' + key("fld", travel_) + Ko(" F 해외"),
                          key("site", air_) + '<' + key("fld", travel_) + Ko(" S 항공권"),
                      }));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("system clipboard"));
}

void TreeClipboardTest::pasteIntoAnotherFolderRebuildsTheStructure() {
    const QStringList before = StoredLines(direct_, personal_);
    Select(QStringLiteral("fld%1").arg(travel_));
    main_->Clipboard().Copy();
    Select(QStringLiteral("fld%1").arg(archive_));
    main_->Clipboard().Paste();
    WaitForRequests();

    const QStringList stored = StoredLines(direct_, personal_);
    QCOMPARE(Shown(), stored);  // the tree shows exactly what the server stored
    QCOMPARE(stored.size(), before.size() + 5);
    const QStringList paths = Paths(stored);
    for (const QString& expected :
         {Ko("즐겨찾기/보관/여행"), Ko("즐겨찾기/보관/여행/국내"),
          Ko("즐겨찾기/보관/여행/국내/제주 여행 | http://jeju.example/ | 제주 | hong/비밀 1"),
          Ko("즐겨찾기/보관/여행/해외"),
          Ko("즐겨찾기/보관/여행/항공권 | https://air.example/ticket |  | /")})
        QVERIFY2(paths.contains(expected), qPrintable(expected));
    // The originals are untouched.
    for (const QString& line : Paths(before))
        QVERIFY2(paths.contains(line), qPrintable(line));
}

void TreeClipboardTest::pasteIntoAnotherCategoryAfterSwitching() {
    const QStringList personalBefore = StoredLines(direct_, personal_);
    Select(QStringLiteral("fld%1").arg(travel_));
    main_->Clipboard().Copy();
    main_->Favorites()->ctlCategory1()->TabAt(1)->click();
    WaitForRequests();
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);
    Select(QStringLiteral("fld%1").arg(meeting_));
    main_->Clipboard().Paste();
    WaitForRequests();

    const QStringList stored = StoredLines(direct_, work_);
    QCOMPARE(Shown(), stored);
    QCOMPARE(Paths(stored),
             (QStringList{Ko("즐겨찾기"), Ko("즐겨찾기/회의"), Ko("즐겨찾기/회의/여행"),
                          Ko("즐겨찾기/회의/여행/국내"),
                          Ko("즐겨찾기/회의/여행/국내/제주 여행 | http://jeju.example/ | 제주 | "
                             "hong/비밀 1"),
                          Ko("즐겨찾기/회의/여행/해외"),
                          Ko("즐겨찾기/회의/여행/항공권 | https://air.example/ticket |  | /")}));
    QCOMPARE(StoredLines(direct_, personal_), personalBefore);
    // The login picture follows the pasted site's login.
    const QString jejuLine = stored.filter(Ko("제주 여행")).first();
    FavoriteNode jeju = main_->Favorites()->tvList()->Node(jejuLine.left(jejuLine.indexOf('<')));
    QCOMPARE(FavoritesTreeView::ImageOf(jeju), 2);
}

void TreeClipboardTest::pasteNextToASiteAndTwiceGivesNumberedNames() {
    Select(QStringLiteral("fld%1").arg(travel_));
    main_->Clipboard().Copy();
    // A site at the top level is selected: its folder is the root, which
    // already holds a "여행".
    Select(QStringLiteral("site%1").arg(misc_));
    main_->Clipboard().Paste();
    WaitForRequests();
    main_->Clipboard().Paste();
    WaitForRequests();

    const QStringList stored = StoredLines(direct_, personal_);
    QCOMPARE(Shown(), stored);
    const QStringList paths = Paths(stored);
    for (const QString& expected :
         {Ko("즐겨찾기/여행 (2)/국내/제주 여행 | http://jeju.example/ | 제주 | hong/비밀 1"),
          Ko("즐겨찾기/여행 (3)/국내/제주 여행 | http://jeju.example/ | 제주 | hong/비밀 1"),
          Ko("즐겨찾기/여행 (3)/해외")})
        QVERIFY2(paths.contains(expected), qPrintable(expected));
    // The second paste did not put anything into the first one's folders.
    QCOMPARE(paths.filter(Ko("즐겨찾기/여행 (2)/")).size(), 4);
}

void TreeClipboardTest::rootCopyTakesEveryTopLevelItem() {
    Select(QStringLiteral("root"));
    main_->Clipboard().Copy();
    QCOMPARE(main_->Clipboard().Contents()->Count(), 7);
    main_->Favorites()->ctlCategory1()->TabAt(1)->click();
    WaitForRequests();
    Select(QStringLiteral("fld%1").arg(meeting_));
    main_->Clipboard().Paste();
    WaitForRequests();

    const QStringList stored = StoredLines(direct_, work_);
    QCOMPARE(Shown(), stored);
    // Only the first item goes under the chosen folder; the others stay at
    // the top level as they were copied.
    QCOMPARE(Paths(stored),
             (QStringList{Ko("즐겨찾기"), Ko("즐겨찾기/회의"), Ko("즐겨찾기/회의/여행"),
                          Ko("즐겨찾기/회의/여행/국내"),
                          Ko("즐겨찾기/회의/여행/국내/제주 여행 | http://jeju.example/ | 제주 | "
                             "hong/비밀 1"),
                          Ko("즐겨찾기/회의/여행/해외"),
                          Ko("즐겨찾기/회의/여행/항공권 | https://air.example/ticket |  | /"),
                          Ko("즐겨찾기/보관"), Ko("즐겨찾기/기타 | misc.example |  | /")}));
}

std::int32_t TreeClipboardTest::StoreLargeFolder() {
    const std::int32_t large = StoreFolder(direct_, personal_, 0, "큰 폴더");
    for (int f = 0; f < 6; ++f) {
        const std::int32_t sub =
            StoreFolder(direct_, personal_, large, ("하위 " + std::to_string(f)).c_str());
        for (int s = 0; s < 8; ++s) {
            const std::string name = std::to_string(f) + "-" + std::to_string(s);
            StoreSite(direct_, personal_, sub, ("사이트 " + name).c_str(),
                      ("http://" + name + ".example/").c_str());
        }
    }
    for (int s = 0; s < 4; ++s)
        StoreSite(direct_, personal_, large, ("묶음 " + std::to_string(s)).c_str(),
                  "http://bundle.example/");
    Task<void> reload = main_->Favorites()->Reload(personal_);
    WaitForRequests();
    return large;
}

void TreeClipboardTest::PasteLargeFolderIntoArchive(std::int32_t large) {
    Select(QStringLiteral("fld%1").arg(large));
    main_->Clipboard().Copy();
    QCOMPARE(main_->Clipboard().Contents()->Count(), 59);
    Select(QStringLiteral("fld%1").arg(archive_));
    main_->Clipboard().Paste();
    WaitForRequests();
}

QStringList TreeClipboardTest::Copied(const QStringList& paths, bool asOriginal) {
    const QString original = Ko("즐겨찾기/큰 폴더");
    const QString copy = Ko("즐겨찾기/보관/큰 폴더");
    QStringList lines;
    for (const QString& path : paths) {
        if (asOriginal && path.startsWith(original))
            lines << copy + path.mid(original.size());
        else if (!asOriginal && path.startsWith(copy))
            lines << path;
    }
    return lines;
}

void TreeClipboardTest::largePasteGoesTogetherInTheCopiedOrder() {
    const std::int32_t large = StoreLargeFolder();
    {
        const std::lock_guard lock(mutex_);
        maxInFlight_ = 0;  // the lists' loads went together too
        gate_ = 2;         // a folder's next sibling and its first site can go together
    }
    PasteLargeFolderIntoArchive(large);

    const QStringList stored = StoredLines(direct_, personal_);
    QCOMPARE(Shown(), stored);
    // Every folder before what is in it, each folder's items in the copied
    // order: the copy reads as the original does.
    const QStringList paths = Paths(stored);
    QCOMPARE(Copied(paths, false), Copied(paths, true));
    QCOMPARE(Copied(paths, false).size(), 59);
    QVERIFY2(maxInFlight_ >= 2 && maxInFlight_ <= 8, qPrintable(QString::number(maxInFlight_)));
    QVERIFY(world_->prompts.messages.empty());
}

void TreeClipboardTest::cancelInTheMiddleLeavesTheTreeAsStored() {
    const std::int32_t large = StoreLargeFolder();
    std::atomic<int> sites = 0;
    hook_ = [&](const std::string& url) -> std::optional<std::string> {
        if (url.find("favorite_site_add") == std::string::npos)
            return std::nullopt;
        if (++sites == 10) {
            // The user's cancel, as the busy row's button gives it, while
            // this site is on its way: it is still answered.
            QMetaObject::invokeMethod(
                main_.get(), [this] { main_->Requests().CancelAll(); },
                Qt::BlockingQueuedConnection);
        }
        return std::nullopt;
    };
    PasteLargeFolderIntoArchive(large);

    const QStringList stored = StoredLines(direct_, personal_);
    QCOMPARE(Shown(), stored);
    const QStringList pasted = Copied(Paths(stored), false);
    QVERIFY2(pasted.size() >= 10 && pasted.size() < 59, qPrintable(pasted.join('\n')));
    // What was stored is a part of the copy in its order, folders first.
    const QStringList all = Copied(Paths(stored), true);
    for (const QString& path : pasted)
        QVERIFY2(all.contains(path), qPrintable(path));
    const QString message = LastMessage();
    QVERIFY2(message.startsWith(Ko("붙여넣기를 취소했습니다.")), qPrintable(message));
    QVERIFY2(
        message.contains(
            Ko("붙여넣음: %1개, 붙여넣지 못함: %2개").arg(pasted.size()).arg(59 - pasted.size())),
        qPrintable(message));
}

void TreeClipboardTest::refusedFolderInTheMiddleIsNamed() {
    const std::int32_t large = StoreLargeFolder();
    const std::string refused = EncryptText("하위 2");
    hook_ = [&](const std::string& url) -> std::optional<std::string> {
        if (url.find("favorite_folder_add") != std::string::npos &&
            url.find(refused) != std::string::npos)
            return std::string("ERROR");  // as a service refuses
        return std::nullopt;
    };
    PasteLargeFolderIntoArchive(large);

    const QStringList stored = StoredLines(direct_, personal_);
    QCOMPARE(Shown(), stored);
    const QStringList paths = Paths(stored);
    // The rest went on; the refused folder's sites went to the top level.
    QStringList expected = Copied(paths, true);
    expected.removeIf([](const QString& path) { return path.contains(Ko("/하위 2")); });
    QCOMPARE(Copied(paths, false), expected);
    for (int s = 0; s < 8; ++s)
        QVERIFY(paths.contains(Ko("즐겨찾기/사이트 2-%1 | http://2-%1.example/ |  | /").arg(s)));
    const QString message = LastMessage();
    QVERIFY2(message.startsWith(Ko("일부 항목을 붙여넣지 못했습니다.")), qPrintable(message));
    QVERIFY2(message.contains(Ko("붙여넣음: 58개, 붙여넣지 못함: 1개")), qPrintable(message));
    QVERIFY2(message.contains(Ko("붙여넣지 못한 항목: 하위 2")), qPrintable(message));
}

}  // namespace fav::testing

QTEST_MAIN(fav::testing::TreeClipboardTest)
#include "tst_tree_clipboard.moc"
