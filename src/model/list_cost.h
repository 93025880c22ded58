#pragma once

#include <algorithm>
#include <cstddef>

namespace fav {

// What one category's list may cost the client against its size. Every item
// costs about the same six hundred bytes however short its line: its record
// in SiteList, its node in the tree description while the tree is built, and
// the window's node in its store, with their keys. A line as short as
// "SITE,1,0,,,,," would make a list cost thirty times its size, and a hostile
// service could grow the client by gigabytes with an answer well within the
// transport's bound. So a list is refused as soon as the items read so far
// would cost more than kListCostPerAnswerByte times the bytes they came in,
// plus kListCostSpareBytes that any list may spend, at kListItemCostBytes
// each. Every line counts as an item, so the check needs nothing but the
// count.
//
// kListItemCostBytes is the whole client's peak per item for a list of
// minimal lines, measured by bench/gui/list_window_memory_bench with the
// client's allocator (about 570 bytes at 500 000 items, 610 at 300 000; the
// spare covers what small lists spend beyond that). The texts cost about
// their bytes once more on top, so an accepted list costs at most about six
// times its size, plus the spare. Real lines carry a cipher text for the name
// and one for the address (23 characters at the least): at about 70 bytes,
// the shortest real line, a list may hold 130 000 items; at 120 bytes, as
// people name things, the item bound (500 000) comes first. Only lists of
// nearly empty lines meet this one early: about 65 000 of them at most.
inline constexpr std::size_t kListItemCostBytes = 600;
inline constexpr std::size_t kListCostPerAnswerByte = 5;
inline constexpr std::size_t kListCostSpareBytes = 32u << 20;

// The items a list of `answerBytes` may hold under the bound above, with
// its parts given (the reader's options may change them).
constexpr std::size_t ListItemsPaidFor(std::size_t answerBytes,
                                       std::size_t itemCostBytes = kListItemCostBytes,
                                       std::size_t costPerAnswerByte = kListCostPerAnswerByte,
                                       std::size_t spareBytes = kListCostSpareBytes) {
    return (costPerAnswerByte * answerBytes + spareBytes) / std::max<std::size_t>(1, itemCostBytes);
}

}  // namespace fav
