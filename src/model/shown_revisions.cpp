/*
 * Keeps the revisions the service reported for the category list and for the shown category's
 * list. From them it answers the base to send with a change and what to reload when a fresh
 * category list arrives. TakeCategoryList and TakeShownList replace what is known; the NoteOwn
 * calls advance it after this PC's own stored changes, but only when the new revision directly
 * follows the known account revision. That way, a gap left by other PCs' changes still shows in
 * Compare. With no category list revisions, no base is known and the NoteOwn calls do nothing.
 */
#include "model/shown_revisions.h"

#include <algorithm>

#include "model/node_keys.h"
#include "model/site_infos.h"

namespace fav {

void ShownRevisions::TakeCategoryList(const std::optional<CategoryListRevisions>& revisions) {
    // Passing none turns tracking off (Told becomes false). Own changes noted before stay.
    categories_ = revisions;
}

void ShownRevisions::TakeShownList(std::int32_t category,
                                   std::optional<std::int64_t> contentRevision,
                                   std::unordered_map<std::string, std::int64_t> folderRevisions) {
    shownCategory_ = category;
    shownContent_ = contentRevision;
    folders_ = std::move(folderRevisions);
}

std::optional<std::int64_t> ShownRevisions::ItemBase(std::string_view key,
                                                     const SiteInfos* sites) const {
    if (!Told())
        return std::nullopt;
    // Folder bases come from the shown list's folder map. Site bases come from SiteInfos, where a
    // revision of 0 or below means none is known.
    if (IsFolderKey(key)) {
        const auto found = folders_.find(std::string(key));
        if (found == folders_.end())
            return std::nullopt;
        return found->second;
    }
    if (sites == nullptr)
        return std::nullopt;
    const auto site = sites->item(key);
    if (!site || site->revision <= 0)
        return std::nullopt;
    return site->revision;
}

std::optional<std::int64_t> ShownRevisions::CategoryNameBase(std::int32_t category) const {
    if (!categories_)
        return std::nullopt;
    const CategoryRevision* revision = categories_->Find(category);
    return revision ? std::optional(revision->name) : std::nullopt;
}

std::optional<std::int64_t> ShownRevisions::CategoryContentBase(std::int32_t category) const {
    if (!categories_)
        return std::nullopt;
    // The list shown is newer than the category list when it was read later.
    if (category == shownCategory_ && shownContent_) {
        const CategoryRevision* revision = categories_->Find(category);
        if (revision == nullptr || *shownContent_ > revision->content)
            return shownContent_;
    }
    const CategoryRevision* revision = categories_->Find(category);
    return revision ? std::optional(revision->content) : std::nullopt;
}

void ShownRevisions::NoteOwnChange(std::int32_t category, std::string_view key,
                                   std::int64_t revision, SiteInfos* sites) {
    if (!categories_)
        return;
    std::int64_t& own = ownChanges_[category];
    // The highest own revision is kept, so notes arriving out of order do not lower it.
    own = std::max(own, revision);
    if (IsFolderKey(key)) {
        folders_[std::string(key)] = revision;
    } else if (!key.empty() && sites != nullptr) {
        if (const auto site = sites->item(key))
            site->revision = revision;
    }
    // Example: the account is at 10. An own change stored at 11 moves the account and the category
    // content to 11. One stored at 13 leaves them at 10, so Compare later sees a difference and
    // reloads, which picks up 11 and 12.
    if (revision != categories_->account + 1)
        return;
    categories_->account = revision;
    for (CategoryRevision& known : categories_->categories) {
        if (known.idx == category)
            known.content = revision;
    }
    if (category == shownCategory_)
        shownContent_ = revision;
}

bool ShownRevisions::BehindOwnChanges(std::int32_t category, std::int64_t contentRevision) const {
    const auto own = ownChanges_.find(category);
    // Example: the latest own change is at 12, so a list read at content 11 predates it.
    return own != ownChanges_.end() && contentRevision < own->second;
}

void ShownRevisions::NoteOwnCategoryChange(std::int32_t category, std::int64_t revision) {
    // The same gap rule as NoteOwnChange. The category list revision also moves, since an add,
    // rename or remove changes that list.
    if (!categories_ || revision != categories_->account + 1)
        return;
    categories_->account = revision;
    categories_->categoryList = revision;
    for (CategoryRevision& known : categories_->categories) {
        if (known.idx == category)
            known.name = revision;
    }
}

bool ShownRevisions::ListBehind(std::int32_t category,
                                std::optional<std::int64_t> listContent) const {
    // With no revisions known, nothing is reported behind. A category missing from the list, or a
    // list with no content revision, counts as behind.
    if (!categories_)
        return false;
    const CategoryRevision* now = categories_->Find(category);
    return now == nullptr || !listContent || now->content != *listContent;
}

FollowSteps ShownRevisions::Compare(const CategoryListRevisions& fresh,
                                    std::int32_t shownCategory) const {
    FollowSteps steps;
    // With no known list, the tabs and the shown list are both reloaded. Protection is not
    // flagged.
    if (!categories_) {
        steps.tabs = true;
        steps.shown = true;
        return steps;
    }
    steps.tabs = fresh.categoryList != categories_->categoryList;
    steps.protection = fresh.protection != categories_->protection ||
                       fresh.protectionCheck != categories_->protectionCheck;
    const CategoryRevision* now = fresh.Find(shownCategory);
    if (now == nullptr) {
        // The shown category is gone: the tabs choose another one.
        steps.tabs = true;
        return steps;
    }
    // The comparison is against CategoryContentBase, so a shown list read after the category list
    // is not reloaded needlessly.
    const std::optional<std::int64_t> seen = CategoryContentBase(shownCategory);
    steps.shown = !seen || now->content != *seen;
    return steps;
}

}  // namespace fav
