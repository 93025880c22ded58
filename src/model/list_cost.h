#pragma once

#include <cstddef>

namespace fav {

// What one category's list may cost the client against its size. Every item
// costs about the same thousand bytes however short its line: its record in
// SiteList, its node in the tree description while the tree is built, and
// the window's node, key and row. A line as short as "SITE,1,0,,,,," would
// make a list cost fifty times its size, and a hostile service could grow the
// client by gigabytes with an answer well within the transport's bound. So a
// list is refused as soon as the items read so far would cost more than
// kListCostPerAnswerByte times the bytes they came in, plus
// kListCostSpareBytes that any list may spend, at kListItemCostBytes each.
// Every line counts as an item, so the check needs nothing but the count.
//
// kListItemCostBytes is the whole client's peak per item for a list of
// minimal lines, measured by bench/gui/list_window_memory_bench with the
// client's allocator (about 990 bytes). The texts cost about twice their
// bytes on top, so an accepted list costs at most about ten times its size,
// plus the spare. Real lines carry a cipher text for the name and one for the
// address (23 characters at the least): at about 70 bytes, the shortest real
// line, a list may hold 75 000 items; at 120 bytes, as people name things,
// the item bound comes first. Only lists of nearly empty lines meet this one
// early: 40 000 of them at most.
inline constexpr std::size_t kListItemCostBytes = 1000;
inline constexpr std::size_t kListCostPerAnswerByte = 8;
inline constexpr std::size_t kListCostSpareBytes = 32u << 20;

}  // namespace fav
