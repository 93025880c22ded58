#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/site_infos.h"

namespace fav {

// The decisions of the tree's editing commands, from the keys of the nodes
// involved; the window only asks, sends and shows.

// A new folder goes into the selected folder; with a site, the root or
// nothing selected it goes to the top level (0), never into a site's folder.
std::int32_t NewFolderParent(std::string_view selectedKey);

enum class EditAction {
    Nothing,     // no selection
    LabelEdit,   // a folder: its label opens for typing
    SiteEditor,  // a site: the site editor in edit mode
    RefuseRoot,  // the root (or any other key) cannot be edited
};
EditAction EditActionFor(std::string_view selectedKey);

enum class DeleteKind { Nothing, Folder, Site, RefuseRoot };
struct DeleteTarget {
    DeleteKind kind = DeleteKind::Nothing;
    std::int32_t idx = 0;  // the item's index for a folder or a site
};
DeleteTarget DeleteTargetFor(std::string_view selectedKey);

// What a finished in-place label edit sends: the typed text cleaned as a file
// name; nothing when it is unchanged, empty, or the node is the root (or has
// no index above 0).
struct RenameRequest {
    std::int32_t idx = 0;
    std::string name;  // as typed; the label shows it once the service agrees
};
std::optional<RenameRequest> DecideRename(std::string_view key, std::string_view currentText,
                                          std::string_view typedText);

// After an agreed rename of a site its record follows the label. Silent for
// folders, a null list and keys without a record.
void RenameSiteRecord(SiteInfos* sites, std::string_view key, const std::string& name);

// The folder index an expand or collapse reports to the service: folders
// only, and nothing while an import runs.
std::optional<std::int32_t> FolderToReport(std::string_view key, bool importing);

}  // namespace fav
