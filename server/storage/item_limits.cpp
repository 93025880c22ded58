/*
 * Decides whether a change to the favorites stays within the item and byte bounds. The free
 * functions add a change to a usage and return the first bound it passes. ItemCounter keeps
 * category and user counts under its mutex. Fits counts through the caller's Count when an entry
 * is missing, stale or near a bound. Added moves the kept counts forward, and Forget drops a
 * user's counts.
 */
#include "server/storage/item_limits.h"

#include <algorithm>

namespace fav::server {

namespace {
// Entries kept at most; past it everything is counted afresh.
constexpr std::size_t kMaxEntries = 100000;
}  // namespace

StoreResult CheckUsage(const ItemUsage& usage, std::int64_t itemLimit, std::int64_t byteLimit,
                       std::int64_t rowBytes, bool addsItem) {
    // With a limit of 50000, a usage of 49999 items can take one more, while a usage of 50000 is
    // refused. A rowBytes of zero or less, as for a text that shrinks, skips the byte bound.
    if (addsItem && usage.items + 1 > itemLimit)
        return {StoreCode::LimitReached, 0, "item limit reached"};
    if (rowBytes > 0 && usage.bytes + rowBytes > byteLimit)
        return {StoreCode::LimitReached, 0, "size limit reached"};
    return {};
}

StoreResult CheckMoveIn(const ItemUsage& usage, const ItemLimits& limits, const ItemUsage& moving) {
    if (usage.items + moving.items > limits.perCategory)
        return {StoreCode::LimitReached, 0, "item limit reached"};
    if (usage.bytes + moving.bytes > limits.bytesPerCategory)
        return {StoreCode::LimitReached, 0, "size limit reached"};
    return {};
}

StoreResult CheckUsageOfMany(const ItemUsage& usage, std::int64_t itemLimit,
                             std::int64_t byteLimit, const ItemUsage& added) {
    if (usage.items + added.items > itemLimit)
        return {StoreCode::LimitReached, 0, "item limit reached"};
    // Items are compared even when none are added; bytes are compared only when some are.
    if (added.bytes > 0 && usage.bytes + added.bytes > byteLimit)
        return {StoreCode::LimitReached, 0, "size limit reached"};
    return {};
}

StoreResult ItemCounter::Check(const Counted& category, const Counted& user, std::int64_t rowBytes,
                               bool addsItem, std::int64_t userBytes, bool addsUserItem) const {
    // When both bounds are passed, the category's refusal is the one returned.
    const StoreResult inCategory = CheckUsage(category.usage, limits_.perCategory,
                                              limits_.bytesPerCategory, rowBytes, addsItem);
    if (inCategory.code != StoreCode::Ok)
        return inCategory;
    return CheckUsage(user.usage, limits_.perUser, limits_.bytesPerUser, userBytes, addsUserItem);
}

StoreResult ItemCounter::Fits(const std::string& user, std::int64_t cat, std::int64_t rowBytes,
                              bool addsItem, std::int64_t userBytes, bool addsUserItem,
                              const Count& count) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        const auto c = categories_.find(cat);
        const auto u = users_.find(user);
        // Near also forces a recount within a tenth of a bound. With the default 50000 per
        // category, a kept count of 44999 items (50000 − 5000 − 1) already goes to the database.
        if (c != categories_.end() && u != users_.end() &&
            !Near(c->second, limits_.perCategory, limits_.bytesPerCategory, now) &&
            !Near(u->second, limits_.perUser, limits_.bytesPerUser, now)) {
            return Check(c->second, u->second, rowBytes, addsItem, userBytes, addsUserItem);
        }
    }
    // Counting runs without the mutex, so other calls go on while the database is queried.
    Counted inCategory{{}, now};
    Counted inUser{{}, now};
    // A category that is not this user's returns Ok and keeps nothing.
    if (!count(cat, inCategory.usage, inUser.usage))
        return {};
    std::lock_guard lock(mutex_);
    // All three maps are cleared together, so categoriesOf_ keeps no list for users whose entries
    // are gone.
    if (categories_.size() >= kMaxEntries || users_.size() >= kMaxEntries) {
        categories_.clear();
        users_.clear();
        categoriesOf_.clear();
    }
    categories_[cat] = inCategory;
    users_[user] = inUser;
    // Forget uses this list to drop the user's categories; the find keeps each category in it only
    // once.
    auto& cats = categoriesOf_[user];
    if (std::find(cats.begin(), cats.end(), cat) == cats.end())
        cats.push_back(cat);
    return Check(inCategory, inUser, rowBytes, addsItem, userBytes, addsUserItem);
}

void ItemCounter::Added(const std::string& user, std::int64_t cat, std::int64_t rowBytes,
                        std::int64_t items) {
    std::lock_guard lock(mutex_);
    // Only entries already kept move forward. A missing entry is counted at the next Fits, and
    // that count includes this change.
    if (const auto c = categories_.find(cat); c != categories_.end()) {
        c->second.usage.items += items;
        c->second.usage.bytes += rowBytes;
    }
    if (const auto u = users_.find(user); u != users_.end()) {
        u->second.usage.items += items;
        u->second.usage.bytes += rowBytes;
    }
}

void ItemCounter::Forget(const std::string& user) {
    std::lock_guard lock(mutex_);
    // The user's categories are dropped too, since moves and removals change their counts as well.
    users_.erase(user);
    if (const auto cats = categoriesOf_.find(user); cats != categoriesOf_.end()) {
        for (std::int64_t cat : cats->second)
            categories_.erase(cat);
        categoriesOf_.erase(cats);
    }
}

}  // namespace fav::server
