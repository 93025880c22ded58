#pragma once

#include <cstdint>

namespace fav::server {

// Folders lie at most this many levels deep (a folder at the top level is on
// level 1): the client shows no deeper ones in their place, and a bounded
// depth keeps every walk up or down a tree short. Trees stored deeper before
// the bound stay as they are.
inline constexpr int kMaxFolderLevel = 64;

// A walk up or down a tree stops after this many steps: only a loop in a
// damaged tree goes that far.
inline constexpr int kMaxWalkSteps = 100000;

// What one query walking up from an item finds: how far the top level is,
// and whether the walk met a given item on the way.
struct Ancestry {
    // Steps from the item up to the top level: 1 for an item at the top.
    int level = 0;
    // The walk met the item asked about (the start counts).
    bool passesRoot = false;
    // The walk ended (at the top level, or at an item that is not stored)
    // before kMaxWalkSteps.
    bool complete = true;

    // True when the start lies in the subtree of the item asked about. A
    // walk that never ends can only go round a loop in a damaged tree: it
    // counts as below, so whatever was asked is refused.
    bool Below() const { return passesRoot || !complete; }
};

// The walk up from `idx`, in SQL for both backends: one row per step, the
// first the item itself on step 0. `root` is the item asked about.
//   up(idx, level): (start, 0), then (parent of idx, level + 1) while idx <> 0
// and Ancestry from MAX(level), whether any idx = root, and MAX(level) below
// kMaxWalkSteps.

}  // namespace fav::server
