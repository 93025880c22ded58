// The site editor against a scripted service and substitute browser windows:
// what Init offers and preselects, the order of the save's refusals, the
// exact add and edit requests with SiteList and the main tree following,
// a site stored into another category leaving the shown tree alone, show
// password under the session's own user only, and the keyboard.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/text_box.h"
#include "event_flush.h"
#include "fake_browser.h"
#include "gui_test_support.h"
#include "list_service.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_add_site.h"
#include "main/frm_main.h"
#include "main/site_editor_launch.h"
#include "model/site_list.h"
#include "model/web_address.h"
#include "sealed_text.h"
#include "service/cipher.h"
#include "tree_lines.h"

namespace fav::testing {

// Qt Test runs each private slot as a test function in the order declared, calls cleanup after
// each one, and feeds every slot ending in _data into the test of the same name, once per row.
class SiteEditorTest final : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void initOffersTheOpenPagesAndTheSelectedFolder();
    void initWithoutBrowserWindowsOffersNothing();
    void choosingAnAddressProposesItsKeywords();
    void saveRefusesInOrder_data();
    void saveRefusesInOrder();
    void addSendsTheSiteAndTheTreeFollows();
    void addIntoAnotherCategoryLeavesTheShownTree();
    void failedSavesKeepTheDialogOpen();
    void editSendsTheSiteAndRenamesItsNode();
    void editModeNeedsARecord();
    void editKeepsTheSitesPlaceWhenTheDialogsListsFail();
    void showPasswordOnlyForTheSessionsUser_data();
    void showPasswordOnlyForTheSessionsUser();
    void addToRootAndCategoryChangeReloadTheFolders();
    void openSiteEditorSelectsTheSavedSite();
    void keyboardEnterChainAndEscape();
    void enterOutsideTheBoxesAndCtrlEnterSave();
    void everyControlHasAKoreanName();
    void editMovesTheSiteToAnotherCategoryOrFolder();
};

namespace {

// Two categories: 개인 (3) with 은행 { 국민은행, 카드 } and 네이버, and 업무 (7)
// with 회의. Saves answer as a service that stores the new site as 500.
void ServeTwoCategories(ListService& service) {
    // A count of categories, then one key,{name} line for each; category 3 comes first and is the
    // one the editor preselects as cat3.
    service.categories = Ko("OK\n2\n3,{개인}\n7,{업무}");
    // FOLDER lines read idx, parent, {name}, Y or N; SITE lines read idx, folder, {name}, {url},
    // {keyword}, {id}, {password}. Folder 10 is marked Y and shows as 3+ in the trees, folder 12
    // is marked N and shows as 4-. Site 11, which has a password, gets picture 2; site 13, which
    // has none, gets picture 1.
    service.favorites["3"] =
        Ko("START\nFOLDER,10,0,{은행},Y\n"
           "SITE,11,10,{국민은행},{https://www.kbstar.com/},{kb},{hong},{pw}\n"
           "FOLDER,12,10,{카드},N\nSITE,13,0,{네이버},{http://www.naver.com},,,\n"
           "END");
    // Category 7 holds one open folder and no sites; the editor's tree shows it once its second
    // tab is clicked.
    service.favorites["7"] = Ko("START\nFOLDER,20,0,{회의},Y\nEND");
    // The new site's idx is taken from this answer, so an add produces the key site500 and
    // LastSavedSiteIdx becomes 500.
    service.answers[Op::FavoriteSiteAdd] = "OK,500";
}

// The dialog's own category and folder loads find no connection; the main
// window's full lists still load.
std::optional<std::string> DialogListsFail(const ServiceRequest& request) {
    // An empty answer is how the stub stands for no connection, as failedSavesKeepTheDialogOpen
    // shows. Returning nullopt leaves the request to ListService's usual answers.
    if (request.op == Op::GetCategoryList || request.onlyFolder)
        return std::string();
    return std::nullopt;
}

// Each test builds its own fixture: a session for hong, the two categories served, three open
// browser pages, and a main window whose lists are loaded before the fixture hands it over.
struct EditorFixture {
    EditorFixture() {
        // The session's user and cipher key both come from hong. Passwords in the served records
        // and in the sent values go through this key, and the show-password check asks about this
        // user.
        Session().CurrentUserId = "hong";
        Session().SessionCipherKey = DeriveSessionKey("hong");
        Session().IsLoggedIn = true;
        ServeTwoCategories(service);
        world.context.service = service.Client();
        // The editor reads the open pages through this thread, which lists whatever windows holds
        // at the time it is asked.
        world.context.browser = &thread;
        // The about:blank page is never offered; only the other two reach the editor's lists.
        windows.windows = {TitledPage("http://www.naver.com/", "네이버"),
                           TitledPage("about:blank", "빈 탭"),
                           TitledPage("https://news.daum.net/section/1", "다음 뉴스: 오늘")};
        // Built only after service and browser are set on the context, so the window uses the
        // scripted ones.
        main = std::make_unique<frmMain>(world.context);
        // The window loads its lists once it is on screen.
        main->show();
        // QTest::qWaitFor keeps processing events until the window says its lists are in, or until
        // the wait times out.
        QVERIFY2(QTest::qWaitFor([this] { return main->ListsLoaded(); }),
                 "the main window never loaded its lists");
        // Out of the way of the dialogs' focus; its tree serves as it is.
        main->hide();
        // Clears the main window's own loading requests, so Changes() in each test holds only what
        // the editor sent after this point.
        service.requests.clear();
    }

    // The main window's tree of the shown category; tests compare it against kPersonalTree to see
    // whether a save touched it.
    FavoritesTreeView& MainTree() const { return *main->Favorites()->tvList(); }

