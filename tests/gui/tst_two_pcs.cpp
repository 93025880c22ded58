// One account on two PCs: the client on screen beside a second device that
// speaks the protocol through the core's request code, both against
// favorite-server (SQLite, and PostgreSQL where the test run offers one).
// The other device's changes show up without any action, keeping what the
// user had in view; a change based on what another PC already changed is
// refused and explained, with the user's typed texts kept.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/text_box.h"
#include "gui_test_support.h"
#include "held_requests.h"
#include "main/category_tabs.h"
#include "main/duplicate_sites_window.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "model/category_edit.h"
#include "model/offline_copy.h"
#include "model/site_list.h"
#include "reference_server.h"
#include "server_favorites.h"
#include "service/cipher.h"
#include "service/http_get.h"
#include "service/request_wrappers.h"
#include "trigger_action.h"

namespace fav::testing {

// Qt Test class with one `_data` twin per test that calls Backends, so each test runs once for the
// SQLite row and once for the PostgreSQL row; init reads the row before each run, and the moc
// include at the end is needed because Q_OBJECT is declared in this .cpp.
class TwoPcsTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs once for the whole class: starts the servers that every row of every test then shares,
    // so accounts made by earlier tests stay on them.
    void initTestCase();
    void cleanupTestCase();
    // Runs before each data row; cleanup runs after it, so every row gets a fresh world, window
    // and second device.
    void init();
    void cleanup();

    // Each `_data` slot only adds the backend rows; the matching test reads the row through init,
    // not itself.
    void anotherDevicesChangeShowsWithoutActionKeepingTheView_data() { Backends(); }
    void anotherDevicesChangeShowsWithoutActionKeepingTheView();
    void aRenameOfAFolderRemovedElsewhereIsExplainedAndReloads_data() { Backends(); }
    void aRenameOfAFolderRemovedElsewhereIsExplainedAndReloads();
    void aMoveIntoAFolderRemovedElsewhereIsExplained_data() { Backends(); }
    void aMoveIntoAFolderRemovedElsewhereIsExplained();
    void aStaleSiteEditIsRefusedAndKeepsWhatWasTyped_data() { Backends(); }
    void aStaleSiteEditIsRefusedAndKeepsWhatWasTyped();
    void categoriesRenamedOrRemovedElsewhereUpdateTheTabs_data() { Backends(); }
    void categoriesRenamedOrRemovedElsewhereUpdateTheTabs();
    void f5ReadsTheTabsAgain_data() { Backends(); }
    void f5ReadsTheTabsAgain();
    void anEditorOnASiteRemovedElsewhereSaysSo_data() { Backends(); }
    void anEditorOnASiteRemovedElsewhereSaysSo();
    void theLocalCopyFollowsDeletionsFromBothPcs_data() { Backends(); }
    void theLocalCopyFollowsDeletionsFromBothPcs();
    void aFolderJustAddedRenamesAfterAnotherPcsChange_data() { Backends(); }
    void aFolderJustAddedRenamesAfterAnotherPcsChange();
    void aSiteJustAddedEditsAfterAnotherPcsChange_data() { Backends(); }
    void aSiteJustAddedEditsAfterAnotherPcsChange();
    void addingIntoAFolderRemovedElsewhereIsExplained_data() { Backends(); }
    void addingIntoAFolderRemovedElsewhereIsExplained();
    void aDuplicateChangedElsewhereIsNotRemoved_data() { Backends(); }
    void aDuplicateChangedElsewhereIsNotRemoved();

private:
    // Adds the "backend" column with the rows "sqlite" and "postgresql"; init compares the fetched
    // value against exactly these two strings.
    void Backends();
    // Starts the window of "this PC" on a new account of the backend's
    // server with one category: folder one (site a), folder two (sites b, c).
    void Open(const char* user);
    // Requests of this PC to one script, held before they are sent once the
    // gate is armed, until the test lets them go.
    struct RequestGate {
        // Matched as "/<script><kScriptExtension>?" in a request URL, so only that exact script
        // name with a query string is held.
        std::string script;
        // Shared so the copies captured by PassThrough's fetch functions and the test's own copy
        // hold and release the same requests.
        std::shared_ptr<HeldRequests> held = std::make_shared<HeldRequests>();
        // Starts false so the window's first load in Open passes; the test arms it once the window
        // is quiet. Atomic and shared so the fetch functions see the store wherever they run.
        std::shared_ptr<std::atomic<bool>> armed = std::make_shared<std::atomic<bool>>(false);
    };
    // This PC's service client with `gates` on its way; before Open, so the
    // window's requests take it from there.
    void PassThrough(const std::vector<RequestGate>& gates);
    // Runs `add`, an add through the window, with another PC's change (folder
    // one renamed) landing between the add and the place that follows it:
    // the window reads the shown category again after the add was stored,
    // before its place is sent. `list` and `place` gate favorite_list and
    // favorite_set_pos.
    void AddWithAnotherPcsChangeBeforeThePlace(const RequestGate& list, const RequestGate& place,
                                               const std::function<void()>& add);

