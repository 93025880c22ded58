#include "model/site_infos.h"

#include <algorithm>

namespace fav {

SiteInfos::Record SiteInfos::Add(std::string_view sKey) {
    auto record = std::make_shared<siteinfo>();
    if (sKey.empty()) {
        entries_.push_back({std::string(), record});
        return record;
    }
    const auto [it, inserted] = byKey_.try_emplace(std::string(sKey), record);
    if (inserted)
        entries_.push_back({it->first, record});
    return record;
}

bool SiteInfos::Insert(std::string sKey, Record record) {
    const auto [it, inserted] = byKey_.try_emplace(std::move(sKey), record);
    if (inserted)
        entries_.push_back({it->first, std::move(record)});
    return inserted;
}

SiteInfos::Record SiteInfos::item(std::string_view key) const {
    const auto it = byKey_.find(key);
    return it == byKey_.end() ? nullptr : it->second;
}

SiteInfos::Record SiteInfos::item(std::int32_t position) const {
    if (position < 1 || position > Count())
        return nullptr;
    return entries_[static_cast<std::size_t>(position - 1)].record;
}

void SiteInfos::Remove(std::string_view key) {
    const auto it = byKey_.find(key);
    if (it == byKey_.end())
        return;
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& e) { return e.record == it->second; });
    if (entry == entries_.end())
        return;  // cannot happen: every keyed record has an entry
    EraseAt(static_cast<std::size_t>(entry - entries_.begin()));
}

void SiteInfos::Remove(std::int32_t position) {
    if (position < 1 || position > Count())
        return;
    EraseAt(static_cast<std::size_t>(position - 1));
}

void SiteInfos::Reserve(std::size_t count) {
    entries_.reserve(count);
    byKey_.reserve(count);
}

void SiteInfos::EraseAt(std::size_t offset) {
    const Entry& entry = entries_[offset];
    if (!entry.key.empty())
        byKey_.erase(entry.key);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace fav