    // The main window is the dialog's parent. A key given here becomes the dialog's SelectedNode
    // before Init runs, so Init preselects that node's folder.
    std::unique_ptr<frmAddSite> Editor(const char* selectedKey = nullptr) {
        auto editor = std::make_unique<frmAddSite>(main->Parts(), main.get());
        if (selectedKey != nullptr)
            editor->SelectedNode = MainTree().Node(Ko(selectedKey));
        // The dialog's lists come from the service before it shows; the
        // open pages from the browser's thread on their own time.
        Finish(editor->Init());
        // Wrapped in a lambda because on failure QVERIFY2 expands to a bare return, which cannot
        // stand in a function that returns a value. On failure the test is marked failed and the
        // editor is still returned.
        [&editor] {
            QVERIFY2(QTest::qWaitFor([&editor] { return !editor->ListingPages(); }),
                     "the browser never told its pages");
        }();
        // Ownership goes to the test; the dialog is freed at the end of the test's scope.
        return editor;
    }

    // The save runs on after the click; this waits for the service's answer
    // and the tree's request that follows it.
    static void Save(frmAddSite& editor) {
        // Only starts the save; the refusal checks, the service call and the closing all follow
        // asynchronously.
        editor.imgOK_Click();
        QVERIFY(RequestsSettle(&editor));
    }

    // The address is set first. A typed address proposes its own host as the keyword, as
    // choosingAnAddressProposesItsKeywords shows, and the keyword set next then replaces that
    // proposal. This is why an empty keyword arrives as {} in the add request.
    static void Fill(frmAddSite& editor, const char* url, const char* keyword, const char* name,
                     const char* id, const char* pwd, const char* pwdCheck) {
        Child<QComboBox>(editor, "cmbUrl")->setEditText(Ko(url));
        Child<QComboBox>(editor, "cmbKeyword")->setEditText(Ko(keyword));
        Child<QComboBox>(editor, "cmbSiteName")->setEditText(Ko(name));
        Child<TextBox>(editor, "txtID")->SetText(Ko(id));
        Child<TextBox>(editor, "txtPwd")->SetText(Ko(pwd));
        Child<TextBox>(editor, "txtPwdCheck")->SetText(Ko(pwdCheck));
    }

    // Holds the context, the recording prompts and the shell that the window and the browser
    // thread use.
    GuiWorld world;
    // Scripted service: fixed answers per operation, a favorites text per category, an optional
    // script, and a record of every request.
    ListService service;
    FakeWindowList windows;
    // After the windows it lists: joined before they go.
    BrowserThread thread{windows, world.shell};
    // Declared last, so it is destroyed first, before the thread and the service it calls into.
    std::unique_ptr<frmMain> main;
};

// Category 3's tree as TreeLines writes it: key<parent key, name, picture, and + for an expanded
// node or - for any other. Sites sit under their folders, and site 13 sits under the root.
const QStringList kPersonalTree{
    kRootLine,
    Ko("fld10<root 은행 3+"),
    Ko("site11<fld10 국민은행 2-"),
    Ko("fld12<fld10 카드 4-"),
    Ko("site13<root 네이버 1-"),
};

}  // namespace

// Called after every test function, whether it passed or failed. Records added by one test, such
// as site500, must not be found by the next one.
void SiteEditorTest::cleanup() {
    SiteList().reset();
}

void SiteEditorTest::initOffersTheOpenPagesAndTheSelectedFolder() {
    EditorFixture f;
    // A site is selected, so its folder fld10 is preselected rather than the site itself.
    const auto editor = f.Editor("site11");  // a site: its folder is preselected

    // The pages keep the browser's order; about:blank is dropped from both the address list and
    // the name list.
    QCOMPARE(ComboItems(*Child<QComboBox>(*editor, "cmbUrl")),
             (QStringList{"http://www.naver.com/", "https://news.daum.net/section/1"}));
    QCOMPARE(ComboItems(*Child<QComboBox>(*editor, "cmbSiteName")),
             (QStringList{Ko("네이버"), Ko("다음 뉴스: 오늘")}));
    // Index 1, the last page offered, is preselected; the name and the keywords follow that page.
    QCOMPARE(Child<QComboBox>(*editor, "cmbUrl")->currentIndex(), 1);
    QCOMPARE(Child<QComboBox>(*editor, "cmbSiteName")->currentText(), Ko("다음 뉴스: 오늘"));
    // The keywords are the page's host, then the host without its first label.
    QCOMPARE(ComboItems(*Child<QComboBox>(*editor, "cmbKeyword")),
             (QStringList{"news.daum.net", "daum.net"}));
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), QString("news.daum.net"));

    // Both categories are offered, and the first one, key cat3, is selected.
    QCOMPARE(Child<CategoryTabs>(*editor, "ctlCategory1")->ItemCount(), 2);
    QCOMPARE(Child<CategoryTabs>(*editor, "ctlCategory1")->SelKey(), QString("cat3"));
    // The dialog's tree shows folders only; sites 11 and 13 are left out.
    QCOMPARE(TreeLines(*Child<FavoritesTreeView>(*editor, "tvList")),
             (QStringList{kRootLine, Ko("fld10<root 은행 3+"), Ko("fld12<fld10 카드 4-")}));
    QCOMPARE(FavoritesTreeView::KeyOf(Child<FavoritesTreeView>(*editor, "tvList")->CurrentNode()),
             QString("fld10"));
    // Add mode: the caption and the header text both name adding.
    QCOMPARE(editor->windowTitle(), Ko("사이트 추가"));
    QCOMPARE(Child<QLabel>(*editor, "lblAddSite")->text(),
             Ko("즐겨찾기 목록에 이 페이지를 추가합니다."));

    // A folder selected in the main tree is preselected itself.
    QCOMPARE(FavoritesTreeView::KeyOf(
                 Child<FavoritesTreeView>(*f.Editor("fld12"), "tvList")->CurrentNode()),
             QString("fld12"));
    // Nothing selected: the root.
    QCOMPARE(
        FavoritesTreeView::KeyOf(Child<FavoritesTreeView>(*f.Editor(), "tvList")->CurrentNode()),
        QString("root"));
    // The dialog's folder load never touches SiteList.
    QVERIFY(SiteList()->item("site11") != nullptr);
}