    // A started favorite-server and the base URL its Start returned; an empty URL means the start
    // failed.
    struct Backend {
        // Its Stop is called in cleanupTestCase; it stays running across all tests and rows.
        ReferenceServer server;
        std::string baseUrl;
    };
    Backend sqlite_;
    // Stays null when no PostgreSQL URI is set or creating the database failed; init then skips
    // the postgresql rows.
    std::unique_ptr<Backend> postgres_;
    // Non-empty only after CREATE DATABASE succeeded, which is what lets cleanupTestCase drop it.
    QString pgDatabase_;

    // Recreated by init and reset by cleanup after main_, since the window was built on its
    // context.
    std::unique_ptr<GuiWorld> world_;
    std::unique_ptr<frmMain> main_;
    // Uses plain HttpGet, so no RequestGate ever holds its requests: its changes always reach the
    // server at once.
    std::unique_ptr<ServiceClient> other_;  // the second device
    std::string baseUrl_;
    // Filled by Open from the ids the server gave back; zero until Open has run for the current
    // row.
    std::int32_t category_ = 0;
    std::int32_t one_ = 0, two_ = 0, a_ = 0, b_ = 0, c_ = 0;
};

namespace {

// Builds the tree keys the view uses for folders and sites; for example, Fld(12) gives "fld12",
// which Node looks up and KeyOf returns.
QString Fld(std::int32_t idx) {
    return "fld" + QString::number(idx);
}
QString Site(std::int32_t idx) {
    return "site" + QString::number(idx);
}

// Works only while a label edit is open: it finds the inline QLineEdit on the viewport, sets the
// text and commits with Return. It returns an empty string on success, so QCOMPARE against
// QString() prints the reason when no editor is found.
QString TypeLabel(FavoritesTreeView& tree, const QString& text) {
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    if (editor == nullptr)
        return "no label editor";
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    return {};
}

// Drives a drag and drop without a mouse by sending enter, move and drop events to the viewport at
// the centre of the target's rectangle. The scroll comes first so that rectangle lies in the
// visible area. The mime data carries the dragged key and the shown category; the unique_ptr keeps
// it alive until all three events have been sent.
void Drop(FavoritesTreeView& tree, const QString& dragKey, const QString& targetKey) {
    FavoriteNode target = tree.Node(targetKey);
    tree.ScrollToNode(target);
    const QPoint at = tree.NodeRect(target).center();
    std::unique_ptr<QMimeData> data(FavoritesTreeView::DragData(dragKey, tree.ShownCategory()));
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
}

// True when any shown message contains the other-PC phrase; an empty list gives false.
bool MentionsAnotherPc(const std::vector<ShownMessage>& messages) {
    for (const ShownMessage& message : messages) {
        if (message.text.startsWith(Ko("다른 PC에서")) || message.text.contains(Ko("다른 PC에서")))
            return true;
    }
    return false;
}

// Joins every shown text with newlines, only to make a failed check print what the user was told.
QString Said(const std::vector<ShownMessage>& messages) {
    QStringList texts;
    for (const ShownMessage& message : messages)
        texts << message.text;
    return texts.join('\n');
}

}  // namespace

// The SQLite server always starts; a run without it fails here rather than per test.
void TwoPcsTest::initTestCase() {
    sqlite_.baseUrl = sqlite_.server.Start(QStringLiteral(FAVORITE_SERVER_BINARY));
    QVERIFY(!sqlite_.baseUrl.empty());
    // PostgreSQL where the run offers a server (scripts/pg-throwaway): a
    // database of this test's own on it.
    const QByteArray pg = qgetenv("FAVORITE_TEST_PG_URI");
    if (pg.isEmpty())
        return;
    // The process id in the name keeps two runs on one PostgreSQL server from sharing a database.
    pgDatabase_ = QStringLiteral("favorite_two_pcs_%1").arg(QCoreApplication::applicationPid());
    // A non-zero exit from psql leaves pgDatabase_ empty and postgres_ null, so the postgresql
    // rows skip instead of failing.
    if (QProcess::execute("psql",
                          {QString::fromUtf8(pg), "-qc", "CREATE DATABASE " + pgDatabase_}) != 0) {
        pgDatabase_.clear();
        return;
    }
    QString uri = QString::fromUtf8(pg);
    const qsizetype authority = uri.indexOf("://");
    const qsizetype path = uri.indexOf('/', authority + 3);
    const qsizetype query = uri.indexOf('?');
    uri = (path < 0 ? uri.left(query < 0 ? uri.size() : query) : uri.left(path)) + '/' +
          pgDatabase_ + (query < 0 ? QString() : uri.mid(query));
    postgres_ = std::make_unique<Backend>();
    // The second argument makes this server use PostgreSQL at the rewritten URI instead of SQLite.
    postgres_->baseUrl = postgres_->server.Start(QStringLiteral(FAVORITE_SERVER_BINARY), uri);
    QVERIFY(!postgres_->baseUrl.empty());
}

