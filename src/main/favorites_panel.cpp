#include "main/favorites_panel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/lists_ahead.h"
#include "app/prompts.h"
#include "app/skin.h"
#include "app/text_box.h"
#include "browser/site_address.h"
#include "main/banner_view.h"
#include "main/category_tabs.h"
#include "main/favorites_tree_view.h"
#include "main/tree_assist.h"
#include "model/item_click.h"
#include "model/node_keys.h"
#include "model/offline_copy.h"
#include "model/offline_lists.h"
#include "model/site_list.h"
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

bool FavoritesPanel::ShowFavorites(FavoriteList list, std::int32_t category, bool foldersOnly) {
    if (!list.framed) {
        TellListNotLoaded(category, list.tooLarge);
        return false;
    }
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
    ItemClick(tvList_->NodeAt(QPoint(0, 0)));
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

void FavoritesPanel::TellListNotLoaded(std::int32_t category, bool tooLarge) {
    // The tab the user picked shows the tree of the category still shown, so
    // that every command goes to the category it shows.
    const std::int32_t shown = tvList_->ShownCategory();
    if (shown != 0 && shown != category)
        ctlCategory1_->SetSelected(ToQt(CategoryKey(shown)));
    // With nothing loaded before, the root stands alone under the tab.
    if (!tvList_->RootNode())
        tvList_->Render(FavoriteTree{}, category);
    if (actions_.prompts == nullptr)
        return;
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
