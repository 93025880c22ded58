#include "system/task_thread.h"

#include <utility>

namespace fav {

TaskThread::TaskThread() : worker_([this] { Run(); }) {}

TaskThread::~TaskThread() {
    Stop();
}

bool TaskThread::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;  // `task` goes as this returns, outside the lock
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
}

void TaskThread::RequestStop() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_one();
    // What the dropped tasks hold is let go here, on the caller's thread,
    // outside the lock: a task's captures may take locks of their own.
}

void TaskThread::Stop() {
    RequestStop();
    // From a task of its own the thread cannot be waited for: that is a
    // fault of the caller, and the thread's destructor ends the program.
    if (worker_.joinable() && !OnThisThread())
        worker_.join();
}

void TaskThread::Run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace fav
