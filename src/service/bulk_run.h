#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "service/cancel_token.h"

namespace fav {

// A bulk run honours its CancelToken between requests: no request starts
// after it is set, and those under way are answered and recorded as usual.

enum class ItemOutcome {
    NotSent,  // the run was cancelled or stopped before it
    Stored,   // the service answered that it stored it
    Refused,  // the service answered that it did not
    // Sent, and the connection was lost before the answer: the service may or
    // may not have stored it. The run stops there.
    Lost,
    Skipped,  // never sent: something it needs (its folder) was not stored
};

struct ItemResult {
    ItemOutcome outcome = ItemOutcome::NotSent;
    std::int32_t index = 0;  // the service's index of a stored item
};

inline constexpr std::size_t kNoItem = std::numeric_limits<std::size_t>::max();

// One request of a bulk run, with the ones that must be answered before it
// goes. The service appends an added item after its folder's children as
// they stand when the add arrives, so two siblings in flight together could
// land in either order: each waits for the one before it. Items of other
// folders go meanwhile.
struct BulkItem {
    std::size_t parent = kNoItem;    // the add of its folder
    std::size_t previous = kNoItem;  // the sibling before it
};

struct BulkProgress {
    std::size_t finished = 0;  // answered or skipped so far
    std::size_t total = 0;
    std::size_t stored = 0;
    std::size_t refused = 0;  // Refused and Skipped
    std::size_t lost = 0;
};

// Sends item `item`. `parent` is the result of its parent item (null for
// none), already final. Runs on one of the run's threads, beside other sends:
// it must be safe to call from several threads at once.
using BulkSend = std::function<ItemResult(std::size_t item, const ItemResult* parent)>;

// Requests a bulk job (a paste, an import) keeps in flight: enough to hide a
// long round trip, few enough that one user's job stays a small share of the
// service. Each change is answered only once its commit is on disk, so the
// requests in flight are also what one sync of the service's log can cover:
// 16 halve the syncs of 8 and the job's time with them, while the service's
// worker threads stay free during those syncs (a change's answer waits there,
// not its worker). 32 gain a little more on loopback, where client and
// service then wait for processors, not disks, and at a distance they nearly
// double what a large import stores a second, which the window bounds there
// once the folders' chains are no longer the longest wait.
inline constexpr std::size_t kBulkRequestsInFlight = 32;

struct BulkOptions {
    // Requests in flight at most. With 1 every request is sent on the calling
    // thread, one after another, in the items' order.
    std::size_t window = kBulkRequestsInFlight;
    const CancelToken* cancel = nullptr;  // may be null
    // After each finished item. Calls never overlap and come in the order
    // items finish, on whichever of the run's threads finished it (the
    // calling thread among them): hand anything for a window's thread over
    // to it. Must not block for long, as the run waits meanwhile.
    std::function<void(std::size_t item, const ItemResult& result, const BulkProgress& progress)>
        finished;
};

// Sends `items` with at most options.window requests in flight, each only
// after its parent and previous sibling were answered (both come before it
// in `items`). A Lost result stops the run: nothing more is sent, as the
// connection is gone. Of the items ready to go, the one heading the longest
// chain of items that wait on one another goes first, so a folder's next
// sibling is not held back behind the sites of folders already made (with a
// window of one, the items' own order). Returns when every request sent has been answered, with
// a result per item; what was never sent is NotSent. Blocks the calling
// thread, which sends requests too; window - 1 more threads are started for
// the run and ended before it returns.
std::vector<ItemResult> RunBulk(const std::vector<BulkItem>& items, const BulkSend& send,
                                const BulkOptions& options);

// The sibling before each item, from each item's parent: the last earlier
// item with the same parent (items of the top level share kNoItem).
std::vector<BulkItem> ItemsInTreeOrder(const std::vector<std::size_t>& parents);

}  // namespace fav
