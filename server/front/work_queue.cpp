/*
 * Runs jobs on a fixed pool of threads fed from two lanes. TryEnqueue refuses First-lane jobs once
 * maxWaiting_ wait there, while the repeat lane is refused only after Shutdown. Workers alternate
 * between the lanes when both hold jobs. Shutdown stops new jobs, lets the workers run everything
 * already queued, and joins them; the optional counters mirror each lane's length and the number
 * of jobs running.
 */
#include "server/front/work_queue.h"

namespace fav::server {

// Zero threads or a zero limit become 1.
WorkQueue::WorkQueue(std::size_t threads, std::size_t maxWaiting, Counters* counters)
    : maxWaiting_(maxWaiting == 0 ? 1 : maxWaiting), counters_(counters) {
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
        Count();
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
    // Threads already joined are skipped, so Shutdown followed by the destructor joins each thread
    // once.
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
            // A stop is honoured only with both lanes empty, so queued jobs still run.
            if (first_.empty() && repeat_.empty())
                return;  // stopping, and nothing left to run
            // After a First job the repeat lane is preferred, and after a repeat job the First
            // lane: with both lanes full, jobs go First, repeat, First, repeat.
            const bool takeFirst = !first_.empty() && (preferFirst_ || repeat_.empty());
            std::deque<std::function<void()>>& lane = takeFirst ? first_ : repeat_;
            job = std::move(lane.front());
            lane.pop_front();
            preferFirst_ = !takeFirst;
            Count();
        }
        // Counted without the queue's lock: a worker takes no lock more
        // for the metrics than it took before.
        if (counters_ != nullptr)
            counters_->running.fetch_add(1, std::memory_order_relaxed);
        job();
        if (counters_ != nullptr)
            counters_->running.fetch_sub(1, std::memory_order_relaxed);
    }
}

void WorkQueue::Count() {
    if (counters_ == nullptr)
        return;
    counters_->first.store(first_.size(), std::memory_order_relaxed);
    counters_->repeat.store(repeat_.size(), std::memory_order_relaxed);
}

}  // namespace fav::server
