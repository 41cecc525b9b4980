#include "platform/foundation/HeapSettings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using quenbrook::platform::configureProcessHeap;
using quenbrook::platform::kHeapKeptTop;
using quenbrook::platform::releaseFreeHeapPages;

constexpr size_t kBlockSize = 1024;
constexpr size_t kBurstBytes = kHeapKeptTop / 2;
constexpr long kPageSize = 4096;

long minorFaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Builds and frees a burst of small blocks, as a batch of file events does with its change records;
// gives the page faults taken while building it.
long faultsOfABurst() {
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(kBurstBytes / kBlockSize);
    const long before = minorFaultsOfThisThread();
    for (size_t i = 0; i < kBurstBytes / kBlockSize; ++i) {
        blocks.emplace_back(new char[kBlockSize]);
        std::memset(blocks.back().get(), 1, kBlockSize);
    }
    const long faults = minorFaultsOfThisThread() - before;
    blocks.clear();
    return faults;
}

TEST(HeapSettings, ASecondBurstOfSmallBlocksUsesThePagesTheFirstFreed) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the setting is glibc's";
#endif
    configureProcessHeap();
    faultsOfABurst();
    const long pages = static_cast<long>(kBurstBytes) / kPageSize;
    // Handed back to the system, every page of the burst would fault again.
    EXPECT_LT(faultsOfABurst(), pages / 10);
}

// A worker thread's arena keeps what a burst freed at its top. Handing the free pages back includes
// that top, whether the worker does it itself or another thread does once the worker has ended: the
// next burst in that arena (the next new thread's) takes its pages from the system again.
TEST(HeapSettings, HandingFreePagesBackEmptiesTheTopOfAWorkersArena) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the setting is glibc's";
#endif
    configureProcessHeap();
    const long pages = static_cast<long>(kBurstBytes) / kPageSize;
    for (const bool byTheWorker : {true, false}) {
        SCOPED_TRACE(byTheWorker ? "handed back by the worker" : "handed back after the worker ended");
        long faults = -1;
        std::thread worker([&] {
            faultsOfABurst();
            if (byTheWorker) {
                releaseFreeHeapPages();
                faults = faultsOfABurst();
            }
        });
        worker.join();
        if (!byTheWorker) {
            releaseFreeHeapPages();
            std::thread([&] { faults = faultsOfABurst(); }).join();
        }
        EXPECT_GT(faults, pages / 2);
    }
}

}  // namespace
