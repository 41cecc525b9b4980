#include "platform/foundation/HeapSettings.h"

#ifdef __GLIBC__
#include <malloc.h>

#include <system_error>
#include <thread>
#endif

namespace quenbrook::platform {

void configureProcessHeap() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, static_cast<int>(kHeapKeptTop));
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

#ifdef __GLIBC__
namespace {

// The top of an arena other than the main one only shrinks when a free of 64 KiB or more goes into
// that arena, and then down to the kept top: a block of that size taken and freed on this thread
// shrinks the top of its arena.
void shrinkTopOfThisThreadsArena() {
    constexpr size_t kTopShrinkBlock = 64 * 1024;
    // Through a volatile pointer, as a compiler may drop a block that is freed unused.
    void* volatile block = malloc(kTopShrinkBlock);
    free(block);
}

}  // namespace
#endif

void releaseFreeHeapPages() {
#ifdef __GLIBC__
    // malloc_trim leaves the top of every arena but the main one as it is. With nothing kept for a
    // moment, the tops are shrunk to nothing: that of the caller's own arena, then through short
    // threads one after another, as glibc gives a new thread first an arena that no thread holds
    // any more (the one that the start-up's store readers left), else the next arena in turn.
    mallopt(M_TOP_PAD, 0);
    shrinkTopOfThisThreadsArena();
    try {
        for (int i = 0; i < kHeapArenas; ++i) {
            std::thread(shrinkTopOfThisThreadsArena).join();
        }
    } catch (const std::system_error&) {
        // No thread to spare: the other arenas keep their tops until the next time.
    }
    malloc_trim(0);
    mallopt(M_TOP_PAD, static_cast<int>(kHeapKeptTop));
#endif
}

}  // namespace quenbrook::platform
