/*
 * Enter grants a turn at once when a slot is free and nobody queues. Otherwise it queues a Waiter
 * held on its own stack and blocks on changed_ until HandOut grants it or maxWait passes. The Turn
 * destructor calls Release, which frees the slot and hands it on. sources_ keeps per-source counts
 * used for ranking, and Forget drops a source once it neither runs nor waits.
 */
#include "server/accounts/password_gate.h"

#include <algorithm>

namespace fav::server {

PasswordGate::Turn PasswordGate::Enter(std::string_view sourceView) {
    std::string source(sourceView);
    std::unique_lock lock(mutex_);
    // Nobody waits: any source may take a free turn.
    if (running_ < policy_.running && queue_.empty()) {
        ++running_;
        Source& mine = sources_[source];
        ++mine.running;
        ++mine.turns;
        return Turn(this, std::move(source));
    }
    Source& mine = sources_[source];
    // A source that already waits, or a full queue, is refused at once: with waiting = 4, a fifth
    // queued check is turned away.
    if (mine.waiting >= 1 || queue_.size() >= policy_.waiting) {
        Forget(source);
        return {};
    }
    // queue_ holds only this frame's address. The waiter therefore leaves the queue before Enter
    // returns: HandOut erases it on a grant, remove does on a timeout.
    Waiter waiter{source};
    ++mine.waiting;
    queue_.push_back(&waiter);
    // A slot can be free while others queue, so the new waiter may be granted right away if it
    // outranks them.
    HandOut();
    const bool got = changed_.wait_for(lock, policy_.maxWait, [&] { return waiter.granted; });
    if (!got) {
        queue_.remove(&waiter);
        --sources_[source].waiting;
        Forget(source);
        return {};
    }
    return Turn(this, std::move(source));
}

void PasswordGate::HandOut() {
    while (running_ < policy_.running && !queue_.empty()) {
        // The waiter whose source runs the fewest checks and, of those, has
        // had the fewest turns while it kept coming; the oldest of equals.
        const auto rank = [this](const Waiter* w) {
            const Source& source = sources_[w->source];
            return std::make_pair(source.running, source.turns);
        };
        auto next = queue_.begin();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            // Strict < keeps the earliest of equal ranks, since queue_ is in arrival order.
            if (rank(*it) < rank(*next))
                next = it;
        }
        Waiter* waiter = *next;
        queue_.erase(next);
        Source& source = sources_[waiter->source];
        --source.waiting;
        ++source.running;
        ++source.turns;
        ++running_;
        waiter->granted = true;
    }
    changed_.notify_all();
}

void PasswordGate::Release(const std::string& source) {
    std::lock_guard lock(mutex_);
    --running_;
    --sources_[source].running;
    Forget(source);
    HandOut();
}

void PasswordGate::Forget(const std::string& source) {
    const auto it = sources_.find(source);
    if (it != sources_.end() && it->second.running == 0 && it->second.waiting == 0)
        sources_.erase(it);
}

std::pair<std::size_t, std::size_t> PasswordGate::Now() {
    const std::lock_guard lock(mutex_);
    return {running_, queue_.size()};
}

}  // namespace fav::server
