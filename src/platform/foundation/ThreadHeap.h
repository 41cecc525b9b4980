#pragma once

#include <cstddef>
#include <cstdint>

namespace quenbrook::platform {

// Readies the calling thread's malloc heap for about `bytes` of small blocks made one after the
// other (a store's rows read into memory), for as long as it lives. glibc grows a thread's heap a
// page at a time, one mprotect call each, and every new page is then faulted in on its own: for
// tens of megabytes that is thousands of calls and faults. The heap is grown in large steps first
// (handed back at once, so nothing stays taken) and, where the system offers transparent huge pages
// on request, marked for them, so it is faulted in 2 MiB at a time. When it ends the mark is taken
// back: what was read keeps its pages, and later blocks of the heap get small pages again (the
// kernel would otherwise fill the heap's gaps into huge pages over time). Does nothing on the
// process's main heap.
class ThreadHeapPreparation {
  public:
    explicit ThreadHeapPreparation(std::size_t bytes);
    ~ThreadHeapPreparation();
    ThreadHeapPreparation(const ThreadHeapPreparation&) = delete;
    ThreadHeapPreparation& operator=(const ThreadHeapPreparation&) = delete;

  private:
    std::uintptr_t markedHeap_ = 0;
};

}  // namespace quenbrook::platform
