#pragma once

#include <cstdint>
#include <functional>

namespace fav::server {

// What the front knows of durability, whichever backend keeps the data: a
// store may tell a change "committed" before its log is on disk, and the
// answer to that change then waits (DurableAnswer) instead of the thread
// that served it.

// Makes everything written to a store's log so far durable; false when it
// could not. Tests pass one of their own to see who waits for the disk.
using LogSync = std::function<bool()>;

// A store's log whose commits, numbered in commit order, reach the disk
// some time after they are made.
class DurableLog {
public:
    virtual ~DurableLog() = default;

    // Returns once commit `number` is durable.
    virtual void WaitDurable(std::uint64_t number) = 0;
    // Runs `then` once commit `number` is durable: at once on this thread
    // when it is, else on the thread that makes it durable. `then` must not
    // throw and must not wait for another commit.
    virtual void AfterDurable(std::uint64_t number, std::function<void()> then) = 0;
};

// Lets the thread that serves a request hold its answer back until the
// change it made is durable, instead of waiting inside the store. While one is
// alive on a thread, the store's changes on that thread leave their commit's
// durability to it (Defer); the server then sends nothing of the answer
// until Then's function runs. One per request, on the serving thread.
class DurableAnswer final {
public:
    DurableAnswer();
    ~DurableAnswer();
    DurableAnswer(const DurableAnswer&) = delete;
    DurableAnswer& operator=(const DurableAnswer&) = delete;

    // For the store: true when this thread's answer waits for `number`, so
    // the store returns without waiting; false with no DurableAnswer here.
    static bool Defer(DurableLog& log, std::uint64_t number);

    // True once a change has left its durability to this answer: nothing of
    // the answer may be sent before Then runs its function.
    bool held() const { return log_ != nullptr; }
    // True when the calling thread's answer is held.
    static bool HeldOnThisThread();

    // Runs `then` once every change deferred to this answer is durable: at
    // once when there is none. At most once.
    void Then(std::function<void()> then);

private:
    DurableAnswer* outer_;
    DurableLog* log_ = nullptr;
    std::uint64_t number_ = 0;
};

}  // namespace fav::server
