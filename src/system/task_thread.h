#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fav {

// One thread of its own that runs the tasks handed to it, one after the
// other, in the order they came. Whatever a task touches belongs to this
// thread while it runs; the caller goes on at once. At the end the tasks
// still waiting are dropped unrun (a program that ends must not sit through
// them) and only the one running is waited for; the thread is joined before
// this object goes, so nothing it uses may go before it.
class TaskThread final {
public:
    using Task = std::function<void()>;

    TaskThread();
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Queues `task`; false, and `task` dropped on the caller's thread, once
    // the end has begun.
    bool Post(Task task);

    // Begins the end without waiting: the waiting tasks are dropped, no new
    // one is taken, the one running finishes.
    void RequestStop();
    // RequestStop, then waits for the running task and joins the thread.
    // Never from a task of this thread.
    void Stop();

    bool OnThisThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace fav
