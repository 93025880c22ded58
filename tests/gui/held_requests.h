#pragma once

// Holds requests at the service until the test lets them go: the service's
// thread waits in Hold, so the client's request stays out for as long as
// the test needs. Shared with that thread, which may still wait in it when a
// test fails: ReleaseAtEnd lets it go before the service stops.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fav::testing {

class HeldRequests final {
public:
    // Called on the service's thread for a request to hold.
    void Hold() {
        ++arrived_;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return open_; });
        ++answered_;
    }
    // Lets every held request, and every later one, go.
    void Release() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    int arrived() const { return arrived_.load(); }
    int answered() const { return answered_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    std::atomic<int> arrived_{0};
    std::atomic<int> answered_{0};
};

// Releases the held requests at the end of a test whatever happened.
struct ReleaseAtEnd {
    std::shared_ptr<HeldRequests> held;
    ~ReleaseAtEnd() { held->Release(); }
};

}  // namespace fav::testing
