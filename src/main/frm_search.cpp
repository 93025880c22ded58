#include "main/frm_search.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSizeGrip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/text_box.h"
#include "app_core/window_sizes.h"
#include "exchange/site_search.h"
#include "main/category_tabs.h"
#include "main/edge_resizer.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/tree_snapshot.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "model/offline_lists.h"
#include "model/site_list.h"
#include "service/session_state.h"

namespace fav {
namespace {

constexpr int kSearchMaxLength = 100;
constexpr int kKeyRole = Qt::UserRole;
constexpr int kCategoryRole = Qt::UserRole + 1;
constexpr int kCategoryColumn = 3;
constexpr int kWidestCategory = 240;

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// The window's line in windows.ini, and the least it may be made.
constexpr std::string_view kSizeName = "search";
constexpr std::string_view kAllCategoriesName = "search.all";
constexpr QSize kSmallest(440, 300);

// Empty without a settings file (a context of a test): nothing is kept then.
std::filesystem::path SizesFile(const AppContext& context) {
    if (context.settingsFile.empty())
        return {};
    return context.settingsFile.parent_path() / kWindowSizesFileName;
}

}  // namespace

frmSearch::frmSearch(MainWindowParts main)
    : SkinnedDialog(Ko("즐겨찾기 검색"), QSize(520, 420), &main.window),
      main_(std::move(main)),
      // Not selected whole on focus as the forms' boxes are: the text comes
      // from the main window's box and the user goes on typing after it.
      txtSearch_(new TextBox(this)),
      lvSearchResult_(new QTreeWidget(this)),
      lblCount_(new QLabel(this)),
      chkAllCategories_(new QCheckBox(Ko("모든 카테고리에서 찾기"), this)) {
    setObjectName(QStringLiteral("frmSearch"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    ImageButton* imgClose = AddTitleButton(TitleGlyph::Close, 0);
    imgClose->setObjectName(QStringLiteral("imgClose"));
    connect(imgClose, &ImageButton::clicked, this, &frmSearch::reject);

    txtSearch_->setObjectName(QStringLiteral("txtSearch"));
    txtSearch_->SetMaxLength(kSearchMaxLength);
    txtSearch_->setAccessibleName(Ko("검색"));
    auto* searchLabel = new QLabel(Ko("검색어"), this);
    searchLabel->setBuddy(txtSearch_);

    lvSearchResult_->setObjectName(QStringLiteral("lvSearchResult"));
    lvSearchResult_->setAccessibleName(Ko("검색 결과"));
    lvSearchResult_->setHeaderLabels({Ko("이름"), Ko("주소"), Ko("폴더"), Ko("카테고리")});
    lvSearchResult_->setColumnHidden(kCategoryColumn, true);
    lvSearchResult_->setRootIsDecorated(false);
    lvSearchResult_->setUniformRowHeights(true);
    lvSearchResult_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The address gives up width first: a name, a folder and a category
    // cut short say less than a long address cut short.
    lvSearchResult_->header()->setStretchLastSection(false);
    lvSearchResult_->header()->setSectionResizeMode(QHeaderView::Interactive);
    lvSearchResult_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvSearchResult_->setColumnWidth(0, 170);
    lvSearchResult_->setColumnWidth(2, 110);
    lvSearchResult_->setColumnWidth(kCategoryColumn, 110);
    lvSearchResult_->installEventFilter(this);
    txtSearch_->installEventFilter(this);
    auto* resultLabel = new QLabel(Ko("검색 결과"), this);
    resultLabel->setBuddy(lvSearchResult_);
    ShowAsPlainText(*lblCount_);
    lblCount_->setObjectName(QStringLiteral("lblCount"));
    lblCount_->setAccessibleName(Ko("검색된 사이트 수"));
    chkAllCategories_->setObjectName(QStringLiteral("chkAllCategories"));
    chkAllCategories_->setAccessibleName(Ko("모든 카테고리에서 찾기"));

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(txtSearch_, 1);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(resultLabel);
    resultRow->addStretch();
    resultRow->addWidget(lblCount_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, skin::kHeaderHeight + 10, 16, 14);
    layout->setSpacing(6);
    layout->addLayout(searchRow);
    layout->addWidget(chkAllCategories_);
    layout->addLayout(resultRow);
    layout->addWidget(lvSearchResult_, 1);
    // Resizable from its edges and its grip: the columns, the category's
    // above all over every category, need the room.
    auto* grip = new QSizeGrip(this);
    grip->setAccessibleName(Ko("창 크기 조절"));
    layout->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    new EdgeResizer(this);
    SetUserResizable(kSmallest);
    if (const auto size = SizesFile(main_.context).empty()
                              ? std::nullopt
                              : LoadWindowSize(SizesFile(main_.context), kSizeName))
        resize(QSize(size->width, size->height).expandedTo(kSmallest));

    // Box, then the tick beside what it searches, then the results.
    setTabOrder(txtSearch_, chkAllCategories_);
    setTabOrder(chkAllCategories_, lvSearchResult_);

    connect(txtSearch_, &QLineEdit::textChanged, this, &frmSearch::txtSearch_Change);
    connect(chkAllCategories_, &QCheckBox::clicked, this, &frmSearch::chkAllCategories_Click);
    // Another tab (or a reload) in the main window: the list follows it, so
    // it never shows the sites of a category no longer shown.
    connect(&main_.panel, &FavoritesPanel::FavoritesLoaded, this, [this] {
        BuildIndex();
        // Over every category the results stand; a result just chosen may be
        // what switched the category, and its row must stay.
        if (!chkAllCategories_->isChecked())
            txtSearch_Change();
    });
    connect(txtSearch_, &TextBox::EnterPress, this, &frmSearch::txtSearch_EnterPress);
    connect(lvSearchResult_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { lvSearchResult_Click(item); });
    connect(lvSearchResult_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { lvSearchResult_DblClick(item); });
    // The tick as the user last left it: over every category, their lists
    // are read at once, beside the window, which stays usable meanwhile.
    if (!SizesFile(main_.context).empty() &&
        LoadWindowChoice(SizesFile(main_.context), kAllCategoriesName).value_or(false)) {
        chkAllCategories_->setChecked(true);
        Detach(SearchAllCategories());
    }
}

frmSearch::~frmSearch() = default;

void frmSearch::hideEvent(QHideEvent* event) {
    const std::filesystem::path file = SizesFile(main_.context);
    if (!file.empty()) {
        const std::string failed = SaveWindowSize(file, kSizeName, {width(), height()});
        if (!failed.empty())
            qWarning("favorite: the search window's size not kept: %s", failed.c_str());
        // The tick as the user left it, not as a failed load undid it.
        const std::string unkept =
            SaveWindowChoice(file, kAllCategoriesName, chkAllCategories_->isChecked());
        if (!unkept.empty())
            qWarning("favorite: the search window's choice not kept: %s", unkept.c_str());
    }
    SkinnedDialog::hideEvent(event);
}

std::vector<SearchableSite> frmSearch::ShownSites() const {
    const std::shared_ptr<SiteInfos> sites = SiteList();
    const FavoriteTree tree = TreeSnapshot(*main_.panel.tvList());
    std::vector<SearchableSite> shown =
        sites ? SearchableSitesFrom(tree, *sites) : std::vector<SearchableSite>{};
    const std::int32_t category = main_.panel.SelectedCategoryIdx();
    const std::string name = main_.panel.ctlCategory1()->SelText().toStdString();
    for (SearchableSite& site : shown) {
        site.category = category;
        site.categoryName = name;
    }
    return shown;
}

void frmSearch::BuildIndex() {
    std::vector<SearchableSite> sites = ShownSites();
    if (chkAllCategories_->isChecked()) {
        // The shown category from the tree, which has the latest edits; the
        // others as they were read.
        const std::int32_t shown = main_.panel.SelectedCategoryIdx();
        for (const auto& [category, others] : otherCategories_) {
            if (category != shown)
                sites.insert(sites.end(), others.begin(), others.end());
        }
    }
    index_ = std::make_unique<SiteSearch>(std::move(sites));
}

Task<bool> frmSearch::LoadOtherCategories() {
    // The read-only view searches the local copy's categories instead.
    if (const OfflineLists* copy = main_.panel.OfflineCopy()) {
        const std::int32_t shownCategory = main_.panel.SelectedCategoryIdx();
        otherCategories_[shownCategory] = ShownSites();
        for (const CategoryTab& tab : copy->tabs) {
            const std::int32_t category = SelectedCategoryIdx(tab.key);
            if (otherCategories_.contains(category))
                continue;
            const std::optional<FavoriteList> list = OfflineFavorites(*copy, category);
            if (!list || !list->sites)
                continue;
            std::vector<SearchableSite> sites = SearchableSitesFrom(list->tree, *list->sites);
            for (SearchableSite& site : sites) {
                site.category = category;
                site.categoryName = tab.caption;
            }
            otherCategories_[category] = std::move(sites);
        }
        co_return true;
    }
    const ServiceClient& service = main_.context.service;
    // Loads for the search alone: the user may type on, or close the window
    // to give them up.
    RequestOptions options;
    options.holdsInput = false;
    auto listing = AskService(
        this, service, [](const ServiceClient& client) { return LoadCategories(client, 0); },
        options);
    const CategoryLoad load = co_await listing;
    bool complete = load.list.status == CategoryListStatus::Complete;
    // The shown category is kept too, for when a result switches away from it.
    otherCategories_[main_.panel.SelectedCategoryIdx()] = ShownSites();
    int done = 0;
    const int total = static_cast<int>(load.list.tabs.size());
    for (const CategoryTab& tab : load.list.tabs) {
        ++done;
        const std::int32_t category = SelectedCategoryIdx(tab.key);
        if (otherCategories_.contains(category) ||
            QString::fromStdString(tab.key) == main_.panel.ctlCategory1()->SelKey())
            continue;
        lblCount_->setText(Ko("카테고리 불러오는 중… (%1/%2)").arg(done).arg(total));
        auto fetching = AskService(
            this, service,
            [category, key = Session().SessionCipherKey](const ServiceClient& client) {
                return ReadFavorites(client, category, /*foldersOnly=*/false, key);
            },
            options);
        const FavoriteList list = co_await fetching;
        if (!list.framed || !list.sites) {
            complete = false;
            continue;
        }
        std::vector<SearchableSite> sites = SearchableSitesFrom(list.tree, *list.sites);
        for (SearchableSite& site : sites) {
            site.category = category;
            site.categoryName = tab.caption;
        }
        otherCategories_[category] = std::move(sites);
    }
    co_return complete;
}

void frmSearch::chkAllCategories_Click() {
    Detach(SearchAllCategories());
}

// Undoes the tick of "모든 카테고리에서 찾기" when its load ends without an
// answer; the window may have gone by then.
class frmSearch::GivenUpLoad final {
public:
    explicit GivenUpLoad(frmSearch* window) : window_(window) {}
    ~GivenUpLoad() {
        if (window_.isNull())
            return;
        // Later, on the window's own turn: the load may end because the
        // window is being destroyed, and that drops this call with it.
        frmSearch* window = window_.data();
        QMetaObject::invokeMethod(
            window,
            [window] {
                window->chkAllCategories_->setChecked(false);
                window->chkAllCategories_->setEnabled(true);
                window->lvSearchResult_->setColumnHidden(kCategoryColumn, true);
                window->BuildIndex();
                window->txtSearch_Change();
            },
            Qt::QueuedConnection);
    }
    GivenUpLoad(const GivenUpLoad&) = delete;
    GivenUpLoad& operator=(const GivenUpLoad&) = delete;
    void Dismiss() const { window_.clear(); }

private:
    mutable QPointer<frmSearch> window_;
};

Task<void> frmSearch::SearchAllCategories() {
    const bool all = chkAllCategories_->isChecked();
    lvSearchResult_->setColumnHidden(kCategoryColumn, !all);
    if (all) {
        chkAllCategories_->setEnabled(false);
        // A cancelled load (the main window's cancel) never comes back here:
        // the box is then let go unticked, as nothing was searched.
        const GivenUpLoad givenUp(this);
        Task<bool> loading = LoadOtherCategories();
        const bool complete = co_await loading;
        givenUp.Dismiss();
        categoriesFailed_ = !complete;
        chkAllCategories_->setEnabled(true);
    }
    BuildIndex();
    txtSearch_Change();
    if (all) {
        // Wide enough for the names found, within reason; the address gives
        // the room up.
        const int before = lvSearchResult_->columnWidth(kCategoryColumn);
        lvSearchResult_->resizeColumnToContents(kCategoryColumn);
        const int needed = lvSearchResult_->columnWidth(kCategoryColumn) + 12;
        lvSearchResult_->setColumnWidth(kCategoryColumn,
                                        std::max(before, std::min(needed, kWidestCategory)));
    }
}

void frmSearch::Search(const QString& text) {
    BuildIndex();
    if (txtSearch_->Text() == text)
        txtSearch_Change();
    else
        txtSearch_->SetText(text);  // its change searches
    txtSearch_->setFocus();
    txtSearch_->end(false);
}

void frmSearch::txtSearch_Change() {
    lvSearchResult_->clear();
    if (!index_)
        return;
    const QString query = Query();
    if (query.trimmed().isEmpty()) {
        lblCount_->clear();
        return;
    }
    const std::vector<std::size_t> found = index_->Find(query.toStdString());
    QList<QTreeWidgetItem*> rows;
    const std::size_t shown = std::min(found.size(), kShownResults);
    rows.reserve(static_cast<qsizetype>(shown));
    for (std::size_t i = 0; i < shown; ++i) {
        const SearchableSite& site = index_->sites()[found[i]];
        auto* row = new QTreeWidgetItem(
            QStringList{ToQt(site.name), ToQt(site.url),
                        // As the duplicate sites' list says it.
                        site.folderPath.empty() ? Ko("(최상위)") : ToQt(site.folderPath),
                        ToQt(site.categoryName)});
        row->setData(0, kKeyRole, ToQt(site.key));
        row->setData(0, kCategoryRole, site.category);
        row->setToolTip(1, PlainToolTip(ToQt(site.url)));
        rows << row;
    }
    lvSearchResult_->addTopLevelItems(rows);
    QString count = found.size() > shown ? Ko("%1개 중 %2개 표시").arg(found.size()).arg(shown)
                                         : Ko("%1개").arg(found.size());
    if (chkAllCategories_->isChecked() && categoriesFailed_)
        count += Ko(" (일부 카테고리를 불러오지 못함)");
    lblCount_->setText(count);
}

QString frmSearch::Query() const {
    QString text = txtSearch_->Text();
    if (!preedit_.isEmpty())
        text.insert(txtSearch_->cursorPosition(), preedit_);
    return text;
}

void frmSearch::txtSearch_EnterPress() {
    Open(lvSearchResult_->topLevelItem(0));
}

namespace {

// The node of a result in the main tree. The main window's load of another
// category is waited for; nothing of the search window is touched after it,
// as the search window may be closed meanwhile.
Task<FavoriteNode> TreeNodeOf(FavoritesPanel& panel, QString key, std::int32_t category) {
    if (category != 0 && category != panel.SelectedCategoryIdx()) {
        // A site of another category: the main window shows that category
        // first, as a click on its tab would.
        const QString tab = QString::fromStdString(CategoryKey(category));
        panel.ctlCategory1()->SetSelected(tab);
        if (panel.ctlCategory1()->SelKey() != tab)
            co_return nullptr;
        Task<bool> loading = panel.LoadFavorites(category);
        const bool loaded = co_await loading;
        if (!loaded)
            co_return nullptr;
    }
    co_return panel.tvList()->Node(key);
}

}  // namespace

Task<void> frmSearch::ShowResult(QTreeWidgetItem* item, bool open) {
    if (item == nullptr)
        co_return;
    if (open)
        lvSearchResult_->setCurrentItem(item);
    FavoritesPanel& panel = main_.panel;
    // A site removed from the tree since the window opened has no node.
    Task<FavoriteNode> finding =
        TreeNodeOf(panel, item->data(0, kKeyRole).toString(), item->data(0, kCategoryRole).toInt());
    const FavoriteNode node = co_await finding;
    if (node == nullptr)
        co_return;
    panel.ItemClick(node);
    if (open)
        panel.tvList_DblClick(node);
}

void frmSearch::lvSearchResult_Click(QTreeWidgetItem* item) {
    Detach(ShowResult(item, /*open=*/false));
}

void frmSearch::lvSearchResult_DblClick(QTreeWidgetItem* item) {
    Open(item);
}

void frmSearch::Open(QTreeWidgetItem* item) {
    Detach(ShowResult(item, /*open=*/true));
}

bool frmSearch::eventFilter(QObject* watched, QEvent* event) {
    // A Korean input method holds each syllable back until the next one
    // starts; the list follows the syllable being composed too.
    if (watched == txtSearch_ && event->type() == QEvent::InputMethod) {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        preedit_ = input->preeditString();
        // A commit changes the text, and that change searches.
        if (input->commitString().isEmpty() && input->replacementLength() == 0)
            txtSearch_Change();
        return false;
    }
    // Down from the box goes to the results.
    if (watched == txtSearch_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        lvSearchResult_->topLevelItemCount() > 0) {
        lvSearchResult_->setFocus();
        lvSearchResult_->setCurrentItem(lvSearchResult_->topLevelItem(0));
        return true;
    }
    if (watched == lvSearchResult_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Open(lvSearchResult_->currentItem());
            return true;
        }
    }
    return SkinnedDialog::eventFilter(watched, event);
}

void OpenSearch(const MainWindowParts& main, const QString& text) {
    frmSearch* window = main.window.findChild<frmSearch*>(QString(), Qt::FindDirectChildrenOnly);
    if (window == nullptr)
        window = new frmSearch(main);
    window->Search(text);
    window->show();
    window->raise();
    window->activateWindow();
    // Showing the window focuses the box as a Tab would, selecting its text;
    // the user goes on typing after it instead.
    window->txtSearch()->deselect();
    window->txtSearch()->end(false);
}

}  // namespace fav
