#include "system/free_memory.h"

#include <dlfcn.h>
#include <malloc.h>

namespace fav {
namespace {

using CollectHeap = void (*)(bool force);

// The program may be linked with mimalloc, which then serves every
// allocation and keeps its own free pages; the C library's trim would only
// look at a heap nobody uses. Found at run time, so that the core needs no
// link to an allocator and tests keep the C library's.
CollectHeap MimallocCollect() {
    static const auto collect = reinterpret_cast<CollectHeap>(dlsym(RTLD_DEFAULT, "mi_collect"));
    return collect;
}

}  // namespace

void ReturnFreeMemory() {
    if (const CollectHeap collect = MimallocCollect()) {
        collect(true);
        return;
    }
    // The result only says whether any page went back; either way the heap
    // is as usable as before.
    static_cast<void>(malloc_trim(0));
}

}  // namespace fav
