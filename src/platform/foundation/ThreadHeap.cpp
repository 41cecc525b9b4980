#include "platform/foundation/ThreadHeap.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quenbrook::platform {

void prepareThisThreadsHeap(std::size_t bytes) {
#ifdef __GLIBC__
    // Below glibc's smallest mmap threshold, so taken from the thread's heap.
    constexpr std::size_t kBlock = 96 * 1024;
    constexpr std::size_t kMaximum = 48 * 1024 * 1024;
    // glibc keeps each thread heap in a reservation of this size, aligned to it (64-bit).
    constexpr std::uintptr_t kHeapReservation = 64 * 1024 * 1024;
    const std::size_t wanted = bytes < kMaximum ? bytes : kMaximum;
    std::vector<void*> blocks;
    blocks.reserve(wanted / kBlock + 1);
    void* first = std::malloc(kBlock);
    if (first == nullptr) {
        return;
    }
    blocks.push_back(first);
    // Marked before it grows, so the pages it grows by are faulted in large.
    const std::uintptr_t reservation = reinterpret_cast<std::uintptr_t>(first) & ~(kHeapReservation - 1);
    // A thread on the main heap (above the program's data, below the break) is left alone: its
    // neighbourhood is not the heap's own.
    if (reservation > reinterpret_cast<std::uintptr_t>(::sbrk(0))) {
        ::madvise(reinterpret_cast<void*>(reservation), kHeapReservation, MADV_HUGEPAGE);
    }
    for (std::size_t grown = kBlock; grown < wanted; grown += kBlock) {
        if (void* block = std::malloc(kBlock)) {
            blocks.push_back(block);
        }
    }
    for (void* block : blocks) {
        std::free(block);
    }
#else
    (void)bytes;
#endif
}

}  // namespace quenbrook::platform
