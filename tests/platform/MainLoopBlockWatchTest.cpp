#include "platform/dispatch/MainLoopBlockWatch.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quenbrook::platform::MainLoopBlockWatch;

namespace {

constexpr qint64 kMs = 1000000;

struct TickCase {
    std::string name;
    std::vector<qint64> ticksMs;  // milliseconds after start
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

TEST(MainLoopBlockWatch, TicksWhileTheLoopRunsAndStopsWhenAsked) {
    MainLoopBlockWatch watch;
    watch.start();
    EXPECT_TRUE(watch.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.firstTurnMilliseconds() >= 0; }, 5000));
    watch.stop();
    EXPECT_FALSE(watch.isRunning());
}

}  // namespace
