#include "server/front/work_queue.h"

namespace fav::server {

WorkQueue::WorkQueue(std::size_t threads, std::size_t maxWaiting)
    : maxWaiting_(maxWaiting == 0 ? 1 : maxWaiting) {
    for (std::size_t i = 0; i < (threads == 0 ? 1 : threads); ++i)
        threads_.emplace_back([this] { Work(); });
}

WorkQueue::~WorkQueue() {
    Shutdown();
}

bool WorkQueue::TryEnqueue(Lane lane, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || (lane == Lane::First && first_.size() >= maxWaiting_))
            return false;
        (lane == Lane::First ? first_ : repeat_).push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void WorkQueue::Shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

void WorkQueue::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !first_.empty() || !repeat_.empty(); });
            if (first_.empty() && repeat_.empty())
                return;  // stopping, and nothing left to run
            const bool takeFirst = !first_.empty() && (preferFirst_ || repeat_.empty());
            std::deque<std::function<void()>>& lane = takeFirst ? first_ : repeat_;
            job = std::move(lane.front());
            lane.pop_front();
            preferFirst_ = !takeFirst;
        }
        job();
    }
}

}  // namespace fav::server
