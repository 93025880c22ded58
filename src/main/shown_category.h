#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "exchange/duplicate_sites.h"
#include "exchange/import_target.h"

namespace fav {

class FavoritesPanel;

// The category the main window shows, read from its tree and SiteList for
// the commands that compare with what it holds.
struct ShownCategory {
    std::int32_t category = 0;  // 0 when no category is shown
    QString caption;            // the tab's text
    std::vector<ExistingFolder> folders;
    std::vector<SiteEntry> sites;  // in tree order
};
ShownCategory ReadShownCategory(const FavoritesPanel& panel);

// The folder an import "into the selected folder" fills: the selected
// folder, a selected site's folder, or the category's top.
struct SelectedFolder {
    std::int32_t idx = 0;  // 0 for the category's top
    QString label;         // "개인 / 뉴스 / 국내", "" when no category is shown
};
SelectedFolder ReadSelectedFolder(const FavoritesPanel& panel);

// The import target for that folder and the category shown.
ImportTarget TargetOf(const ShownCategory& shown, std::int32_t folder);

}  // namespace fav