void SiteEditorTest::initWithoutBrowserWindowsOffersNothing() {
    EditorFixture f;
    // Emptied before Editor asks, so the browser thread finds no pages to list.
    f.windows.windows.clear();
    const auto editor = f.Editor();
    QCOMPARE(Child<QComboBox>(*editor, "cmbUrl")->count(), 0);
    QCOMPARE(Child<QComboBox>(*editor, "cmbSiteName")->count(), 0);
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->count(), 0);
    // With nothing offered, the address box is left empty instead of holding any page.
    QCOMPARE(Child<QComboBox>(*editor, "cmbUrl")->currentText(), QString());

    // Without a browser at all, Editor's wait on ListingPages still ends, and nothing is offered.
    f.world.context.browser = nullptr;  // no browser at all
    QCOMPARE(Child<QComboBox>(*f.Editor(), "cmbUrl")->count(), 0);
}

void SiteEditorTest::choosingAnAddressProposesItsKeywords() {
    EditorFixture f;
    // Pushed last, this page becomes the one preselected, so the first keywords checked are those
    // of its five-label host.
    f.windows.windows.push_back(TitledPage("http://a.b.c.d.e/", "다섯"));
    const auto editor = f.Editor();
    // For a.b.c.d.e the editor offers three keywords, not two.
    QCOMPARE(ComboItems(*Child<QComboBox>(*editor, "cmbKeyword")),
             (QStringList{"a.b.c.d.e", "b.c.d.e", "b.c.d"}));
    // The click handler is called by hand for index 0, as a user's pick would call it; the name
    // and the keywords then follow the naver page.
    Child<QComboBox>(*editor, "cmbUrl")->setCurrentIndex(0);
    editor->cmbUrl_Click(0);
    QCOMPARE(Child<QComboBox>(*editor, "cmbSiteName")->currentText(), Ko("네이버"));
    QCOMPARE(ComboItems(*Child<QComboBox>(*editor, "cmbKeyword")),
             (QStringList{"www.naver.com", "naver.com"}));
    // The full host, the first keyword offered, becomes the current one.
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentIndex(), 0);

    // Another address typed over the page's: its keyword follows the address.
    Child<QComboBox>(*editor, "cmbUrl")->setEditText("http://mail.example.co.kr/inbox");
    // Only the host of the typed address is used as the keyword; the path /inbox is dropped.
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), "mail.example.co.kr");
    // A keyword of the user's own stays whatever the address becomes.
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText(Ko("메일"));
    Child<QComboBox>(*editor, "cmbUrl")->setEditText("http://other.example/");
    // The keyword 메일 was typed by the user, so the new address leaves it as it is.
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), Ko("메일"));
}

void SiteEditorTest::saveRefusesInOrder_data() {
    // Six field texts in the order the dialog is filled; the expected message; the icon as an int.
    QTest::addColumn<QStringList>("fields");  // url, keyword, name, id, pwd, pwd check
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");
    // The address is blank and the passwords differ, yet the address refusal wins: the address is
    // checked before the passwords.
    QTest::newRow("empty url, named: says what is missing")
        << QStringList{"  ", "", Ko("이름"), "", "a", "b"} << Ko("사이트 주소를 적어주세요")
        << static_cast<int>(MessageIcon::Information);
    // The passwords differ and the name is empty, and the password refusal wins: passwords are
    // checked before the name.
    QTest::newRow("passwords differ before the name")
        << QStringList{"x.com", "", "", "", "a", "b"} << Ko("로그인 패스워드를 다시 적어주세요")
        << static_cast<int>(MessageIcon::Exclamation);
    // Passwords are compared as typed, so the trailing blank on the check is enough to refuse.
    QTest::newRow("a trailing blank differs")
        << QStringList{"x.com", "", Ko("이름"), "", "pw", "pw "}
        << Ko("로그인 패스워드를 다시 적어주세요") << static_cast<int>(MessageIcon::Exclamation);
    // A file: address is refused as not a web address, with the warning icon.
    QTest::newRow("not a web address")
        << QStringList{"file:///etc/passwd", "", Ko("이름"), "", "", ""}
        << QString::fromUtf8(kNotWebAddressWords.data(),
                             static_cast<qsizetype>(kNotWebAddressWords.size()))
        << static_cast<int>(MessageIcon::Exclamation);
    // A name made only of blanks counts as empty; it is refused after every other field has
    // passed.
    QTest::newRow("name of blanks")
        << QStringList{"x.com", "", "   ", "id", "pw", "pw"} << Ko("사이트 설명을 적어주세요")
        << static_cast<int>(MessageIcon::Information);
}

void SiteEditorTest::saveRefusesInOrder() {
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    QFETCH(int, icon);
    EditorFixture f;
    const auto editor = f.Editor();
    Child<QComboBox>(*editor, "cmbUrl")->setEditText(fields[0]);
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText(fields[1]);
    Child<QComboBox>(*editor, "cmbSiteName")->setEditText(fields[2]);
    Child<TextBox>(*editor, "txtID")->SetText(fields[3]);
    Child<TextBox>(*editor, "txtPwd")->SetText(fields[4]);
    Child<TextBox>(*editor, "txtPwdCheck")->SetText(fields[5]);
    // The save ends at the refusal, so RequestsSettle inside Save finds nothing going to the
    // service.
    EditorFixture::Save(*editor);

    if (message.isNull()) {
        QVERIFY(f.world.prompts.messages.empty());
    } else {
        // Exactly the one expected message is shown for each row.
        QCOMPARE(f.world.prompts.Only().text, message);
        QCOMPARE(static_cast<int>(f.world.prompts.Only().icon), icon);
    }
    // A refused save sends no change to the service at all.
    QCOMPARE(f.service.Changes(), QStringList());
    // The dialog stays open and unaccepted, and OK is enabled again so the user can correct the
    // fields and retry.
    QCOMPARE(editor->result(), 0);
    QVERIFY(Child<ImageButton>(*editor, "imgOK")->isEnabled());
}

