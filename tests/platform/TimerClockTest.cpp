#include "ManualClock.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/TimerClock.h"

#include <QObject>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using quenbrook::platform::ClockTimer;
using quenbrook::platform::DispatchQueue;
using quenbrook::platform::TimerClock;
using quenbrook::test::ManualClock;

// Delayed calls run when their time comes, in the order they fall due, whoever scheduled them; a
// call whose context is gone is dropped.
TEST(TimerClock, DelayedCallsRunInTheOrderTheyFallDueAndNotAfterTheirContextGoes) {
    ManualClock clock;
    QObject owner;
    auto gone = std::make_unique<QObject>();
    std::vector<int> ran;
    TimerClock::current().callAfter(200, &owner, [&] { ran.push_back(200); });
    TimerClock::current().callAfter(50, &owner, [&] { ran.push_back(50); });
    TimerClock::current().callAfter(50, gone.get(), [&] { ran.push_back(-1); });
    DispatchQueue::main().after(std::chrono::milliseconds(100), [&] { ran.push_back(100); });
    gone.reset();
    clock.advance(99);
    EXPECT_EQ(ran, (std::vector<int>{50}));
    clock.advance(101);
    EXPECT_EQ(ran, (std::vector<int>{50, 100, 200}));
    EXPECT_FALSE(clock.hasPending());
}

// A debounce: each start drops the pending call, a stop drops it for good.
TEST(TimerClock, ATimerRestartedFiresOnceAfterTheLastStartAndAStoppedOneNever) {
    ManualClock clock;
    QObject owner;
    int fired = 0;
    ClockTimer timer(&owner, [&] { ++fired; });
    timer.start(100);
    clock.advance(60);
    timer.start(100);
    clock.advance(60);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer.isActive());
    clock.advance(40);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    timer.start(100);
    timer.stop();
    clock.advance(200);
    EXPECT_EQ(fired, 1);
}

// Qt's animations play on the test's clock: nothing moves until it does, and they end with it.
TEST(TimerClock, AnAnimationMovesOnlyWithTheClock) {
    ManualClock clock;
    QVariantAnimation animation;
    animation.setDuration(250);
    animation.setStartValue(0);
    animation.setEndValue(100);
    animation.start();
    clock.advance(128);
    const int halfway = animation.currentValue().toInt();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 100);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    ASSERT_TRUE(clock.advanceUntil([&] { return animation.state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(animation.currentValue().toInt(), 100);
    EXPECT_LE(clock.elapsedMs(), 128 + 250);
}
