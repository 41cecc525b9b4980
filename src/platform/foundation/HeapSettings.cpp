#include "platform/foundation/HeapSettings.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quenbrook::platform {

void configureProcessHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, static_cast<int>(kHeapKeptTop));
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

void releaseFreeHeapPages() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace quenbrook::platform
