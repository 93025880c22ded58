/*
 * Turns the key of the selected or edited tree node into what a command does. That covers where a
 * new folder goes, which edit or delete applies, whether a label edit becomes a rename, and which
 * folder an expand reports. The key tests decide folder, site or root; other keys fall through to
 * refusal or nothing.
 */
#include "model/tree_edit_rules.h"

#include "model/node_keys.h"
#include "service/code_page.h"

namespace fav {

std::int32_t NewFolderParent(std::string_view selectedKey) {
    // A site, root or empty key gives 0, the top level.
    return IsFolderKey(selectedKey) ? IndexFromKey(selectedKey) : 0;
}

EditAction EditActionFor(std::string_view selectedKey) {
    if (selectedKey.empty())
        return EditAction::Nothing;
    // A key that is neither folder nor site is refused, the root included.
    if (IsFolderKey(selectedKey))
        return EditAction::LabelEdit;
    if (IsSiteKey(selectedKey))
        return EditAction::SiteEditor;
    return EditAction::RefuseRoot;
}

DeleteTarget DeleteTargetFor(std::string_view selectedKey) {
    if (IsFolderKey(selectedKey))
        return {DeleteKind::Folder, IndexFromKey(selectedKey)};
    if (IsSiteKey(selectedKey))
        return {DeleteKind::Site, IndexFromKey(selectedKey)};
    if (IsRootKey(selectedKey))
        return {DeleteKind::RefuseRoot, 0};
    // An empty or unrecognized key yields the default: Nothing with idx 0.
    return {};
}

std::optional<RenameRequest> DecideRename(std::string_view key, std::string_view currentText,
                                          std::string_view typedText) {
    // The name is kept as typed: only a file the export writes needs a safe
    // name, and it makes its own.
    if (typedText == currentText)
        return std::nullopt;
    // Only folder and site keys carry an index; the root gets 0 and is refused below.
    const std::int32_t idx = IsFolderKey(key) || IsSiteKey(key) ? IndexFromKey(key) : 0;
    // A blank-only name is refused, but a name with outer blanks is sent as typed: " A " goes as "
    // A ".
    if (idx < 1 || TrimBlanks(typedText).empty())
        return std::nullopt;
    return RenameRequest{idx, std::string(typedText)};
}

void RenameSiteRecord(SiteInfos* sites, std::string_view key, const std::string& name) {
    if (sites == nullptr || !IsSiteKey(key))
        return;
    if (const SiteInfos::Record record = sites->item(key))
        record->sitename = name;
}

std::optional<std::int32_t> FolderToReport(std::string_view key, bool importing) {
    // While an import runs, no expand or collapse is reported.
    if (importing || !IsFolderKey(key))
        return std::nullopt;
    return IndexFromKey(key);
}

}  // namespace fav
