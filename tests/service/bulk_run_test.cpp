// RunBulk: what waits for what, how many go at once, and how a cancel or a
// lost connection ends a run. The sends here are the test's own, recording
// when each starts and ends; the ones over HTTP are in the paste and import
// tests. Beside them, where a sender of bulk adds closes one bulk and
// starts the next.
#include "service/bulk_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "service/bulk_add.h"

namespace fav {
namespace {

// root; four folders under it, each with `sites` sites; then a last site at
// the top. Parents by index, as an import plan or a clipboard lists them.
std::vector<std::size_t> SampleTree(int sites) {
    std::vector<std::size_t> parents{kNoItem};  // 0: the root folder
    for (int folder = 0; folder < 4; ++folder) {
        const std::size_t index = parents.size();
        parents.push_back(0);
        for (int site = 0; site < sites; ++site)
            parents.push_back(index);
    }
    parents.push_back(kNoItem);
    return parents;
}

// Records the order of every start and end, and the most in flight at once.
class Recorder {
public:
    explicit Recorder(std::size_t items) : started_(items, -1), ended_(items, -1) {}

    void Start(std::size_t item) {
        const std::lock_guard lock(mutex_);
        started_[item] = clock_++;
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
    }
    void End(std::size_t item) {
        const std::lock_guard lock(mutex_);
        ended_[item] = clock_++;
        --inFlight_;
        changed_.notify_all();
    }
    // Holds a send until `count` are in flight at once, so the test sees the
    // window filled; a generous bound keeps a fault from hanging the test.
    void AwaitInFlight(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return released_ || inFlight_ >= count; });
        released_ = true;
        changed_.notify_all();
    }

    int started(std::size_t item) const { return started_[item]; }
    int ended(std::size_t item) const { return ended_[item]; }
    std::size_t maxInFlight() const { return maxInFlight_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> started_, ended_;
    int clock_ = 0;
    std::size_t inFlight_ = 0, maxInFlight_ = 0;
    bool released_ = false;
};

TEST(RunBulk, AnItemStartsOnlyAfterItsFolderAndItsPreviousSiblingEnded) {
    const std::vector<BulkItem> items = ItemsInTreeOrder(SampleTree(6));
    for (const std::size_t window : {1u, 3u, 8u}) {
        SCOPED_TRACE(window);
        Recorder recorder(items.size());
        BulkOptions options;
        options.window = window;
        const std::vector<ItemResult> results = RunBulk(
            items,
            [&](std::size_t item, const ItemResult* parent) {
                recorder.Start(item);
                // The folder's own result is handed over, already final.
                EXPECT_EQ(parent != nullptr, items[item].parent != kNoItem);
                if (parent != nullptr) {
                    EXPECT_EQ(parent->index, static_cast<int>(items[item].parent) + 100);
                }
                recorder.End(item);
                return ItemResult{ItemOutcome::Stored, static_cast<int>(item) + 100};
            },
            options);
        ASSERT_EQ(results.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(results[i].outcome, ItemOutcome::Stored);
            for (const std::size_t before : {items[i].parent, items[i].previous}) {
                if (before != kNoItem) {
                    EXPECT_GT(recorder.started(i), recorder.ended(before)) << i << " " << before;
                }
            }
        }
        EXPECT_LE(recorder.maxInFlight(), window);
    }
}

// A chain of folders, each holding three sites, behind a first folder whose
// one site holds a request open to the end: the other request goes one item
// after another, and takes every folder's add (the long chain) before any
// site, where taking the lowest item would send a folder's sites before the
// folder after it.
TEST(RunBulk, TheLongestChainGoesFirstWhenTheWindowIsFull) {
    constexpr std::size_t kFolders = 6;
    std::vector<std::size_t> parents{kNoItem, 0};  // 0: a folder, 1: the site kept open
    std::vector<std::size_t> folders;
    for (std::size_t f = 0; f < kFolders; ++f) {
        folders.push_back(parents.size());
        parents.push_back(kNoItem);
        for (int site = 0; site < 3; ++site)
            parents.push_back(folders.back());
    }
    const std::vector<BulkItem> items = ItemsInTreeOrder(parents);
    Recorder recorder(items.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ended = 0;
    BulkOptions options;
    options.window = 2;
    RunBulk(
        items,
        [&](std::size_t item, const ItemResult*) {
            recorder.Start(item);
            std::unique_lock lock(mutex);
            if (item == 1) {
                // A generous bound keeps a fault from hanging the test.
                changed.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return ended == items.size() - 1; });
            }
            ++ended;
            changed.notify_all();
            lock.unlock();
            recorder.End(item);
            return ItemResult{ItemOutcome::Stored, static_cast<int>(item) + 100};
        },
        options);
    for (std::size_t i = 2; i < items.size(); ++i) {
        if (std::find(folders.begin(), folders.end(), i) != folders.end())
            continue;
        for (const std::size_t folder : folders)
            EXPECT_LT(recorder.started(folder), recorder.started(i)) << folder << " " << i;
    }
}

