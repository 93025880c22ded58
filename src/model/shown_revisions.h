#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/list_revisions.h"

namespace fav {

class SiteInfos;

// What a comparison of a fresh category list with the one a PC knows asks
// of the PC.
struct FollowSteps {
    bool tabs = false;        // a category was added, renamed or removed
    bool shown = false;       // the shown category's items changed
    bool protection = false;  // the protection state changed
};

// The revisions a PC knows of what it shows: those of the category list (the
// account's, the list's, each category's) and of the shown category's items.
// They name the base of each change it sends, and tell it what to reload when
// the service reports a change. Empty for an older service, which tells none:
// then no base is sent and nothing is watched.
class ShownRevisions final {
public:
    // A category list was read (tabs loaded or followed).
    void TakeCategoryList(const std::optional<CategoryListRevisions>& revisions);
    // A category's list was shown: its content revision and its folders'.
    void TakeShownList(std::int32_t category, std::optional<std::int64_t> contentRevision,
                       std::unordered_map<std::string, std::int64_t> folderRevisions);

    // The service tells revisions: changes may name their base, and it may be
    // watched.
    bool Told() const { return categories_.has_value(); }
    // The account revision the PC has caught up with; 0 when none is known.
    std::int64_t Account() const { return categories_ ? categories_->account : 0; }
    const std::optional<CategoryListRevisions>& CategoryList() const { return categories_; }

    // The base of a change of the node `key` ("fld…" or "site…") of the shown
    // category; a site's revision is read from `sites`. None when unknown.
    std::optional<std::int64_t> ItemBase(std::string_view key, const SiteInfos* sites) const;
    std::optional<std::int64_t> CategoryNameBase(std::int32_t category) const;
    std::optional<std::int64_t> CategoryContentBase(std::int32_t category) const;

    // The PC's own change of the node `key` (or, with an empty key, of the
    // category's content alone) was stored under `revision`: the node is
    // that new. When the PC knew every change before it, it knows the
    // account and the category up to this one too; otherwise what came
    // between is still to be read, and the next report brings it.
    void NoteOwnChange(std::int32_t category, std::string_view key, std::int64_t revision,
                       SiteInfos* sites);
    // True when a list of `category` at `contentRevision` was read before a
    // change this PC itself made of it since the list before was taken.
    bool BehindOwnChanges(std::int32_t category, std::int64_t contentRevision) const;
    // The same for a change of the category list (add, rename, remove).
    void NoteOwnCategoryChange(std::int32_t category, std::int64_t revision);

    // Whether a list of `category` read before the category list now known
    // (at `listContent`, its content revision) may miss a change: the
    // category list names another content revision, or none at all. An
    // older service tells no revisions and so nothing newer.
    bool ListBehind(std::int32_t category, std::optional<std::int64_t> listContent) const;

    // What a fresh category list asks of the PC showing `shownCategory`.
    FollowSteps Compare(const CategoryListRevisions& fresh, std::int32_t shownCategory) const;

private:
    std::optional<CategoryListRevisions> categories_;
    std::int32_t shownCategory_ = 0;
    std::optional<std::int64_t> shownContent_;
    std::unordered_map<std::string, std::int64_t> folders_;
    // The latest revision of this PC's own changes of each category, known
    // even when changes of other PCs before them are still to be read.
    std::unordered_map<std::int32_t, std::int64_t> ownChanges_;
};

}  // namespace fav
