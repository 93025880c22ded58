/*
 * Keeps rendered lists per category and allows at most one render in flight per list slot. Get
 * returns a kept list whose version is new enough, joins a matching render by waiting on its
 * shared future, or installs its own Rendering and calls render outside the lock. Finish clears
 * the slot and keeps the result unless Invalidate marked it overtaken or the entry already holds a
 * newer version. recent_ is an LRU list whose iterators are stored in the entries.
 */
#include "server/lists/list_cache.h"

#include <exception>
#include <utility>

namespace fav::server {

ListCache::ListCache(std::size_t maxCategories) : max_(maxCategories) {}

ListCache::List ListCache::Get(std::int64_t cat, bool onlyFolders, std::int64_t version,
                               const Render& render) {
    const int slot = onlyFolders ? 1 : 0;
    std::promise<List> promise;
    std::shared_ptr<Rendering> mine;
    {
        std::unique_lock lock(mutex_);
        auto entry = entries_.find(cat);
        if (entry != entries_.end()) {
            // Moves the category to the front of recent_ in constant time; the iterator stored in
            // the entry stays valid.
            recent_.splice(recent_.begin(), recent_, entry->second.recent);
            Entry& e = entry->second;
            if (e.lists[slot] && e.version >= version)
                return e.lists[slot];
            if (const auto& theirs = e.renders[slot];
                theirs && !theirs->overtaken && theirs->version >= version) {
                // Begun after this request's version was read, and no
                // change since: at least as new.
                const std::shared_future<List> answer = theirs->answer;
                ++waiting_;
                lock.unlock();
                answer.wait();
                lock.lock();
                --waiting_;
                lock.unlock();
                return answer.get();
            }
        } else {
            entry = Enter(cat);
        }
        // This replaces any render already in the slot that is older or overtaken. That render
        // still finishes, but Finish clears the slot only if the slot still holds its own render.
        mine = std::make_shared<Rendering>(Rendering{version, false, promise.get_future().share()});
        entry->second.renders[slot] = mine;
    }
    List answer;
    try {
        answer = std::make_shared<const std::string>(render());
    } catch (...) {
        // Requests that joined this render get the exception through the future before it is
        // rethrown here.
        promise.set_exception(std::current_exception());
        Finish(cat, onlyFolders, mine, nullptr);
        throw;
    }
    promise.set_value(answer);
    Finish(cat, onlyFolders, mine, answer);
    return answer;
}

void ListCache::Finish(std::int64_t cat, bool onlyFolders, const std::shared_ptr<Rendering>& mine,
                       const List& answer) {
    const int slot = onlyFolders ? 1 : 0;
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(cat);
    // Gone: a change removed it, and `mine` with it.
    if (entry == entries_.end())
        return;
    Entry& e = entry->second;
    if (e.renders[slot] == mine)
        e.renders[slot].reset();
    // For example, with an entry at version 3 keeping the whole list, a folders-only render at 5
    // sets the version to 5 and drops the whole list. A render at 2 is discarded.
    if (answer && !mine->overtaken && mine->version >= e.version) {
        if (mine->version > e.version) {
            // The other list, of an older version, goes.
            e.lists[1 - slot].reset();
            e.version = mine->version;
        }
        e.lists[slot] = answer;
    }
    // An entry left with no list and no render is removed here; otherwise Trim would drop it only
    // once size() exceeds max_.
    if (!e.lists[0] && !e.lists[1] && !e.Busy())
        Erase(entry);
    Trim();
}

void ListCache::Invalidate(std::int64_t cat) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(cat);
    if (entry == entries_.end())
        return;
    for (const auto& running : entry->second.renders) {
        if (running)
            running->overtaken = true;
    }
    Erase(entry);
}

std::size_t ListCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t ListCache::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

ListCache::Entries::iterator ListCache::Enter(std::int64_t cat) {
    recent_.push_front(cat);
    Entry entry;
    entry.recent = recent_.begin();
    return entries_.emplace(cat, std::move(entry)).first;
}

void ListCache::Erase(Entries::iterator entry) {
    recent_.erase(entry->second.recent);
    entries_.erase(entry);
}

void ListCache::Trim() {
    // The least recently asked for go first; a category being rendered
    // stays until its render ends (there are only as many as threads).
    auto it = recent_.end();
    // Walks from the least recent end and steps over busy entries, so the map can stay above max_
    // while renders run.
    while (entries_.size() > max_ && it != recent_.begin()) {
        --it;
        const auto entry = entries_.find(*it);
        if (entry->second.Busy())
            continue;
        it = recent_.erase(it);
        entries_.erase(entry);
    }
}

}  // namespace fav::server
