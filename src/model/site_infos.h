#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/key_positions.h"
#include "model/site_info.h"

namespace fav {

// The sites of one category, keyed by "site" + index, in insertion order.
// Key lookups take constant time; positions count from 1.
class SiteInfos final {
public:
    using Record = std::shared_ptr<siteinfo>;

    // A new empty record, stored under sKey (without a key when sKey is
    // empty). When sKey is taken the new record is returned but not stored,
    // so the first record under a key wins.
    Record Add(std::string_view sKey);
    // Stores a record made elsewhere under a non-empty sKey, as Add would:
    // false, and nothing stored, when sKey is taken.
    bool Insert(std::string sKey, Record record);
    // The same, with the key's KeyHash computed beforehand.
    bool Insert(std::string sKey, std::uint64_t keyHash, Record record);

    // The record under a key, or at a 1-based position; null when there is none.
    Record item(std::string_view key) const;
    Record item(std::int32_t position) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(entries_.size()); }

    // Unknown keys and positions are ignored.
    void Remove(std::string_view key);
    void Remove(std::int32_t position);

    void Reserve(std::size_t count);

    // Overwrites every record's login id and password in place, for the
    // records a window or a job may still hold when the session ends.
    void WipeLogins();

    class const_iterator;
    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Entry {
        std::string key;  // "" for a record stored without a key
        Record record;
    };
    void EraseAt(std::size_t offset);
    auto KeyAt() const {
        return [this](std::size_t position) -> std::string_view { return entries_[position].key; };
    }

    std::vector<Entry> entries_;
    KeyPositions positionByKey_;  // the keyed entries
};

// Walks the records in insertion order, yielding `const Record&`.
class SiteInfos::const_iterator final {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using pointer = const Record*;
    using reference = const Record&;

    const_iterator() = default;
    explicit const_iterator(std::vector<Entry>::const_iterator at) : at_(at) {}

    reference operator*() const { return at_->record; }
    pointer operator->() const { return &at_->record; }
    const_iterator& operator++() {
        ++at_;
        return *this;
    }
    const_iterator operator++(int) {
        const_iterator before = *this;
        ++at_;
        return before;
    }
    bool operator==(const const_iterator&) const = default;

private:
    std::vector<Entry>::const_iterator at_;
};

inline SiteInfos::const_iterator SiteInfos::begin() const {
    return const_iterator(entries_.begin());
}
inline SiteInfos::const_iterator SiteInfos::end() const {
    return const_iterator(entries_.end());
}

}  // namespace fav
