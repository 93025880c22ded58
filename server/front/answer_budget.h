#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace fav::server {

// What one connection's answer holds in an AnswerBudget; empty when none.
struct AnswerHold {
    bool holding = false;
    std::size_t owned = 0;                          // its own bytes not sent yet
    std::shared_ptr<const std::string> sharedBody;  // a cached body it sends too
};

// The answer bytes clients have not taken yet, all connections together,
// against one limit. A connection's own bytes count as long as they are
// unsent; a shared body (a cached list that several connections send)
// counts once, however many connections hold it, until the last lets go.
// One thread uses it (the front's event thread).
class AnswerBudget final {
public:
    explicit AnswerBudget(std::size_t limit) : limit_(limit) {}

    // `hold` starts counting `owned` unsent bytes of its own, and `body`
    // (may be null) unless it already counts it.
    void Hold(AnswerHold& hold, std::size_t owned,
              const std::shared_ptr<const std::string>& body = nullptr);
    // `hold`'s own bytes not sent yet are now `owned` (never more than before).
    void Sent(AnswerHold& hold, std::size_t owned);
    // `hold` counts nothing any more.
    void Release(AnswerHold& hold);

    std::size_t held() const { return owned_ + shared_; }
    bool over() const { return held() > limit_; }
    std::size_t limit() const { return limit_; }
    // Holds that count something.
    std::size_t answers() const { return answers_; }
    // Bytes no longer counted since the last call: memory the allocator may
    // give back to the system.
    std::size_t TakeFreed() { return std::exchange(freed_, 0); }

private:
    std::size_t limit_;
    std::size_t owned_ = 0;
    std::size_t shared_ = 0;
    std::size_t answers_ = 0;
    std::size_t freed_ = 0;
    std::unordered_map<const std::string*, std::size_t> holdersOf_;
};

// The bytes of requests not yet whole (heads being read, pipelined requests
// not yet served), all connections together and per source address, each
// against its bound. A connection without an address (a trusted proxy's)
// counts only in the total.
class HeadBudget final {
public:
    HeadBudget(std::size_t limit, std::size_t limitPerAddress)
        : limit_(limit), limitPerAddress_(limitPerAddress) {}

    // The connection of `address` now holds `bytes` where it held `counted`;
    // `counted` becomes `bytes`.
    void Count(const std::string& address, std::size_t& counted, std::size_t bytes);
    // True when the total or `address`'s share is past its bound.
    bool Over(const std::string& address) const;

    std::size_t held() const { return held_; }
    std::size_t TakeFreed() { return std::exchange(freed_, 0); }

private:
    std::size_t limit_;
    std::size_t limitPerAddress_;
    std::size_t held_ = 0;
    std::size_t freed_ = 0;
    std::unordered_map<std::string, std::size_t> heldBy_;
};

}  // namespace fav::server