void SiteEditorTest::addSendsTheSiteAndTheTreeFollows() {
    EditorFixture f;
    // Reset here, so the 500 checked at the end can only come from this add.
    Session().LastSavedSiteIdx = 0;
    // Folder 12 in category 3 is the target. It is closed in the served tree, which is why a
    // set_folder_open request follows.
    const auto editor = f.Editor("fld12");
    // Blanks around the address, keyword and id are trimmed before sending; the name and the
    // password are sent as typed.
    EditorFixture::Fill(*editor, " http://shinhan.example/ ", " shinhan ", "신한: 카드", " hong ",
                        "p w ", "p w ");
    EditorFixture::Save(*editor);
    // The new node's place reaches the service after the editor closed.
    QVERIFY(RequestsSettle(f.main.get()));

    // Three requests in this order: the add with category 3 and folder 12, the new node's position
    // under folder 12, and the opening of that folder.
    QCOMPARE(f.service.Changes(),
             (QStringList{Ko("favorite_site_add 3 12 {신한: 카드} {http://shinhan.example/} "
                             "{shinhan} {hong} {p w}"),
                          "favorite_set_pos 3 500 12",
                          // The closed folder opens to show the new site.
                          "set_folder_open 12"}));
    // The password goes out as typed; deciphering above trims its blank.
    QVERIFY(f.service.Last(Op::FavoriteSiteAdd) != nullptr);
    // Index 6 of the sent values is the password, compared in its enciphered form.
    QCOMPARE(f.service.Last(Op::FavoriteSiteAdd)->values.at(6), EncryptText("p w "));
    QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
    // The record is keyed by "site" followed by the idx from the service's answer, 500 here.
    const auto site = SiteList()->item("site500");
    QVERIFY(site != nullptr);
    QCOMPARE(site->idx, 500);
    QCOMPARE(site->folder_idx, 12);
    QCOMPARE(QString::fromStdString(site->sitename), Ko("신한: 카드"));
    QCOMPARE(site->url, std::string("http://shinhan.example/"));
    QCOMPARE(site->keyword, std::string("shinhan"));
    QCOMPARE(site->loginid, std::string("hong"));
    QCOMPARE(site->loginpwd, std::string("p w "));
    // One line more than before. The new site comes right after folder 12 with picture 2, since it
    // has a password, and 네이버 moves down behind it.
    const QStringList lines = TreeLines(f.MainTree());
    QCOMPARE(lines.size(), kPersonalTree.size() + 1);
    QCOMPARE(lines.at(4), Ko("site500<fld12 신한: 카드 2-"));
    QCOMPARE(lines.at(5), kPersonalTree.at(4));
    QCOMPARE(Session().LastSavedSiteIdx, 500);
    QVERIFY(f.world.prompts.messages.empty());
}

void SiteEditorTest::addIntoAnotherCategoryLeavesTheShownTree() {
    EditorFixture f;
    // Site 13 sits at the root of category 3, so category 3 stays selected until the tab is
    // clicked.
    const auto editor = f.Editor("site13");
    // Clicking the 업무 tab loads category 7's folders into the dialog; RequestsSettle waits for
    // that load.
    Child<CategoryTabs>(*editor, "ctlCategory1")->TabAt(1)->click();  // 업무
    QVERIFY(RequestsSettle(editor.get()));
    QCOMPARE(TreeLines(*Child<FavoritesTreeView>(*editor, "tvList")),
             (QStringList{kRootLine, Ko("fld20<root 회의 3+")}));
    Child<FavoritesTreeView>(*editor, "tvList")
        ->SetCurrentNode(Child<FavoritesTreeView>(*editor, "tvList")->Node("fld20"));
    EditorFixture::Fill(*editor, "http://mail.example/", "", "사내 메일", "kim", "", "");
    EditorFixture::Save(*editor);

    // Only the add goes out, with category 7 and folder 20. There is no position request, because
    // the main tree has no node for the new site.
    QCOMPARE(f.service.Changes(),
             (QStringList{Ko("favorite_site_add 7 20 {사내 메일} {http://mail.example/} {} "
                             "{kim} {}")}));
    QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
    // The main tree still shows category 3 unchanged.
    QCOMPARE(TreeLines(f.MainTree()), kPersonalTree);  // no node, no position request
    // The idx from the service's answer is stored even though the site is not shown.
    QCOMPARE(Session().LastSavedSiteIdx, 500);
}

void SiteEditorTest::failedSavesKeepTheDialogOpen() {
    EditorFixture f;
    // ERROR refuses the add. An empty answer to the edit stands for no connection at all.
    f.service.answers[Op::FavoriteSiteAdd] = "ERROR";
    f.service.answers[Op::FavoriteSiteEdit] = "";
    Session().LastSavedSiteIdx = 0;
    {
        // Each editor is freed at the end of its block, before the next one is built.
        const auto editor = f.Editor();
        EditorFixture::Fill(*editor, "http://x.example/", "", "x", "", "", "");
        EditorFixture::Save(*editor);
        QCOMPARE(f.world.prompts.Only().text, Ko("사이트 추가 실패"));
        QCOMPARE(f.world.prompts.Only().icon, MessageIcon::Error);
        QCOMPARE(editor->result(), 0);
        QVERIFY(Child<ImageButton>(*editor, "imgOK")->isEnabled());
    }
    f.world.prompts.Clear();
    {
        const auto editor = f.Editor();
        // Site 11 has a record, so the dialog switches to editing it.
        QVERIFY(editor->SetEditMode("site11"));
        EditorFixture::Save(*editor);
        // No answer at all: the lost connection is named too.
        QCOMPARE(
            f.world.prompts.Only().text,
            Ko("사이트 수정 실패\n\n서비스에 연결할 수 없습니다. 네트워크 연결을 확인해 주세요."));
        QCOMPARE(f.world.prompts.Only().icon, MessageIcon::Error);
        QCOMPARE(editor->result(), 0);
        // A failed edit keeps the dialog in edit mode, so the user can retry.
        QVERIFY(editor->IsEditMode());
    }
    // Neither failure changed the tree, the record or the saved idx.
    QCOMPARE(TreeLines(f.MainTree()), kPersonalTree);
    QCOMPARE(SiteList()->item("site11")->sitename, std::string("국민은행"));
    QCOMPARE(SiteList()->item("site500"), nullptr);
    QCOMPARE(Session().LastSavedSiteIdx, 0);
}

