// The thread that runs tasks in turn: order, its own thread, and an end that
// drops what waits and waits only for what runs. Blocked tasks wait on
// futures the test sets, never on the clock.
#include "system/task_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace fav {
namespace {

// A task that stays in until the test lets it go, and tells when it is in.
struct Gate {
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();

    TaskThread::Task Blocking() {
        return [this] {
            entered.set_value();
            opened.wait();
        };
    }
};

TEST(TaskThread, RunsTasksInTheOrderTheyCameOnAThreadOfItsOwn) {
    std::vector<int> order;  // written on the task thread only, read after its end
    std::thread::id ranOn;
    {
        TaskThread tasks;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(tasks.Post([&order, i] { order.push_back(i); }));
        ASSERT_TRUE(tasks.Post([&ranOn, &tasks] {
            ranOn = std::this_thread::get_id();
            EXPECT_TRUE(tasks.OnThisThread());
        }));
        EXPECT_FALSE(tasks.OnThisThread());
        std::promise<void> done;
        tasks.Post([&done] { done.set_value(); });
        done.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(TaskThread, TheEndDropsWhatWaitsAndWaitsOnlyForWhatRuns) {
    Gate gate;
    std::atomic<int> ranAfter{0};
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> heldByAWaitingTask = held;
    TaskThread tasks;
    ASSERT_TRUE(tasks.Post(gate.Blocking()));
    gate.entered.get_future().wait();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(tasks.Post([&ranAfter, held] { ++ranAfter; }));
    held.reset();

    tasks.RequestStop();
    // The waiting tasks are gone at once, with what they held; nothing new
    // is taken.
    EXPECT_TRUE(heldByAWaitingTask.expired());
    EXPECT_FALSE(tasks.Post([&ranAfter] { ++ranAfter; }));

    gate.open.set_value();
    tasks.Stop();
    EXPECT_EQ(ranAfter.load(), 0);
}

TEST(TaskThread, ItsDestructorWaitsForTheTaskRunning) {
    Gate gate;
    std::atomic<bool> finished{false};
    std::thread releaser;
    {
        TaskThread tasks;
        tasks.Post([&gate, &finished] {
            gate.entered.set_value();
            gate.opened.wait();
            finished = true;
        });
        gate.entered.get_future().wait();
        // Let go only once the end has begun: the join must wait for it.
        releaser = std::thread([&gate] { gate.open.set_value(); });
    }
    EXPECT_TRUE(finished.load());
    releaser.join();
}

}  // namespace
}  // namespace fav
