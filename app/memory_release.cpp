#include "app/memory_release.h"

#include <cstdlib>  // tells whether this is the GNU C library, whose allocator can be asked

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void share_one_heap() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void return_freed_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
