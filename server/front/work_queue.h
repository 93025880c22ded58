#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fav::server {

// Worker threads over two queues served in turn: the first request of each
// connection, and the further requests of kept-alive connections. A new
// client then waits for about one kept-alive request per new client ahead
// of it, however many kept-alive clients keep the workers busy, and neither
// kind can starve the other. At most `maxWaiting` first requests wait for a
// thread: a flood of new connections beyond that is refused at once instead
// of growing a backlog that every later client would wait behind. Further
// requests are never refused: the front hands on one request of a
// connection at a time, so they are at most one per open connection, and
// however many kept-alive connections queue theirs, a new client's first
// request still finds its lane open.
class WorkQueue final {
public:
    enum class Lane { First, Repeat };

    // What the queue holds, kept up to date inside the queue's own lock and
    // read without it (the operator's metrics); outlives the queue.
    struct Counters {
        std::atomic<std::size_t> first{0};    // first requests waiting
        std::atomic<std::size_t> repeat{0};   // further requests waiting
        std::atomic<std::size_t> running{0};  // jobs on a thread now
    };

    WorkQueue(std::size_t threads, std::size_t maxWaiting, Counters* counters = nullptr);
    // Shutdown().
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False, and the job is not taken, when it is a first request and
    // `maxWaiting` first requests wait already, or the queue is shutting
    // down.
    [[nodiscard]] bool TryEnqueue(Lane lane, std::function<void()> job);
    // Runs what is queued, then ends the threads. Idempotent.
    void Shutdown();

private:
    void Work();
    // Under mutex_.
    void Count();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> first_;
    std::deque<std::function<void()>> repeat_;
    const std::size_t maxWaiting_;
    bool preferFirst_ = true;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    Counters* counters_;
};

}  // namespace fav::server
