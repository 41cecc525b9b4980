/*
 * Checks a cache bounded by entry count and by total cost that drops the least recently used entry
 * first. Each row plays a list of writes and reads, then names the keys that must remain and those
 * that must be gone. Further tests cover an entry too costly to keep, clearing, and use from four
 * threads at once.
 */
#include "CaseNames.h"
#include "platform/foundation/MemoryCache.h"

#include <QString>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using quenbrook::platform::MemoryCache;

namespace {

struct Step {
    char op;  // 's' set, 'g' get
    int key;
    int cost;
};

struct CacheCase {
    const char* name;
    // Zero for either limit means that limit is off.
    int countLimit;
    std::int64_t costLimit;
    std::vector<Step> steps;
    std::vector<int> present;
    std::vector<int> absent;
};
class MemoryCacheEviction : public ::testing::TestWithParam<CacheCase> {};

TEST_P(MemoryCacheEviction, DropsTheLeastRecentlyUsedFirst) {
    const CacheCase& c = GetParam();
    MemoryCache<int, QString> cache(c.countLimit, c.costLimit);
    for (const Step& step : c.steps) {
        if (step.op == 's') {
            cache.setObject(step.key, QString::number(step.key), step.cost);
        } else {
            cache.object(step.key);
        }
    }
    for (int key : c.present) {
        EXPECT_EQ(cache.object(key), QString::number(key)) << key;
    }
    for (int key : c.absent) {
        EXPECT_FALSE(cache.contains(key)) << key;
    }
    // With a limit switched off, a generous fixed bound takes its place, so the assertion still
    // holds for those rows.
    EXPECT_LE(cache.count(), c.countLimit > 0 ? c.countLimit : 1000);
    EXPECT_LE(cache.totalCost(), c.costLimit > 0 ? c.costLimit : 1000000);
}

// An entry that costs more than the whole limit is refused without pushing others out, while a
// total of exactly 100 fits. In the last row the fourth write brings the cost to 115; dropping key
// 1 satisfies the count but leaves 105, so key 2 goes too, leaving 95.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryCacheEviction,
    ::testing::Values(
        CacheCase{"countLimit", 2, 0, {{'s', 1, 0}, {'s', 2, 0}, {'s', 3, 0}}, {2, 3}, {1}},
        CacheCase{
            "readKeepsAnEntry", 2, 0, {{'s', 1, 0}, {'s', 2, 0}, {'g', 1, 0}, {'s', 3, 0}}, {1, 3}, {2}},
        CacheCase{"costLimit", 0, 100, {{'s', 1, 40}, {'s', 2, 40}, {'s', 3, 40}}, {2, 3}, {1}},
        CacheCase{"tooCostlyIsNotKept", 0, 100, {{'s', 1, 40}, {'s', 2, 101}}, {1}, {2}},
        CacheCase{"replacingFreesTheOldCost", 0, 100, {{'s', 1, 90}, {'s', 1, 10}, {'s', 2, 90}}, {1, 2}, {}},
        CacheCase{
            "bothLimits", 3, 100, {{'s', 1, 10}, {'s', 2, 10}, {'s', 3, 10}, {'s', 4, 85}}, {3, 4}, {1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The boundary is inclusive: with a limit of 5, cost 5 is kept and cost 6 is not.
TEST(MemoryCache, TooCostlyEntryReportsItWasNotKept) {
    MemoryCache<int, int> cache(10, 5);
    EXPECT_FALSE(cache.setObject(1, 1, 6));
    EXPECT_TRUE(cache.setObject(2, 2, 5));
    cache.removeAll();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
}

TEST(MemoryCache, IsSafeFromSeveralThreads) {
    MemoryCache<int, QString> cache(64, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads start.
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 5000; ++i) {
                // A hundred keys compete for 64 places, so entries are evicted while other threads
                // read them. A read may therefore miss, but a hit must carry its own key's value.
                const int key = (i * 7 + t) % 100;
                if (i % 3 == 0) {
                    cache.setObject(key, QString::number(key), 1);
                } else if (auto value = cache.object(key)) {
                    EXPECT_EQ(*value, QString::number(key));
                }
                if (i % 997 == 0) {
                    cache.remove(key);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_LE(cache.count(), 64);
    // Each entry costs 1, so the total must equal the count; a difference would mean that a
    // replacement, eviction or removal had updated one and not the other.
    EXPECT_EQ(cache.totalCost(), cache.count());
}

}  // namespace
