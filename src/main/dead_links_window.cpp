/*
 * Builds the window that tries each favourite site from this computer, lists the results, and can
 * remove ticked sites or change moved ones to their new address through the service. GatherSites
 * collects the sites to check, either from the shown category's tree and SiteList or, for all
 * categories, by reading every other category from the service. RunCheck then runs CheckLinks as a
 * job, and each result adds its row as it arrives. ApplyFixes sends the ticked fixes as one
 * cooperative request, then updates the main tree, SiteList and the list rows for each stored fix.
 * running_ holds the request in flight so that Cancel, Escape and closing can reach it, while
 * checking_ and fixing_ decide which controls work and whether closing cancels instead.
 */
#include "main/dead_links_window.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QRadioButton>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/window_helpers.h"
#include "exchange/site_search.h"
#include "main/favorites_panel.h"
#include "main/kept_window_size.h"
#include "main/shown_category.h"
#include "model/category_list.h"
#include "model/loaders.h"
#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "model/site_infos.h"
#include "model/site_list.h"
#include "service/session_state.h"

namespace fav {
namespace {

using namespace std::chrono_literals;

// Each row's index into sites_, stored on the name column. Rows that need attention are inserted
// at the top, so row order differs from sites_ order, and Listed, TickedSites and ApplyFixes all
// map rows back to sites through this value.
constexpr int kSiteRole = Qt::UserRole + 1;
// Matches the order of the header labels set in the constructor.
enum Column { kName, kResult, kWhere, kAddress, kNewAddress };
// Names a failure message lists before it only counts the rest.
constexpr std::size_t kNamedFailures = 15;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// An image button of the given width and 32 high, drawn with its caption; the caption also serves
// as its accessible name.
ImageButton* Button(const char* caption, const char* objectName, int width, QWidget* parent,
                    ButtonStyle style = ButtonStyle::Secondary) {
    auto* button = new ImageButton(CaptionButtonPictures(Ko(caption), width, 32, style), parent);
    button->setObjectName(QLatin1String(objectName));
    button->setAccessibleName(Ko(caption));
    return button;
}

// The window's line in windows.ini, and the least it may be made.
constexpr std::string_view kSizeName = "deadlinks";
constexpr QSize kSmallest(560, 360);
// A column sized to its texts stops here; the addresses take the rest.
constexpr int kWidestTextColumn = 240;

// Copies one site into the record that rows and the report read. The whole siteinfo is kept as
// well, because the fixes need its folder, revision and texts. `where` is the folder path inside
// the category, empty at the category's top.
DeadLinkSite SiteOf(std::int32_t category, const QString& categoryName, const siteinfo& info,
                    const std::string& where) {
    DeadLinkSite site;
    site.checked.category = category;
    site.checked.categoryName = categoryName.toStdString();
    site.checked.idx = info.idx;
    site.checked.name = info.sitename;
    site.checked.where = where;
    site.checked.url = info.url;
    site.info = info;
    return site;
}

}  // namespace

frmDeadLinks::frmDeadLinks(MainWindowParts main, LinkCheckOptions options)
    : SkinnedDialog(Ko("끊어진 링크 찾기"), QSize(760, 500), &main.window),
      main_(std::move(main)),
      options_(std::move(options)),
      optShown_(new QRadioButton(this)),
      optAll_(new QRadioButton(Ko("모든 카테고리"), this)),
      chkOwnNetwork_(new QCheckBox(Ko("내 네트워크(이 컴퓨터, 공유기 안쪽)의 주소도 확인"), this)),
      imgStart_(Button("확인 시작", "imgStart", 110, this, ButtonStyle::Primary)),
      progressRow_(new QWidget(this)),
      lblProgress_(new QLabel(progressRow_)),
      pbProgress_(new QProgressBar(progressRow_)),
      imgCancel_(Button("취소", "imgCancel", 80, progressRow_)),
      lblSummary_(new QLabel(this)),
      lstLinks_(new QTreeWidget(this)),
      imgDelete_(Button("선택한 사이트 삭제", "imgDelete", 150, this)),
      imgUpdate_(Button("새 주소로 바꾸기", "imgUpdate", 140, this)),
      imgCopy_(Button("복사", "imgCopy", 80, this)),
      imgSave_(Button("저장...", "imgSave", 80, this)) {
    setObjectName(QStringLiteral("frmDeadLinks"));
    // The title bar's close, which rejects the dialog like imgClose does.
    ImageButton* imgTitleClose = AddTitleButton(TitleGlyph::Close, 0);
    imgTitleClose->setObjectName(QStringLiteral("imgTitleClose"));
    imgTitleClose->setAccessibleName(Ko("닫기"));
    // Treated as imgCancel_ is below, so the close stays reachable while a change to the service
    // holds input.
    LetAbandonRequest(imgTitleClose);

    // Read once here, only to name the shown category in the first option; GatherSites reads it
    // again when a check starts.
    const ShownCategory shown = ReadShownCategory(main_.panel);
    optShown_->setText(Ko("보이는 카테고리 ('%1')").arg(shown.caption));
    optShown_->setObjectName(QStringLiteral("optShown"));
    optShown_->setAccessibleName(Ko("보이는 카테고리의 사이트 확인"));
    // The shown category is the default scope, which needs no service reads.
    optShown_->setChecked(true);
    optAll_->setObjectName(QStringLiteral("optAll"));
    optAll_->setAccessibleName(Ko("모든 카테고리의 사이트 확인"));
    chkOwnNetwork_->setObjectName(QStringLiteral("chkOwnNetwork"));
    chkOwnNetwork_->setAccessibleName(Ko("내 네트워크의 주소도 확인"));
    // RunCheck ORs this box with the options the window was opened with, so the box can allow
    // these addresses but never forbid them.
    chkOwnNetwork_->setToolTip(
        Ko("이 컴퓨터(localhost)나 사설 주소(192.168.x.x 등)의 사이트는 묻지 않으면 "
           "확인하지 않습니다. 즐겨찾기 목록으로 내 네트워크의 기기를 살펴보지 못하게 하기 "
           "위해서입니다."));
    imgStart_->setToolTip(
        Ko("사이트마다 이 컴퓨터에서 접속해 봅니다. 서비스에는 아무것도 "
           "보내지 않습니다."));
    auto* scopeRow = new QHBoxLayout;
    auto* lblScope = new QLabel(Ko("확인할 범위:"), this);
    lblScope->setBuddy(optShown_);
    scopeRow->addWidget(lblScope);
    scopeRow->addWidget(optShown_);
    scopeRow->addWidget(optAll_);
    scopeRow->addStretch();
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(chkOwnNetwork_);
    optionRow->addStretch();
    optionRow->addWidget(imgStart_);

    // Both name counts and sites: shown as written, never as rich text.
    ShowAsPlainText(*lblProgress_);
    ShowAsPlainText(*lblSummary_);
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    lblProgress_->setAccessibleName(Ko("진행 상태"));
    pbProgress_->setObjectName(QStringLiteral("pbProgress"));
    pbProgress_->setAccessibleName(Ko("진행률"));
    imgCancel_->setAccessibleName(Ko("확인 취소"));
    imgCancel_->setToolTip(Ko("확인을 멈춥니다 (Esc). 그때까지의 결과는 남습니다."));
    // The cancel reaches the window while a change to the service holds input.
    LetAbandonRequest(imgCancel_);
    auto* progress = new QHBoxLayout(progressRow_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addWidget(lblProgress_, 1);
    progress->addWidget(pbProgress_, 1);
    progress->addWidget(imgCancel_);
    // Hidden until SetChecking(true) shows it for a check or a fix.
    progressRow_->hide();

    lblSummary_->setObjectName(QStringLiteral("lblSummary"));
    lblSummary_->setAccessibleDescription(Ko("확인 결과 요약"));
    lblSummary_->setWordWrap(true);
    ShowSummary(Ko("범위를 고르고 '확인 시작'을 누르세요."));
    lstLinks_->setObjectName(QStringLiteral("lstLinks"));
    lstLinks_->setAccessibleName(Ko("사이트 확인 결과 목록"));
    // The summary label is the list's buddy, so its mnemonic moves focus to the results.
    lblSummary_->setBuddy(lstLinks_);
    lstLinks_->setHeaderLabels({Ko("이름"), Ko("결과"), Ko("위치"), Ko("주소"), Ko("새 주소")});
    // Rows have no children, so no branch decoration is drawn.
    lstLinks_->setRootIsDecorated(false);
    lstLinks_->setUniformRowHeights(true);
    // Columns can be dragged wider by the user; the new address column takes whatever width is
    // left.
    lstLinks_->header()->setSectionResizeMode(QHeaderView::Interactive);
    lstLinks_->header()->setStretchLastSection(true);
    // An address cut short keeps its host and its end in sight; the whole
    // of it is in the tooltip and in the copied list.
    lstLinks_->setTextElideMode(Qt::ElideMiddle);
    // Starting widths only: after each check, FitColumns sizes the first three columns to their
    // texts.
    lstLinks_->setColumnWidth(kName, 170);
    lstLinks_->setColumnWidth(kResult, 150);
    lstLinks_->setColumnWidth(kWhere, 120);
    lstLinks_->setColumnWidth(kAddress, 170);
    // A tick a screen reader hears as ticked or not, as a check box's.
    connect(lstLinks_, &QTreeWidget::itemChanged, this, &frmDeadLinks::TellTickChanged);

    imgDelete_->setToolTip(Ko("체크한 사이트를 즐겨찾기에서 삭제합니다"));
    imgUpdate_->setToolTip(Ko("체크한 사이트 중 주소가 바뀐 사이트를 새 주소로 고칩니다"));
    imgCopy_->setToolTip(Ko("목록 전체를 클립보드에 복사합니다"));
    imgSave_->setToolTip(Ko("목록을 텍스트 파일로 저장합니다"));
    ImageButton* imgClose = Button("닫기", "imgClose", 80, this);
    LetAbandonRequest(imgClose);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(imgDelete_);
    buttons->addWidget(imgUpdate_);
    buttons->addStretch();
    buttons->addWidget(imgCopy_);
    buttons->addWidget(imgSave_);
    buttons->addWidget(imgClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addLayout(scopeRow);
    layout->addLayout(optionRow);
    layout->addWidget(progressRow_);
    layout->addWidget(lblSummary_);
    layout->addWidget(lstLinks_, 1);
    layout->addLayout(buttons);

    connect(imgStart_, &ImageButton::clicked, this, &frmDeadLinks::imgStart_Click);
    connect(imgCancel_, &ImageButton::clicked, this, &frmDeadLinks::imgCancel_Click);
    connect(imgDelete_, &ImageButton::clicked, this, &frmDeadLinks::imgDelete_Click);
    connect(imgUpdate_, &ImageButton::clicked, this, &frmDeadLinks::imgUpdate_Click);
    connect(imgCopy_, &ImageButton::clicked, this, &frmDeadLinks::imgCopy_Click);
    connect(imgSave_, &ImageButton::clicked, this, &frmDeadLinks::imgSave_Click);
    connect(imgClose, &ImageButton::clicked, this, &frmDeadLinks::reject);
    connect(imgTitleClose, &ImageButton::clicked, this, &frmDeadLinks::reject);
    // Starts in the idle state, with the progress row hidden and every control enabled.
    SetChecking(false);
    KeepWindowSize(*this, WindowSizesFile(main_.context), std::string(kSizeName), kSmallest);
}

void frmDeadLinks::ShowSummary(const QString& text) {
    lblSummary_->setText(text);
    // The summary is what a screen reader says of the label.
    lblSummary_->setAccessibleName(text);
}

// itemChanged fires for any change to a row's data; only the name column carries the tick, so
// other columns are ignored.
void frmDeadLinks::TellTickChanged(QTreeWidgetItem* row, int column) {
    if (column != kName)
        return;
    // Each step may yield null, for example when no accessibility client is active or the view
    // offers no table interface; nothing is announced then.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(lstLinks_);
    QAccessibleTableInterface* table = list != nullptr ? list->tableInterface() : nullptr;
    if (table == nullptr)
        return;
    // A row not in the list gives index -1, for which cellAt can return null.
    QAccessibleInterface* cell = table->cellAt(lstLinks_->indexOfTopLevelItem(row), kName);
    if (cell == nullptr)
        return;
    // Only `checked` is set, marking which state changed rather than its new value; the reader
    // takes the value from the cell itself.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(cell, changed);
    QAccessible::updateAccessibility(&event);
}

// Sizes each text column to its contents, then caps it at kWidestTextColumn: a name needing 400
// pixels gets 240, and the address columns keep the rest.
void frmDeadLinks::FitColumns() {
    for (const int column : {kName, kResult, kWhere}) {
        lstLinks_->resizeColumnToContents(column);
        lstLinks_->setColumnWidth(column,
                                  std::min(lstLinks_->columnWidth(column), kWidestTextColumn));
    }
}

frmDeadLinks::~frmDeadLinks() = default;

// Serves both a check and a fix. Start, the scope, the network box, delete, update, copy and save
// are disabled meanwhile. imgClose is not in that list and stays enabled. Focus moves to cancel so
// that the keyboard can reach it.
void frmDeadLinks::SetChecking(bool checking) {
    checking_ = checking;
    progressRow_->setVisible(checking);
    for (QWidget* control :
         std::initializer_list<QWidget*>{optShown_, optAll_, chkOwnNetwork_, imgStart_, imgDelete_,
                                         imgUpdate_, imgCopy_, imgSave_})
        control->setEnabled(!checking);
    if (checking)
        imgCancel_->setFocus();
}

// Escape during a check or fix cancels it and leaves the window open; otherwise it closes as
// usual.
void frmDeadLinks::EscapePressed() {
    if (checking_) {
        imgCancel_Click();
        return;
    }
    SkinnedDialog::EscapePressed();
}

// Closing while fixes are being sent cancels them instead and keeps the window open, so the
// outcome of the sent fixes can still be reported. While only checking, closing goes ahead.
void frmDeadLinks::done(int result) {
    if (fixing_ && running_) {
        imgCancel_Click();
        return;
    }
    SkinnedDialog::done(result);
}

// A second press while a check runs is ignored.
void frmDeadLinks::imgStart_Click() {
    if (checking_)
        return;
    Detach(RunCheck(optAll_->isChecked(), chkOwnNetwork_->isChecked()));
}

// The flag is set even when no request is in flight: between two category reads running_ may be
// null, and GatherSites checks the flag before each category.
void frmDeadLinks::imgCancel_Click() {
    cancelRequested_ = true;
    if (running_)
        running_->Cancel();
}

// Builds the list of sites to check, in the order CheckLinks will get their addresses. After a
// cancel it returns an empty list.
Task<std::vector<DeadLinkSite>> frmDeadLinks::GatherSites(bool allCategories) {
    std::vector<DeadLinkSite> sites;
    const ShownCategory shown = ReadShownCategory(main_.panel);
    // SiteList may be null, in which case the shown category yields no sites.
    const std::shared_ptr<SiteInfos> shownInfos = SiteList();
    // Each site entry in the shown tree is looked up in SiteList by its key; an entry with no
    // record is skipped.
    const auto addShown = [&] {
        for (const SiteEntry& entry : shown.sites) {
            if (const SiteInfos::Record info =
                    shownInfos ? shownInfos->item(SiteKey(entry.idx)) : nullptr)
                sites.push_back(SiteOf(shown.category, shown.caption, *info, entry.where));
        }
    };
    if (!allCategories) {
        addShown();
        co_return sites;
    }
    // Only reads: the user may cancel or close the window meanwhile. A
    // cancel comes back here with no answer, so the window can say so.
    RequestOptions options;
    options.holdsInput = false;
    options.resumesOnCancel = true;
    auto listing = AskService(
        this, main_.context.service,
        [](const ServiceClient& client) { return LoadCategories(client, 0); }, options);
    running_ = listing.request();
    const CategoryLoad load = co_await listing;
    // An incomplete category list counts as one unread category in the message shown at the end.
    int unread = load.list.status == CategoryListStatus::Complete ? 0 : 1;
    int done = 0;
    for (const CategoryTab& tab : load.list.tabs) {
        if (cancelRequested_)
            break;
        ++done;
        // Turns the tab's key back into its category index.
        const std::int32_t category = SelectedCategoryIdx(tab.key);
        // No request is made for this category.
        if (category == shown.category) {
            addShown();  // the tree has the latest edits
            continue;
        }
        // The counter starts at 1 and counts every category, including the shown one, though the
        // label is not updated for that one.
        lblProgress_->setText(
            Ko("카테고리를 불러오는 중입니다... (%1/%2)").arg(done).arg(load.list.tabs.size()));
        auto fetching = AskService(
            this, main_.context.service,
            [category, key = Session().SessionCipherKey](const ServiceClient& client) {
                return ReadFavorites(client, category, /*foldersOnly=*/false, key);
            },
            options);
        // running_ follows the current read, so that a cancel stops this request and not one
        // already finished.
        running_ = fetching.request();
        const FavoriteList list = co_await fetching;
        // A category that came back unframed or without its sites is counted as unread and
        // skipped; the rest are still gathered.
        if (!list.framed || !list.sites) {
            ++unread;
            continue;
        }
        // Each found site carries its key and folder path, and its record is looked up in that
        // category's own site list.
        for (const SearchableSite& found : SearchableSitesFrom(list.tree, *list.sites)) {
            if (const SiteInfos::Record info = list.sites->item(found.key))
                sites.push_back(
                    SiteOf(category, QString::fromStdString(tab.caption), *info, found.folderPath));
        }
    }
    running_ = nullptr;
    // Sites gathered before the cancel are dropped, so nothing is checked. With sites_ empty and
    // the flag set, RunCheck then reports the check as cancelled.
    if (cancelRequested_) {
        sites.clear();
        co_return sites;
    }
    // Shown before the check starts; the sites that were read are still checked.
    if (unread > 0) {
        main_.context.prompts->ShowMessage(
            this, Ko("카테고리 %1개를 서비스에서 불러오지 못해 확인하지 않습니다.").arg(unread),
            MessageIcon::Exclamation);
    }
    co_return sites;
}

// Runs one check: it gathers the sites, then checks their addresses in a job that adds rows as
// results arrive, and finally writes the summary.
Task<void> frmDeadLinks::RunCheck(bool allCategories, bool ownNetwork) {
    // Cleared first so that a cancel from an earlier run does not stop this one.
    cancelRequested_ = false;
    SetChecking(true);
    lblProgress_->setText(Ko("사이트 목록을 준비하는 중입니다..."));
    // A 0..0 range shows the bar as busy while the sites are gathered.
    pbProgress_->setRange(0, 0);
    auto gathering = GatherSites(allCategories);
    std::vector<DeadLinkSite> gathered = co_await gathering;
    // sites_ is replaced and the list cleared with no wait between them, so no row index ever
    // points into the wrong list.
    sites_ = std::move(gathered);
    lstLinks_->clear();
    // attentionRows_ is where the next attention row is inserted, and it counts the rows that can
    // be ticked.
    attentionRows_ = 0;
    // The addresses follow sites_ order, so result i from CheckLinks belongs to sites_[i].
    std::vector<std::string> urls;
    urls.reserve(sites_.size());
    for (const DeadLinkSite& site : sites_)
        urls.push_back(site.checked.url);
    const int total = static_cast<int>(urls.size());
    // At least 1, so an empty list shows 0 of 1 instead of the busy bar.
    pbProgress_->setRange(0, std::max(total, 1));
    pbProgress_->setValue(0);
    lblProgress_->setText(Ko("사이트를 확인하는 중입니다... (0/%1)").arg(total));

    LinkCheckOptions options = options_;
    options.allowOwnNetwork = options_.allowOwnNetwork || ownNetwork;
    RequestOptions request;
    request.holdsInput = false;
    request.cancelMode = CancelMode::Cooperative;
    // Counted from the last site known: a long list is never cut while it moves.
    request.totalCap = 10min;
    auto checking = StartJob(
        this,
        [this, urls = std::move(urls), options](const JobControl& control) mutable {
            // The job stops itself when this flag is set; the cooperative cancel relies on it.
            options.cancel = &control.cancel;
            const int count = static_cast<int>(urls.size());
            // For each site that finishes, its result is stored and its row added through
            // control.toWindow, so rows appear in the order sites finish. The progress then
            // reports how many are done out of count.
            options.finished = [this, &control, count](std::size_t index, const LinkResult& result,
                                                       std::size_t done) {
                // Runs only while the request (and with it this window) lives.
                control.toWindow([this, index, result] {
                    // Stored before AddRow, which reads the result from sites_.
                    sites_[index].checked.result = result;
                    AddRow(index);
                });
                control.progress(static_cast<int>(done), count);
            };
            return CheckLinks(urls, options);
        },
        request);
    // Cancel reaches the job through running_, and its progress drives the bar and the label.
    running_ = checking.request();
    connect(running_, &Request::progress, this, [this](int done, int all) {
        pbProgress_->setValue(done);
        lblProgress_->setText(Ko("사이트를 확인하는 중입니다... (%1/%2)").arg(done).arg(all));
    });
    const std::vector<LinkResult> results = co_await checking;
    running_ = nullptr;
    std::size_t unchecked = 0;
    // The final results overwrite sites_ up to the shorter of the two lists. Sites left NotChecked
    // by a cancel got no row, since rows are only added on finish.
    for (std::size_t i = 0; i < results.size() && i < sites_.size(); ++i) {
        sites_[i].checked.result = results[i];
        unchecked += results[i].verdict == LinkVerdict::NotChecked;
    }
    SetChecking(false);
    // For example, with 50 sites, 5 left unchecked by a cancel and 3 needing attention, this reads
    // 45 sites with 3 to look at, followed by a line saying 5 were not checked.
    QString summary = Ko("사이트 %1개 중 %2개를 살펴보세요. 고칠 사이트를 체크하세요.")
                          .arg(sites_.size() - unchecked)
                          .arg(attentionRows_);
    if (sites_.empty())
        summary = cancelRequested_ ? Ko("확인을 취소했습니다.") : Ko("확인할 사이트가 없습니다.");
    else if (unchecked > 0)
        summary += Ko("\n취소되어 %1개는 확인하지 않았습니다.").arg(unchecked);
    ShowSummary(summary);
    FitColumns();
    emit CheckEnded();
}

// Adds one site's row. A site that needs attention gets a tick box and is inserted after the
// earlier attention rows; others are appended. If results arrive as works, dead, works, moved, the
// list reads dead, moved, works, works.
void frmDeadLinks::AddRow(std::size_t index) {
    const DeadLinkSite& site = sites_[index];
    const LinkResult& result = site.checked.result;
    auto* row = new QTreeWidgetItem;
    row->setText(kName, FromUtf8(site.checked.name));
    row->setToolTip(kName, PlainToolTip(FromUtf8(site.checked.name)));
    row->setText(kResult, FromUtf8(LinkResultText(result)));
    QString where = FromUtf8(site.checked.categoryName);
    if (!site.checked.where.empty())
        where += QStringLiteral(" / ") + FromUtf8(site.checked.where);
    row->setText(kWhere, where);
    row->setToolTip(kWhere, PlainToolTip(where));
    row->setText(kAddress, FromUtf8(site.checked.url));
    // Addresses come from the service and from any site's redirect: a
    // tooltip would guess rich text in them.
    row->setToolTip(kAddress, PlainToolTip(FromUtf8(site.checked.url)));
    // The new address column has text only when the result offers one.
    const QString offered = FromUtf8(OfferedNewAddress(result));
    row->setText(kNewAddress, offered);
    if (!offered.isEmpty())
        row->setToolTip(kNewAddress, PlainToolTip(offered));
    row->setData(kName, kSiteRole, static_cast<qulonglong>(index));
    if (LinkNeedsAttention(result)) {
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(kName, Qt::Unchecked);
        lstLinks_->insertTopLevelItem(static_cast<int>(attentionRows_++), row);
    } else {
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        lstLinks_->addTopLevelItem(row);
    }
}

// The sites in the list's order, attention rows first, skipping any index that is out of range.
std::vector<const DeadLinkSite*> frmDeadLinks::Listed() const {
    std::vector<const DeadLinkSite*> listed;
    for (int i = 0; i < lstLinks_->topLevelItemCount(); ++i) {
        const auto index = lstLinks_->topLevelItem(i)->data(kName, kSiteRole).toULongLong();
        if (index < sites_.size())
            listed.push_back(&sites_[index]);
    }
    return listed;
}

// The indices of the ticked rows, in list order.
std::vector<std::size_t> frmDeadLinks::TickedSites() const {
    std::vector<std::size_t> ticked;
    for (int i = 0; i < lstLinks_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lstLinks_->topLevelItem(i);
        if (row->checkState(kName) == Qt::Checked)
            ticked.push_back(row->data(kName, kSiteRole).toULongLong());
    }
    return ticked;
}

// The report covers the rows as listed, so it holds only checked sites; both copy and save use it.
QString frmDeadLinks::ListText() const {
    std::vector<CheckedSite> listed;
    for (const DeadLinkSite* site : Listed())
        listed.push_back(site->checked);
    return QString::fromStdString(FormatLinkReport(listed));
}

void frmDeadLinks::imgCopy_Click() {
    QApplication::clipboard()->setText(ListText());
}

void frmDeadLinks::imgSave_Click() {
    Detach(SaveList());
}

Task<void> frmDeadLinks::SaveList() {
    Prompts& prompts = *main_.context.prompts;
    auto chosen = prompts.ChooseSaveFile(this, Ko("링크 확인 결과 저장"),
                                         QDir::home().filePath(Ko("링크 확인 결과.txt")),
                                         Ko("텍스트 파일 (*.txt);;모든 파일 (*)"));
    const std::optional<QString> file = co_await chosen;
    if (!file)
        co_return;
    // QSaveFile writes to a temporary file and replaces the chosen file only on commit, so a
    // failed save leaves an existing file as it was.
    QSaveFile out(*file);
    const QByteArray bytes = ListText().toUtf8();
    // A failure to open, a short write or a failed commit all give the same message.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        prompts.ShowMessage(this, Ko("파일을 저장하지 못했습니다: %1").arg(*file),
                            MessageIcon::Error);
}

// Ignored during a check; the button is disabled then anyway.
void frmDeadLinks::imgDelete_Click() {
    if (!checking_)
        Detach(ApplyFixes(LinkFix::Kind::Remove));
}

void frmDeadLinks::imgUpdate_Click() {
    if (!checking_)
        Detach(ApplyFixes(LinkFix::Kind::ChangeAddress));
}

// Sends one fix per ticked site. Afterwards it updates the tree, SiteList and the rows for those
// stored, and reports which were not.
Task<void> frmDeadLinks::ApplyFixes(LinkFix::Kind kind) {
    Prompts& prompts = *main_.context.prompts;
    const bool removing = kind == LinkFix::Kind::Remove;
    std::vector<std::size_t> ticked;
    // Changing the address keeps only Moved sites, and other ticked sites are dropped without a
    // word. With 3 ticked and one of them moved, the question asks about 1; with none moved, only
    // the message shows.
    for (const std::size_t index : TickedSites()) {
        if (removing || sites_[index].checked.result.verdict == LinkVerdict::Moved)
            ticked.push_back(index);
    }
    if (ticked.empty()) {
        prompts.ShowMessage(this,
                            removing ? Ko("삭제할 사이트를 체크하세요")
                                     : Ko("주소가 바뀐 사이트를 체크하세요 (결과가 '주소가 "
                                          "바뀜'인 사이트만 새 주소로 바꿀 수 있습니다)"),
                            MessageIcon::Exclamation);
        co_return;
    }
    const QString question =
        removing ? Ko("체크한 사이트 %1개를 삭제하시겠습니까?").arg(ticked.size())
                 : Ko("체크한 사이트 %1개의 주소를 새 주소로 바꾸시겠습니까?").arg(ticked.size());
    auto asked = prompts.AskYesNo(this, question);
    if (!co_await asked)
        co_return;

    std::vector<LinkFix> fixes;
    std::vector<std::size_t> sent;  // the site of each fix
    std::vector<std::size_t> failed;
    for (const std::size_t index : ticked) {
        const DeadLinkSite& site = sites_[index];
        LinkFix fix;
        fix.kind = kind;
        fix.category = site.checked.category;
        fix.idx = site.checked.idx;
        // A base is sent only when the site has a known revision above 0; otherwise the fix goes
        // without one.
        fix.parent = site.info.folder_idx;
        if (site.info.revision > 0)
            fix.base = site.info.revision;
        if (!removing) {
            // All of the site's texts are enciphered again, with the moved-to address in place of
            // the old one.
            try {
                fix.texts = EncipherSite(SiteTexts{site.checked.result.movedTo, site.info.keyword,
                                                   site.info.sitename, site.info.loginid,
                                                   site.info.loginpwd});
            } catch (const std::exception&) {
                failed.push_back(index);  // the cipher refused a text: nothing sent
                continue;
            }
        }
        fixes.push_back(std::move(fix));
        sent.push_back(index);
    }

    RequestOptions options;
    options.cancelMode = CancelMode::Cooperative;
    auto applying = AskService(
        this, main_.context.service,
        [fixes](const ServiceClient& service, const JobControl& control) {
            LinkFixOptions run;
            run.cancel = &control.cancel;
            run.progress = [&control](const BulkProgress& progress) {
                control.progress(static_cast<int>(progress.finished),
                                 static_cast<int>(progress.total));
            };
            return ApplyLinkFixes(service, fixes, run);
        },
        options);
    // fixing_ makes done() cancel instead of closing, and SetChecking disables the other controls
    // meanwhile.
    running_ = applying.request();
    fixing_ = true;
    SetChecking(true);
    // The range counts the fixes actually sent, which leaves out sites the cipher refused.
    pbProgress_->setRange(0, static_cast<int>(fixes.size()));
    pbProgress_->setValue(0);
    const QString doing =
        removing ? Ko("삭제하는 중입니다... (%1/%2)") : Ko("주소를 바꾸는 중입니다... (%1/%2)");
    lblProgress_->setText(doing.arg(0).arg(fixes.size()));
    connect(running_, &Request::progress, this, [this, doing](int done, int all) {
        pbProgress_->setValue(done);
        lblProgress_->setText(doing.arg(done).arg(all));
    });
    const std::vector<ItemOutcome> outcomes = co_await applying;
    running_ = nullptr;
    fixing_ = false;
    SetChecking(false);

    // Read after the request, since the user may have chosen another tab while it ran.
    const std::int32_t shownCategory = main_.panel.SelectedCategoryIdx();
    std::size_t stored = 0;
    bool lost = false;
    std::vector<std::size_t> doneSites;
    // Outcomes are matched to sent fixes by position; a fix with no outcome counts as NotSent and
    // so as failed.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const ItemOutcome outcome = i < outcomes.size() ? outcomes[i] : ItemOutcome::NotSent;
        // Lost means the answer never came back, so whether the fix was stored is unknown.
        lost |= outcome == ItemOutcome::Lost;
        if (outcome != ItemOutcome::Stored) {
            failed.push_back(sent[i]);
            continue;
        }
        ++stored;
        DeadLinkSite& site = sites_[sent[i]];
        doneSites.push_back(sent[i]);
        // The main tree shows one category: only its nodes and SiteList follow.
        const bool shown = site.checked.category == shownCategory;
        if (removing) {
            // Only the shown category's nodes are in the main tree; a site in another category is
            // only changed at the service.
            if (shown)
                main_.removeItem(QString::fromStdString(SiteKey(site.checked.idx)));
            continue;
        }
        site.info.url = site.checked.result.movedTo;
        // The change raised the site's revision, which its answer here does
        // not tell: a later removal from this window goes without a base
        // rather than be refused as another PC's doing.
        site.info.revision = 0;
        // Brings the shown category's SiteList record in line with the stored address.
        if (shown && SiteList()) {
            RecordSavedSite(*SiteList(), site.checked.idx, site.info.folder_idx,
                            SiteTexts{site.info.url, site.info.keyword, site.info.sitename,
                                      site.info.loginid, site.info.loginpwd});
        }
        site.checked.url = site.info.url;
        // The verdict is no longer Moved, so a later update skips this site and the row no longer
        // offers a new address.
        site.checked.result = LinkResult{LinkVerdict::Works, site.checked.result.status, "", "", 0};
    }
    // The list follows: removed rows go, changed ones show their new address.
    for (int i = lstLinks_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* row = lstLinks_->topLevelItem(i);
        const std::size_t index = row->data(kName, kSiteRole).toULongLong();
        // Failed sites keep their row and their tick, so they can be tried again.
        if (std::find(doneSites.begin(), doneSites.end(), index) == doneSites.end())
            continue;
        if (removing) {
            // Only attention rows can be ticked, so each removed row lowers their count.
            delete row;
            --attentionRows_;
            continue;
        }
        // Clearing the check state removes the tick box, and the flags no longer allow ticking, so
        // the site cannot be fixed twice.
        row->setData(kName, Qt::CheckStateRole, QVariant());
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        row->setText(kResult, Ko("새 주소로 바꿈"));
        row->setText(kAddress, FromUtf8(sites_[index].checked.url));
        row->setToolTip(kAddress, PlainToolTip(FromUtf8(sites_[index].checked.url)));
        row->setText(kNewAddress, QString());
        row->setToolTip(kNewAddress, QString());
    }

    QString said = removing ? Ko("사이트 %1개를 삭제했습니다.").arg(stored)
                            : Ko("사이트 %1개의 주소를 바꿨습니다.").arg(stored);
    if (!failed.empty()) {
        said += removing ? Ko("\n다음 %1개는 삭제하지 못했습니다:").arg(failed.size())
                         : Ko("\n다음 %1개는 바꾸지 못했습니다:").arg(failed.size());
        // Names at most kNamedFailures sites: with 20 failures, 15 are listed followed by a line
        // counting the other 5.
        for (std::size_t i = 0; i < failed.size() && i < kNamedFailures; ++i) {
            const CheckedSite& site = sites_[failed[i]].checked;
            said += QStringLiteral("\n- ") + FromUtf8(site.name) + QStringLiteral(" (") +
                    FromUtf8(site.url) + QLatin1Char(')');
        }
        if (failed.size() > kNamedFailures)
            said += Ko("\n… 외 %1개").arg(failed.size() - kNamedFailures);
    }
    if (lost)
        said +=
            Ko("\n서비스와의 연결이 끊겨 마지막 요청이 처리되었는지 알 수 없습니다. "
               "목록을 다시 불러와 확인하세요.");
    // A lost fix is also a failed one, so any doubt about the outcome shows the warning icon.
    prompts.ShowMessage(this, said,
                        failed.empty() ? MessageIcon::Information : MessageIcon::Exclamation);
    emit FixesEnded();
}

void ShowDeadLinkCheck(const MainWindowParts& main) {
    if (main.panel.SelectedCategoryIdx() < 1)
        return;  // no tab is chosen: nothing to look through
    // A new window each time, so the scope, results and ticks do not carry over from one opening
    // to the next.
    OpenDialog(new frmDeadLinks(main, LinkCheckOptions{}), &main.window);
}

}  // namespace fav
