/*
 * Keeps the program's clipboard as shared records in copy order, with a map from key to vector
 * index, and fills it from a copy walk of the tree. Add, Item and Remove keep every mapped
 * position equal to its record's index in the vector. AddCopiedNode adds one folder or site node
 * together with its parent key.
 */
#include "model/clipboards.h"

#include "model/node_keys.h"

namespace fav {

Clipboards::Record Clipboards::Add(std::string_view sKey) {
    auto record = std::make_shared<clipboard>();
    record->key = std::string(sKey);
    // A repeated key still gets a fresh record, but that record is not stored, so writes to it
    // change nothing in the clipboard.
    if (positionByKey_.find(sKey) != positionByKey_.end())
        return record;
    positionByKey_.emplace(std::string(sKey), records_.size());
    records_.push_back(record);
    return record;
}

Clipboards::Record Clipboards::Item(std::string_view key) const {
    const auto found = positionByKey_.find(key);
    return found != positionByKey_.end() ? records_[found->second] : nullptr;
}

Clipboards::Record Clipboards::Item(std::int32_t position) const {
    // Position 0 or one past Count gives null, and position 1 is records_[0].
    if (position < 1 || position > Count())
        return nullptr;
    return records_[static_cast<std::size_t>(position - 1)];
}

void Clipboards::Remove(std::string_view key) {
    const auto found = positionByKey_.find(key);
    if (found == positionByKey_.end())
        return;
    const std::size_t position = found->second;
    positionByKey_.erase(found);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(position));
    // Every later index moves down by one. Removing index 1 of 0..4 turns 2, 3 and 4 into 1, 2 and
    // 3.
    for (auto& [otherKey, otherPosition] : positionByKey_) {
        if (otherPosition > position)
            --otherPosition;
    }
}

void AddCopiedNode(Clipboards& clipboards, const SiteInfos* sites, std::string_view key,
                   std::string_view text, std::string_view parentKey) {
    if (key.starts_with(kSiteKeyPrefix)) {
        const Clipboards::Record record = clipboards.Add(key);
        const std::shared_ptr<siteinfo> site = sites != nullptr ? sites->item(key) : nullptr;
        // A site without a SiteInfos record stays in the clipboard as an empty record with no
        // type, which both paste paths skip.
        if (!site)
            return;
        // A copy, not the live record: what is pasted is what was copied,
        // even when the site is edited in between.
        record->siteinfo = std::make_shared<siteinfo>(*site);
        record->item_name = site->sitename;
        record->item_type = std::string(kClipboardSite);
        record->parent_key = std::string(parentKey);
        record->key = std::string(key);
    } else if (key.starts_with(kFolderKeyPrefix)) {
        const Clipboards::Record record = clipboards.Add(key);
        record->item_type = std::string(kClipboardFolder);
        record->item_name = std::string(text);
        record->parent_key = std::string(parentKey);
        record->key = std::string(key);
    }
}

}  // namespace fav
