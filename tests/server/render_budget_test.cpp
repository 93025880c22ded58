// The bound on the memory of list renders running at once: large renders
// wait for room, one larger than the bound runs alone, small ones never
// wait, and a share that grows is counted. Waiting is seen through the
// budget's own count of waiters, never through the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "server/lists/render_budget.h"

namespace fav::server::testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Takes `bytes` on a thread of its own and holds the share until Release().
class Render final {
public:
    Render(RenderBudget& budget, std::size_t bytes)
        : thread_([this, &budget, bytes] {
              RenderBudget::Share share = budget.Take(bytes);
              started_ = true;
              while (!release_)
                  std::this_thread::yield();
          }) {}
    ~Render() { Release(); }
    bool started() const { return started_; }
    void Release() {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> started_{false}, release_{false};
    std::thread thread_;
};

void UntilWaiting(const RenderBudget& budget, std::size_t count) {
    while (budget.waiting() != count)
        std::this_thread::yield();
}

void UntilStarted(const Render& render) {
    while (!render.started())
        std::this_thread::yield();
}

TEST(RenderBudget, LargeRendersWaitForRoomAndSmallOnesNever) {
    RenderBudget budget(10 * kMiB, kMiB);
    RenderBudget::Share a = budget.Take(6 * kMiB);
    RenderBudget::Share b = budget.Take(4 * kMiB);  // exactly the bound: fits
    EXPECT_EQ(budget.used(), 10 * kMiB);
    {
        // Small ones neither wait nor count, however full the budget.
        RenderBudget::Share small = budget.Take(kMiB);
        EXPECT_EQ(budget.used(), 10 * kMiB);
    }
    auto c = std::make_unique<Render>(budget, 3 * kMiB);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(c->started());
    b = RenderBudget::Share();  // 4 MiB back: 6 + 3 fit
    UntilStarted(*c);
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(budget.used(), 9 * kMiB);
    c->Release();
    a = RenderBudget::Share();
    EXPECT_EQ(budget.used(), 0u);
}

TEST(RenderBudget, ARenderLargerThanTheBoundRunsAlone) {
    RenderBudget budget(10 * kMiB, kMiB);
    auto first = std::make_unique<Render>(budget, 2 * kMiB);
    UntilStarted(*first);
    Render huge(budget, 25 * kMiB);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(huge.started()) << "it waits for the large renders running";
    first->Release();
    UntilStarted(huge);
    // While it runs, any other large render waits; small ones still go.
    Render next(budget, 2 * kMiB);
    UntilWaiting(budget, 1);
    EXPECT_FALSE(next.started());
    { RenderBudget::Share small = budget.Take(kMiB / 2); }
    huge.Release();
    UntilStarted(next);
}

TEST(RenderBudget, AShareThatGrowsIsCountedWithoutWaiting) {
    RenderBudget budget(10 * kMiB, kMiB);
    RenderBudget::Share measured = budget.Take(kMiB / 2);  // small when measured
    RenderBudget::Share other = budget.Take(8 * kMiB);
    measured.GrowTo(4 * kMiB);  // the list grew since: counted at once
    EXPECT_EQ(budget.used(), 12 * kMiB);
    measured.GrowTo(3 * kMiB);  // never shrinks
    EXPECT_EQ(measured.bytes(), 4 * kMiB);
    Render waits(budget, 2 * kMiB);
    UntilWaiting(budget, 1);
    measured = RenderBudget::Share();  // 8 + 2 fit again
    UntilStarted(waits);
    EXPECT_EQ(budget.used(), 10 * kMiB);
}

}  // namespace
}  // namespace fav::server::testing
