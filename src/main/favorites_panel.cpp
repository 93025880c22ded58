#include "main/favorites_panel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/lists_ahead.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/skin.h"
#include "app/text_box.h"
#include "browser/site_address.h"
#include "main/banner_view.h"
#include "main/category_tabs.h"
#include "main/favorites_tree_view.h"
#include "main/offline_follow.h"
#include "main/tree_assist.h"
#include "main/tree_view_state.h"
#include "model/item_click.h"
#include "model/node_keys.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "model/site_list.h"
#include "model/stale_refusal.h"
#include "service/session_state.h"

namespace fav {
namespace {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ButtonPictures GoPictures(bool login) {
    return login
               ? CaptionButtonPictures(ToQt(std::string(kGoTagLogin)), 64, 26, ButtonStyle::Primary)
               : CaptionButtonPictures(ToQt(std::string(kGoTagConnect)), 64, 26);
}

// The rule's words, and what became of the address.
QString NotOpenedMessage() {
    return ToQt(std::string(kNotWebAddressWords)) +
           QString::fromUtf8(". 사이트를 열지 않았습니다.");
}

}  // namespace

FavoritesPanel::FavoritesPanel(const ServiceClient& service, Actions actions, QWidget* parent)
    : QWidget(parent),
      service_(service),
      actions_(std::move(actions)),
      ctlCategory1_(new CategoryTabs(this)),
      tvList_(new FavoritesTreeView(this)),
      txtUrl_(new TextBox(this)),
      imgMove_(new ImageButton(GoPictures(false), this)),
      banner_(new BannerView(this)) {
    txtUrl_->setObjectName("txtUrl");
    txtUrl_->SetMaxLength(2048);
    imgMove_->setObjectName("imgMove");
    imgMove_->setToolTip(QStringLiteral("사이트 열기"));
    SetGoButton(false);
    banner_->setFixedHeight(64);
    ctlCategory1_->setAccessibleName(QStringLiteral("카테고리"));
    tvList_->setAccessibleName(QStringLiteral("즐겨찾기 목록"));
    txtUrl_->setAccessibleName(QStringLiteral("주소"));
    banner_->setAccessibleName(QStringLiteral("배너"));
    new TreeAssist(tvList_,
                   [this](const QModelIndex& index) { tvList_DblClick(tvList_->NodeOf(index)); });

    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(4);
    addressRow->addWidget(txtUrl_, 1);
    addressRow->addWidget(imgMove_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(ctlCategory1_);
    layout->addWidget(tvList_, 1);
    layout->addLayout(addressRow);
    layout->addWidget(banner_);

    connect(ctlCategory1_, &CategoryTabs::CategoryChanged, this, [this](const QString& key) {
        Detach(LoadFavorites(fav::SelectedCategoryIdx(key.toStdString())));
    });
    connect(tvList_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { tvList_DblClick(tvList_->NodeOf(index)); });
    // Moving through the tree with the keyboard shows each site as a click
    // does; a change made by ItemClick itself is not handled twice.
    connect(tvList_, &FavoritesTreeView::CurrentNodeChanged, this, [this](FavoriteNode current) {
        if (!inItemClick_ && tvList_->hasFocus())
            ItemClick(current);
    });
    connect(imgMove_, &ImageButton::clicked, this, &FavoritesPanel::imgMove_Click);
    connect(txtUrl_, &TextBox::EnterPress, this, &FavoritesPanel::imgMove_Click);
    connect(banner_, &BannerView::LinkRequested, this, &FavoritesPanel::banner_LinkClick);
    // The tree's own press handling selects too late for ItemClick's order,
    // so the press is watched on the viewport.
    tvList_->viewport()->installEventFilter(this);
    // The PC's own changes (a rename, a node added or removed) reach the
    // local copy too, once the burst of them is over; a load keeps its list
    // there by itself.
    auto* keepCopy = new QTimer(this);
    keepCopy->setSingleShot(true);
    keepCopy->setInterval(300);
    connect(keepCopy, &QTimer::timeout, this, [this] {
        if (!offline_)
            KeepViewInOfflineCopy(*tvList_);
    });
    QAbstractItemModel* model = tvList_->model();
    const auto later = [keepCopy] { keepCopy->start(); };
    connect(model, &QAbstractItemModel::rowsInserted, keepCopy, later);
    connect(model, &QAbstractItemModel::rowsRemoved, keepCopy, later);
    connect(model, &QAbstractItemModel::rowsMoved, keepCopy, later);
    connect(model, &QAbstractItemModel::dataChanged, keepCopy, later);
    connect(model, &QAbstractItemModel::modelReset, keepCopy, &QTimer::stop);
}

Task<void> FavoritesPanel::LoadCategories(std::int32_t select) {
    if (offline_) {
        ShowCategories(OfflineCategoryList(*offline_, select));
        co_return;
    }
    auto loading = AskService(this, service_, [select](const ServiceClient& service) {
        return fav::LoadCategories(service, select);
    });
    const CategoryLoad load = co_await loading;
    if (load.protection && actions_.protectionRead)
        actions_.protectionRead(*load.protection);
    ShowCategories(load.list);
}

Task<void> FavoritesPanel::Reload(std::int32_t select) {
    Task<void> tabs = LoadCategories(select);
    co_await tabs;
    Task<bool> tree = LoadFavorites(SelectedCategoryIdx());
    co_await tree;
}

Task<void> FavoritesPanel::ReloadWith(std::int32_t select, FavoriteList read) {
    Task<void> tabs = LoadCategories(select);
    co_await tabs;
    const std::int32_t chosen = SelectedCategoryIdx();
    if (!offline_ && read.framed && chosen == select &&
        !revisions_.ListBehind(select, read.contentRevision)) {
        ShowFavorites(std::move(read), select, /*foldersOnly=*/false);
        co_return;
    }
    read = FavoriteList{};  // not held beside the list read instead
    Task<bool> tree = LoadFavorites(chosen);
    co_await tree;
}

Task<void> FavoritesPanel::FirstLoad(std::unique_ptr<ListsAhead> ahead) {
    if (offline_) {
        Task<void> shown = Reload(0);
        co_await shown;
        co_return;
    }
    std::optional<FirstLists> lists;
    // Read for the id and key of the login that opened this session, or
    // not taken at all.
    if (ahead && ahead->UserId() == Session().CurrentUserId &&
        ahead->CipherKey() == Session().SessionCipherKey) {
        Task<std::optional<FirstLists>> taking = ahead->Take(this);
        lists = co_await taking;
    }
    ahead.reset();
    if (!lists) {
        Task<void> loading = Reload(0);
        co_await loading;
        co_return;
    }
    if (lists->protection && actions_.protectionRead)
        actions_.protectionRead(*lists->protection);
    ShowCategories(lists->categories);
    ShowFavorites(std::move(lists->favorites), lists->category, /*foldersOnly=*/false);
}

void FavoritesPanel::ShowCategories(const CategoryList& list) {
    ctlCategory1_->Clear();
    for (const CategoryTab& tab : list.tabs)
        ctlCategory1_->Add(ToQt(tab.key), ToQt(tab.caption));
    if (!list.selectedKey.empty())
        ctlCategory1_->SetSelected(ToQt(list.selectedKey));
    KeepShownCategories(list);
    revisions_.TakeCategoryList(list.revisions);
    if (list.revisions)
        emit RevisionsKnown(list.revisions->account);
}

Task<void> FavoritesPanel::Refresh(bool quiet) {
    if (offline_) {
        Task<void> shown = Reload(SelectedCategoryIdx());
        co_await shown;
        co_return;
    }
    RequestOptions options;
    options.holdsInput = !quiet;
    const std::int32_t shown = tvList_->ShownCategory();
    auto loading = AskService(
        quiet ? quiet_.get() : static_cast<QObject*>(this), service_,
        [shown](const ServiceClient& service) { return fav::LoadCategories(service, shown); },
        options);
    CategoryLoad load = co_await loading;
    // Without a list the tabs shown stay: they are still the best known.
    if (load.list.status == CategoryListStatus::NoList)
        co_return;
    // The shown category went elsewhere: the first one takes its place.
    if (load.list.selectedKey.empty() && !load.list.tabs.empty() &&
        load.list.status == CategoryListStatus::Complete)
        load.list.selectedKey = load.list.tabs.front().key;
    ShowCategories(load.list);
    Task<bool> tree = RefreshFavorites(quiet);
    co_await tree;
}

Task<bool> FavoritesPanel::RefreshFavorites(bool quiet) {
    const std::int32_t category = SelectedCategoryIdx();
    if (category == 0)
        co_return false;
    RequestOptions options;
    options.holdsInput = !quiet;
    // A list read before this PC's own latest change of the category (an
    // add's place, sent while another PC's change was being followed) can
    // arrive after that change's answer. Shown, it would take the items'
    // older revisions as the bases of the user's next edits, which the
    // service then refuses as stale: it is read once more.
    for (int reads = 1;; ++reads) {
        auto loading = AskService(
            quiet ? quiet_.get() : static_cast<QObject*>(this), service_,
            [category, key = Session().SessionCipherKey](const ServiceClient& service) {
                return ReadFavorites(service, category, /*foldersOnly=*/false, key);
            },
            options);
        FavoriteList list = co_await loading;
        const bool behind = list.framed && list.contentRevision &&
                            revisions_.BehindOwnChanges(category, *list.contentRevision);
        const bool same = category == tvList_->ShownCategory();
        const bool shown = ShowFavorites(std::move(list), category, false, same, quiet);
        if (!shown || !behind || reads == 2)
            co_return shown;
    }
}

Task<void> FavoritesPanel::RefreshAfterStale() {
    if (staleRefresh_)
        co_return;
    staleRefresh_ = true;
    Task<void> refresh = Refresh();
    co_await refresh;
    staleRefresh_ = false;
}

void FavoritesPanel::StopFollowing() {
    // Their requests and the commands awaiting them go with their context.
    quiet_ = std::make_unique<QObject>();
    following_ = false;
    followAgain_ = false;
}

bool FavoritesPanel::BusyForFollow() const {
    if (!tvList_->LabelEditKey().isEmpty() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return true;
    const RequestTracker* tracker = RequestTracker::Of(const_cast<FavoritesPanel*>(this));
    return tracker != nullptr && tracker->Busy();
}

Task<void> FavoritesPanel::Follow() {
    if (offline_ || !revisions_.Told())
        co_return;
    if (following_) {
        followAgain_ = true;
        co_return;
    }
    following_ = true;
    do {
        followAgain_ = false;
        if (BusyForFollow()) {
            // Later, once the name is typed, the drop done, the command over.
            following_ = false;
            QTimer::singleShot(300, quiet_.get(), [this] { Detach(Follow()); });
            co_return;
        }
        RequestOptions options;
        options.holdsInput = false;
        const std::int32_t shown = tvList_->ShownCategory();
        auto reading = AskService(
            quiet_.get(), service_,
            [shown](const ServiceClient& service) { return fav::LoadCategories(service, shown); },
            options);
        CategoryLoad load = co_await reading;
        if (!load.list.revisions || load.list.status != CategoryListStatus::Complete)
            break;  // no answer now: the next report of the watch tries again
        const FollowSteps steps = revisions_.Compare(*load.list.revisions, shown);
        if (steps.protection) {
            emit ProtectionStateChanged(load.list.revisions->protection,
                                        ToQt(load.list.revisions->protectionCheck));
            // Learnt while following, as at a load: the window asks for the
            // current protection password before it seals anything again.
            if (load.protection && actions_.protectionRead)
                actions_.protectionRead(*load.protection);
        }
        if (steps.tabs) {
            if (load.list.selectedKey.empty() && !load.list.tabs.empty())
                load.list.selectedKey = load.list.tabs.front().key;
            ShowCategories(load.list);
        } else {
            revisions_.TakeCategoryList(load.list.revisions);
            emit RevisionsKnown(load.list.revisions->account);
        }
        if (steps.shown || SelectedCategoryIdx() != tvList_->ShownCategory()) {
            Task<bool> tree = RefreshFavorites(/*quiet=*/true);
            co_await tree;
        }
    } while (followAgain_);
    following_ = false;
}

std::int32_t FavoritesPanel::SelectedCategoryIdx() const {
    return fav::SelectedCategoryIdx(ctlCategory1_->SelKey().toStdString());
}

Task<bool> FavoritesPanel::LoadFavorites(std::int32_t category, bool foldersOnly) {
    if (offline_) {
        std::optional<FavoriteList> kept = OfflineFavorites(*offline_, category);
        if (!kept) {
            // A category never shown on this computer: its root alone, and why.
            FavoriteList none;
            none.framed = true;
            none.sites = std::make_shared<SiteInfos>();
            kept = std::move(none);
            if (actions_.prompts != nullptr)
                actions_.prompts->ShowMessage(
                    this, Ko("이 카테고리는 이 컴퓨터에 저장된 목록이 없습니다."),
                    MessageIcon::Information);
        }
        co_return ShowFavorites(std::move(*kept), category, foldersOnly);
    }
    // The old tree stays until the new list has arrived whole: a cut-off or
    // lost answer must not leave the user with an empty tree.
    auto loading = AskService(
        this, service_,
        [category, foldersOnly, key = Session().SessionCipherKey](const ServiceClient& service) {
            return ReadFavorites(service, category, foldersOnly, key);
        });
    FavoriteList list = co_await loading;
    co_return ShowFavorites(std::move(list), category, foldersOnly);
}

bool FavoritesPanel::ShowFavorites(FavoriteList list, std::int32_t category, bool foldersOnly,
                                   bool keep, bool quiet) {
    if (!list.framed) {
        if (!quiet)
            TellListNotLoaded(category, list.tooLarge, list.refusal);
        return false;
    }
    if (!foldersOnly)
        revisions_.TakeShownList(category, list.contentRevision, std::move(list.folderRevisions));
    // What the user had in view, for a reload of the category shown.
    const TreeViewState kept = keep ? CaptureViewState(*tvList_) : TreeViewState{};
    const QString keptParent = keep ? tvList_->CurrentNode().parent().Key() : QString();
    AdoptSites(list, foldersOnly);
    // The old nodes and the old site list go, on two threads, before the new
    // nodes are made, so a large category is never held twice.
    leftovers_.Release(std::move(list.replacedSites));
    tvList_->Render(FavoriteTree{}, category);
    leftovers_.Finish();
    if (!foldersOnly && SiteList())
        KeepShownList(category, list.tree, *SiteList());
    const std::size_t movedUp = list.tree.FoldersMovedUp();
    // The tree takes the description's texts rather than copies of them.
    tvList_->Render(std::move(list.tree), category);
    // The rest of the description goes before the click, which may open a
    // page.
    list = FavoriteList{};
    if (keep) {
        RestoreViewState(*tvList_, kept, keptParent);
        ItemClick(tvList_->CurrentNode());
    } else {
        ItemClick(tvList_->NodeAt(QPoint(0, 0)));
    }
    if (movedUp > 0 && actions_.prompts != nullptr) {
        const int deepest = static_cast<int>(FavoriteTree::kMaxFolderDepth);
        actions_.prompts->ShowMessage(
            this,
            Ko("폴더가 %1단계보다 깊이 들어 있어, 그보다 깊은 폴더 %2개는 %3단계 폴더 안에 "
               "나란히 보여 드립니다.")
                .arg(deepest)
                .arg(static_cast<qulonglong>(movedUp))
                .arg(deepest - 1),
            MessageIcon::Information);
    }
    if (!foldersOnly)
        emit FavoritesLoaded();
    return true;
}

void FavoritesPanel::TellListNotLoaded(std::int32_t category, bool tooLarge,
                                       const std::string& refusal) {
    // The tab the user picked shows the tree of the category still shown, so
    // that every command goes to the category it shows.
    const std::int32_t shown = tvList_->ShownCategory();
    if (shown != 0 && shown != category)
        ctlCategory1_->SetSelected(ToQt(CategoryKey(shown)));
    // With nothing loaded before, the root stands alone under the tab.
    if (!tvList_->RootNode())
        tvList_->Render(FavoriteTree{}, category);
    // Another PC removed the category: not a network problem, and the tabs
    // are read again at once.
    const StaleRefusal stale = StaleRefusalOf(refusal);
    if (stale != StaleRefusal::None)
        Detach(RefreshAfterStale());
    if (actions_.prompts == nullptr)
        return;
    if (stale != StaleRefusal::None) {
        actions_.prompts->ShowMessage(this, ToQt(std::string(StaleRefusalWords(stale))),
                                      MessageIcon::Exclamation);
        return;
    }
    if (tooLarge) {
        actions_.prompts->ShowMessage(
            this,
            Ko("이 카테고리의 목록이 너무 커서 불러오지 않았습니다. 한 카테고리에는 항목을 "
               "%1개까지(이름과 주소가 거의 빈 항목이 많으면 그보다 적게), 한 항목의 이름과 "
               "주소는 %2KB까지 보여 드릴 수 있습니다.")
                .arg(static_cast<qulonglong>(kMaxListItems))
                .arg(static_cast<qulonglong>(kMaxListLineBytes / 1024)),
            MessageIcon::Exclamation);
        return;
    }
    actions_.prompts->ShowMessage(this,
                                  Ko("즐겨찾기 목록을 모두 받지 못했습니다. 네트워크 연결을 "
                                     "확인한 뒤 다시 시도해 주세요."),
                                  MessageIcon::Exclamation);
}

void FavoritesPanel::UseOfflineLists(std::shared_ptr<const OfflineLists> lists) {
    offline_ = std::move(lists);
}

void FavoritesPanel::ItemClick(FavoriteNode item) {
    if (item == nullptr)
        return;
    inItemClick_ = true;
    tvList_->SetCurrentNode(item);
    inItemClick_ = false;
    const ItemClickEffect effect =
        ItemClickEffectFor(FavoritesTreeView::KeyOf(item).toStdString(), SiteList().get());
    if (!effect.updatesUrl)
        return;
    SetAddress(ToQt(effect.url));
    if (effect.goButton != GoButton::Unchanged)
        SetGoButton(effect.goButton == GoButton::Login);
}

void FavoritesPanel::SetAddress(const QString& url) {
    txtUrl_->SetText(url);
    txtUrl_->setCursorPosition(0);
}

void FavoritesPanel::ShowBanner(const QString& html) {
    banner_->ShowPage(html);
}

void FavoritesPanel::SetGoButton(bool login) {
    imgMoveTag_ = ToQt(std::string(login ? kGoTagLogin : kGoTagConnect));
    imgMove_->setPictures(GoPictures(login));
    imgMove_->setAccessibleName(imgMoveTag_);
}

std::shared_ptr<siteinfo> FavoritesPanel::SelectedSite() const {
    const auto& sites = SiteList();
    if (!sites)
        return nullptr;
    return sites->item(FavoritesTreeView::KeyOf(tvList_->CurrentNode()).toStdString());
}

void FavoritesPanel::imgMove_Click() {
    const std::shared_ptr<siteinfo> site = SelectedSite();
    if (imgMoveTag_ == ToQt(std::string(kGoTagLogin)) && site && !site->loginid.empty() &&
        actions_.loginToSite) {
        if (const auto url = WebAddressOrTell(site->url)) {
            // The browser gets the address as the one rule writes it.
            siteinfo opened = *site;
            opened.url = *url;
            actions_.loginToSite(opened);
        }
        return;
    }
    const std::string address = txtUrl_->Text().trimmed().toStdString();
    if (address.empty() || !actions_.openSite)
        return;
    if (const auto url = WebAddressOrTell(address))
        actions_.openSite(*url);
}

void FavoritesPanel::tvList_DblClick(FavoriteNode item) {
    const auto& sites = SiteList();
    if (item == nullptr || !sites || !actions_.openSite)
        return;
    const auto site = sites->item(FavoritesTreeView::KeyOf(item).toStdString());
    if (!site || site->url.empty())
        return;
    // Opened as the address bar's button opens it: the same rule, the same
    // words when refused.
    if (const auto url = WebAddressOrTell(site->url))
        actions_.openSite(*url);
}

void FavoritesPanel::banner_LinkClick(const QString& address) {
    // The service's page names full addresses: a relative one, a file or a
    // script is refused like any address that is not a web address.
    const std::string text = address.toStdString();
    if (!IsWellFormedWebAddress(text)) {
        if (actions_.prompts != nullptr)
            actions_.prompts->ShowMessage(this, NotOpenedMessage(), MessageIcon::Exclamation);
        return;
    }
    if (actions_.openSite)
        actions_.openSite(text);
}

std::optional<std::string> FavoritesPanel::WebAddressOrTell(const std::string& address) {
    std::optional<std::string> url = WebAddressOf(address);
    if (!url && actions_.prompts != nullptr)
        actions_.prompts->ShowMessage(this, NotOpenedMessage(), MessageIcon::Exclamation);
    return url;
}

bool FavoritesPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvList_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            ItemClick(tvList_->NodeAt(mouse->position().toPoint()));
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace fav
