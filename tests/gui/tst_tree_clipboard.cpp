// Copy and paste in the main window against favorite-server: a folder with
// two subfolders and sites pasted into another folder and into another
// category, checked against a fresh favorite_list; the tree on screen must
// hold exactly what the server stored, and the clipboard stays for more.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolButton>
#include <cstdint>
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

namespace fav::testing {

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

private:
    QTreeWidgetItem* Select(const QString& key);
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
    std::unique_ptr<frmMain> main_;
    std::unique_ptr<TreeClipboard> clipboard_;
    std::int32_t personal_ = 0, work_ = 0;
    std::int32_t travel_ = 0, domestic_ = 0, jeju_ = 0, abroad_ = 0, air_ = 0, archive_ = 0,
                 misc_ = 0, meeting_ = 0;
    int user_ = 0;
};

QTreeWidgetItem* TreeClipboardTest::Select(const QString& key) {
    QTreeWidgetItem* node = main_->Favorites()->tvList()->Node(key);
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
    world_->context.service = JobServiceClient(baseUrl_);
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
    clipboard_ = std::make_unique<TreeClipboard>(*main_);
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), personal_);
}

void TreeClipboardTest::cleanup() {
    clipboard_.reset();
    main_.reset();
    world_.reset();
    SiteList().reset();
}

void TreeClipboardTest::copyRecordsTheSubtreeDepthFirst() {
    QApplication::clipboard()->setText(QStringLiteral("system clipboard"));
    main_->Favorites()->tvList()->setCurrentItem(nullptr);
    clipboard_->Copy();  // nothing selected: nothing recorded
    QCOMPARE(clipboard_->Contents(), nullptr);

    Select(QStringLiteral("fld%1").arg(travel_));
    clipboard_->Copy();
    const Clipboards* copied = clipboard_->Contents();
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
    clipboard_->Copy();
    Select(QStringLiteral("fld%1").arg(archive_));
    clipboard_->Paste();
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
    clipboard_->Copy();
    main_->Favorites()->ctlCategory1()->TabAt(1)->click();
    WaitForRequests();
    QCOMPARE(main_->Favorites()->SelectedCategoryIdx(), work_);
    Select(QStringLiteral("fld%1").arg(meeting_));
    clipboard_->Paste();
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
    QTreeWidgetItem* jeju =
        main_->Favorites()->tvList()->Node(jejuLine.left(jejuLine.indexOf('<')));
    QCOMPARE(FavoritesTreeView::ImageOf(jeju), 2);
}

void TreeClipboardTest::pasteNextToASiteAndTwiceGivesNumberedNames() {
    Select(QStringLiteral("fld%1").arg(travel_));
    clipboard_->Copy();
    // A site at the top level is selected: its folder is the root, which
    // already holds a "여행".
    Select(QStringLiteral("site%1").arg(misc_));
    clipboard_->Paste();
    WaitForRequests();
    clipboard_->Paste();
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
    clipboard_->Copy();
    QCOMPARE(clipboard_->Contents()->Count(), 7);
    main_->Favorites()->ctlCategory1()->TabAt(1)->click();
    WaitForRequests();
    Select(QStringLiteral("fld%1").arg(meeting_));
    clipboard_->Paste();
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

}  // namespace fav::testing

QTEST_MAIN(fav::testing::TreeClipboardTest)
#include "tst_tree_clipboard.moc"
