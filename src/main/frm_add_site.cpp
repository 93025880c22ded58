#include "main/frm_add_site.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "app/app_context.h"
#include "app/failure_message.h"
#include "app/form_controls.h"
#include "app/frm_login.h"
#include "app/image_button.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/site_protection.h"
#include "app/text_box.h"
#include "app/window_helpers.h"
#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/site_editor_elsewhere.h"
#include "main/stale_tell.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "model/site_list.h"
#include "model/site_merge.h"
#include "model/stale_refusal.h"
#include "model/web_address.h"
#include "platform/window_browser_calls.h"
#include "service/request_wrappers.h"
#include "service/session_state.h"
#include "service/wipe_text.h"
#include "vault/protection_keys.h"
#include "vault/site_seal.h"

namespace fav {
namespace {

// As long as the service stores and browsers keep: a box shorter than an
// imported site's address or title would cut it on the next save.
constexpr int kUrlMaxLength = 16384;
constexpr int kTextMaxLength = 4096;
constexpr int kLoginMaxLength = 64;
const QChar kPasswordChar = QLatin1Char('*');

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) {
    return text.toStdString();
}

QComboBox* MakeEditableCombo(QWidget* form, const char* objectName, int maxLength) {
    auto* combo = new QComboBox(form);
    combo->setObjectName(QLatin1String(objectName));
    combo->setEditable(true);
    // Enter moves on to the next box; it must not add the typed text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setMaxLength(maxLength);
    return combo;
}

QLabel* BuddyLabel(QWidget* form, const char* text, QWidget* buddy) {
    auto* label = new QLabel(Ko(text), form);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

frmAddSite::frmAddSite(MainWindowParts main, QWidget* parent)
    : SkinnedDialog(Ko("사이트 추가"), QSize(420, 560), parent), main_(std::move(main)) {
    setObjectName(QStringLiteral("frmAddSite"));
    BuildControls();
    // An editor open on a site another PC changed or removed says so when
    // the main tree follows the service.
    connect(&main_.panel, &FavoritesPanel::FavoritesLoaded, this, [this] {
        if (!IsEditMode() || main_.panel.tvList()->ShownCategory() != editCategory_)
            return;
        const std::shared_ptr<SiteInfos>& sites = SiteList();
        const std::shared_ptr<siteinfo> site = sites ? sites->item(SiteKey(editIdx_)) : nullptr;
        FollowElsewhere(site.get(), false);
    });
}

frmAddSite::~frmAddSite() = default;

void frmAddSite::BuildControls() {
    imgClose_ = AddTitleButton(TitleGlyph::Close, 0);
    imgMin_ = AddTitleButton(TitleGlyph::Minimize, 1);
    imgClose_->setObjectName(QStringLiteral("imgClose"));
    imgMin_->setObjectName(QStringLiteral("imgMin"));
    imgClose_->setAccessibleName(Ko("닫기"));
    imgMin_->setAccessibleName(Ko("최소화"));

    lblAddSite_ = new QLabel(Ko("즐겨찾기 목록에 이 페이지를 추가합니다."), this);
    lblAddSite_->setObjectName(QStringLiteral("lblAddSite"));
    lblAddSite_->setFont(SkinFont(10, true));

    cmbUrl_ = MakeEditableCombo(this, "cmbUrl", kUrlMaxLength);
    cmbKeyword_ = MakeEditableCombo(this, "cmbKeyword", kTextMaxLength);
    cmbSiteName_ = MakeEditableCombo(this, "cmbSiteName", kTextMaxLength);
    cmbUrl_->setAccessibleName(Ko("사이트 주소"));
    cmbKeyword_->setAccessibleName(Ko("키워드"));
    cmbSiteName_->setAccessibleName(Ko("사이트 설명"));
    txtID_ = MakeFormTextBox(this, kLoginMaxLength);
    txtPwd_ = MakeFormTextBox(this, kLoginMaxLength, kPasswordChar);
    txtPwdCheck_ = MakeFormTextBox(this, kLoginMaxLength, kPasswordChar);
    txtID_->setObjectName(QStringLiteral("txtID"));
    txtPwd_->setObjectName(QStringLiteral("txtPwd"));
    txtPwdCheck_->setObjectName(QStringLiteral("txtPwdCheck"));
    txtID_->setAccessibleName(Ko("로그인 아이디"));
    txtPwd_->setAccessibleName(Ko("로그인 비밀번호"));
    txtPwdCheck_->setAccessibleName(Ko("로그인 비밀번호 확인"));
    chkShowPwd_ = new QCheckBox(Ko("비밀번호 보기"), this);
    chkShowPwd_->setObjectName(QStringLiteral("chkShowPwd"));
    chkShowPwd_->setAccessibleName(Ko("비밀번호 보기"));

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(6);
    fields->addWidget(BuddyLabel(this, "주소", cmbUrl_), 0, 0);
    fields->addWidget(cmbUrl_, 0, 1);
    fields->addWidget(BuddyLabel(this, "키워드", cmbKeyword_), 1, 0);
    fields->addWidget(cmbKeyword_, 1, 1);
    fields->addWidget(BuddyLabel(this, "사이트 설명", cmbSiteName_), 2, 0);
    fields->addWidget(cmbSiteName_, 2, 1);
    fields->addWidget(BuddyLabel(this, "로그인 아이디", txtID_), 3, 0);
    fields->addWidget(txtID_, 3, 1);
    fields->addWidget(BuddyLabel(this, "비밀번호", txtPwd_), 4, 0);
    fields->addWidget(txtPwd_, 4, 1);
    fields->addWidget(BuddyLabel(this, "비밀번호 확인", txtPwdCheck_), 5, 0);
    fields->addWidget(txtPwdCheck_, 5, 1);
    fields->addWidget(chkShowPwd_, 6, 1);
    fields->setColumnStretch(1, 1);

    ctlCategory1_ = new CategoryTabs(this);
    ctlCategory1_->setObjectName(QStringLiteral("ctlCategory1"));
    ctlCategory1_->setAccessibleName(Ko("카테고리"));
    tvList_ = new FavoritesTreeView(this);
    tvList_->setObjectName(QStringLiteral("tvList"));
    tvList_->setAccessibleName(Ko("저장할 폴더"));
    chkRoot_ = new QCheckBox(Ko("루트에 추가"), this);
    chkRoot_->setObjectName(QStringLiteral("chkRoot"));
    chkRoot_->setAccessibleName(Ko("루트에 추가"));
    auto* folderLabel = BuddyLabel(this, "저장할 위치", tvList_);

    lblBusy_ = new QLabel(Ko("서비스의 응답을 기다리는 중입니다..."), this);
    lblBusy_->setObjectName(QStringLiteral("lblBusy"));
    lblBusy_->setAccessibleName(Ko("진행 상태"));
    lblBusy_->hide();
    lblPagesBusy_ = new QLabel(Ko("브라우저에 열린 페이지를 읽는 중입니다..."), this);
    lblPagesBusy_->setObjectName(QStringLiteral("lblPagesBusy"));
    lblPagesBusy_->setAccessibleName(Ko("열린 페이지 읽는 중"));
    lblPagesBusy_->hide();
    if (RequestTracker* requests = RequestTracker::Of(this)) {
        connect(requests, &RequestTracker::BusyChanged, lblBusy_, &QWidget::setVisible);
        lblBusy_->setVisible(requests->Busy());
    }

    imgOK_ = new ImageButton(CaptionButtonPictures(Ko("확인"), 96, 32, ButtonStyle::Primary), this);
    imgCancel_ = new ImageButton(CaptionButtonPictures(Ko("취소"), 96, 32), this);
    imgOK_->setObjectName(QStringLiteral("imgOK"));
    imgCancel_->setObjectName(QStringLiteral("imgCancel"));
    imgOK_->setAccessibleName(Ko("확인"));
    imgCancel_->setAccessibleName(Ko("취소"));
    // Closing the editor gives up what it waits for; the service may still
    // have stored a save, which the next load of the list shows.
    LetAbandonRequest(imgCancel_);
    LetAbandonRequest(imgClose_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblBusy_, 1);
    buttons->addWidget(lblPagesBusy_, 1);
    buttons->addStretch();
    buttons->addWidget(imgOK_);
    buttons->addWidget(imgCancel_);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderLabel);
    folderRow->addStretch();
    folderRow->addWidget(chkRoot_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(lblAddSite_);
    elsewhere_ = std::make_unique<SiteEditorElsewhere>(this);
    layout->addWidget(elsewhere_->Notice());
    layout->addLayout(fields);
    layout->addLayout(folderRow);
    layout->addWidget(ctlCategory1_);
    layout->addWidget(tvList_, 1);
    layout->addLayout(buttons);

    setTabOrder(cmbUrl_, cmbKeyword_);
    setTabOrder(cmbKeyword_, cmbSiteName_);
    setTabOrder(cmbSiteName_, txtID_);
    setTabOrder(txtID_, txtPwd_);
    setTabOrder(txtPwd_, txtPwdCheck_);
    setTabOrder(txtPwdCheck_, chkShowPwd_);

    for (QComboBox* combo : {cmbUrl_, cmbKeyword_, cmbSiteName_})
        combo->installEventFilter(this);

    connect(cmbUrl_, &QComboBox::activated, this, &frmAddSite::cmbUrl_Click);
    connect(cmbUrl_, &QComboBox::editTextChanged, this, &frmAddSite::cmbUrl_Edited);
    connect(chkShowPwd_, &QCheckBox::clicked, this, &frmAddSite::chkShowPwd_Click);
    connect(chkRoot_, &QCheckBox::clicked, this, &frmAddSite::chkRoot_Click);
    connect(ctlCategory1_, &CategoryTabs::CategoryChanged, this, [this] { Detach(LoadFolders()); });
    connect(tvList_, &FavoritesTreeView::NodeExpanded, this,
            [this](const FavoriteNode& item, bool expanded) {
                tvList_->SetImage(item, expanded ? NodeImage::OpenFolder : NodeImage::ClosedFolder);
            });

    // The Enter chain through the boxes, ending in a save.
    connect(cmbUrl_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { cmbKeyword_->setFocus(); });
    connect(cmbKeyword_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { cmbSiteName_->setFocus(); });
    connect(cmbSiteName_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { txtID_->setFocus(); });
    connect(txtID_, &TextBox::EnterPress, this, [this] { txtPwd_->setFocus(); });
    connect(txtPwd_, &TextBox::EnterPress, this, [this] { txtPwdCheck_->setFocus(); });
    connect(txtPwdCheck_, &TextBox::EnterPress, this, &frmAddSite::imgOK_Click);
    // Ctrl+Enter saves from any box; plain Enter outside the boxes (a check
    // box, the folder tree, the tabs) saves as a dialog's default button does.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* save = new QShortcut(keys, this);
        connect(save, &QShortcut::activated, this, &frmAddSite::imgOK_Click);
    }

    connect(imgOK_, &ImageButton::clicked, this, &frmAddSite::imgOK_Click);
    connect(imgCancel_, &ImageButton::clicked, this, &frmAddSite::reject);
    connect(imgClose_, &ImageButton::clicked, this, &frmAddSite::reject);
    connect(imgMin_, &ImageButton::clicked, this, &frmAddSite::showMinimized);
}

void frmAddSite::keyPressEvent(QKeyEvent* event) {
    // The boxes hand Enter along their chain themselves (a line edit lets
    // the key through as well); elsewhere Enter is the default button's.
    QWidget* focused = focusWidget();
    const bool inBox = qobject_cast<QLineEdit*>(focused) != nullptr ||
                       qobject_cast<QComboBox*>(focused) != nullptr;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier && !inBox) {
        event->accept();
        imgOK_Click();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

bool frmAddSite::eventFilter(QObject* watched, QEvent* event) {
    // The list box has the focus and hands it on to its edit line itself.
    if (event->type() == QEvent::FocusIn) {
        if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->lineEdit()) {
            // Later, not now: a mouse press that gave the focus would
            // otherwise place the caret over the selection at once.
            QTimer::singleShot(0, combo->lineEdit(), &QLineEdit::selectAll);
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

Task<void> frmAddSite::Init() {
    ListOpenPagesLater();

    // Taken now: the main tree's node may go while the lists load.
    QString selectedKey;
    if (SelectedNode != nullptr) {
        selectedKey = FavoritesTreeView::KeyOf(SelectedNode);
        if (selectedKey.startsWith(QLatin1String(kSiteKeyPrefix.data(), kSiteKeyPrefix.size())))
            selectedKey = FavoritesTreeView::KeyOf(SelectedNode->parent());
    }
    Task<void> tabs = LoadCategoryTabs(main_.panel.SelectedCategoryIdx());
    co_await tabs;
    Task<void> folders = LoadFolders();
    co_await folders;
    if (!selectedKey.isEmpty())
        SelectFolder(selectedKey);
}

void frmAddSite::ListOpenPagesLater() {
    cmbUrl_->clear();
    cmbSiteName_->clear();
    cmbKeyword_->clear();
    BrowserThread* browser = main_.context.browser;
    if (browser == nullptr)
        return;  // nothing opens sites here: no pages to offer
    listingPages_ = true;
    lblPagesBusy_->show();
    // A browser that hangs holds up its own thread only: the editor can be
    // filled in, saved or closed meanwhile, and once it has gone the
    // answer finds nobody.
    WindowBrowserCalls(browser, main_.context.shell, this)
        .Ask([](BrowserWindowList& windows, ShellOpener&) { return ListOpenPages(windows); },
             [this](const std::vector<OpenPage>& pages) { ShowOpenPages(pages); });
}

void frmAddSite::ShowOpenPages(const std::vector<OpenPage>& pages) {
    listingPages_ = false;
    lblPagesBusy_->hide();
    if (pages.empty())
        return;
    // What the user typed or an edited site shows stays as it is: the pages
    // only join the lists. An editor still untouched offers the last page,
    // as if the pages had been there from the start.
    const bool untouched = !IsEditMode() && cmbUrl_->currentText().isEmpty() &&
                           cmbSiteName_->currentText().isEmpty() &&
                           cmbKeyword_->currentText().isEmpty();
    const QString url = cmbUrl_->currentText();
    const QString name = cmbSiteName_->currentText();
    {
        const QSignalBlocker urlQuiet(cmbUrl_);
        const QSignalBlocker nameQuiet(cmbSiteName_);
        for (const OpenPage& page : pages) {
            cmbSiteName_->addItem(ToQt(page.title));
            cmbUrl_->addItem(ToQt(page.url));
        }
        if (!untouched) {
            // An editable list box shows its first item once it has one.
            cmbUrl_->setEditText(url);
            cmbSiteName_->setEditText(name);
        }
    }
    if (untouched) {
        const int last = cmbUrl_->count() - 1;
        cmbUrl_->setCurrentIndex(last);
        cmbUrl_Click(last);
    }
}

Task<void> frmAddSite::LoadCategoryTabs(std::int32_t select) {
    ctlCategory1_->Clear();
    auto loading = AskService(this, main_.context.service, [select](const ServiceClient& service) {
        return LoadCategories(service, select);
    });
    const CategoryLoad load = co_await loading;
    for (const CategoryTab& tab : load.list.tabs)
        ctlCategory1_->Add(ToQt(tab.key), ToQt(tab.caption));
    if (!load.list.selectedKey.empty())
        ctlCategory1_->SetSelected(ToQt(load.list.selectedKey));
}

Task<void> frmAddSite::LoadFolders() {
    tvList_->Render(FavoriteTree{});
    const std::int32_t category = ChosenCategory();
    auto loading =
        AskService(this, main_.context.service,
                   [category, key = Session().SessionCipherKey](const ServiceClient& service) {
                       return ReadFavorites(service, category, /*foldersOnly=*/true, key);
                   });
    foldersLoaded_ = false;
    const FavoriteList list = co_await loading;
    // Another category chosen meanwhile has its own load under way.
    if (ChosenCategory() != category)
        co_return;
    foldersLoaded_ = list.framed;
    tvList_->Render(list.tree);
    // Nothing chosen yet means the top level: the root is shown chosen.
    tvList_->SetCurrentNode(tvList_->Node(ToQt(std::string(kRootKey))));
}

void frmAddSite::SelectFolder(const QString& key) {
    if (FavoriteNode node = tvList_->Node(key)) {
        tvList_->SetCurrentNode(node);
        tvList_->ScrollToNode(node);
    }
}

std::int32_t frmAddSite::ChosenCategory() const {
    return SelectedCategoryIdx(ToStd(ctlCategory1_->SelKey()));
}

std::int32_t frmAddSite::ChosenParent() const {
    const std::string key = ToStd(FavoritesTreeView::KeyOf(tvList_->CurrentNode()));
    return key.starts_with(kFolderKeyPrefix) ? IndexFromKey(key) : 0;
}

void frmAddSite::cmbUrl_Click(int index) {
    if (index < 0 || index >= cmbUrl_->count())
        return;
    if (index < cmbSiteName_->count())
        cmbSiteName_->setCurrentIndex(index);
    ProposeKeywordsFor(cmbUrl_->itemText(index));
}

void frmAddSite::ProposeKeywordsFor(const QString& url) {
    cmbKeyword_->clear();
    for (const std::string& keyword : ProposeKeywords(ToStd(url)))
        cmbKeyword_->addItem(ToQt(keyword));
    cmbKeyword_->setCurrentIndex(0);
    proposedKeyword_ = cmbKeyword_->currentText();
}

void frmAddSite::cmbUrl_Edited(const QString& url) {
    // A keyword the dialog proposed belongs to the address it came from; a
    // keyword the user typed is theirs and stays.
    if (IsEditMode() || cmbKeyword_->currentText() != proposedKeyword_)
        return;
    ProposeKeywordsFor(url);
}

bool frmAddSite::SetEditMode(const QString& key, const std::optional<std::string>& openedPassword) {
    const std::shared_ptr<SiteInfos>& sites = SiteList();
    const std::shared_ptr<siteinfo> site = sites ? sites->item(ToStd(key)) : nullptr;
    if (!site || site->idx < 1)
        return false;

    setWindowTitle(Ko("사이트 수정"));
    setAccessibleName(Ko("사이트 수정"));
    lblAddSite_->setText(Ko("즐겨찾기 목록의 이 사이트를 수정합니다."));
    update();  // the caption is painted in the title band
    editParent_ = site->folder_idx;
    // SiteList holds the shown category's sites; the dialog's own tabs may
    // have failed to load.
    editCategory_ = main_.panel.SelectedCategoryIdx();
    editIdx_ = site->idx;

    cmbSiteName_->setEditText(ToQt(site->sitename));
    cmbUrl_->setEditText(ToQt(site->url));
    cmbKeyword_->setEditText(ToQt(site->keyword));
    txtID_->SetText(ToQt(site->loginid));
    protectedUrl_ = IsSealed(site->loginpwd) ? site->url : std::string();
    if (openedPassword || !IsSealed(site->loginpwd)) {
        const std::string& password = openedPassword ? *openedPassword : site->loginpwd;
        txtPwd_->SetText(ToQt(password));
        txtPwdCheck_->SetText(ToQt(password));
    } else {
        // Not opened: nothing of it is shown, and it is stored back as it is.
        keptSealedPwd_ = site->loginpwd;
        for (TextBox* box : {txtPwd_, txtPwdCheck_}) {
            box->clear();
            box->setReadOnly(true);
            box->setPlaceholderText(Ko("보호된 비밀번호 (그대로 둡니다)"));
        }
    }

    SelectFolder(ToQt(site->folder_idx != 0 ? FolderKey(site->folder_idx) : std::string(kRootKey)));
    shownParent_ = ChosenParent();
    // The place can be changed, to another folder or category, once the
    // editor could show where the site is; otherwise it stays put.
    placeChangeable_ =
        foldersLoaded_ && ChosenCategory() == editCategory_ && shownParent_ == site->folder_idx;
    tvList_->setEnabled(placeChangeable_);
    ctlCategory1_->SetEnabled(placeChangeable_);
    chkRoot_->setEnabled(placeChangeable_);
    elsewhere_->Begin(*site, ShownTexts());
    return true;
}

void frmAddSite::imgOK_Click() {
    Detach(Save());
}

Task<void> frmAddSite::Save() {
    if (!imgOK_->isEnabled())
        co_return;  // Enter in the last box while a save is under way
    imgOK_->setEnabled(false);
    // An edit keeps the site where it is unless the user chose another
    // place, and also when the folder tree could not be loaded and shows
    // the root alone.
    const bool moves = IsEditMode() && placeChangeable_ && foldersLoaded_ &&
                       (ChosenCategory() != editCategory_ || ChosenParent() != shownParent_);
    const std::int32_t parent = IsEditMode() && !moves ? editParent_ : ChosenParent();
    const std::int32_t category = IsEditMode() && !moves ? editCategory_ : ChosenCategory();

    bool keepSealed = !keptSealedPwd_.empty();
    SiteInputCheck check =
        CheckSiteInput(SiteFields{ToStd(cmbUrl_->currentText()), ToStd(cmbKeyword_->currentText()),
                                  ToStd(cmbSiteName_->currentText()), ToStd(txtID_->Text()),
                                  keepSealed ? keptSealedPwd_ : ToStd(txtPwd_->Text()),
                                  keepSealed ? keptSealedPwd_ : ToStd(txtPwdCheck_->Text())});
    Prompts& prompts = *main_.context.prompts;
    bool saved = false;
    switch (check.problem) {
        case SiteInputProblem::EmptyUrl:
            // Nothing at all happening would leave the user wondering.
            prompts.ShowMessage(this, Ko("사이트 주소를 적어주세요"), MessageIcon::Information);
            cmbUrl_->setFocus();
            break;
        case SiteInputProblem::NotWebAddress:
            prompts.ShowMessage(this, ToQt(std::string(kNotWebAddressWords)),
                                MessageIcon::Exclamation);
            cmbUrl_->setFocus();
            break;
        case SiteInputProblem::PasswordMismatch:
            prompts.ShowMessage(this, Ko("로그인 패스워드를 다시 적어주세요"),
                                MessageIcon::Exclamation);
            break;
        case SiteInputProblem::EmptyName:
            prompts.ShowMessage(this, Ko("사이트 설명을 적어주세요"), MessageIcon::Information);
            break;
        case SiteInputProblem::None: {
            // A new password of a protected account is sealed before it
            // leaves, asking the protection password first if need be.
            Task<bool> following = FollowHostChange(check.texts, keepSealed);
            const bool follows = co_await following;
            if (!follows)
                break;
            if (!keepSealed && !check.texts.loginPwd.empty()) {
                Task<bool> sealing = SealForStorage(check.texts.loginPwd, check.texts.url);
                const bool sealed = co_await sealing;
                if (!sealed)
                    break;
            }
            Task<bool> saving = IsEditMode() ? SaveEdit(category, parent, check.texts)
                                             : SaveNew(category, parent, check.texts);
            saved = co_await saving;
            break;
        }
    }
    if (saved) {
        done(QDialog::Accepted);
        co_return;
    }
    imgOK_->setEnabled(true);
}

Task<bool> frmAddSite::SealForStorage(std::string& password, const std::string& url) {
    std::string sample;
    if (!ProtectionInUse(&sample))
        co_return true;
    if (!SessionProtectionKeys().Sealing()) {
        // Where the service keeps the check, it alone tells the current
        // password: a sample may be sealed under an earlier one.
        if (SessionProtectionKeys().ServiceProtects())
            sample.clear();
        Task<bool> asking = AskProtectionPassword(
            this, main_.context, sample,
            Ko("사이트 비밀번호가 보호되어 있습니다. 새 비밀번호도 보호하려면 보호 비밀번호를 "
               "입력해 주세요."));
        const bool known = co_await asking;
        if (!known)
            co_return false;
    }
    // Never stored plain while protection is on, nor under an outdated key.
    const std::shared_ptr<const GuardedKey> key = SessionProtectionKeys().Sealing();
    if (!key)
        co_return false;
    std::string sealed = SealText(*key, SessionSealPlace(url), password);
    WipeText(password);
    password = std::move(sealed);
    co_return true;
}

Task<bool> frmAddSite::FollowHostChange(SiteTexts& texts, bool& keepSealed) {
    if (!IsEditMode() || protectedUrl_.empty())
        co_return true;
    const std::string before = SealPlaceOf({}, protectedUrl_).host;
    const std::string after = SealPlaceOf({}, texts.url).host;
    if (before == after)
        co_return true;
    Prompts& prompts = *main_.context.prompts;
    auto asked = prompts.AskYesNo(
        this, Ko("사이트 주소의 호스트가 %1에서 %2(으)로 바뀝니다.\n이 사이트의 보호된 비밀번호는 "
                 "지금까지 %1에만 쓰였습니다. 바꾸면 자동 로그인이 이 비밀번호를 %2에 "
                 "보냅니다.\n\n모르는 사이에 주소가 바뀌었다면 '아니요'를 누르세요. 주소를 "
                 "바꾸고 비밀번호를 새 호스트에 맞게 다시 보호하시겠습니까?")
                  .arg(ToQt(before), ToQt(after)));
    if (!co_await asked) {
        cmbUrl_->setFocus();
        co_return false;
    }
    if (!keepSealed)
        co_return true;
    Task<std::optional<OpenedPassword>> opening =
        OpenSitePassword(this, main_.context, keptSealedPwd_, protectedUrl_);
    std::optional<OpenedPassword> opened = co_await opening;
    if (!opened)
        co_return false;
    WipeText(texts.loginPwd);
    texts.loginPwd = std::move(opened->plain);
    keepSealed = false;
    co_return true;
}

namespace {

// The site's texts as the service stores them; none when the cipher
// refuses a text, which is told as a failed save.
std::optional<SiteCipherTexts> Enciphered(const SiteTexts& texts) {
    try {
        return EncipherSite(texts);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Task<bool> frmAddSite::SaveNew(std::int32_t category, std::int32_t parent, SiteTexts texts) {
    const std::optional<SiteCipherTexts> sealed = Enciphered(texts);
    AddedItem added;
    if (sealed) {
        auto adding = AskService(this, main_.context.service,
                                 [category, parent, site = *sealed](const ServiceClient& service) {
                                     return AddSiteTold(service, category, parent, site);
                                 });
        added = co_await adding;
    }
    const std::int32_t idx = added.idx;
    if (idx < 1) {
        // Into a folder or category another PC removed: told so, the main
        // tree read again; what the user typed stays in the editor.
        if (!TellIfStale(main_.panel, main_.context.prompts, this, added.refusal))
            TellFailure(main_.context, this, Ko("사이트 추가 실패"));
        co_return false;
    }
    std::shared_ptr<SiteInfos>& sites = SiteList();
    if (!sites)
        sites = std::make_shared<SiteInfos>();
    RecordSavedSite(*sites, idx, parent, texts);
    // The site's place and the user's next edit of it are based on the
    // add's revision.
    if (added.revision)
        main_.panel.Revisions().NoteOwnChange(category, SiteKey(idx), *added.revision, sites.get());
    const NodeImage image = SiteImageFor(texts.loginId, texts.loginPwd);
    // The main tree shows one category: a site stored into another one
    // appears when that category is shown, never under this one's root.
    if (category == main_.panel.SelectedCategoryIdx())
        main_.addSite(category, parent, idx, ToQt(texts.name), static_cast<int>(image));
    Session().LastSavedSiteIdx = idx;
    co_return true;
}

Task<bool> frmAddSite::SaveEdit(std::int32_t category, std::int32_t parent, SiteTexts texts) {
    const std::optional<SiteCipherTexts> sealed = Enciphered(texts);
    const std::int32_t siteIdx = editIdx_;
    ChangeAnswer answer;
    if (sealed) {
        auto editing = AskService(
            this, main_.context.service,
            [siteIdx, category, parent, t = *sealed,
             base = elsewhere_->Base()](const ServiceClient& service) {
                try {
                    // The site index travels before the id, as the catalogue lists it.
                    return service.CallChange(
                        Op::FavoriteSiteEdit,
                        {std::to_string(siteIdx), std::to_string(category), std::to_string(parent),
                         t.name, t.url, t.keyword, t.loginId, t.loginPwd},
                        base);
                } catch (const std::exception&) {
                    return ChangeAnswer{};  // told as a failed save
                }
            });
        answer = co_await editing;
    }
    if (answer.text != kAnswerOk) {
        const StaleRefusal stale = StaleRefusalOf(answer.text);
        if (stale == StaleRefusal::None) {
            TellFailure(main_.context, this, Ko("사이트 수정 실패"));
            co_return false;
        }
        // Another PC was first: what the user typed stays, the service's
        // current texts come beside it, and the next save goes on them.
        Prompts& prompts = *main_.context.prompts;
        const std::string_view words = StaleRefusalWords(stale);
        prompts.ShowMessage(this,
                            QString::fromUtf8(words.data(), static_cast<qsizetype>(words.size())),
                            MessageIcon::Exclamation);
        Detach(ReadAfterRefusal(stale != StaleRefusal::ChangedElsewhere));
        co_return false;
    }
    std::shared_ptr<SiteInfos>& sites = SiteList();
    if (!sites)
        sites = std::make_shared<SiteInfos>();
    RecordSavedSite(*sites, siteIdx, parent, texts);
    const NodeImage image = SiteImageFor(texts.loginId, texts.loginPwd);
    const QString key = ToQt(SiteKey(siteIdx));
    if (category != editCategory_ || parent != editParent_) {
        // Moved: the service put it at the end of its new place; the tree
        // shows it as the service now has it.
        Session().LastSavedSiteIdx = siteIdx;
        Detach(main_.panel.Refresh(/*quiet=*/true));
        co_return true;
    }
    // Category and folder are those the edit began with, so the node keeps
    // its place in the main tree.
    main_.panel.tvList()->RenameNode(key, ToQt(texts.name));
    main_.panel.tvList()->SetNodeImage(key, image);
    if (answer.revision)
        main_.panel.Revisions().NoteOwnChange(category, ToStd(key), *answer.revision, sites.get());
    Session().LastSavedSiteIdx = siteIdx;
    co_return true;
}

SiteEditTexts frmAddSite::ShownTexts() const {
    return {ToStd(cmbSiteName_->currentText()), ToStd(cmbUrl_->currentText()),
            ToStd(cmbKeyword_->currentText()), ToStd(txtID_->Text()),
            keptSealedPwd_.empty() ? ToStd(txtPwd_->Text()) : keptSealedPwd_};
}

void frmAddSite::FollowElsewhere(const siteinfo* current, bool refused) {
    std::optional<siteinfo> shown;
    if (current != nullptr) {
        shown = *current;
        // A sealed password opened for this editor is compared as the user
        // saw it; the protection's own handling decides about its key.
        if (keptSealedPwd_.empty() && IsSealed(shown->loginpwd))
            shown->loginpwd = ToStd(txtPwd_->Text());
    }
    const std::optional<SiteEditTexts> texts =
        elsewhere_->Follow(shown ? &*shown : nullptr, ShownTexts(), refused);
    if (!texts)
        return;
    // The site stays where the other PC put it.
    editParent_ = elsewhere_->Folder();
    cmbSiteName_->setEditText(ToQt(texts->name));
    cmbUrl_->setEditText(ToQt(texts->url));
    cmbKeyword_->setEditText(ToQt(texts->keyword));
    txtID_->SetText(ToQt(texts->loginId));
    if (keptSealedPwd_.empty() && ToStd(txtPwd_->Text()) != texts->loginPwd) {
        txtPwd_->SetText(ToQt(texts->loginPwd));
        txtPwdCheck_->SetText(ToQt(texts->loginPwd));
    }
}

Task<void> frmAddSite::ReadAfterRefusal(bool gone) {
    // The main tree follows at once; the editor reads the site's current
    // record for itself, as the tree may show another category.
    Detach(main_.panel.Refresh(/*quiet=*/true));
    if (gone) {
        elsewhere_->Gone();
        co_return;
    }
    const std::int32_t category = editCategory_;
    auto reading =
        AskService(this, main_.context.service,
                   [category, key = Session().SessionCipherKey](const ServiceClient& service) {
                       return ReadFavorites(service, category, false, key);
                   });
    const FavoriteList list = co_await reading;
    if (!list.framed || !list.sites)
        co_return;  // the notice waits for the tree's next load
    const std::shared_ptr<siteinfo> current = list.sites->item(SiteKey(editIdx_));
    FollowElsewhere(current.get(), /*refused=*/true);
}

void frmAddSite::chkShowPwd_Click() {
    Detach(RevealPasswords());
}

Task<void> frmAddSite::RevealPasswords() {
    if (!chkShowPwd_->isChecked()) {
        txtPwd_->SetPasswordChar(kPasswordChar);
        txtPwdCheck_->SetPasswordChar(kPasswordChar);
        co_return;
    }
    // Only the session's user may reveal the stored passwords. Where they are
    // protected, the protection password is the proof, asked in a small box
    // of its own; otherwise the login form asks that user's password and
    // answers yes or no. Neither touches the session, so an idle logout while
    // one is open stays a logout.
    const std::string user = Session().CurrentUserId;
    bool confirmed = false;
    std::string sample;
    if (Session().IsLoggedIn && !user.empty() && ProtectionInUse(&sample)) {
        Task<bool> proving = ProveCurrentProtection(
            this, main_.context, Ko("저장된 비밀번호를 보려면 보호 비밀번호를 입력해 주세요."),
            std::move(sample));
        confirmed = co_await proving;
    } else if (Session().IsLoggedIn && !user.empty()) {
        const OwnedDialog<frmLogin> check(main_.context, this);
        check->CheckPasswordOf(user);
        auto checking = ShowDialog(*check, this);
        confirmed = co_await checking == QDialog::Accepted;
    }
    // The session may have ended while the form was open.
    if (!confirmed || !Session().IsLoggedIn || Session().CurrentUserId != user) {
        chkShowPwd_->setChecked(false);
        co_return;
    }
    txtPwd_->SetPasswordChar(QChar());
    txtPwdCheck_->SetPasswordChar(QChar());
}

void frmAddSite::chkRoot_Click() {
    if (chkRoot_->isChecked()) {
        tvList_->setEnabled(false);
        tvList_->SetCurrentNode(tvList_->RootNode());
    } else {
        tvList_->setEnabled(true);
    }
}

void frmAddSite::done(int result) {
    // An editor serves one opening and is deleted after it; until then it
    // keeps nothing of it, as the main tree's node it was opened on may go
    // with the tree's next load.
    SelectedNode = nullptr;
    editIdx_ = 0;
    editParent_ = 0;
    editCategory_ = 0;
    placeChangeable_ = false;
    elsewhere_->Reset();
    // Closing gives up what the editor still waits for (a save, a folder
    // list), whichever way it closes; the button is left as a new opening
    // needs it.
    for (Request* request : findChildren<Request*>(QString(), Qt::FindDirectChildrenOnly))
        request->Abandon();
    imgOK_->setEnabled(true);
    SkinnedDialog::done(result);
}

}  // namespace fav
