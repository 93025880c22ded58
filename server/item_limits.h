#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace fav::server {

// An operator's bound on what one user may store: folders and sites per
// category and per user. Adds past it are refused with "ERROR".
struct ItemLimits {
    std::int64_t perCategory = 50000;
    std::int64_t perUser = 200000;
};

// Decides whether an add fits, without counting a category's items on
// every add: the counts are taken from the store once, then followed by
// this process's own adds, and taken again when they come near a limit, when
// they are older than `refreshAfter` (other processes on a shared database
// add too), and after any change that removes or moves items. Adds running
// at the same moment may pass a limit by their number, never by more.
class ItemCounter final {
public:
    using Clock = std::chrono::steady_clock;
    // Counts the items of category `cat` and of all the user's categories;
    // false when the category is not the user's.
    using Count =
        std::function<bool(std::int64_t cat, std::int64_t& inCategory, std::int64_t& inUser)>;

    explicit ItemCounter(ItemLimits limits,
                         std::chrono::milliseconds refreshAfter = std::chrono::seconds(10))
        : limits_(limits), refreshAfter_(refreshAfter) {}

    // True when one more item fits into `cat` of `user` (also when the
    // category is not the user's: the add itself refuses that).
    bool Fits(const std::string& user, std::int64_t cat, const Count& count);
    void Added(const std::string& user, std::int64_t cat);
    // Items were removed or moved: count again next time.
    void Forget(const std::string& user);

private:
    struct Counted {
        std::int64_t items = 0;
        Clock::time_point at{};
    };
    bool Near(const Counted& counted, std::int64_t limit, Clock::time_point now) const {
        return now - counted.at > refreshAfter_ || counted.items >= limit - limit / 10 - 1;
    }

    ItemLimits limits_;
    std::chrono::milliseconds refreshAfter_;
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Counted> categories_;
    std::unordered_map<std::string, Counted> users_;
    std::unordered_map<std::string, std::vector<std::int64_t>> categoriesOf_;
};

}  // namespace fav::server
