#include "main/tree_clipboard.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/form_controls.h"
#include "app/prompts.h"
#include "app/request.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/node_keys.h"
#include "model/site_editor_rules.h"
#include "model/site_list.h"

namespace fav {
struct TreeClipboard::State {
    // Replaced by every copy, kept across pastes and category switches.
    // Shared with a paste under way, which reads it on its transfer threads.
    std::shared_ptr<const Clipboards> clipboards;
};

TreeClipboard::TreeClipboard(TreeClipboardHost host)
    : host_(std::move(host)), state_(std::make_unique<State>()) {}

TreeClipboard::~TreeClipboard() = default;

const Clipboards* TreeClipboard::Contents() const {
    return state_->clipboards.get();
}

void TreeClipboard::Copy() {
    FavoriteNode selected = host_.favorites->tvList()->CurrentNode();
    if (selected == nullptr)
        return;
    auto copied = std::make_unique<Clipboards>();
    const SiteInfos* sites = SiteList().get();
    // Depth first, each node before its children and the children in their
    // order; the selected node's own siblings stay out. A stack instead of
    // recursion, so no depth of folders can exhaust the call stack.
    std::vector<std::pair<const FavoriteNode, std::string>> pending{{selected, std::string()}};
    while (!pending.empty()) {
        auto [node, parentKey] = std::move(pending.back());
        pending.pop_back();
        const std::string key = FavoritesTreeView::KeyOf(node).toStdString();
        AddCopiedNode(*copied, sites, key, node->text(0).toStdString(), parentKey);
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.emplace_back(node->child(i), key);
    }
    state_->clipboards = std::move(copied);
}

void TreeClipboard::Paste() {
    // One command at a time: the user's input is held meanwhile, and a
    // paste asked for by other means waits its turn too.
    if (const RequestTracker* requests = RequestTracker::Of(host_.window);
        requests != nullptr && requests->Busy())
        return;
    Detach(PasteJob());
}

namespace {

// What a paste needs from the window, taken before it starts.
struct PastePlan {
    std::shared_ptr<const Clipboards> clipboards;
    std::string target;
    std::string selectedKey;
    std::int32_t category = 0;
};

std::optional<PastePlan> PlanPaste(const FavoritesPanel& favorites,
                                   std::shared_ptr<const Clipboards> clipboards) {
    FavoriteNode selected = favorites.tvList()->CurrentNode();
    if (!clipboards || clipboards->Count() == 0 || selected == nullptr)
        return std::nullopt;
    PastePlan plan;
    plan.clipboards = std::move(clipboards);
    plan.target = PasteTargetKey(FavoritesTreeView::KeyOf(selected).toStdString(),
                                 FavoritesTreeView::KeyOf(selected->parent()).toStdString());
    plan.selectedKey = FavoritesTreeView::KeyOf(selected).toStdString();
    plan.category = favorites.SelectedCategoryIdx();
    return plan;
}

// The paste's requests on transfer threads, several at once; each stored
// item goes to the window as it is answered. The service appends an add
// after its folder's children, and siblings go one after another, so each
// node appended to its folder's node stands where the service put it.
RequestAwaiter<PasteResult> StartPaste(const TreeClipboardHost& host, PastePlan plan) {
    RequestOptions options;
    options.cancelMode = CancelMode::Cooperative;
    return StartJob(
        host.window.data(),
        [service = host.context->service, user = Session().CurrentUserId, plan = std::move(plan),
         show = host.showAdded](const JobControl& control) {
            // The user's cancel stops the run between two requests and lets
            // those under way be answered, so what they stored is shown; only
            // the window's going (the session ended) keeps anything more
            // from going out.
            const CancelToken goesOn;
            const ServiceClient bound =
                service
                    .WithFetch([&](const std::string& url) {
                        return control.abandoned() ? std::string() : service.Get(url);
                    })
                    .ForJob(user, goesOn);
            PasteOptions paste;
            paste.window = TreeClipboard::kPasteWindow;
            paste.cancel = &control.cancel;
            paste.itemFinished = [&](const PasteItemOutcome& item) {
                if (item.outcome != ItemOutcome::Stored)
                    return;
                control.toWindow([show, item] {
                    if (!item.item.isfolder) {
                        if (!SiteList())
                            SiteList() = std::make_shared<SiteInfos>();
                        RecordSavedSite(*SiteList(), item.item.idx, item.item.parent, item.site);
                    }
                    show(item.item);
                });
            };
            // Every 500th part of the paste and its end, as a bar shows no
            // more.
            const std::size_t every =
                std::max<std::size_t>(1, static_cast<std::size_t>(plan.clipboards->Count()) / 500);
            paste.progress = [&](const BulkProgress& progress) {
                if (progress.finished % every == 0 || progress.finished == progress.total)
                    control.progress(static_cast<int>(progress.finished),
                                     static_cast<int>(progress.total));
            };
            // A service that takes a subtree at once gets the paste in a
            // few bulks; an older one an add per item.
            if (const std::optional<BulkOffer> offer =
                    control.abandoned() ? std::nullopt : service.AskBulkOffer())
                return PasteInBulks(bound, *plan.clipboards, plan.category, plan.target, *offer,
                                    paste);
            return PasteInFlight(bound, *plan.clipboards, plan.category, plan.target, paste);
        },
        options);
}

QString CopiedName(const clipboard& record) {
    if (record.item_type == kClipboardSite && record.siteinfo)
        return QString::fromStdString(record.siteinfo->sitename);
    return QString::fromStdString(record.item_name);
}

// What a paste that did not store everything tells the user: how it ended,
// how many items were stored and how many not, and the first of those not
// stored by name. Empty when everything was stored.
QString PasteSummary(const Clipboards& clipboards, const PasteResult& result, int gone) {
    const bool answered = !result.items.empty();  // else the request gave up without a result
    if (answered && result.count.failed == 0 && !result.cancelled && !result.connectionLost &&
        gone == 0)
        return {};
    QStringList lines;
    if (!answered)
        lines << Ko("서비스의 응답이 없어 붙여넣기를 마치지 못했습니다.");
    else if (result.connectionLost)
        lines << Ko("서버와의 연결이 끊어져 붙여넣기를 중단했습니다.");
    else if (result.cancelled)
        lines << Ko("붙여넣기를 취소했습니다.");
    else
        lines << Ko("일부 항목을 붙여넣지 못했습니다.");
    if (!answered) {
        lines << Ko("저장된 항목은 목록을 다시 읽어 보여 드립니다.");
        return lines.join('\n');
    }
    lines << Ko("붙여넣음: %1개, 붙여넣지 못함: %2개")
                 .arg(result.count.added - gone)
                 .arg(result.count.failed);
    if (gone > 0)
        lines << Ko("붙여넣는 동안 다른 PC에서 붙여넣을 폴더나 카테고리를 삭제하여 서비스에 남지 "
                    "않음: %1개")
                     .arg(gone);
    if (result.unconfirmed > 0)
        lines << Ko("연결이 끊길 때 보낸 %1개는 저장되었는지 알 수 없어 목록을 다시 읽었습니다.")
                     .arg(result.unconfirmed);
    constexpr int kNamed = 10;
    QStringList names;
    int more = 0;
    std::size_t i = 0;
    for (const Clipboards::Record& record : clipboards) {
        const PasteItemOutcome& item = result.items[i++];
        const bool counted = record->item_type == kClipboardFolder ||
                             (record->item_type == kClipboardSite && record->siteinfo);
        if (!counted || item.outcome == ItemOutcome::Stored)
            continue;
        if (names.size() < kNamed)
            names << CopiedName(*record);
        else
            ++more;
    }
    if (!names.isEmpty()) {
        QString named = Ko("붙여넣지 못한 항목: ") + names.join(QStringLiteral(", "));
        if (more > 0)
            named += Ko(" 외 %1개").arg(more);
        lines << named;
    }
    return lines.join('\n');
}

}  // namespace

Task<void> TreeClipboard::PasteJob() {
    const std::optional<PastePlan> plan = PlanPaste(*host_.favorites, state_->clipboards);
    if (!plan)
        co_return;
    RequestAwaiter<PasteResult> pasting = StartPaste(host_, *plan);
    const PasteResult result = co_await pasting;
    // Items sent as the connection went, or a paste that gave up without a
    // result, may be stored without the tree knowing: the tree is read again,
    // so it shows what the service holds.
    // A refusal may be another PC's doing (the target folder removed
    // meanwhile, with what was pasted into it before): the tree is read
    // again too, and what it no longer holds is not counted as pasted.
    const bool refused = result.count.failed > 0 && !result.connectionLost;
    if (result.unconfirmed > 0 || result.items.empty() || refused) {
        Task<void> reload = host_.favorites->Refresh();
        co_await reload;
    }
    int gone = 0;
    if (refused) {
        const FavoritesTreeView& tree = *host_.favorites->tvList();
        const bool shown = tree.ShownCategory() == plan->category;
        for (const PasteItemOutcome& item : result.items) {
            if (item.outcome != ItemOutcome::Stored || item.item.idx <= 0)
                continue;
            const std::string key =
                item.item.isfolder ? FolderKey(item.item.idx) : SiteKey(item.item.idx);
            if (!shown || tree.Node(QString::fromStdString(key)) == nullptr)
                ++gone;
        }
    }
    // Each added node was selected in turn; the paste target is selected
    // again, so a second Ctrl+V puts a second copy in the same place.
    if (FavoriteNode again =
            host_.favorites->tvList()->Node(QString::fromStdString(plan->selectedKey)))
        host_.select(again);
    const QString summary = PasteSummary(*plan->clipboards, result, gone);
    if (!summary.isEmpty() && host_.context->prompts != nullptr)
        host_.context->prompts->ShowMessage(
            host_.window, summary,
            result.cancelled ? MessageIcon::Information : MessageIcon::Exclamation);
}

}  // namespace fav
