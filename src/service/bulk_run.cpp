#include "service/bulk_run.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>

namespace fav {
namespace {

class Run final {
public:
    Run(const std::vector<BulkItem>& items, const BulkSend& send, const BulkOptions& options)
        : items_(items),
          send_(send),
          options_(options),
          results_(items.size()),
          waitingOn_(items.size(), 0),
          dependents_(items.size()),
          chain_(items.size(), 1),
          ready_(ReadyFirst{&chain_}) {
        progress_.total = items.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            for (const std::size_t before : {items[i].parent, items[i].previous}) {
                if (before == kNoItem || before >= i)
                    continue;  // an item can only wait for an earlier one
                ++waitingOn_[i];
                dependents_[before].push_back(i);
            }
        }
        // With several in flight, the item that heads the longest chain of
        // items waiting on one another goes first: a folder's next sibling
        // (and all the folders after it) before yet another site of a folder
        // already made. Taking the lowest item instead starves that chain
        // once the window is full, and the run then lasts as long as the
        // chain with the window's wait added to every link of it. With one
        // in flight the order makes no difference to the time: it stays the
        // items' own.
        if (options.window > 1) {
            for (std::size_t i = items.size(); i-- > 0;) {
                for (const std::size_t next : dependents_[i])
                    chain_[i] = std::max(chain_[i], chain_[next] + 1);
            }
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (waitingOn_[i] == 0)
                ready_.push(i);
        }
    }

    // One sender: takes ready items until there is nothing more to do.
    void Work() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return Stopping() || !ready_.empty() || inFlight_ == 0; });
            if (Stopping() || ready_.empty())
                break;  // stopped, or nothing ready and nothing left to free an item
            const std::size_t item = ready_.top();
            ready_.pop();
            ++inFlight_;
            const std::size_t parentItem = items_[item].parent;
            std::optional<ItemResult> parent;
            if (parentItem != kNoItem && parentItem < item)
                parent = results_[parentItem];
            lock.unlock();
            const ItemResult result = SendOne(item, parent ? &*parent : nullptr);
            lock.lock();
            --inFlight_;
            Finish(item, result);
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    std::vector<ItemResult> TakeResults() { return std::move(results_); }

private:
    bool Stopping() const {
        return stopped_ || (options_.cancel != nullptr && options_.cancel->Cancelled());
    }

    ItemResult SendOne(std::size_t item, const ItemResult* parent) const {
        try {
            return send_(item, parent);
        } catch (const std::exception&) {
            // Our own sends catch what they know; anything else left the
            // request unsent or unanswered, which the service did not store.
            return ItemResult{ItemOutcome::Refused, 0};
        }
    }

    // With mutex_ held.
    void Finish(std::size_t item, const ItemResult& result) {
        results_[item] = result;
        ++progress_.finished;
        switch (result.outcome) {
            case ItemOutcome::Stored:
                ++progress_.stored;
                break;
            case ItemOutcome::Lost:
                ++progress_.lost;
                stopped_ = true;  // the connection is gone: nothing more goes
                break;
            case ItemOutcome::Refused:
            case ItemOutcome::Skipped:
                ++progress_.refused;
                break;
            case ItemOutcome::NotSent:
                break;
        }
        for (const std::size_t next : dependents_[item]) {
            if (--waitingOn_[next] == 0)
                ready_.push(next);
        }
        if (options_.finished)
            options_.finished(item, result, progress_);
    }

    const std::vector<BulkItem>& items_;
    const BulkSend& send_;
    const BulkOptions& options_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ItemResult> results_;
    std::vector<int> waitingOn_;
    std::vector<std::vector<std::size_t>> dependents_;
    // Per item, the most items in a row that wait on it, itself included
    // (all 1 with a window of one).
    std::vector<std::size_t> chain_;
    // The ready item heading the longest chain first; among equals the
    // lowest, so the tree's order wherever nothing else decides.
    struct ReadyFirst {
        const std::vector<std::size_t>* chain;
        bool operator()(std::size_t a, std::size_t b) const {
            const std::size_t ca = (*chain)[a];
            const std::size_t cb = (*chain)[b];
            return ca != cb ? ca < cb : a > b;
        }
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, ReadyFirst> ready_;
    std::size_t inFlight_ = 0;
    bool stopped_ = false;
    BulkProgress progress_;
};

}  // namespace

std::vector<ItemResult> RunBulk(const std::vector<BulkItem>& items, const BulkSend& send,
                                const BulkOptions& options) {
    Run run(items, send, options);
    const std::size_t helpers =
        std::min(options.window, items.size()) > 1 ? std::min(options.window, items.size()) - 1 : 0;
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back([&run] { run.Work(); });
        run.Work();
    }  // the helpers are joined here
    return run.TakeResults();
}

std::vector<BulkItem> ItemsInTreeOrder(const std::vector<std::size_t>& parents) {
    std::vector<BulkItem> items(parents.size());
    std::unordered_map<std::size_t, std::size_t> lastChild;  // by parent
    for (std::size_t i = 0; i < parents.size(); ++i) {
        items[i].parent = parents[i];
        const auto [last, first] = lastChild.try_emplace(parents[i], i);
        if (!first) {
            items[i].previous = last->second;
            last->second = i;
        }
    }
    return items;
}

}  // namespace fav
