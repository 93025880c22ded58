#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace fav {

// The hash KeyPositions files a key under. Callers may compute it on another
// thread, beside the work that made the key.
std::uint64_t KeyHash(std::string_view key);

// The position of every key of a sequence its owner keeps, found in constant
// time. The keys stay in the owner's sequence; the index holds one small slot
// per key in a single array, open addressed, so that filing 300 000 keys costs
// no allocation per key and a look-up touches one slot and, only when the
// hash matches, the key itself. A node-based map of the same keys costs an
// allocation per key and two dependent cache misses per look-up, which made it
// the largest part of placing a large list.
//
// `keyAt(position)` gives the key the owner holds at a position. Positions
// are held in 32 bits, far above any list the service gives.
class KeyPositions final {
public:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    template <typename KeyAt>
    std::size_t Find(std::string_view key, std::uint64_t hash, const KeyAt& keyAt) const {
        if (slots_.empty())
            return npos;
        const std::uint32_t check = CheckOf(hash);
        for (std::size_t at = HomeOf(check);; at = (at + 1) & mask_) {
            const Slot slot = slots_[at];
            if (slot.position == kEmpty)
                return npos;
            if (slot.check == check && keyAt(std::size_t{slot.position}) == key)
                return slot.position;
        }
    }

    // Files `key` at `position` unless it is filed already. Returns the
    // position the key has and whether it was filed now.
    template <typename KeyAt>
    std::pair<std::size_t, bool> Insert(std::string_view key, std::uint64_t hash,
                                        std::size_t position, const KeyAt& keyAt) {
        if ((count_ + 1) * 2 > slots_.size())
            Rehash(std::max<std::size_t>(16, slots_.size() * 2));
        const std::uint32_t check = CheckOf(hash);
        std::size_t at = HomeOf(check);
        for (;; at = (at + 1) & mask_) {
            const Slot slot = slots_[at];
            if (slot.position == kEmpty)
                break;
            if (slot.check == check && keyAt(std::size_t{slot.position}) == key)
                return {slot.position, false};
        }
        slots_[at] = Slot{static_cast<std::uint32_t>(position), check};
        ++count_;
        return {position, true};
    }

    // Forgets the key filed at `position` (with its hash); other positions
    // stay as they are. False when nothing is filed there.
    bool Erase(std::size_t position, std::uint64_t hash);
    // Forgets the key filed at `position` (with its hash), and moves every
    // later position down by one, as the owner's sequence does when it erases
    // there. Costs a pass over the index.
    void EraseShifting(std::size_t position, std::uint64_t hash);

    // Room for `count` keys without growing.
    void Reserve(std::size_t count);
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint32_t position;
        std::uint32_t check;  // the low half of the key's hash
    };
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

    static std::uint32_t CheckOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
    // Fibonacci hashing of the kept half: the home slot takes the product's
    // high bits, so keys that share a home still differ in most of `check`,
    // and a larger table needs nothing but the slots it already has.
    std::size_t HomeOf(std::uint32_t check) const {
        return static_cast<std::size_t>((check * 0x9E3779B9u) >> shift_);
    }
    void Rehash(std::size_t slotCount);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 32;
    std::size_t count_ = 0;
};

}  // namespace fav
