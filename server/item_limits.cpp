/*
 * Checks adds against the per-category and per-user limits using counts cached by category and by
 * user. The caller's Count is called only when a cached count is missing, stale or near its limit;
 * with perCategory 50000, Near starts recounting at 44999 cached items. Added raises both cached
 * counts by one after an add. Forget drops a user's count and the counts of every category
 * recorded under that user.
 */
#include "server/item_limits.h"

#include <algorithm>

namespace fav::server {

namespace {
// Entries kept at most; past it everything is counted afresh.
constexpr std::size_t kMaxEntries = 100000;
}  // namespace

bool ItemCounter::Fits(const std::string& user, std::int64_t cat, const Count& count) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(mutex_);
        const auto c = categories_.find(cat);
        const auto u = users_.find(user);
        if (c != categories_.end() && u != users_.end() &&
            !Near(c->second, limits_.perCategory, now) && !Near(u->second, limits_.perUser, now)) {
            return true;
        }
    }
    // The count runs outside the lock, so two threads may count at once; the one that stores last
    // wins.
    std::int64_t inCategory = 0;
    std::int64_t inUser = 0;
    // A category that is not the user's is let through, and nothing is cached for it.
    if (!count(cat, inCategory, inUser))
        return true;
    std::lock_guard lock(mutex_);
    if (categories_.size() >= kMaxEntries || users_.size() >= kMaxEntries) {
        categories_.clear();
        users_.clear();
        categoriesOf_.clear();
    }
    categories_[cat] = {inCategory, now};
    users_[user] = {inUser, now};
    auto& cats = categoriesOf_[user];
    if (std::find(cats.begin(), cats.end(), cat) == cats.end())
        cats.push_back(cat);
    return inCategory < limits_.perCategory && inUser < limits_.perUser;
}

void ItemCounter::Added(const std::string& user, std::int64_t cat) {
    std::lock_guard lock(mutex_);
    if (const auto c = categories_.find(cat); c != categories_.end())
        ++c->second.items;
    if (const auto u = users_.find(user); u != users_.end())
        ++u->second.items;
}

void ItemCounter::Forget(const std::string& user) {
    std::lock_guard lock(mutex_);
    users_.erase(user);
    if (const auto cats = categoriesOf_.find(user); cats != categoriesOf_.end()) {
        for (std::int64_t cat : cats->second)
            categories_.erase(cat);
        categoriesOf_.erase(cats);
    }
}

}  // namespace fav::server
