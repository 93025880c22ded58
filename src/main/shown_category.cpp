/*
 * Reads the category the panel shows into plain values. ReadShownCategory walks the tree from its
 * root in tree order, collecting each folder with its parent and each site known to SiteList with
 * its folder path. ReadSelectedFolder climbs from the current node to find the folder an import
 * fills, and TargetOf turns the two into an ImportTarget.
 */
#include "main/shown_category.h"

#include <QStringList>

#include "main/category_tabs.h"
#include "main/favorites_panel.h"
#include "main/favorites_tree_view.h"
#include "model/node_keys.h"
#include "model/site_list.h"

namespace fav {
namespace {

// Null when the tree holds no root; both readers then treat the category as not shown.
FavoriteNode RootNode(const FavoritesPanel& panel) {
    return panel.tvList()->Node(QString::fromLatin1(kRootKey.data(), kRootKey.size()));
}

}  // namespace

ShownCategory ReadShownCategory(const FavoritesPanel& panel) {
    ShownCategory shown;
    shown.category = panel.SelectedCategoryIdx();
    shown.caption = panel.ctlCategory1()->SelText();
    FavoriteNode root = RootNode(panel);
    const std::shared_ptr<SiteInfos> sites = SiteList();
    // The category and caption are still returned; only the folder and site lists stay empty.
    if (shown.category < 1 || root == nullptr)
        return shown;
    struct Pending {
        FavoriteNode item;
        std::int32_t parent;  // the folder it is in, 0 for the top
        std::string where;    // that folder's path
    };
    // Children go on the stack last to first, so items come off it in tree order.
    std::vector<Pending> pending;
    const auto pushChildren = [&pending](FavoriteNode folder, std::int32_t idx,
                                         const std::string& where) {
        // For children A, B and C the stack gets C, B, A. A comes off first, and its own children
        // are pushed above B, so the walk is depth-first in tree order.
        for (int i = folder->childCount() - 1; i >= 0; --i)
            pending.push_back({folder->child(i), idx, where});
    };
    pushChildren(root, 0, "");
    while (!pending.empty()) {
        const Pending at = std::move(pending.back());
        pending.pop_back();
        const std::string key = FavoritesTreeView::KeyOf(at.item).toStdString();
        if (IsFolderKey(key)) {
            const std::int32_t idx = IndexFromKey(key);
            const std::string name = at.item->text(0).toStdString();
            shown.folders.push_back({idx, at.parent, name});
            // Paths join names with "/": a folder 국내 inside 뉴스 gives its sites the path "뉴스/국내";
            // sites at the top get "".
            pushChildren(at.item, idx, at.where.empty() ? name : at.where + "/" + name);
        } else if (IsSiteKey(key) && sites) {
            if (const SiteInfos::Record site = sites->item(key))
                shown.sites.push_back({site->idx, site->sitename, site->url, at.where});
        }
    }
    return shown;
}

SelectedFolder ReadSelectedFolder(const FavoritesPanel& panel) {
    SelectedFolder selected;
    if (panel.SelectedCategoryIdx() < 1 || RootNode(panel) == nullptr)
        return selected;
    FavoriteNode item = panel.tvList()->CurrentNode();
    // A selected site stands for its folder. Any other non-folder node ends the climb at once,
    // leaving the top.
    if (item != nullptr && IsSiteKey(FavoritesTreeView::KeyOf(item).toStdString()))
        item = item->parent();
    QStringList names;
    // The climb stops at the first node that is not a folder. idx comes from the first folder met,
    // the deepest one, and names are prepended so they read from the top down.
    for (FavoriteNode up = item; up != nullptr; up = up->parent()) {
        const std::string key = FavoritesTreeView::KeyOf(up).toStdString();
        if (!IsFolderKey(key))
            break;
        if (selected.idx == 0)
            selected.idx = IndexFromKey(key);
        names.prepend(up->text(0));
    }
    // With no folder found, idx stays 0 and the label is the tab's caption alone, e.g. "개인".
    names.prepend(panel.ctlCategory1()->SelText());
    selected.label = names.join(QStringLiteral(" / "));
    return selected;
}

ImportTarget TargetOf(const ShownCategory& shown, std::int32_t folder) {
    ImportTarget target;
    target.folder = folder;
    target.folders = shown.folders;
    target.siteUrls.reserve(shown.sites.size());
    // Only the URLs of the sites are kept, in tree order.
    for (const SiteEntry& site : shown.sites)
        target.siteUrls.push_back(site.url);
    return target;
}

}  // namespace fav
