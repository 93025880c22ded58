#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fav::server {

// How many categories' lists a store keeps unless told otherwise.
inline constexpr std::size_t kDefaultCachedCategories = 1024;

// The favorite_list answers a store keeps: per category its whole list and
// its folders-only list, both of one version, in one map of at most
// `maxCategories` categories (the least recently asked for goes first).
//
// A version is the store's word for "the category as of": the database's
// count of its changes, or nothing (0) for a store that sees every change
// itself and says so through Invalidate. A list is served while it is of
// the version asked for or newer. Requests that find their list missing or
// older share one render: a request joins a render that is running for the
// same list at its version or newer and that no change has overtaken, and
// starts one only when there is none. Thread-safe.
class ListCache final {
public:
    using List = std::shared_ptr<const std::string>;
    using Render = std::function<std::string()>;

    explicit ListCache(std::size_t maxCategories = kDefaultCachedCategories);
    ListCache(const ListCache&) = delete;
    ListCache& operator=(const ListCache&) = delete;

    // The list of category `cat` (only its folders when `onlyFolders`) at
    // `version` or newer: the kept one, the one a request before this one is
    // rendering, or the one `render` makes now on this thread. `render` must
    // read the category after it is called, never before. What it makes is
    // kept unless the category changed while it ran or a newer version is
    // kept already. Throws what `render` throws, to every request that
    // shared the render.
    List Get(std::int64_t cat, bool onlyFolders, std::int64_t version, const Render& render);

    // The category changed or is gone: nothing of it is kept any more, and a
    // render of it that is running now answers the requests already waiting
    // for it but is not kept, nor joined by any request after this call.
    void Invalidate(std::int64_t cat);

    // Categories with a list kept or being rendered.
    std::size_t size() const;
    // Requests waiting now for a render another request runs.
    std::size_t waiting() const;
    std::size_t maxCategories() const { return max_; }

private:
    struct Rendering {
        std::int64_t version = 0;
        bool overtaken = false;  // by a change; under mutex_
        std::shared_future<List> answer;
    };
    struct Entry {
        std::int64_t version = 0;  // of both kept lists
        List lists[2];             // [onlyFolders]
        std::shared_ptr<Rendering> renders[2];
        std::list<std::int64_t>::iterator recent;
        bool Busy() const { return renders[0] || renders[1]; }
    };
    using Entries = std::unordered_map<std::int64_t, Entry>;

    // Under mutex_.
    Entries::iterator Enter(std::int64_t cat);
    void Erase(Entries::iterator entry);
    void Trim();
    // Ends `mine`: keeps `answer` (null when the render failed) when it may.
    void Finish(std::int64_t cat, bool onlyFolders, const std::shared_ptr<Rendering>& mine,
                const List& answer);

    const std::size_t max_;
    mutable std::mutex mutex_;
    Entries entries_;
    std::list<std::int64_t> recent_;  // the most recently asked for first
    std::size_t waiting_ = 0;
};

}  // namespace fav::server
