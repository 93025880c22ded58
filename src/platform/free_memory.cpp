#include "platform/free_memory.h"

#include <malloc.h>

namespace fav {

void ReturnFreeMemory() {
    // The result only says whether any page went back; either way the heap
    // is as usable as before.
    static_cast<void>(malloc_trim(0));
}

}  // namespace fav
