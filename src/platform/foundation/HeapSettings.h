#pragma once

#include <cstddef>

namespace quenbrook::platform {

// Free memory the heap keeps at its top (in each of its arenas) instead of handing it back to the
// system at once.
inline constexpr std::size_t kHeapKeptTop = 512 * 1024;

// How the process's heap takes and returns memory; called at the start of main, before any thread.
// - Blocks of 128 KiB and more (the fetched lists, the row tables while they grow, the values read for
//   a refresh) get pages of their own that go back when freed. By default glibc raises that limit
//   after the first such free, and the large passing blocks of the start-up then stay as holes in
//   the heap for good.
// - The heap grows, and shrinks back, in steps of kHeapKeptTop. A burst of file events builds and
//   frees tens of thousands of small blocks (change records, pending keys, values); handing those
//   pages back after each burst made the next burst take every one of them fresh from the kernel
//   (a page fault per page). The step is kept in every thread's arena, so a larger one holds more
//   memory idle than it saves in faults.
// - At most kHeapArenas arenas. glibc gives each new thread an arena of its own up to eight per core;
//   the pools, the store's readers and the passes' helper threads then each kept their own free
//   memory and kept top, most of it idle for good once their work was done.
// Does nothing where the C library is not glibc.
void configureProcessHeap();
inline constexpr int kHeapArenas = 4;

// Hands every arena's free pages back to the system, the kept top of each arena included: glibc keeps
// memory freed on a worker thread in that thread's own arena, where the main thread's allocations
// never reuse it, and the top of such an arena stays as it is through malloc_trim.
// For the end of a large one-off piece of work on a worker (the start-up's pass). Does nothing where
// the C library is not glibc.
void releaseFreeHeapPages();

}  // namespace quenbrook::platform