// The four folders' sites are independent of each other: the run fills its
// window with them, and never goes past it.
TEST(RunBulk, TheWindowIsFilledAndNeverExceeded) {
    const std::vector<BulkItem> items = ItemsInTreeOrder(SampleTree(5));
    for (const std::size_t window : {2u, 4u}) {
        SCOPED_TRACE(window);
        Recorder recorder(items.size());
        BulkOptions options;
        options.window = window;
        RunBulk(
            items,
            [&](std::size_t item, const ItemResult*) {
                recorder.Start(item);
                if (items[item].parent != kNoItem && items[item].parent != 0)
                    recorder.AwaitInFlight(window);  // a site: wait for company
                recorder.End(item);
                return ItemResult{ItemOutcome::Stored, 1};
            },
            options);
        EXPECT_EQ(recorder.maxInFlight(), window);
    }
}

// With one request at a time nothing can start after the cancel; with more,
// only those taken before it (at most the window less the one that saw it)
// may still start.
TEST(RunBulk, NothingStartsAfterTheCancelAndTheRestIsNotSent) {
    const std::vector<BulkItem> items = ItemsInTreeOrder(SampleTree(10));
    for (const std::size_t window : {1u, 3u}) {
        SCOPED_TRACE(window);
        CancelToken cancel;
        std::mutex mutex;
        std::size_t sent = 0, sentAfterCancel = 0;
        BulkOptions options;
        options.window = window;
        options.cancel = &cancel;
        std::size_t reportedFinished = 0;
        options.finished = [&](std::size_t item, const ItemResult&, const BulkProgress& progress) {
            reportedFinished = progress.finished;
            EXPECT_EQ(progress.total, items.size());
            if (item == 12)
                cancel.Cancel();  // as a cancel button between two answers
        };
        const std::vector<ItemResult> results = RunBulk(
            items,
            [&](std::size_t, const ItemResult*) {
                const std::lock_guard lock(mutex);
                ++sent;
                sentAfterCancel += cancel.Cancelled() ? 1 : 0;
                return ItemResult{ItemOutcome::Stored, 1};
            },
            options);
        EXPECT_LE(sentAfterCancel, window - 1);
        std::size_t stored = 0, notSent = 0;
        for (const ItemResult& result : results) {
            stored += result.outcome == ItemOutcome::Stored ? 1 : 0;
            notSent += result.outcome == ItemOutcome::NotSent ? 1 : 0;
        }
        EXPECT_EQ(stored, sent);
        EXPECT_EQ(stored + notSent, items.size());
        EXPECT_GT(notSent, 0u);
        EXPECT_EQ(reportedFinished, stored);
        if (window == 1) {
            EXPECT_EQ(stored, 13u);  // items 0 to 12, in order
        }
    }
}

