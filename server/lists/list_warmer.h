#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace fav::server {

// Renders a user's favourite lists ahead of need, on a thread of its own, so
// the favorite_list that follows a login finds its answer cached, and one
// that follows a change does not pay for the render either. What it runs is
// only ever a cache fill: the answers stay those of an on-demand render.
//
// A user's warming waits after the last one for `restFactor` times as long
// as that one took, so warming never spends more than a share of a
// processor on one user however often that user's changes or logins ask for
// it: a user renaming in a large category every few hundred milliseconds
// gets the list warmed now and then, not after every rename.
class ListWarmer final {
public:
    using Clock = std::chrono::steady_clock;
    using Warm = std::function<void(const std::string& user)>;

    // At most `maxPending` users wait; more are not warmed (a request for
    // the list still renders it on demand).
    explicit ListWarmer(Warm warm, std::size_t maxPending = 4096, int restFactor = 4);
    // Waits for a warm in progress, drops the pending ones.
    ~ListWarmer();
    ListWarmer(const ListWarmer&) = delete;
    ListWarmer& operator=(const ListWarmer&) = delete;

    // Warms the user's lists once `delay` has passed with no later Schedule
    // for that user (a later one sets the time anew): a burst of changes
    // costs one render, after the burst, and a login warms at once.
    void Schedule(const std::string& user, std::chrono::milliseconds delay);

private:
    void Work();

    Warm warm_;
    const std::size_t maxPending_;
    const int restFactor_;
    // When each user's next warming may begin, for users warmed lately.
    std::unordered_map<std::string, Clock::time_point> restUntil_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::string, Clock::time_point> due_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace fav::server