// The servers stop before the drop, and WITH (FORCE) ends any connection still open on the
// database so the DROP does not fail on it.
void TwoPcsTest::cleanupTestCase() {
    sqlite_.server.Stop();
    if (postgres_)
        postgres_->server.Stop();
    if (!pgDatabase_.isEmpty())
        QProcess::execute("psql", {QString::fromUtf8(qgetenv("FAVORITE_TEST_PG_URI")), "-qc",
                                   "DROP DATABASE IF EXISTS " + pgDatabase_ + " WITH (FORCE)"});
    // Resets what SiteList() returns, the site list the window filled, so nothing of this class's
    // accounts is left in it.
    SiteList().reset();
}

void TwoPcsTest::Backends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TwoPcsTest::init() {
    // QFETCH reads the row's backend; the postgresql row is skipped before anything is created
    // when initTestCase started no PostgreSQL server.
    QFETCH(QString, backend);
    if (backend == "postgresql" && !postgres_)
        QSKIP("no PostgreSQL server in this run (FAVORITE_TEST_PG_URI)");
    baseUrl_ = backend == "sqlite" ? sqlite_.baseUrl : postgres_->baseUrl;
    world_ = std::make_unique<GuiWorld>();
    // The default service for the window; PassThrough may replace it, and it is read when Open
    // builds frmMain.
    world_->context.service = JobServiceClient(baseUrl_);
    other_ = std::make_unique<ServiceClient>(baseUrl_, &HttpGet);
}

void TwoPcsTest::cleanup() {
    if (main_) {
        // Closes the window through its own exit handler before it is destroyed, while world_ and
        // its context still exist.
        main_->mnuExit_Click();
        main_.reset();
    }
    // other_ and world_ go after the window because the window was built on world_'s context.
    other_.reset();
    world_.reset();
}

void TwoPcsTest::Open(const char* user) {
    // Counts every Open in the process, so user ids never repeat on the shared servers; for
    // example, the first Open("follow") registers "follow1".
    static int run = 0;
    const std::string id = std::string(user) + std::to_string(++run);
    QVERIFY(RegisterAndLogIn(baseUrl_, id));
    ServiceClient& other = *other_;
    // The data is stored by the second device before the window exists, so the window's first load
    // already holds it.
    category_ = AddCategoryNamed(other, "개인");
    one_ = StoreFolder(other, category_, 0, "하나");
    two_ = StoreFolder(other, category_, 0, "둘");
    a_ = StoreSite(other, category_, one_, "가", "http://a.example/");
    b_ = StoreSite(other, category_, two_, "나", "http://b.example/", "kb", "id-b", "pw-b");
    c_ = StoreSite(other, category_, two_, "다", "http://c.example/");
    // The store helpers give back the new id, and a value of zero or below means the store failed.
    QVERIFY(one_ > 0 && two_ > 0 && a_ > 0 && b_ > 0 && c_ > 0);

    // Built on world_->context, so a service set by PassThrough before this line is the one the
    // window uses.
    main_ = std::make_unique<frmMain>(world_->context);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    // Waits for the lists and then for every request to settle, so each test starts from a quiet
    // window and its later waits see only its own changes.
    QTRY_VERIFY(main_->ListsLoaded());
    QVERIFY(RequestsSettle(main_.get()));
    // The tests below rely on revisions to notice changes and refuse stale ones, so without them
    // the row is skipped.
    if (!main_->Favorites()->Revisions().Told())
        QSKIP("the service tells no revisions (an older service)");
}