void SiteEditorTest::editSendsTheSiteAndRenamesItsNode() {
    EditorFixture f;
    const auto editor = f.Editor();
    // Edit mode fills every field from site 11's record, the password included in readable form.
    QVERIFY(editor->SetEditMode("site11"));
    QCOMPARE(editor->windowTitle(), Ko("사이트 수정"));
    // A screen reader names the window as its caption does.
    QCOMPARE(editor->accessibleName(), Ko("사이트 수정"));
    QCOMPARE(Child<QLabel>(*editor, "lblAddSite")->text(),
             Ko("즐겨찾기 목록의 이 사이트를 수정합니다."));
    QCOMPARE(Child<QComboBox>(*editor, "cmbSiteName")->currentText(), Ko("국민은행"));
    QCOMPARE(Child<QComboBox>(*editor, "cmbUrl")->currentText(),
             QString("https://www.kbstar.com/"));
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->currentText(), QString("kb"));
    QCOMPARE(Child<TextBox>(*editor, "txtID")->Text(), QString("hong"));
    QCOMPARE(Child<TextBox>(*editor, "txtPwd")->Text(), QString("pw"));
    QCOMPARE(Child<TextBox>(*editor, "txtPwdCheck")->Text(), QString("pw"));
    // The site's own folder, fld10, is current in the dialog's tree.
    QCOMPARE(FavoritesTreeView::KeyOf(Child<FavoritesTreeView>(*editor, "tvList")->CurrentNode()),
             QString("fld10"));
    // The place can be changed; left as it is, the site keeps it.
    QVERIFY(Child<FavoritesTreeView>(*editor, "tvList")->isEnabled());
    QVERIFY(Child<CategoryTabs>(*editor, "ctlCategory1")->isEnabled());
    QVERIFY(Child<QCheckBox>(*editor, "chkRoot")->isEnabled());

    Child<QComboBox>(*editor, "cmbSiteName")->setEditText(Ko("KB 국민은행"));
    // With the password cleared, the edited node's picture turns from 2 to 1.
    Child<TextBox>(*editor, "txtPwd")->SetText("");  // a login id without a password: picture 1
    Child<TextBox>(*editor, "txtPwdCheck")->SetText("");
    EditorFixture::Save(*editor);

    // The request carries the site's idx, then its unchanged category 3 and folder 10.
    QCOMPARE(f.service.Changes(), (QStringList{Ko("favorite_site_edit 11 3 10 {KB 국민은행} "
                                                  "{https://www.kbstar.com/} {kb} {hong} {}")}));
    QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
    QStringList expected = kPersonalTree;
    // Only the edited node's line changes: its new name and picture 1.
    expected[2] = Ko("site11<fld10 KB 국민은행 1-");
    QCOMPARE(TreeLines(f.MainTree()), expected);
    QCOMPARE(QString::fromStdString(SiteList()->item("site11")->sitename), Ko("KB 국민은행"));
    QCOMPARE(SiteList()->item("site11")->loginpwd, std::string());
    // After an edit, the saved idx is the edited site's own idx.
    QCOMPARE(Session().LastSavedSiteIdx, 11);
    QVERIFY(!editor->IsEditMode());  // the closing cleared the edit state
}

// The editor's place chosen anew: the site goes there by the one edit
// request, and the main tree then shows the category as the service has it.
void SiteEditorTest::editMovesTheSiteToAnotherCategoryOrFolder() {
    EditorFixture f;
    // Once the edit arrives, category 3 is served without site 11, so the reload that follows
    // finds the site gone. Returning nullopt still gives the edit its usual answer.
    f.service.script = [&f](const ServiceRequest& request) -> std::optional<std::string> {
        if (request.op == Op::FavoriteSiteEdit)
            f.service.favorites["3"] =
                Ko("START\nFOLDER,10,0,{은행},Y\nFOLDER,12,10,{카드},N\n"
                   "SITE,13,0,{네이버},{http://www.naver.com},,,\nEND");
        return std::nullopt;
    };
    {
        const auto editor = f.Editor();
        QVERIFY(editor->SetEditMode("site11"));
        // The move crosses categories: category 7, with fld20 chosen next.
        Child<CategoryTabs>(*editor, "ctlCategory1")->TabAt(1)->click();  // 업무
        QVERIFY(RequestsSettle(editor.get()));
        auto* folders = Child<FavoritesTreeView>(*editor, "tvList");
        folders->SetCurrentNode(folders->Node("fld20"));
        EditorFixture::Save(*editor);
        QVERIFY(RequestsSettle(f.main.get()));
        // One edit request carries the new category and folder; no separate move or delete is
        // sent.
        QCOMPARE(f.service.Changes(),
                 (QStringList{Ko("favorite_site_edit 11 7 20 {국민은행} "
                                 "{https://www.kbstar.com/} {kb} {hong} {pw}")}));
        QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
    }
    // Waited for with QTRY, because the main tree reloads category 3 only after the edit has been
    // answered.
    QTRY_COMPARE(TreeLines(f.MainTree()),
                 (QStringList{kRootLine, Ko("fld10<root 은행 3+"), Ko("fld12<fld10 카드 4-"),
                              Ko("site13<root 네이버 1-")}));
    // SiteList follows the reload, and site 11 is no longer in it.
    QCOMPARE(SiteList()->item("site11"), nullptr);
    QCOMPARE(Session().LastSavedSiteIdx, 11);

    // Within its category, into a folder.
    f.service.requests.clear();
    {
        const auto editor = f.Editor();
        // Site 13 sits at the root of category 3 and is moved into folder 12 of the same category.
        QVERIFY(editor->SetEditMode("site13"));
        auto* folders = Child<FavoritesTreeView>(*editor, "tvList");
        folders->SetCurrentNode(folders->Node("fld12"));
        EditorFixture::Save(*editor);
        QVERIFY(RequestsSettle(f.main.get()));
        QCOMPARE(f.service.Changes(),
                 (QStringList{Ko("favorite_site_edit 13 3 12 {네이버} {http://www.naver.com} "
                                 "{} {} {}")}));
    }
}

