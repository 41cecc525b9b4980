#include "platform/foundation/HeapSettings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using quenbrook::platform::configureProcessHeap;
using quenbrook::platform::kHeapKeptTop;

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

}  // namespace