TEST(RunBulk, ALostConnectionStopsTheRunAndRefusalsDoNot) {
    const std::vector<BulkItem> items = ItemsInTreeOrder(SampleTree(4));
    for (const std::size_t window : {1u, 4u}) {
        SCOPED_TRACE(window);
        BulkOptions options;
        options.window = window;
        BulkProgress last;
        options.finished = [&](std::size_t, const ItemResult&, const BulkProgress& progress) {
            last = progress;
        };
        const std::vector<ItemResult> results = RunBulk(
            items,
            [&](std::size_t item, const ItemResult* parent) {
                if (parent != nullptr && parent->outcome != ItemOutcome::Stored)
                    return ItemResult{ItemOutcome::Skipped, 0};
                if (item == 1)
                    return ItemResult{ItemOutcome::Refused, 0};  // the first folder
                if (item == 13)
                    return ItemResult{ItemOutcome::Lost, 0};
                return ItemResult{ItemOutcome::Stored, 5};
            },
            options);
        EXPECT_EQ(results[1].outcome, ItemOutcome::Refused);
        // The refused folder's sites are skipped one after another; with
        // several in flight the folders after it go first, and the loss may
        // stop the run before the last of them.
        for (std::size_t i = 2; i <= 5; ++i) {
            if (window == 1)
                EXPECT_EQ(results[i].outcome, ItemOutcome::Skipped) << i;
            else
                EXPECT_TRUE(results[i].outcome == ItemOutcome::Skipped ||
                            results[i].outcome == ItemOutcome::NotSent)
                    << i;
        }
        EXPECT_EQ(results[13].outcome, ItemOutcome::Lost);
        // The sites after it in its folder wait for it, and never go.
        EXPECT_EQ(results[14].outcome, ItemOutcome::NotSent);
        EXPECT_EQ(results[15].outcome, ItemOutcome::NotSent);
        if (window == 1) {
            for (std::size_t i = 14; i < items.size(); ++i)
                EXPECT_EQ(results[i].outcome, ItemOutcome::NotSent) << i;
        }
        EXPECT_EQ(last.lost, 1u);
        std::size_t skipped = 0;
        for (const ItemResult& result : results)
            skipped += result.outcome == ItemOutcome::Skipped ? 1 : 0;
        EXPECT_EQ(last.refused, 1 + skipped);
        if (window == 1) {
            EXPECT_EQ(skipped, 4u);
        }
        std::size_t notSent = 0;
        for (const ItemResult& result : results)
            notSent += result.outcome == ItemOutcome::NotSent ? 1 : 0;
        EXPECT_EQ(last.finished + notSent, items.size());
    }
}

TEST(ItemsInTreeOrder, EachItemFollowsTheLastEarlierItemOfItsParent) {
    const std::vector<BulkItem> items = ItemsInTreeOrder({kNoItem, 0, 0, kNoItem, 1, 0, 1});
    const std::vector<std::size_t> previous = {kNoItem, kNoItem, 1, 0, kNoItem, 2, 4};
    ASSERT_EQ(items.size(), previous.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].previous, previous[i]) << i;
}

TEST(BulkFullFor, ABulkGoesOnceItHoldsItsEntriesOrTheNextLineWouldPassItsBytes) {
    const BulkOffer offer{100, 5000};
    BulkAddEntry site;
    site.name = std::string(20, 'n');
    site.url = std::string(30, 'u');
    const std::size_t line = BulkLineBytes(site);
    ASSERT_LT(line, offer.maxBytes);
    const struct {
        const char* name;
        std::size_t entries, bodyBytes;
        bool full;
    } cases[] = {
        {"empty", 0, 0, false},
        {"the line fits exactly", 1, offer.maxBytes - line, false},
        {"one byte past the offer", 1, offer.maxBytes - line + 1, true},
        {"as many entries as a bulk carries", 3, 10, true},
        {"one entry less", 2, 10, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BulkFullFor(offer, 3, c.entries, c.bodyBytes, site), c.full) << c.name;
    // An entry larger than a whole bulk still goes, alone.
    BulkAddEntry large = site;
    large.url = std::string(offer.maxBytes, 'u');
    EXPECT_FALSE(BulkFullFor(offer, 3, 0, 0, large));
    EXPECT_TRUE(BulkFullFor(offer, 3, 1, line, large));
}

TEST(BulkEntriesAtMost, TheLesserOfTheOfferAndTheSendersOwnBoundAndNeverNone) {
    EXPECT_EQ(BulkEntriesAtMost({1 << 20, 5000}, 1000), 1000u);
    EXPECT_EQ(BulkEntriesAtMost({1 << 20, 6}, 1000), 6u);
    EXPECT_EQ(BulkEntriesAtMost({1 << 20, 0}, 1000), 1u);
    EXPECT_EQ(BulkEntriesAtMost({1 << 20, 5000}, 0), 1u);
}

}  // namespace
}  // namespace fav
