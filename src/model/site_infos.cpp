/*
 * Keeps records in a vector in insertion order, with positionByKey_ mapping each non-empty key to
 * its vector offset. Add and Insert append to both, item and Remove look keys up through the
 * index, and EraseAt keeps the index in step when a removal shifts later entries. Keyless records
 * live only in the vector and are reached by position or iteration.
 */
#include "model/site_infos.h"

namespace fav {

SiteInfos::Record SiteInfos::Add(std::string_view sKey) {
    auto record = std::make_shared<siteinfo>();
    // A keyless record never enters the index, so only position lookups and iteration find it.
    if (sKey.empty()) {
        entries_.push_back({std::string(), record});
        return record;
    }
    Insert(std::string(sKey), record);
    return record;
}

bool SiteInfos::Insert(std::string sKey, Record record) {
    const std::uint64_t keyHash = KeyHash(sKey);
    return Insert(std::move(sKey), keyHash, std::move(record));
}

bool SiteInfos::Insert(std::string sKey, std::uint64_t keyHash, Record record) {
    // The index is tried first so a taken key leaves the vector untouched; entries_.size() is the
    // offset the new entry is about to get.
    if (!positionByKey_.Insert(sKey, keyHash, entries_.size(), KeyAt()).second)
        return false;
    entries_.push_back({std::move(sKey), std::move(record)});
    return true;
}

SiteInfos::Record SiteInfos::item(std::string_view key) const {
    if (key.empty())
        return nullptr;
    const std::size_t position = positionByKey_.Find(key, KeyHash(key), KeyAt());
    return position == KeyPositions::npos ? nullptr : entries_[position].record;
}

SiteInfos::Record SiteInfos::item(std::int32_t position) const {
    // Positions count from 1: position 1 is entries_[0], and 0 or anything past Count() gives
    // null.
    if (position < 1 || position > Count())
        return nullptr;
    return entries_[static_cast<std::size_t>(position - 1)].record;
}

void SiteInfos::Remove(std::string_view key) {
    if (key.empty())
        return;
    const std::size_t position = positionByKey_.Find(key, KeyHash(key), KeyAt());
    if (position != KeyPositions::npos)
        EraseAt(position);
}

void SiteInfos::Remove(std::int32_t position) {
    if (position < 1 || position > Count())
        return;
    EraseAt(static_cast<std::size_t>(position - 1));
}

void SiteInfos::Reserve(std::size_t count) {
    entries_.reserve(count);
    positionByKey_.Reserve(count);
}

void SiteInfos::WipeLogins() {
    for (Entry& entry : entries_) {
        if (entry.record)
            entry.record->WipeLogin();
    }
}

void SiteInfos::EraseAt(std::size_t offset) {
    const Entry& entry = entries_[offset];
    // Keyless entries are not indexed. The index is updated before the erase because entry refers
    // into entries_ and would dangle afterwards.
    if (!entry.key.empty())
        positionByKey_.EraseShifting(offset, KeyHash(entry.key));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace fav
