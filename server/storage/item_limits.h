#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/storage/favorite_store.h"

namespace fav::server {

// An operator's bound on what one user may store: folders and sites per
// category and per user, and the bytes they add to their lists. A
// category's bytes bound its favorite_list answer, which the client reads
// only up to 256 MiB. Adds, edits and renames past a bound are refused with
// "ERROR".
struct ItemLimits {
    std::int64_t perCategory = 50000;
    std::int64_t perUser = 200000;
    std::int64_t bytesPerCategory = std::int64_t{64} << 20;
    std::int64_t bytesPerUser = std::int64_t{256} << 20;
};

// What one row adds to a favorite_list answer at most besides its texts:
// its kind, two numbers of up to 20 digits, the commas, a flag and the line
// end. A category's list is then at most the sum of its rows' bytes and a
// few bytes of its own.
inline constexpr std::int64_t kListRowOverhead = 64;

// The bytes a folder or site of these texts adds to its list (a folder has
// only the name).
inline std::int64_t ListRowBytes(const SiteTexts& texts) {
    return kListRowOverhead +
           static_cast<std::int64_t>(texts.name.size() + texts.url.size() + texts.keyword.size() +
                                     texts.loginId.size() + texts.loginPwd.size());
}

// Items and their list bytes, of a category or of a user.
struct ItemUsage {
    std::int64_t items = 0;
    std::int64_t bytes = 0;
};

// The refusal when `usage` plus one item of `rowBytes` (or only `rowBytes`
// more when `addsItem` is false, for a text that grows) passes the bounds
// `itemLimit` and `byteLimit`; Ok otherwise. A change that makes a row
// smaller always fits.
StoreResult CheckUsage(const ItemUsage& usage, std::int64_t itemLimit, std::int64_t byteLimit,
                       std::int64_t rowBytes, bool addsItem);

// The refusal when `moving` (a folder's subtree or one site) moved into a
// category of `usage` passes that category's bounds; the user's totals stay.
StoreResult CheckMoveIn(const ItemUsage& usage, const ItemLimits& limits, const ItemUsage& moving);
// The refusal when `added` (items and their bytes together, a bulk add)
// does not fit beside `usage` into both bounds; Ok otherwise.
StoreResult CheckUsageOfMany(const ItemUsage& usage, std::int64_t itemLimit,
                             std::int64_t byteLimit, const ItemUsage& added);

// Decides whether an add fits when the counts live in a database that other
// processes change too: they are taken from the store once, then followed
// by this process's own adds, and taken again when they come near a limit,
// when they are older than `refreshAfter`, and after any change that
// removes or moves items. Adds running at the same moment may pass a limit
// by their number, never by more.
class ItemCounter final {
public:
    using Clock = std::chrono::steady_clock;
    // Counts the items of category `cat` and of all the user's categories;
    // false when the category is not the user's.
    using Count = std::function<bool(std::int64_t cat, ItemUsage& inCategory, ItemUsage& inUser)>;

    explicit ItemCounter(ItemLimits limits,
                         std::chrono::milliseconds refreshAfter = std::chrono::seconds(10))
        : limits_(limits), refreshAfter_(refreshAfter) {}

    // Ok when one more item of `rowBytes` (or, when `addsItem` is false,
    // `rowBytes` more of an item's texts) fits into `cat` of `user` (also
    // when the category is not the user's: the change itself refuses that),
    // else the refusal.
    StoreResult Fits(const std::string& user, std::int64_t cat, std::int64_t rowBytes,
                     bool addsItem, const Count& count) {
        return Fits(user, cat, rowBytes, addsItem, rowBytes, addsItem, count);
    }
    // The same where the user's totals change otherwise than the category's:
    // a site filed under another category adds an item there but none to its
    // user, and only what its texts grow by to the user's bytes.
    StoreResult Fits(const std::string& user, std::int64_t cat, std::int64_t rowBytes,
                     bool addsItem, std::int64_t userBytes, bool addsUserItem, const Count& count);
    // `items` items of `rowBytes` together were added to `cat` (none, for
    // a text that grew or shrank by `rowBytes`).
    void Added(const std::string& user, std::int64_t cat, std::int64_t rowBytes,
               std::int64_t items = 1);
    // Items were removed, moved or changed: count again next time.
    void Forget(const std::string& user);
    const ItemLimits& Limits() const { return limits_; }

private:
    struct Counted {
        ItemUsage usage;
        Clock::time_point at{};
    };
    bool Near(const Counted& counted, std::int64_t itemLimit, std::int64_t byteLimit,
              Clock::time_point now) const {
        return now - counted.at > refreshAfter_ ||
               counted.usage.items >= itemLimit - itemLimit / 10 - 1 ||
               counted.usage.bytes >= byteLimit - byteLimit / 10;
    }
    StoreResult Check(const Counted& category, const Counted& user, std::int64_t rowBytes,
                      bool addsItem, std::int64_t userBytes, bool addsUserItem) const;

    ItemLimits limits_;
    std::chrono::milliseconds refreshAfter_;
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Counted> categories_;
    std::unordered_map<std::string, Counted> users_;
    std::unordered_map<std::string, std::vector<std::int64_t>> categoriesOf_;
};

}  // namespace fav::server