void SiteEditorTest::editModeNeedsARecord() {
    EditorFixture f;
    const auto editor = f.Editor();
    // An unknown key and a folder key are both refused. The dialog stays in add mode with its tree
    // enabled.
    QVERIFY(!editor->SetEditMode("site999"));
    QVERIFY(!editor->SetEditMode("fld10"));
    QCOMPARE(editor->windowTitle(), Ko("사이트 추가"));
    QVERIFY(Child<FavoritesTreeView>(*editor, "tvList")->isEnabled());
    QVERIFY(!editor->IsEditMode());
}

void SiteEditorTest::editKeepsTheSitesPlaceWhenTheDialogsListsFail() {
    EditorFixture f;
    // The dialog's category list and folder list both come back empty, while the main window's
    // lists, already loaded by the fixture, stay as they are.
    f.service.script = DialogListsFail;
    const auto editor = f.Editor();
    // No categories at all, and a tree holding only the root.
    QCOMPARE(Child<CategoryTabs>(*editor, "ctlCategory1")->ItemCount(), 0);
    QCOMPARE(TreeLines(*Child<FavoritesTreeView>(*editor, "tvList")), QStringList{kRootLine});
    // Edit mode needs only the SiteList record, not the dialog's lists.
    QVERIFY(editor->SetEditMode("site11"));
    // Where the editor cannot show the site's place, it cannot be changed.
    QVERIFY(!Child<FavoritesTreeView>(*editor, "tvList")->isEnabled());
    QVERIFY(!Child<CategoryTabs>(*editor, "ctlCategory1")->isEnabled());
    QVERIFY(!Child<QCheckBox>(*editor, "chkRoot")->isEnabled());
    Child<QComboBox>(*editor, "cmbKeyword")->setEditText("kbstar");
    EditorFixture::Save(*editor);
    // Still category 3 and folder 10: an edit never moves the site.
    QCOMPARE(f.service.Changes(),
             (QStringList{Ko("favorite_site_edit 11 3 10 {국민은행} "
                             "{https://www.kbstar.com/} {kbstar} {hong} {pw}")}));
    QCOMPARE(SiteList()->item("site11")->folder_idx, 10);
    QCOMPARE(TreeLines(f.MainTree()), kPersonalTree);
}

void SiteEditorTest::showPasswordOnlyForTheSessionsUser_data() {
    // The id typed on the login form, the service's answer to login_check, whether the form is
    // cancelled, and whether the passwords end up shown.
    QTest::addColumn<QString>("typedId");
    QTest::addColumn<QString>("answer");  // the service's answer to login_check
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("shown");
    // Capitals and a trailing blank in the typed id do not matter, since the session's own id is
    // checked.
    QTest::newRow("own id and password") << "HONG "
                                         << "OK" << false << true;
    // The id is the session's, whatever is typed over it: the check asks
    // for hong's password.
    QTest::newRow("another id typed") << "kim"
                                      << "OK" << false << true;
    QTest::newRow("wrong password") << "hong"
                                    << "NO PWD" << false << false;
    // An empty answer stands for no connection; the passwords stay hidden.
    QTest::newRow("no connection") << "hong"
                                   << "" << false << false;
    // Cancelling the form leaves the passwords hidden, whatever the service would have answered.
    QTest::newRow("cancelled") << "hong"
                               << "OK" << true << false;
}

void SiteEditorTest::showPasswordOnlyForTheSessionsUser() {
    QFETCH(QString, typedId);
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    QFETCH(bool, shown);
    EditorFixture f;
    f.service.answers[Op::LoginCheck] = answer;
    // A value set only to see that the check leaves the session's globals alone.
    Session().LastSavedSiteIdx = 42;
    // A copy of the session as it stood before the check, compared field by field afterwards.
    const SessionState before = Session();
    const auto editor = f.Editor();
    QVERIFY(editor->SetEditMode("site11"));

    bool loginShown = false;
    // Runs on the login form once it shows modally over the editor.
    WhenModal([&](QWidget* modal) {
        auto* login = qobject_cast<frmLogin*>(modal);
        QVERIFY(login != nullptr);
        loginShown = true;
        // A question inside the session: no banner that reads as a logout.
        QVERIFY(!Child<QLabel>(*login, "Banner")->isVisible());
        QCOMPARE(login->accessibleName(), Ko("비밀번호 확인"));
        QVERIFY(Child<QLabel>(*login, "lblReason")->isVisible());
        if (!cancel) {
            Child<TextBox>(*login, "txtID")->SetText(typedId);
            Child<TextBox>(*login, "txtPwd")->SetText("secret");
            login->imgOK_Click();
            // The form ends or reports once the service has answered.
            QVERIFY(RequestsSettle(login));
        }
        // Closes the form whenever it is still up: after a refusal, after no answer, or when the
        // row asks for a cancel.
        if (login->isVisible())
            Child<ImageButton>(*login, "imgCancel")
                ->click();  // a refused login leaves the form up; the user closes it
    });
    // Clicking asks for the check first; the box is checked only after the service agrees.
    Child<QCheckBox>(*editor, "chkShowPwd")->click();
    QTRY_VERIFY(loginShown);
    // The check is shown, not run: the editor goes on once it has closed.
    QTRY_COMPARE(Child<QCheckBox>(*editor, "chkShowPwd")->isChecked(), shown);
    // A null QChar means the text is shown as typed; '*' means it is hidden.
    QTRY_COMPARE(Child<TextBox>(*editor, "txtPwd")->PasswordChar(),
                 shown ? QChar() : QLatin1Char('*'));
    QCOMPARE(Child<TextBox>(*editor, "txtPwdCheck")->PasswordChar(),
             shown ? QChar() : QLatin1Char('*'));
    // Every session global as it was, whatever happened on the form.
    QCOMPARE(Session().CurrentUserId, before.CurrentUserId);
    // The check does not log in anew: the key, the login state and the saved idx are all kept.
    QCOMPARE(Session().SessionCipherKey, before.SessionCipherKey);
    QCOMPARE(Session().IsLoggedIn, true);
    QCOMPARE(Session().LastSavedSiteIdx, 42);

    // Hiding the passwords again does not ask for the check a second time.
    if (shown) {  // unchecking hides them again without asking
        Child<QCheckBox>(*editor, "chkShowPwd")->click();
        QCOMPARE(Child<TextBox>(*editor, "txtPwd")->PasswordChar(), QLatin1Char('*'));
    }
}