// Builds a client whose plain, streamed and header-reading fetches all pass through `holding`
// first, so a gated script is held whichever way the window calls it.
void TwoPcsTest::PassThrough(const std::vector<RequestGate>& gates) {
    // `gates` is copied into the lambda, so the fetch functions keep working after the caller's
    // vector is gone. Only armed gates hold, and a URL can match more than one gate.
    const auto holding = [gates](const std::string& url) {
        for (const RequestGate& gate : gates) {
            if (gate.armed->load() && url.find('/' + gate.script + std::string(kScriptExtension) +
                                               '?') != std::string::npos)
                gate.held->Hold();
        }
    };
    ServiceClient service(
        baseUrl_,
        [holding](const std::string& url) {
            holding(url);
            return HttpGetWith(HttpOptions{}, url);
        },
        [holding](const std::string& url, const AnswerSink& sink) {
            holding(url);
            return HttpGetStreamed(HttpOptions{}, url, sink);
        });
    service.SetHeadersFetch([holding](const std::string& url, AnswerHeaders& headers) {
        holding(url);
        return HttpGetWithHeaders(HttpOptions{}, url, headers);
    });
    // Moves the client into the context, replacing the one init set.
    world_->context.service = std::move(service);
}

// The order matters: the rename is made only once both gates are armed, so the window's re-read of
// the category is held. The add then runs while that read waits, and its place request is held
// too.
void TwoPcsTest::AddWithAnotherPcsChangeBeforeThePlace(const RequestGate& list,
                                                       const RequestGate& place,
                                                       const std::function<void()>& add) {
    list.armed->store(true);
    place.armed->store(true);
    QCOMPARE(other_->Call(Op::FavoriteRename, {std::to_string(one_), EncryptText("하나 바뀜")}),
             std::string("OK"));
    // The window heard of it and is about to read the category again.
    QTRY_COMPARE_WITH_TIMEOUT(list.held->arrived(), 1, 5000);
    add();
    QTRY_COMPARE_WITH_TIMEOUT(place.held->arrived(), 1, 5000);
    // The category is read with the new item in it, then the place is sent.
    list.held->Release();
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    QTRY_COMPARE_WITH_TIMEOUT(tree.Node(Fld(one_))->text(0), Ko("하나 바뀜"), 5000);
    // Zero answers here shows the place was still held when the renamed folder appeared, so the
    // place is sent after the re-read.
    QCOMPARE(place.held->answered(), 0);
    place.held->Release();
    QTRY_COMPARE(place.held->answered(), 1);
    QVERIFY(RequestsSettle(main_.get()));
}

// The tree must follow another device's add and site edit with no user action. The chosen site,
// collapsed folder one, expanded folder two and the empty prompt list must all survive.
void TwoPcsTest::anotherDevicesChangeShowsWithoutActionKeepingTheView() {
    Open("follow");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    // The user chose a site and closed the first folder.
    main_->ItemClick(tree.Node(Site(c_)));
    tree.SetNodeExpanded(tree.Node(Fld(one_)), false);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(!tree.Node(Fld(one_))->isExpanded());

    // The other device adds a site to the second folder.
    QElapsedTimer clock;
    clock.start();
    const std::int32_t d = StoreSite(*other_, category_, two_, "라", "http://d.example/");
    QVERIFY(d > 0);
    QTRY_VERIFY_WITH_TIMEOUT(tree.Node(Site(d)) != nullptr, 5000);
    // The time is only logged; the sole limit is the 5000 ms timeout above.
    qInfo("from the other device's change to this PC's tree: %lld ms", clock.elapsed());
    QCOMPARE(FavoritesTreeView::KeyOf(tree.Node(Site(d))->parent()), Fld(two_));

    // What the user had in view stays.
    QCOMPARE(FavoritesTreeView::KeyOf(tree.CurrentNode()), Site(c_));
    QVERIFY(!tree.Node(Fld(one_))->isExpanded());
    QVERIFY(tree.Node(Fld(two_))->isExpanded());
    // The change arrives silently: no message is shown.
    QVERIFY(world_->prompts.messages.empty());

    // A change of a site's texts reaches its record too.
    QVERIFY(EditSite(*other_, b_, category_, two_,
                     {EncryptText("나 바뀜"), EncryptText("http://b2.example/"), EncryptText("kb"),
                      EncryptText("id-b"), EncryptText("pw-b")}));
    QTRY_COMPARE_WITH_TIMEOUT(tree.Node(Site(b_))->text(0), Ko("나 바뀜"), 5000);
    // Checks the SiteList record as well as the tree text, so the site's URL is updated, not only
    // its label.
    QCOMPARE(SiteList()->item(Site(b_).toStdString())->url, std::string("http://b2.example/"));
    QCOMPARE(FavoritesTreeView::KeyOf(tree.CurrentNode()), Site(c_));
}

