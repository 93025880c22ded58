/*
 * Shows the groups of sites in the shown category that share one address, each group a heading
 * with its sites as checkable rows, and removes the ticked ones through the service. The
 * constructor fills the tree and records, per site, the revision base the panel knows, so the
 * service can refuse a removal when another PC changed the site first. A delete click asks for
 * confirmation, pairs each ticked index with its base and hands them to RemoveTicked. RemoveTicked
 * sends one service request whose job loops over the sites. It then notes the revisions and drops
 * removed sites from the tree, reports the counts and closes the dialog. ShowDuplicateSites opens
 * the dialog only when the shown category has duplicates.
 */
#include "main/duplicate_sites_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/image_button.h"
#include "app/plain_text.h"
#include "app/prompts.h"
#include "app/request.h"
#include "app/request_task.h"
#include "app/window_helpers.h"
#include "main/favorites_panel.h"
#include "main/kept_window_size.h"
#include "main/shown_category.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "model/stale_refusal.h"
#include "service/operations.h"
#include "service/service_client.h"

namespace fav {
namespace {

// Role under which each site row keeps its site index, read back by Ticked.
constexpr int kIdxRole = Qt::UserRole + 1;

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

frmDuplicateSites::frmDuplicateSites(MainWindowParts main, std::int32_t category,
                                     std::vector<DuplicateGroup> groups)
    : SkinnedDialog(Ko("주소가 같은 사이트"), QSize(600, 420), &main.window),
      main_(std::move(main)),
      category_(category),
      lstDuplicates_(new QTreeWidget(this)),
      lblProgress_(new QLabel(this)) {
    setObjectName(QStringLiteral("frmDuplicateSites"));
    ImageButton* imgTitleClose = AddTitleButton(TitleGlyph::Close, 0);
    imgTitleClose->setObjectName(QStringLiteral("imgTitleClose"));
    imgTitleClose->setAccessibleName(Ko("닫기"));

    auto* label =
        new QLabel(Ko("주소가 같은 사이트 묶음이 %1개 있습니다. 삭제할 사이트를 선택하세요 "
                      "(각 묶음의 첫 사이트는 남기도록 선택되어 있습니다).")
                       .arg(groups.size()),
                   this);
    label->setWordWrap(true);
    lstDuplicates_->setObjectName(QStringLiteral("lstDuplicates"));
    lstDuplicates_->setAccessibleName(Ko("주소가 같은 사이트 목록"));
    label->setBuddy(lstDuplicates_);
    lstDuplicates_->setHeaderLabels({Ko("이름"), Ko("위치"), Ko("주소")});
    lstDuplicates_->setUniformRowHeights(true);
    for (const DuplicateGroup& group : groups) {
        auto* heading = new QTreeWidgetItem(lstDuplicates_);
        // All sites of a group share the address, so the first one names the heading. For example,
        // a group of three shows the address followed by "(3개)". This relies on every group having
        // at least one site.
        heading->setText(
            0, Ko("%1 (%2개)").arg(FromUtf8(group.sites.front().url)).arg(group.sites.size()));
        // Headings are enabled only, neither selectable nor checkable, so only site rows can be
        // ticked.
        heading->setFlags(Qt::ItemIsEnabled);
        heading->setFirstColumnSpanned(true);
        bool first = true;
        for (const SiteEntry& site : group.sites) {
            auto* row = new QTreeWidgetItem(heading);
            row->setText(0, FromUtf8(site.name));
            row->setText(1, site.where.empty() ? Ko("(최상위)") : FromUtf8(site.where));
            row->setText(2, FromUtf8(site.url));
            row->setToolTip(2, PlainToolTip(FromUtf8(site.url)));
            row->setData(0, kIdxRole, site.idx);
            // A base is stored only when the panel's revisions know one. Sites without one are
            // later sent with no base.
            if (const std::optional<std::int64_t> base =
                    main_.panel.Revisions().ItemBase(SiteKey(site.idx), SiteList().get()))
                bases_[site.idx] = *base;
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Every site but the first is ticked, so removing the ticked rows as offered keeps one
            // copy per address. In a group of three, rows two and three start ticked.
            row->setCheckState(0, first ? Qt::Unchecked : Qt::Checked);
            first = false;
        }
        heading->setExpanded(true);
    }
    lstDuplicates_->header()->setSectionResizeMode(QHeaderView::Interactive);
    lstDuplicates_->setColumnWidth(0, 200);
    lstDuplicates_->setColumnWidth(1, 140);

    auto* imgDelete = new ImageButton(
        CaptionButtonPictures(Ko("선택한 사이트 삭제"), 150, 32, ButtonStyle::Primary), this);
    auto* imgClose = new ImageButton(CaptionButtonPictures(Ko("닫기"), 96, 32), this);
    imgDelete->setObjectName(QStringLiteral("imgDelete"));
    imgClose->setObjectName(QStringLiteral("imgClose"));
    imgDelete->setAccessibleName(Ko("선택한 사이트 삭제"));
    imgClose->setAccessibleName(Ko("닫기"));
    // Closing the dialog stops the removal after the site under way; the
    // tree still loses what the service removed by then.
    LetAbandonRequest(imgClose);
    LetAbandonRequest(imgTitleClose);
    ShowAsPlainText(*lblProgress_);
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    lblProgress_->setAccessibleName(Ko("진행 상태"));
    lblProgress_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblProgress_);
    buttons->addStretch();
    buttons->addWidget(imgDelete);
    buttons->addWidget(imgClose);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, skin::kHeaderHeight + 12, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(lstDuplicates_, 1);
    layout->addLayout(buttons);

