// The workers' two lanes: a crowd of kept-alive connections with a request
// each waiting never closes the lane of new connections' first requests,
// and only a flood of first requests is turned away.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "server/front/work_queue.h"

namespace fav::server::testing {
namespace {

TEST(WorkQueue, FurtherRequestsNeverCloseTheLaneOfFirstOnes) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    bool holding = false;
    std::atomic<int> ran{0};
    {
        WorkQueue queue(1, 2);
        // The only worker is held, and has taken its job off the lane
        // before the others come (else that job still counts as waiting).
        ASSERT_TRUE(queue.TryEnqueue(WorkQueue::Lane::First, [&] {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        // Seven hundred kept-alive connections, one request waiting each.
        for (int i = 0; i < 700; ++i)
            EXPECT_TRUE(queue.TryEnqueue(WorkQueue::Lane::Repeat, [&] { ++ran; }));
        // New connections still get in, up to the bound of first requests.
        EXPECT_TRUE(queue.TryEnqueue(WorkQueue::Lane::First, [&] { ++ran; }));
        EXPECT_TRUE(queue.TryEnqueue(WorkQueue::Lane::First, [&] { ++ran; }));
        EXPECT_FALSE(queue.TryEnqueue(WorkQueue::Lane::First, [&] { ++ran; }));
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
    }
    EXPECT_EQ(ran, 702);
}

}  // namespace
}  // namespace fav::server::testing
