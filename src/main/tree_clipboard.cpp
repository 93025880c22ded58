#include "main/tree_clipboard.h"

#include <QTreeWidgetItem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/request.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/node_keys.h"
#include "model/site_list.h"
#include "service/request_wrappers.h"

namespace fav {
struct TreeClipboard::State {
    // Replaced by every copy, kept across pastes and category switches.
    // Shared with a paste under way, which reads it on its transfer thread.
    std::shared_ptr<const Clipboards> clipboards;
};

TreeClipboard::TreeClipboard(frmMain& main) : main_(main), state_(std::make_unique<State>()) {}

TreeClipboard::~TreeClipboard() = default;

const Clipboards* TreeClipboard::Contents() const {
    return state_->clipboards.get();
}

void TreeClipboard::Copy() {
    const QTreeWidgetItem* selected = main_.Favorites()->tvList()->currentItem();
    if (selected == nullptr)
        return;
    auto copied = std::make_unique<Clipboards>();
    const SiteInfos* sites = SiteList().get();
    // Depth first, each node before its children and the children in their
    // order; the selected node's own siblings stay out. A stack instead of
    // recursion, so no depth of folders can exhaust the call stack.
    std::vector<std::pair<const QTreeWidgetItem*, std::string>> pending{{selected, std::string()}};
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
    if (main_.Requests().Busy())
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
    // Each item is placed after the last node of its folder; the folders
    // already in the tree that can receive items are the target and the root.
    std::map<std::string, std::string> lastChild;
};

std::optional<PastePlan> PlanPaste(frmMain& main, std::shared_ptr<const Clipboards> clipboards) {
    FavoritesTreeView* tree = main.Favorites()->tvList();
    const QTreeWidgetItem* selected = tree->currentItem();
    if (!clipboards || clipboards->Count() == 0 || selected == nullptr)
        return std::nullopt;
    PastePlan plan;
    plan.clipboards = std::move(clipboards);
    plan.target = PasteTargetKey(FavoritesTreeView::KeyOf(selected).toStdString(),
                                 FavoritesTreeView::KeyOf(selected->parent()).toStdString());
    plan.selectedKey = FavoritesTreeView::KeyOf(selected).toStdString();
    plan.category = main.Favorites()->SelectedCategoryIdx();
    const std::string folders[] = {plan.target, std::string(kRootKey)};
    for (const std::string& key : folders) {
        const QTreeWidgetItem* folder = tree->Node(QString::fromStdString(key));
        if (folder != nullptr && folder->childCount() > 0)
            plan.lastChild[key] =
                FavoritesTreeView::KeyOf(folder->child(folder->childCount() - 1)).toStdString();
    }
    return plan;
}

// The paste's requests on a transfer thread; each stored item goes to the
// window as it is stored. Its result is the number of items handled.
RequestAwaiter<int> StartPaste(frmMain& main, PastePlan plan) {
    RequestOptions options;
    options.cancelMode = CancelMode::Cooperative;
    frmMain* window = &main;
    return AskService(
        window, main.Context().service,
        [plan = std::move(plan), window](const ServiceClient& service,
                                         const JobControl& control) mutable {
            // Sites are recorded here and handed to the window with their node.
            auto stored = std::make_shared<SiteInfos>();
            const int total = static_cast<int>(plan.clipboards->Count());
            int done = 0;
            control.progress(0, total);
            PasteClipboards(
                service, *plan.clipboards, plan.category, plan.target, stored,
                [&](const PastedItem& item) {
                    const std::string parentKey =
                        item.parent != 0 ? FolderKey(item.parent) : std::string(kRootKey);
                    const std::string key = item.isfolder ? FolderKey(item.idx) : SiteKey(item.idx);
                    std::string& last = plan.lastChild[parentKey];
                    // The service keeps its own order; a refused position
                    // leaves the node where the tree shows it until the
                    // next load.
                    SetPosition(service, plan.category, item.idx,
                                IndexFromKey(last.empty() ? parentKey : last));
                    last = key;
                    std::shared_ptr<siteinfo> record =
                        item.isfolder ? nullptr : stored->item(std::string_view(key));
                    control.toWindow([window, item, key, record] {
                        if (record) {
                            if (!SiteList())
                                SiteList() = std::make_shared<SiteInfos>();
                            SiteList()->Insert(key, record);
                        }
                        window->ShowAddedItem(item.parent, item.idx,
                                              QString::fromStdString(item.name), item.isfolder,
                                              static_cast<int>(item.image));
                    });
                    control.progress(++done, total);
                });
            return done;
        },
        options);
}

}  // namespace

Task<void> TreeClipboard::PasteJob() {
    const std::optional<PastePlan> plan = PlanPaste(main_, state_->clipboards);
    if (!plan)
        co_return;
    const std::string selectedKey = plan->selectedKey;
    RequestAwaiter<int> pasting = StartPaste(main_, *plan);
    co_await pasting;
    // Each added node was selected in turn; the paste target is selected
    // again, so a second Ctrl+V puts a second copy in the same place.
    FavoritesTreeView* tree = main_.Favorites()->tvList();
    if (QTreeWidgetItem* again = tree->Node(QString::fromStdString(selectedKey)))
        main_.ItemClick(again);
}

}  // namespace fav
