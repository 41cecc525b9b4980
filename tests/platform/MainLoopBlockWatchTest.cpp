/*
 * Feeds made-up tick times to a watch that measures how long the main loop was held up, so the
 * arithmetic is tested without waiting. The first tick gives the wait before the loop's first
 * turn; after that, a block is the gap between two ticks less the 2 ms interval. One table checks
 * the longest block, another the list of blocks kept from a threshold on, and the last test runs
 * the watch on a real event loop.
 */
#include "CaseNames.h"
#include "platform/dispatch/MainLoopBlockWatch.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using quenbrook::platform::MainLoopBlockWatch;

namespace quenbrook::platform {
// Has to stand in the namespace of the block type, where GoogleTest finds it by argument-dependent
// lookup when a comparison fails.
void PrintTo(const MainLoopBlockWatch::Block& block, std::ostream* out) {
    *out << block.milliseconds << " ms from " << block.startMilliseconds << " ms";
}
}  // namespace quenbrook::platform

namespace {

// Ticks are handed over in nanoseconds, while the tables and the results are in milliseconds.
constexpr qint64 kMs = 1000000;

struct TickCase {
    std::string name;
    std::vector<qint64> ticksMs;  // milliseconds after start
    // Stays -1 until the first tick, so 0 can be a real wait.
    double beforeLoopMs;
    double longestBlockMs;
};

class MainLoopBlockWatchTicks : public testing::TestWithParam<TickCase> {};

TEST_P(MainLoopBlockWatchTicks, KeepsTheLongestGapBeyondTheInterval) {
    MainLoopBlockWatch watch(std::chrono::milliseconds(2));
    for (const qint64 tick : GetParam().ticksMs) {
        watch.noteTick(tick * kMs);
    }
    EXPECT_DOUBLE_EQ(watch.firstTurnMilliseconds(), GetParam().beforeLoopMs);
    EXPECT_DOUBLE_EQ(watch.longestBlockMilliseconds(), GetParam().longestBlockMs);
}

// In the row with one long gap, 12 to 92 is 80 ms, less the interval 78. In the last row the gaps
// are 25, 2, 68, 2 and 38, so the longest block is 68 - 2 = 66.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainLoopBlockWatchTicks,
    testing::Values(TickCase{"NoTickYet", {}, -1, 0},
                    // The wait for the first turn is reported apart, never as a block of the loop.
                    TickCase{"OnlyTheFirstTurn", {300}, 300, 0},
                    TickCase{"TicksOnTime", {10, 12, 14, 16}, 10, 0},
                    // A tick that comes early (timer coalescing) is no negative block.
                    TickCase{"EarlyTick", {10, 11}, 10, 0}, TickCase{"OneLongGap", {10, 12, 92, 94}, 10, 78},
                    TickCase{"LongestOfSeveral", {5, 30, 32, 100, 102, 140}, 5, 66}),
    [](const testing::TestParamInfo<TickCase>& info) { return info.param.name; });

struct ReportCase {
    std::string name;
    std::vector<qint64> ticksMs;
    qint64 thresholdMs;
    std::vector<MainLoopBlockWatch::Block> blocks;
};

class MainLoopBlockWatchReport : public testing::TestWithParam<ReportCase> {};

TEST_P(MainLoopBlockWatchReport, KeepsEachBlockFromTheThresholdOnWithWhereItBegan) {
    MainLoopBlockWatch watch(std::chrono::milliseconds(2));
    watch.setReportThreshold(std::chrono::milliseconds(GetParam().thresholdMs));
    for (const qint64 tick : GetParam().ticksMs) {
        watch.noteTick(tick * kMs);
    }
    EXPECT_EQ(watch.longBlocks(), GetParam().blocks);
}

// A block begins at the last tick before the gap, and the interval is taken off before the
// threshold is applied: 12 to 64 is 52 ms, which gives {12, 50}. In the last row 206 to 230 leaves
// 22 ms and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainLoopBlockWatchReport,
    testing::Values(
        // The wait before the first turn is no block of the loop.
        ReportCase{"FirstTurnIsNoBlock", {300, 302}, 50, {}},
        ReportCase{"ShortBlocksAreNotKept", {10, 12, 40, 42}, 50, {}},
        // Exactly the threshold counts.
        ReportCase{"BlockOfExactlyTheThreshold", {10, 12, 64}, 50, {{12, 50}}},
        ReportCase{"EveryLongBlockInOrder", {5, 7, 100, 102, 104, 204, 206, 230}, 50, {{7, 91}, {104, 98}}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST(MainLoopBlockWatch, KeepsNoBlocksWithoutAThreshold) {
    MainLoopBlockWatch watch(std::chrono::milliseconds(2));
    for (const qint64 tick : {10, 12, 200}) {
        watch.noteTick(tick * kMs);
    }
    EXPECT_TRUE(watch.longBlocks().empty());
    // The longest block is tracked even with no threshold: 200 - 12 - 2 = 186.
    EXPECT_DOUBLE_EQ(watch.longestBlockMilliseconds(), 186);
}

TEST(MainLoopBlockWatch, TicksWhileTheLoopRunsAndStopsWhenAsked) {
    MainLoopBlockWatch watch;
    watch.start();
    EXPECT_TRUE(watch.isRunning());
    // Waiting this way keeps the event loop turning, which the watch needs in order to tick; it
    // ends at the first tick or fails after five seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.firstTurnMilliseconds() >= 0; }, 5000));
    watch.stop();
    EXPECT_FALSE(watch.isRunning());
}

}  // namespace