void TwoPcsTest::aRenameOfAFolderRemovedElsewhereIsExplainedAndReloads() {
    Open("rename");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Fld(one_)));
    // The label editor is opened before the folder is removed, so the rename is committed against
    // a folder already gone on the server.
    tree.StartLabelEdit(tree.Node(Fld(one_)));
    // The other device removes the folder while this PC's user types.
    QCOMPARE(other_->Call(Op::FavoriteRemove, {std::to_string(category_), std::to_string(one_)}),
             std::string("OK"));
    QCOMPARE(TypeLabel(tree, Ko("새 이름")), QString());
    QVERIFY(RequestsSettle(main_.get()));
    // The refused rename is followed by a reload: folder one and its site a leave the tree, while
    // site b in folder two stays.
    QTRY_VERIFY(tree.Node(Fld(one_)) == nullptr);
    QVERIFY(MentionsAnotherPc(world_->prompts.messages));
    QVERIFY(tree.Node(Site(a_)) == nullptr);
    QVERIFY(tree.Node(Site(b_)) != nullptr);
}

void TwoPcsTest::aMoveIntoAFolderRemovedElsewhereIsExplained() {
    Open("move");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Site(a_)));
    // Folder two is removed on the server while the window still shows it, so the drop targets a
    // folder that no longer exists.
    QCOMPARE(other_->Call(Op::FavoriteRemove, {std::to_string(category_), std::to_string(two_)}),
             std::string("OK"));
    Drop(tree, Site(a_), Fld(two_));
    QVERIFY(RequestsSettle(main_.get()));
    QTRY_VERIFY(tree.Node(Fld(two_)) == nullptr);
    QVERIFY(MentionsAnotherPc(world_->prompts.messages));
    // The refused move leaves site a where it was.
    QCOMPARE(FavoritesTreeView::KeyOf(tree.Node(Site(a_))->parent()), Fld(one_));
}

void TwoPcsTest::aStaleSiteEditIsRefusedAndKeepsWhatWasTyped() {
    Open("edit");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Site(b_)));
    auto editor = std::make_unique<frmAddSite>(main_->Parts(), main_.get());
    Finish(editor->Init());
    // SetEditMode loads site b into the editor; false would mean the key was not found.
    QVERIFY(editor->SetEditMode(Site(b_)));
    // This PC's user changes the keyword only.
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText(Ko("내 키워드"));
    // Meanwhile the other device changed the name and the login password,
    // and moved the site into the first folder.
    QVERIFY(EditSite(*other_, b_, category_, one_,
                     {EncryptText("나 새 이름"), EncryptText("http://b.example/"),
                      EncryptText("kb"), EncryptText("id-b"), EncryptText("pw-new")}));
    // This save is based on the revision the editor loaded, which the other device's edit has made
    // stale.
    editor->imgOK_Click();
    QVERIFY(RequestsSettle(editor.get()));
    QTRY_VERIFY(!Child<QLabel>(*editor, "lblElsewhere")->isHidden());
    // Refused and told; the editor stays with the user's keyword beside the
    // other PC's texts, nothing stale written.
    QVERIFY(editor->result() != QDialog::Accepted);
    bool told = false;
    for (const ShownMessage& message : world_->prompts.messages)
        told = told || message.text.startsWith(Ko("다른 PC에서 먼저 바뀌었습니다"));
    QVERIFY(told);
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), Ko("내 키워드"));
    QCOMPARE(Child<QComboBox>(*editor, "cmbSiteName")->currentText(), Ko("나 새 이름"));
    QCOMPARE(Child<TextBox>(*editor, "txtPwd")->Text(), Ko("pw-new"));
    QStringList stored = StoredLines(*other_, category_);
    // The other device's name is stored once, and the user's keyword is not stored at all, so the
    // stale save wrote nothing.
    QVERIFY2(stored.filter(Ko("나 새 이름")).size() == 1, qPrintable(stored.join('\n')));
    QVERIFY(stored.filter(Ko("내 키워드")).isEmpty());

    // Saved again, on the service's texts: the user's keyword and the other
    // PC's name, password and folder.
    world_->prompts.Clear();
    editor->imgOK_Click();
    QVERIFY(RequestsSettle(editor.get()));
    QVERIFY(world_->prompts.messages.empty());
    stored = StoredLines(*other_, category_);
    // The expected stored line reads "siteN<fldM name | url | keyword | id/pw". The site is in
    // folder one, with the other device's name and password and this user's keyword.
    QVERIFY2(stored.contains(Site(b_) + '<' + Fld(one_) +
                             Ko(" 나 새 이름 | http://b.example/ | "
                                "내 키워드 | id-b/pw-new")),
             qPrintable(stored.join('\n')));
}