    connect(imgDelete, &ImageButton::clicked, this, &frmDuplicateSites::imgDelete_Click);
    connect(imgClose, &ImageButton::clicked, this, &frmDuplicateSites::reject);
    connect(imgTitleClose, &ImageButton::clicked, this, &frmDuplicateSites::reject);
    // A list of addresses: as large as the user makes it, next time too.
    lstDuplicates_->setTextElideMode(Qt::ElideMiddle);
    KeepWindowSize(*this, WindowSizesFile(main_.context), "duplicates", QSize(460, 300));
}

// Walks headings and their direct children only, so indices come out group by group in tree order.
std::vector<std::int32_t> frmDuplicateSites::Ticked() const {
    std::vector<std::int32_t> ticked;
    for (int g = 0; g < lstDuplicates_->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* heading = lstDuplicates_->topLevelItem(g);
        for (int i = 0; i < heading->childCount(); ++i) {
            const QTreeWidgetItem* row = heading->child(i);
            if (row->checkState(0) == Qt::Checked)
                ticked.push_back(row->data(0, kIdxRole).toInt());
        }
    }
    return ticked;
}

namespace {

// What the service job hands back to the coroutine once the loop ends or is cancelled.
struct Removal {
    std::vector<std::int32_t> removed;
    // The revisions the service stored the removals under, in their order.
    std::vector<std::int64_t> revisions;
    // Refused because another PC changed or removed the site first.
    std::size_t elsewhere = 0;
};

struct TickedSite {
    std::int32_t idx = 0;
    std::optional<std::int64_t> base;
};

// Removes `ticked` through the service, one request each, and the tree
// follows what the service removed. The window is the request's context, so
// the dialog's closing only stops the removal between two sites; the
// window's going abandons it.
Task<void> RemoveTicked(MainWindowParts main, QPointer<frmDuplicateSites> dialog, QLabel* progress,
                        std::int32_t category, std::vector<TickedSite> ticked) {
    RequestOptions options;
    // The job itself checks the cancel between sites, so a removal already sent still completes
    // and is counted.
    options.cancelMode = CancelMode::Cooperative;
    auto removing = AskService(
        &main.window, main.context.service,
        [category, ticked](const ServiceClient& service, const JobControl& control) {
            Removal removal;
            const int total = static_cast<int>(ticked.size());
            int done = 0;
            for (const TickedSite& site : ticked) {
                if (control.cancel.Cancelled())
                    break;  // the rest stays, told as not removed
                ChangeAnswer answer;
                // If the call throws, `answer` stays default-constructed. Its text then matches
                // neither the success answer nor a stale refusal, so the site counts as not
                // removed.
                try {
                    answer = service.CallChange(
                        Op::FavoriteRemove, {std::to_string(category), std::to_string(site.idx)},
                        site.base);
                } catch (const std::exception&) {
                    // A user id that cannot be encoded: no request left, a refusal.
                }
                // A removal still counts when the answer carries no revision; only the revision
                // note is skipped.
                if (answer.text == kAnswerOk) {
                    removal.removed.push_back(site.idx);
                    if (answer.revision)
                        removal.revisions.push_back(*answer.revision);
                } else if (StaleRefusalOf(answer.text) != StaleRefusal::None) {
                    ++removal.elsewhere;
                }
                // Progress advances for failed sites too, so `done` reaches `total` unless the
                // loop was cancelled.
                control.progress(++done, total);
            }
            return removal;
        },
        options);
    Request* request = removing.request();
    // The dialog may already be gone by the time the request exists. In that case no progress is
    // shown and nothing links its closing to the cancel.
    if (dialog) {
        // Any finish of the dialog (close button, title close, Escape) cancels the request, and
        // the job stops before its next site.
        QObject::connect(dialog.data(), &QDialog::finished, request, &Request::Cancel);
        // own text: counts, on the window's own plain label
        progress->setText(Ko("삭제하는 중입니다... (0/%1)").arg(ticked.size()));
        progress->show();
        QObject::connect(request, &Request::progress, progress, [progress](int done, int total) {
            // own text: counts
            progress->setText(Ko("삭제하는 중입니다... (%1/%2)").arg(done).arg(total));
        });
    }
    const Removal removal = co_await removing;
    // Noted as this PC's own, so the watch reads nothing again for them.
    for (const std::int64_t revision : removal.revisions)
        main.panel.Revisions().NoteOwnChange(category, {}, revision, nullptr);
    // Only sites the service confirmed leave the tree; refused and skipped ones stay listed.
    for (const std::int32_t idx : removal.removed)
        main.removeItem(QString::fromStdString(SiteKey(idx)));
    // `kept` covers stale refusals, failures and sites skipped after a cancel. For example, with 5
    // ticked, 3 removed and 1 refused as stale, kept is 2: the message reports 1 changed elsewhere
    // and 1 not removed.
    const std::size_t kept = ticked.size() - removal.removed.size();
    QString said = Ko("사이트 %1개를 삭제했습니다.").arg(removal.removed.size());
    if (removal.elsewhere > 0)
        said += Ko("\n%1개는 다른 PC에서 먼저 바뀌거나 삭제되어 그대로 두었습니다.")
                    .arg(removal.elsewhere);
    if (kept > removal.elsewhere)
        said += Ko("\n%1개는 삭제하지 못했습니다.").arg(kept - removal.elsewhere);
    // The message sits over the dialog while it lives, otherwise over the main window.
    QWidget* over = dialog ? static_cast<QWidget*>(dialog.data()) : &main.window;
    if (dialog)
        progress->hide();
    // The window closes once the user has read what happened in it.
    auto told = main.context.prompts->Tell(
        over, said, kept > 0 ? MessageIcon::Exclamation : MessageIcon::Information);
    co_await told;
    // Accepted only after the user dismissed the message, and only if the dialog survived the
    // waits.
    if (dialog)
        dialog->accept();
}

}  // namespace

void frmDuplicateSites::imgDelete_Click() {
    // Detach lets the coroutine run on without the click handler waiting for it.
    Detach(DeleteTicked());
}

Task<void> frmDuplicateSites::DeleteTicked() {
    Prompts& prompts = *main_.context.prompts;
    const std::vector<std::int32_t> ticked = Ticked();
    // With nothing ticked, the user is warned and no service request is made.
    if (ticked.empty()) {
        prompts.ShowMessage(this, Ko("삭제할 사이트를 선택하세요"), MessageIcon::Exclamation);
        co_return;
    }
    auto asked =
        prompts.AskYesNo(this, Ko("선택한 사이트 %1개를 삭제하시겠습니까?").arg(ticked.size()));
    if (!co_await asked)
        co_return;
    std::vector<TickedSite> sites;
    sites.reserve(ticked.size());
    // A ticked site without a recorded base gets no base rather than a guessed one.
    for (const std::int32_t idx : ticked) {
        const auto base = bases_.find(idx);
        sites.push_back({idx, base != bases_.end() ? std::optional(base->second) : std::nullopt});
    }
    // `this` becomes a QPointer inside RemoveTicked, so it can tell whether the dialog was
    // destroyed while the removal or the message was awaited.
    Task<void> removing = RemoveTicked(main_, this, lblProgress_, category_, std::move(sites));
    co_await removing;
}

void ShowDuplicateSites(const MainWindowParts& main) {
    const ShownCategory shown = ReadShownCategory(main.panel);
    // A category below 1 means no tab is chosen.
    if (shown.category < 1)
        return;  // no tab is chosen: nothing to look through
    std::vector<DuplicateGroup> groups = FindDuplicateSites(shown.sites);
    // When no duplicates are found, an information message replaces the dialog, naming the
    // category by its caption.
    if (groups.empty()) {
        main.context.prompts->ShowMessage(
            &main.window, Ko("'%1' 카테고리에는 주소가 같은 사이트가 없습니다").arg(shown.caption),
            MessageIcon::Information);
        return;
    }
    // The dialog gets the groups by move, together with the shown category that the removals will
    // name.
    OpenDialog(new frmDuplicateSites(main, shown.category, std::move(groups)), &main.window);
}

}  // namespace fav