void SiteEditorTest::addToRootAndCategoryChangeReloadTheFolders() {
    EditorFixture f;
    const auto editor = f.Editor("fld12");
    // A site added to the root needs no folder, so the tree is disabled and the root becomes
    // current.
    Child<QCheckBox>(*editor, "chkRoot")->click();
    QVERIFY(!Child<FavoritesTreeView>(*editor, "tvList")->isEnabled());
    QCOMPARE(FavoritesTreeView::KeyOf(Child<FavoritesTreeView>(*editor, "tvList")->CurrentNode()),
             QString("root"));
    Child<QCheckBox>(*editor, "chkRoot")->click();
    QVERIFY(Child<FavoritesTreeView>(*editor, "tvList")->isEnabled());

    // The dialog's own pictures follow expanding and collapsing, silently.
    FavoriteNode bank = Child<FavoritesTreeView>(*editor, "tvList")->Node("fld10");
    // In the dialog, picture 4 marks a collapsed folder and picture 3 an expanded one.
    Child<FavoritesTreeView>(*editor, "tvList")->SetNodeExpanded(bank, false);
    QCOMPARE(FavoritesTreeView::ImageOf(bank), 4);
    Child<FavoritesTreeView>(*editor, "tvList")->SetNodeExpanded(bank, true);
    QCOMPARE(FavoritesTreeView::ImageOf(bank), 3);
    // Unlike the main tree, the dialog's tree sends no set_folder_open when a folder is opened or
    // closed.
    QCOMPARE(f.service.Changes(), QStringList());
}

void SiteEditorTest::openSiteEditorSelectsTheSavedSite() {
    EditorFixture f;
    // Reset, so the selection checked afterwards comes from this add alone.
    Session().LastSavedSiteIdx = 0;
    FavoriteNode naver = f.MainTree().Node("site13");
    // Selects 네이버 in the main window, as a user's click would.
    f.main->ItemClick(naver);
    WhenModal([](QWidget* modal) {
        auto* editor = qobject_cast<frmAddSite*>(modal);
        QVERIFY(editor != nullptr);
        // 네이버 sits at the root, so the root is preselected.
        QCOMPARE(
            FavoritesTreeView::KeyOf(Child<FavoritesTreeView>(*editor, "tvList")->CurrentNode()),
            QString("root"));
        EditorFixture::Fill(*editor, "http://new.example/", "", "새 사이트", "", "", "");
        editor->imgOK_Click();
    });
    // A node without a key opens the dialog in add mode; the handler above saves a new site as
    // 500.
    Finish(RunSiteEditor(f.main->Parts(), naver, QString()));
    // After the dialog closes, the main tree selects the site just saved.
    QCOMPARE(FavoritesTreeView::KeyOf(f.MainTree().CurrentNode()), QString("site500"));

    // Editing and cancelling: the site saved last is selected again.
    f.main->ItemClick(f.MainTree().Node("site11"));
    WhenModal([](QWidget* modal) {
        auto* editor = qobject_cast<frmAddSite*>(modal);
        QVERIFY(editor != nullptr);
        QVERIFY(editor->IsEditMode());
        Child<ImageButton>(*editor, "imgCancel")->click();
    });
    // A key opens the dialog in edit mode for that site; the handler above cancels it.
    Finish(RunSiteEditor(f.main->Parts(), f.MainTree().Node("site11"), "site11"));
    // Cancelling saves nothing, and the site saved last, 500, is selected again.
    QCOMPARE(FavoritesTreeView::KeyOf(f.MainTree().CurrentNode()), QString("site500"));

    // A site without a record opens nothing.
    bool opened = false;
    // Kept so the wait can be ended once the command is over.
    ModalWait none = WhenModal([&opened](QWidget* modal) {
        opened = true;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    // The command ends once the lists are in, before any dialog would show.
    Finish(RunSiteEditor(f.main->Parts(), nullptr, "site999"));
    // Ended before opened is read, so only this command's dialogs could have set it.
    none.Stop();
    QVERIFY(!opened);
    const QWidgetList windows = QApplication::topLevelWidgets();
    QVERIFY(std::none_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return qobject_cast<const frmAddSite*>(window) != nullptr && window->isVisible();
    }));
}