void TwoPcsTest::categoriesRenamedOrRemovedElsewhereUpdateTheTabs() {
    Open("tabs");
    CategoryTabs& tabs = *main_->Favorites()->ctlCategory1();
    const std::int32_t work = AddCategoryNamed(*other_, "업무");
    QVERIFY(work > 0);
    // A category added elsewhere shows up as a second tab within 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(tabs.ItemCount(), 2, 5000);
    QVERIFY(RenameCategory(*other_, work, "회사"));
    QTRY_VERIFY_WITH_TIMEOUT(tabs.Names().contains(Ko("회사")), 5000);
    // A rename of another category must not move the selection off the shown one.
    QCOMPARE(tabs.SelText(), Ko("개인"));
    // The shown category goes: the other one is shown, and no word blames
    // the network.
    QVERIFY(RemoveCategory(*other_, category_));
    QTRY_COMPARE_WITH_TIMEOUT(tabs.ItemCount(), 1, 5000);
    QTRY_COMPARE(tabs.SelText(), Ko("회사"));
    // After the shown category is removed, the remaining one is selected and the tree shows it.
    QTRY_COMPARE(main_->Favorites()->tvList()->ShownCategory(), work);
    for (const ShownMessage& message : world_->prompts.messages)
        QVERIFY2(!message.text.contains(Ko("네트워크")), qPrintable(message.text));
}

void TwoPcsTest::f5ReadsTheTabsAgain() {
    Open("reload");
    CategoryTabs& tabs = *main_->Favorites()->ctlCategory1();
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Site(c_)));
    QVERIFY(AddCategoryNamed(*other_, "업무") > 0);
    // The reload is started through the mnuReload action, the same one F5 triggers.
    QVERIFY(TriggerAction(*main_, "mnuReload"));
    QVERIFY(RequestsSettle(main_.get()));
    // The reload picks up the tab added elsewhere while keeping the selected tab and the current
    // site.
    QTRY_COMPARE(tabs.ItemCount(), 2);
    QCOMPARE(tabs.SelText(), Ko("개인"));
    QCOMPARE(FavoritesTreeView::KeyOf(tree.CurrentNode()), Site(c_));
}

void TwoPcsTest::anEditorOnASiteRemovedElsewhereSaysSo() {
    Open("gone");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Site(c_)));
    auto editor = std::make_unique<frmAddSite>(main_->Parts(), main_.get());
    Finish(editor->Init());
    QVERIFY(editor->SetEditMode(Site(c_)));
    // Text is typed but never saved, so the editor has to notice the removal from the other
    // device's change alone.
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText(Ko("입력 중"));
    QCOMPARE(other_->Call(Op::FavoriteRemove, {std::to_string(category_), std::to_string(c_)}),
             std::string("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!Child<QLabel>(*editor, "lblElsewhere")->isHidden(), 5000);
    QVERIFY(Child<QLabel>(*editor, "lblElsewhere")->text().startsWith(Ko("다른 PC에서")));
    // The typed keyword survives the notice, and the site leaves the tree.
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), Ko("입력 중"));
    QVERIFY(tree.Node(Site(c_)) == nullptr);
}

