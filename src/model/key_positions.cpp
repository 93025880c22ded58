/*
 * Grows, erases from and renumbers the open-addressed position index. Rehash re-homes each slot
 * from its stored check alone, reading no key. Erase pulls later entries back, so no probe run
 * ever has a gap; Find and Insert rely on this because they stop at the first empty slot.
 */
#include "model/key_positions.h"

#include <bit>
#include <functional>

namespace fav {

std::uint64_t KeyHash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

void KeyPositions::Reserve(std::size_t count) {
    // Twice the count, at least 16, rounded up to a power of two: 100 keys give 256 slots, so the
    // table stays under half full.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count * 2));
    if (wanted > slots_.size())
        Rehash(wanted);
}

void KeyPositions::Rehash(std::size_t slotCount) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slotCount, Slot{kEmpty, 0}));
    mask_ = slotCount - 1;
    // 256 slots have 8 trailing zeros, so the shift is 24 and HomeOf keeps the product's top 8
    // bits.
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(slotCount));
    for (const Slot slot : old) {
        if (slot.position == kEmpty)
            continue;
        std::size_t at = HomeOf(slot.check);
        while (slots_[at].position != kEmpty)
            at = (at + 1) & mask_;
        slots_[at] = slot;
    }
}

bool KeyPositions::Erase(std::size_t position, std::uint64_t hash) {
    if (slots_.empty())
        return false;
    const std::uint32_t check = CheckOf(hash);
    std::size_t hole = HomeOf(check);
    while (slots_[hole].position != kEmpty && slots_[hole].position != position)
        hole = (hole + 1) & mask_;
    if (slots_[hole].position == kEmpty)
        return false;  // not filed
    // Backward shift: every slot of the run after the hole that may live in
    // it moves there, so no look-up ever stops early at a gap.
    for (std::size_t next = (hole + 1) & mask_; slots_[next].position != kEmpty;
         next = (next + 1) & mask_) {
        const std::size_t home = HomeOf(slots_[next].check);
        // These are cyclic distances back from next. An entry whose home lies after the hole must
        // stay where it is, or a probe from its home would stop at the hole and miss it.
        const bool homeAfterHole = ((next - home) & mask_) < ((next - hole) & mask_);
        if (homeAfterHole)
            continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot{kEmpty, 0};
    --count_;
    return true;
}

void KeyPositions::EraseShifting(std::size_t position, std::uint64_t hash) {
    if (!Erase(position, hash))
        return;
    for (Slot& slot : slots_) {
        if (slot.position != kEmpty && slot.position > position)
            --slot.position;
    }
}

}  // namespace fav