void SiteEditorTest::keyboardEnterChainAndEscape() {
    EditorFixture f;
    const auto editor = f.Editor();
    // Shown and made active, so that key presses reach the focused box.
    editor->show();
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    EditorFixture::Fill(*editor, "http://enter.example/", "enter", "엔터", "id", "pw", "pw");

    QApplication::setActiveWindow(editor.get());
    Child<QComboBox>(*editor, "cmbUrl")->setFocus();
    // Return in a box moves the focus on to the next box instead of saving.
    QTest::keyClick(Child<QComboBox>(*editor, "cmbUrl")->lineEdit(), Qt::Key_Return);
    QVERIFY(Child<QComboBox>(*editor, "cmbKeyword")->lineEdit()->hasFocus());
    // The keyword's text is not selected at once; it becomes selected only after the pending
    // events have run.
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->lineEdit()->selectedText(),
             QString());  // selected later
    QApplication::processEvents();
    QCOMPARE(Child<QComboBox>(*editor, "cmbKeyword")->lineEdit()->selectedText(), QString("enter"));
    QTest::keyClick(Child<QComboBox>(*editor, "cmbKeyword")->lineEdit(), Qt::Key_Return);
    QVERIFY(Child<QComboBox>(*editor, "cmbSiteName")->lineEdit()->hasFocus());
    QTest::keyClick(Child<QComboBox>(*editor, "cmbSiteName")->lineEdit(), Qt::Key_Return);
    QVERIFY(Child<TextBox>(*editor, "txtID")->hasFocus());
    QTest::keyClick(Child<TextBox>(*editor, "txtID"), Qt::Key_Return);
    QVERIFY(Child<TextBox>(*editor, "txtPwd")->hasFocus());
    QTest::keyClick(Child<TextBox>(*editor, "txtPwd"), Qt::Key_Return);
    QVERIFY(Child<TextBox>(*editor, "txtPwdCheck")->hasFocus());
    // The two offered pages are still the only items, so Return did not add the typed address to
    // the list.
    QCOMPARE(Child<QComboBox>(*editor, "cmbUrl")->count(), 2);  // Enter added nothing to the lists
    // Return in the last box saves the site.
    QTest::keyClick(Child<TextBox>(*editor, "txtPwdCheck"), Qt::Key_Return);
    QVERIFY(RequestsSettle(f.main.get()));
    QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
    // Two requests, as an add at the root sends: the add and the new node's position.
    QCOMPARE(f.service.Changes().size(), 2);

    // Escape from inside a list box closes without saving.
    f.service.requests.clear();
    // A second dialog, built while the first one still exists.
    const auto second = f.Editor();
    second->show();
    QVERIFY(QTest::qWaitForWindowActive(second.get()));
    EditorFixture::Fill(*second, "http://escape.example/", "", "x", "", "", "");
    Child<QComboBox>(*second, "cmbSiteName")->setFocus();
    // Escape pressed inside a list box's own line edit still closes the dialog.
    QTest::keyClick(Child<QComboBox>(*second, "cmbSiteName")->lineEdit(), Qt::Key_Escape);
    QVERIFY(!second->isVisible());
    // Closed as rejected, and no change reaches the service.
    QCOMPARE(second->result(), static_cast<int>(QDialog::Rejected));
    QCOMPARE(f.service.Changes(), QStringList());
}

void SiteEditorTest::enterOutsideTheBoxesAndCtrlEnterSave() {
    EditorFixture f;
    {
        // Enter on a check box is the default button's: the site is saved.
        const auto editor = f.Editor();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        // The address has no scheme; the save writes it with one.
        EditorFixture::Fill(*editor, "enter.example", "", "엔터", "", "", "");
        auto* root = Child<QCheckBox>(*editor, "chkRoot");
        root->setFocus();
        // Return on the check box goes to the default button, which saves the site.
        QTest::keyClick(root, Qt::Key_Return);
        QVERIFY(RequestsSettle(f.main.get()));
        QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
        QCOMPARE(f.service.Changes().size(), 2);
        // Stored as the one rule for addresses writes it.
        QVERIFY(f.service.Last(Op::FavoriteSiteAdd) != nullptr);
        QCOMPARE(f.service.Last(Op::FavoriteSiteAdd)->values.at(3),
                 EncryptText("http://enter.example"));
    }
    f.service.requests.clear();
    {
        // Ctrl+Enter saves from inside a box, where plain Enter moves on.
        const auto editor = f.Editor();
        editor->show();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        EditorFixture::Fill(*editor, "http://ctrl.example/", "", "컨트롤", "", "", "");
        QLineEdit* url = Child<QComboBox>(*editor, "cmbUrl")->lineEdit();
        url->setFocus();
        // Ctrl+Return saves straight from the address box.
        QTest::keyClick(url, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(RequestsSettle(f.main.get()));
        QCOMPARE(editor->result(), static_cast<int>(QDialog::Accepted));
        QVERIFY(f.service.Last(Op::FavoriteSiteAdd) != nullptr);
        // The address is sent as typed, with its own trailing slash kept.
        QCOMPARE(f.service.Last(Op::FavoriteSiteAdd)->values.at(3),
                 EncryptText("http://ctrl.example/"));
    }
}

void SiteEditorTest::everyControlHasAKoreanName() {
    EditorFixture f;
    const auto editor = f.Editor();
    const QList<QWidget*> controls{Child<QComboBox>(*editor, "cmbUrl"),
                                   Child<QComboBox>(*editor, "cmbKeyword"),
                                   Child<QComboBox>(*editor, "cmbSiteName"),
                                   Child<TextBox>(*editor, "txtID"),
                                   Child<TextBox>(*editor, "txtPwd"),
                                   Child<TextBox>(*editor, "txtPwdCheck"),
                                   Child<QCheckBox>(*editor, "chkShowPwd"),
                                   Child<QCheckBox>(*editor, "chkRoot"),
                                   Child<CategoryTabs>(*editor, "ctlCategory1"),
                                   Child<FavoritesTreeView>(*editor, "tvList"),
                                   Child<ImageButton>(*editor, "imgOK"),
                                   Child<ImageButton>(*editor, "imgCancel"),
                                   Child<ImageButton>(*editor, "imgClose"),
                                   Child<ImageButton>(*editor, "imgMin")};
    // Matches any character of the Unicode Hangul syllables block; each control's accessible name
    // must hold at least one.
    const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
    for (QWidget* control : controls) {
        QVERIFY2(hangul.match(control->accessibleName()).hasMatch(),
                 qPrintable(control->objectName()));
    }
    // The text boxes and lists are tied to their labels.
    for (QLabel* label : editor->findChildren<QLabel*>()) {
        // Every label that has a buddy points it at one of the controls listed above.
        if (label->buddy() != nullptr)
            QVERIFY(controls.contains(label->buddy()));
    }
    int tied = 0;
    for (QLabel* label : editor->findChildren<QLabel*>())
        tied += label->buddy() != nullptr ? 1 : 0;
    // Exactly seven labels are tied to a control.
    QCOMPARE(tied, 7);
}

}  // namespace fav::testing

// Creates the application object and runs the test slots. The class declares Q_OBJECT in this
// source file, so its moc output is included at the end.
QTEST_MAIN(fav::testing::SiteEditorTest)
#include "tst_site_editor.moc"
