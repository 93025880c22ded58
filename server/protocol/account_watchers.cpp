#include "server/protocol/account_watchers.h"

#include <algorithm>

namespace fav::server {
namespace {

// A full pass over the accounts once this many watches were parked since
// the last: the entries of accounts nobody watches any more go, at a cost
// spread over the parking.
constexpr std::size_t kPruneEvery = 4096;

std::size_t DropGone(std::vector<std::weak_ptr<HeldAnswer>>& held) {
    const auto gone = std::remove_if(
        held.begin(), held.end(), [](const std::weak_ptr<HeldAnswer>& h) { return h.expired(); });
    const auto dropped = static_cast<std::size_t>(held.end() - gone);
    held.erase(gone, held.end());
    return dropped;
}

}  // namespace

std::shared_ptr<HeldAnswer> AccountWatchers::Hold(const std::string& user, std::int64_t since,
                                                  HeldAnswer::Clock::time_point deadline) {
    // Not make_shared: a weak reference left behind keeps only the control
    // block, not the answer.
    std::shared_ptr<HeldAnswer> held(new HeldAnswer(since, since, deadline));
    std::lock_guard lock(mutex_);
    auto& list = byUser_[user];
    entries_ -= DropGone(list);
    list.push_back(held);
    ++entries_;
    if (++holdsSincePrune_ >= kPruneEvery)
        PruneAll();
    return held;
}

void AccountWatchers::PruneAll() {
    holdsSincePrune_ = 0;
    for (auto it = byUser_.begin(); it != byUser_.end();) {
        entries_ -= DropGone(it->second);
        it = it->second.empty() ? byUser_.erase(it) : std::next(it);
    }
}

std::vector<std::shared_ptr<HeldAnswer>> AccountWatchers::TakeWaiting(const std::string& user) {
    std::vector<std::shared_ptr<HeldAnswer>> waiting;
    std::lock_guard lock(mutex_);
    const auto it = byUser_.find(user);
    if (it == byUser_.end())
        return waiting;
    for (const auto& weak : it->second) {
        if (auto held = weak.lock())
            waiting.push_back(std::move(held));
    }
    entries_ -= it->second.size();
    byUser_.erase(it);
    return waiting;
}

void AccountWatchers::Changed(const std::string& user, std::int64_t revision) {
    const std::vector<std::shared_ptr<HeldAnswer>> waiting = TakeWaiting(user);
    // Outside the lock: the last reference to an answer may go here, and a
    // wake takes the front's own lock. An answer that stays unwoken (it
    // waits past a later revision than this) is parked again.
    std::vector<std::shared_ptr<HeldAnswer>> still;
    for (const auto& held : waiting) {
        held->Wake(revision);
        if (!held->woken())
            still.push_back(held);
    }
    if (still.empty())
        return;
    std::lock_guard lock(mutex_);
    auto& list = byUser_[user];
    for (auto& held : still)
        list.push_back(held);
    entries_ += still.size();
}

void AccountWatchers::WakeUser(const std::string& user) {
    const std::vector<std::shared_ptr<HeldAnswer>> waiting = TakeWaiting(user);
    // Outside the lock, as in Changed.
    for (const auto& held : waiting)
        held->WakeNow();
}

void AccountWatchers::WakeAll() {
    std::vector<std::shared_ptr<HeldAnswer>> waiting;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [user, list] : byUser_) {
            for (const auto& weak : list) {
                if (auto held = weak.lock())
                    waiting.push_back(std::move(held));
            }
        }
        byUser_.clear();
        entries_ = 0;
    }
    for (const auto& held : waiting)
        held->WakeNow();
}

std::size_t AccountWatchers::Count() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

}  // namespace fav::server
