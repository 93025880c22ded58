#include "main/tree_clipboard.h"

#include <QElapsedTimer>
#include <QTreeWidgetItem>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "main/frm_main.h"
#include "model/clipboard_paste.h"
#include "model/clipboards.h"
#include "model/site_list.h"

namespace fav {
namespace {

constexpr qint64 kPasteRepaintMs = 150;

}  // namespace

struct TreeClipboard::State {
    // Replaced by every copy, kept across pastes and category switches.
    std::unique_ptr<Clipboards> clipboards;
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
    const QTreeWidgetItem* selected = main_.Favorites()->tvList()->currentItem();
    if (!state_->clipboards || state_->clipboards->Count() == 0 || selected == nullptr)
        return;
    const std::string target =
        PasteTargetKey(FavoritesTreeView::KeyOf(selected).toStdString(),
                       FavoritesTreeView::KeyOf(selected->parent()).toStdString());
    const std::string selectedKey = FavoritesTreeView::KeyOf(selected).toStdString();
    const std::int32_t category = main_.Favorites()->SelectedCategoryIdx();
    FavoritesTreeView* tree = main_.Favorites()->tvList();
    // The window keeps painting while each request runs; painting the
    // growing tree after every one of a large paste's requests would cost
    // more than the requests themselves, so the tree is shown a few times a
    // second instead, and once more at the end.
    const bool wasUpdating = tree->updatesEnabled();
    tree->setUpdatesEnabled(false);
    QElapsedTimer sinceShown;
    sinceShown.start();
    PasteClipboards(main_.Context().service, *state_->clipboards, category, target, SiteList(),
                    [&](const PastedItem& item) {
                        main_.AddFavoriteItem(category, item.parent, item.idx,
                                              QString::fromStdString(item.name), item.isfolder,
                                              /*noedit=*/true, static_cast<int>(item.image));
                        if (sinceShown.elapsed() >= kPasteRepaintMs) {
                            tree->setUpdatesEnabled(true);
                            tree->viewport()->repaint();
                            tree->setUpdatesEnabled(false);
                            sinceShown.restart();
                        }
                    });
    tree->setUpdatesEnabled(wasUpdating);
    // Each added node was selected in turn; the paste target is selected
    // again, so a second Ctrl+V puts a second copy in the same place.
    if (QTreeWidgetItem* again = tree->Node(QString::fromStdString(selectedKey)))
        main_.ItemClick(again);
}

}  // namespace fav