void TwoPcsTest::theLocalCopyFollowsDeletionsFromBothPcs() {
    Open("copy");
    const std::string password = "copy password";
    const std::filesystem::path file = world_->path("offline.copy");
    // A keeper set on the session for this account writes the offline copy to a file in the test's
    // world path, encrypted with `password`.
    SessionOfflineCopy() =
        std::make_unique<OfflineCopyKeeper>(file, baseUrl_, Session().CurrentUserId, password);
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    // What the copy holds of the shown category, as the offline view shows it.
    const auto copied = [&]() -> QStringList {
        SessionOfflineCopy()->Flush();
        const OpenedCopy opened =
            OpenOfflineCopy(file, password, Session().CurrentUserId, baseUrl_);
        if (!opened.lists)
            return {"no copy"};
        const std::optional<FavoriteList> list = OfflineFavorites(*opened.lists, category_);
        if (!list)
            return {"no list"};
        QStringList keys;
        for (const TreeNode& node : list->tree.nodes())
            keys << QString::fromStdString(node.key);
        return keys;
    };
    // Keys reach the copy only once the keeper sees a load, hence the reload before the first
    // check.
    QVERIFY(TriggerAction(*main_, "mnuReload"));  // a load the keeper is told of
    QVERIFY(RequestsSettle(main_.get()));
    QTRY_VERIFY(copied().contains(Site(a_)));

    // The other PC removes a site: followed, and the copy follows.
    QCOMPARE(other_->Call(Op::FavoriteRemove, {std::to_string(category_), std::to_string(a_)}),
             std::string("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(tree.Node(Site(a_)) == nullptr, 5000);
    QTRY_VERIFY(!copied().contains(Site(a_)));

    // This PC removes one itself.
    main_->ItemClick(tree.Node(Site(b_)));
    // Queues a yes for the confirmation that the Delete key asks for.
    world_->prompts.yesNoAnswers = {true};
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Delete);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY(tree.Node(Site(b_)) == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!copied().contains(Site(b_)), 5000);
    QVERIFY(copied().contains(Site(c_)));
    // Drops the keeper before cleanup destroys world_ and its path.
    SessionOfflineCopy().reset();
}

void TwoPcsTest::aFolderJustAddedRenamesAfterAnotherPcsChange() {
    const RequestGate list{"favorite_list"}, place{"favorite_set_pos"};
    // Releases the held requests when the test returns, even when a check returned early, so no
    // request of the window stays held.
    const ReleaseAtEnd releaseList{list.held}, releasePlace{place.held};
    PassThrough({list, place});
    Open("newfolder");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    // Selecting root makes the new folder a top-level one, as the stored "<root" line expects.
    main_->ItemClick(tree.Node("root"));
    AddWithAnotherPcsChangeBeforeThePlace(
        list, place, [this] { QVERIFY(TriggerAction(*main_, "mnuAddFolder")); });
    // A failed QVERIFY inside the helper or the lambda returns only from there, so the test checks
    // for a failure itself.
    if (QTest::currentTestFailed())
        return;
    // The new folder waits for its name, and the name typed is stored.
    const QString added = FavoritesTreeView::KeyOf(tree.CurrentNode());
    QVERIFY2(added.startsWith("fld") && added != Fld(one_) && added != Fld(two_),
             qPrintable(added));
    // The new folder is current and its label editor is open, waiting for its name.
    QCOMPARE(tree.LabelEditKey(), added);
    QCOMPARE(TypeLabel(tree, Ko("여행")), QString());
    QVERIFY(RequestsSettle(main_.get()));
    // Waits until either a message appears or the name shows; the next line then fails with the
    // message text if one was shown.
    QTRY_VERIFY2(!world_->prompts.messages.empty() || tree.Node(added)->text(0) == Ko("여행"),
                 qPrintable(tree.Node(added)->text(0)));
    QVERIFY2(world_->prompts.messages.empty(), qPrintable(Said(world_->prompts.messages)));
    const QStringList stored = StoredLines(*other_, category_);
    QVERIFY2(stored.contains(added + Ko("<root 여행")), qPrintable(stored.join('\n')));
}

void TwoPcsTest::aSiteJustAddedEditsAfterAnotherPcsChange() {
    const RequestGate list{"favorite_list"}, place{"favorite_set_pos"};
    const ReleaseAtEnd releaseList{list.held}, releasePlace{place.held};
    PassThrough({list, place});
    Open("newsite");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Site(c_)));
    // Set to zero so that a positive value after the add can only come from this add.
    Session().LastSavedSiteIdx = 0;
    auto adder = std::make_unique<frmAddSite>(main_->Parts(), main_.get());
    // The site is added at site c's place in folder two, which is why the add is followed by a
    // place request.
    adder->SelectedNode = tree.CurrentNode();
    Finish(adder->Init());
    Child<QComboBox>(*adder, "cmbUrl")->setEditText("http://e.example/");
    Child<QComboBox>(*adder, "cmbSiteName")->setEditText(Ko("마"));
    AddWithAnotherPcsChangeBeforeThePlace(list, place, [&adder] { adder->imgOK_Click(); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(adder->result(), int(QDialog::Accepted));
    const std::int32_t e = Session().LastSavedSiteIdx;
    QVERIFY(e > 0);
    // The site the window just added must be in the tree once the re-read and the place are done.
    QVERIFY(tree.Node(Site(e)) != nullptr);

    // Edited at once: stored, and nothing said of another PC.
    auto editor = std::make_unique<frmAddSite>(main_->Parts(), main_.get());
    Finish(editor->Init());
    QVERIFY(editor->SetEditMode(Site(e)));
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText(Ko("새 키워드"));
    // This edit uses the revision the window holds after the other device's change and this add,
    // so no refusal must follow.
    editor->imgOK_Click();
    QVERIFY(RequestsSettle(editor.get()));
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY2(world_->prompts.messages.empty(), qPrintable(Said(world_->prompts.messages)));
    QVERIFY(Child<QLabel>(*editor, "lblElsewhere")->isHidden());
    const QStringList stored = StoredLines(*other_, category_);
    QVERIFY2(stored.filter(Ko("새 키워드")).size() == 1, qPrintable(stored.join('\n')));
}

void TwoPcsTest::addingIntoAFolderRemovedElsewhereIsExplained() {
    const RequestGate adding{"favorite_folder_add"};
    const ReleaseAtEnd release{adding.held};
    PassThrough({adding});
    Open("addgone");
    // Armed only after Open, so only the add below is held.
    adding.armed->store(true);
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    main_->ItemClick(tree.Node(Fld(one_)));
    QVERIFY(TriggerAction(*main_, "mnuAddFolder"));
    // The other device removes the folder while this PC's add is on its way.
    QTRY_COMPARE_WITH_TIMEOUT(adding.held->arrived(), 1, 5000);
    QCOMPARE(other_->Call(Op::FavoriteRemove, {std::to_string(category_), std::to_string(one_)}),
             std::string("OK"));
    adding.held->Release();
    // Waits for the refusal to be told before settling and checking the tree.
    QTRY_VERIFY(!world_->prompts.messages.empty());
    QVERIFY(RequestsSettle(main_.get()));
    QTRY_VERIFY(tree.Node(Fld(one_)) == nullptr);
    QVERIFY(MentionsAnotherPc(world_->prompts.messages));
    for (const ShownMessage& message : world_->prompts.messages)
        QVERIFY2(!message.text.contains(Ko("폴더 추가 실패")), qPrintable(message.text));
    // Nothing matching the filtered text is stored, so the refused add left no folder behind.
    QVERIFY(StoredLines(*other_, category_).filter(Ko("새 폴더")).isEmpty());
}

void TwoPcsTest::aDuplicateChangedElsewhereIsNotRemoved() {
    Open("dupes");
    // Two more sites at the first one's address: the window ticks both.
    const std::int32_t d = StoreSite(*other_, category_, two_, "라", "http://a.example/");
    const std::int32_t e = StoreSite(*other_, category_, two_, "마", "http://a.example/");
    FavoritesTreeView& tree = *main_->Favorites()->tvList();
    QTRY_VERIFY_WITH_TIMEOUT(tree.Node(Site(d)) != nullptr && tree.Node(Site(e)) != nullptr, 5000);
    QVERIFY(RequestsSettle(main_.get()));
    // Queues a yes for the confirmation the delete in the dialog asks for.
    world_->prompts.yesNoAnswers = {true};
    bool shown = false;
    // Runs when the dialog opens modally. A QVERIFY failure inside returns only from this lambda,
    // so `shown` and the checks after it catch that case.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmDuplicateSites*>(modal);
        QVERIFY(dialog != nullptr);
        shown = true;
        // Only d and e are ticked; site a, the first at the address, is not.
        QCOMPARE(dialog->Ticked(), (std::vector<std::int32_t>{d, e}));
        // While the list is open, the other PC gives one of them its own
        // address: it is no duplicate any more and must stay.
        QVERIFY(EditSite(*other_, d, category_, two_,
                         {EncryptText("라"), EncryptText("http://d.example/"), "", "", ""}));
        dialog->imgDelete_Click();
    });
    // Opens the dialog; the WhenModal callback above runs once it is shown.
    ShowDuplicateSites(main_->Parts());
    QTRY_VERIFY(shown);
    QTRY_VERIFY_WITH_TIMEOUT(!world_->prompts.messages.empty(), 5000);
    QVERIFY(RequestsSettle(main_.get()));
    QVERIFY2(MentionsAnotherPc(world_->prompts.messages),
             qPrintable(Said(world_->prompts.messages)));
    const QStringList stored = StoredLines(*other_, category_);
    // d stays with its new address, e is removed on the server, and the window is told so by a
    // message about the other PC.
    QVERIFY2(stored.filter(Ko("http://d.example/")).size() == 1, qPrintable(stored.join('\n')));
    QVERIFY2(stored.filter(Site(e) + '<').isEmpty(), qPrintable(stored.join('\n')));
    QTRY_VERIFY(tree.Node(Site(e)) == nullptr);
    QVERIFY(tree.Node(Site(d)) != nullptr);
}

}  // namespace fav::testing

// Creates the application object and runs every slot of TwoPcsTest, with each test's data rows.
QTEST_MAIN(fav::testing::TwoPcsTest)
#include "tst_two_pcs.moc"
