#pragma once

namespace fav {

// Hands the heap's free pages back to the system. Memory freed by one thread
// stays in the arena that allocated it, where the next load, whose records
// come from its reading threads, may not find it: after a large tree goes,
// the program would otherwise keep both loads' worth of pages.
void ReturnFreeMemory();

}  // namespace fav
