#pragma once

#include <atomic>
#include <functional>

namespace fav {

// Set by whoever started a job, read by the job between its steps: a job of
// many requests stops before its next one, and a transfer under way stops at
// its next piece. Shared between threads, so it is atomic.
class CancelToken final {
public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

// A job's progress: `done` of `total` steps. Called on the job's own thread.
using ProgressReport = std::function<void(int done, int total)>;

}  // namespace fav
