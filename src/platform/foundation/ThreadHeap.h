#pragma once

#include <cstddef>

namespace quenbrook::platform {

// Readies the calling thread's malloc heap for about `bytes` of small blocks made one after the
// other (a store's rows read into memory). glibc grows a thread's heap a page at a time, one
// mprotect call each, and every new page is then faulted in on its own: for tens of megabytes that
// is thousands of calls and faults. The heap is grown in large steps first (handed back at once, so
// nothing stays taken) and, where the system offers transparent huge pages on request, marked for
// them, so it is faulted in 2 MiB at a time. Does nothing on the process's main heap.
void prepareThisThreadsHeap(std::size_t bytes);

}  // namespace quenbrook::platform
