#pragma once

namespace fav {

// Hands the heap's free pages back to the system: through mimalloc when the
// program is linked with it, else through the C library. With the C library,
// memory freed by one thread stays in the arena that allocated it, where the
// next load, whose records come from its reading threads, may not find it:
// after a large tree goes, the program would otherwise keep both loads' worth
// of pages.
void ReturnFreeMemory();

}  // namespace fav
