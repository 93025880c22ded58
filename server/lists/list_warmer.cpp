#include "server/lists/list_warmer.h"

#include <algorithm>
#include <exception>

namespace fav::server {

ListWarmer::ListWarmer(Warm warm, std::size_t maxPending, int restFactor)
    : warm_(std::move(warm)),
      maxPending_(std::max<std::size_t>(1, maxPending)),
      restFactor_(std::max(0, restFactor)) {
    thread_ = std::thread([this] { Work(); });
}

ListWarmer::~ListWarmer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ListWarmer::Schedule(const std::string& user, std::chrono::milliseconds delay) {
    Clock::time_point due = Clock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        if (const auto rest = restUntil_.find(user); rest != restUntil_.end())
            due = std::max(due, rest->second);
        if (const auto it = due_.find(user); it != due_.end()) {
            // The latest word counts: later for a change, now for a login.
            const bool sooner = due < it->second;
            it->second = due;
            if (!sooner)
                return;  // the thread wakes at the old time and waits on
        } else if (due_.size() < maxPending_) {
            due_.emplace(user, due);
        } else {
            return;  // a flood of users: they are served on demand instead
        }
    }
    wake_.notify_one();
}

void ListWarmer::Work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto next =
            std::min_element(due_.begin(), due_.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (next->second > Clock::now()) {
            wake_.wait_until(lock, next->second);
            continue;
        }
        const std::string user = next->first;
        due_.erase(next);
        lock.unlock();
        const Clock::time_point began = Clock::now();
        try {
            warm_(user);
        } catch (const std::exception&) {
            // Only a cache fill failed (a storage fault, say); the request
            // that needs the list renders it again and reports the fault.
        }
        const Clock::time_point ended = Clock::now();
        lock.lock();
        // Rests that are over are forgotten, so the record stays as small
        // as the set of users warmed within the last few render times.
        std::erase_if(restUntil_, [ended](const auto& rest) { return rest.second <= ended; });
        if (restUntil_.size() < maxPending_) {
            const Clock::time_point rest = ended + (ended - began) * restFactor_;
            restUntil_[user] = rest;
            // Asked for again while it ran: that waits for the rest too.
            if (const auto again = due_.find(user); again != due_.end())
                again->second = std::max(again->second, rest);
        }
    }
}

}  // namespace fav::server
