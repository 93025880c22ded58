#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/protocol/held_answer.h"

namespace fav::server {

// The watch requests held per account, woken by the account's changes. It
// keeps weak references: a held answer belongs to its connection, and one
// given up (its connection closed) simply drops out. Nothing runs while
// nothing changes. Thread-safe.
class AccountWatchers final {
public:
    // Parks a watch of `user` that waits past revision `since`.
    std::shared_ptr<HeldAnswer> Hold(const std::string& user, std::int64_t since,
                                     HeldAnswer::Clock::time_point deadline);
    // The account changed to `revision`: wakes its watches that wait past
    // less.
    void Changed(const std::string& user, std::int64_t revision);
    // Changes may have gone untold: every watch is answered with what it
    // has, and its client asks again.
    void WakeAll();
    // Sessions of the account ended: its watches are answered with what
    // they have, so their PCs ask again at once and learn whether their own
    // session is among them.
    void WakeUser(const std::string& user);
    // Watches held now (given-up ones may count until they are pruned).
    std::size_t Count() const;

private:
    // Takes every answer still held for the user off the list, under the lock;
    // they are woken after it is let go.
    std::vector<std::shared_ptr<HeldAnswer>> TakeWaiting(const std::string& user);
    // Under mutex_: drops the entries whose answer has gone.
    void PruneAll();

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::weak_ptr<HeldAnswer>>> byUser_;
    std::size_t entries_ = 0;
    std::size_t holdsSincePrune_ = 0;
};

}  // namespace fav::server
