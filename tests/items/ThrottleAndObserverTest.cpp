/*
 * Checks three helpers of the items list: a throttle that limits how often an action runs on the
 * main queue, the index arithmetic of a row move, and an observer that reports changes of one
 * entity. Nearly every throttle test drives both the uptime clock and the queue by hand: it sets
 * the time, schedules, then runs what has come due. The observer is tried against an in-memory
 * model and against a notification posted by hand.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "TempHome.h"
#include "items/ManagedObjectChangeObserver.h"
#include "items/MoveIndices.h"
#include "items/ThrottledMainQueueAction.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quenbrook;

namespace {

// The uptime clock and the main queue's delayed blocks, both driven by the test.
class ManualTime {
  public:
    // The provider is process-wide and captures this object, so the destructor puts an empty one
    // back; a provider left behind would read a dead object.
    ManualTime() {
        platform::Clock::setUptimeProvider([this] { return now; });
    }
    ~ManualTime() { platform::Clock::setUptimeProvider({}); }

    // The returned function captures this object, which must therefore outlive the throttle that
    // uses it. Each block is stored with an absolute due time: a delay of 0.07 asked for at 10.03
    // is due at 10.1.
    ThrottledMainQueueAction::Scheduler scheduler() {
        return [this](double delay, std::function<void()> block) {
            queued.push_back({now + delay, std::move(block)});
        };
    }
    // Runs the blocks due by `time`, in order, moving the clock to each block's time.
    void runUntil(double time) {
        // Looks just at the front entry, so blocks must be queued in the order they fall due. The
        // small tolerance absorbs rounding in sums such as 10.03 + 0.07. A block queued by a
        // running block is picked up too if it is due in time.
        while (!queued.empty() && queued.front().due <= time + 1e-9) {
            // Moved out and erased before the call, since the block may queue another entry and so
            // reallocate the vector.
            auto entry = std::move(queued.front());
            queued.erase(queued.begin());
            now = std::max(now, entry.due);
            entry.block();
        }
        now = std::max(now, time);
    }
    double nextDue() const { return queued.empty() ? -1 : queued.front().due; }

    struct Entry {
        double due;
        std::function<void()> block;
    };
    double now = 100.0;
    std::vector<Entry> queued;
};

struct ThrottleCase {
    const char* name;
    double firstRunAt;     // a run starts here
    double secondCallAt;   // then schedule is called here
    double expectedRunAt;  // and the second run starts here
};
class ThrottleDelayTest : public ::testing::TestWithParam<ThrottleCase> {};

TEST_P(ThrottleDelayTest, SecondRunWaitsForTheIntervalSinceTheFirstStart) {
    const auto& c = GetParam();
    ManualTime time;
    time.now = c.firstRunAt;
    std::vector<double> runs;
    ThrottledMainQueueAction throttle(
        0.1, [&] { runs.push_back(time.now); }, time.scheduler());
    throttle.schedule();
    // The first run must come with no delay, as the clock is not moved past firstRunAt before the
    // count is checked.
    time.runUntil(c.firstRunAt);
    ASSERT_EQ(runs.size(), 1u);
    time.now = c.secondCallAt;
    throttle.schedule();
    EXPECT_NEAR(time.nextDue(), c.expectedRunAt, 1e-9);
    time.runUntil(c.expectedRunAt);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NEAR(runs[1], c.expectedRunAt, 1e-9);
}

// With an interval of 0.1 after a start at 10.0, a call at 10.03 has 0.07 left to wait and runs at
// 10.1. At 10.1 and 10.5 the interval has passed, so the run is due at the time of the call.
INSTANTIATE_TEST_SUITE_P(Throttle, ThrottleDelayTest,
                         ::testing::Values(ThrottleCase{"CallThirtyMillisecondsAfterARun", 10.0, 10.03, 10.1},
                                           ThrottleCase{"CallHalfASecondAfterARun", 10.0, 10.5, 10.5},
                                           ThrottleCase{"CallExactlyOneIntervalAfterARun", 10.0, 10.1, 10.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Throttle, TenCallsMakeOneRunOnALaterPass) {
    ManualTime time;
    int runs = 0;
    ThrottledMainQueueAction throttle(
        0.1, [&] { ++runs; }, time.scheduler());
    for (int i = 0; i < 10; ++i) {
        throttle.schedule();
        time.now += 0.001;
    }
    EXPECT_EQ(runs, 0);  // never inside the caller
    EXPECT_EQ(time.queued.size(), 1u);
    time.runUntil(time.now + 1);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(throttle.isScheduled());
}

TEST(Throttle, AnActionThatAsksAgainRunsEveryInterval) {
    ManualTime time;
    std::vector<double> runs;
    // Declared first and filled afterwards, because the action refers to the pointer; schedule
    // queues the block, so the pointer is set by the time the action runs.
    std::unique_ptr<ThrottledMainQueueAction> throttle;
    throttle = std::make_unique<ThrottledMainQueueAction>(
        0.1,
        [&] {
            runs.push_back(time.now);
            // Stops after four runs, at about 100.0, 100.1, 100.2 and 100.3, which fits in the one
            // second allowed below.
            if (runs.size() < 4) {
                throttle->schedule();
            }
        },
        time.scheduler());
    throttle->schedule();
    time.runUntil(time.now + 1);
    ASSERT_EQ(runs.size(), 4u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_NEAR(runs[i] - runs[i - 1], 0.1, 1e-9);
    }
}

TEST(Throttle, DestroyedWhilePendingNeverRuns) {
    ManualTime time;
    int runs = 0;
    auto throttle = std::make_unique<ThrottledMainQueueAction>(
        0.1, [&] { ++runs; }, time.scheduler());
    throttle->schedule();
    // The queued block outlives the throttle and is still called by runUntil, so it has to notice
    // that its owner is gone.
    throttle.reset();
    time.runUntil(time.now + 1);
    EXPECT_EQ(runs, 0);
}

TEST(Throttle, ACallFromAnotherThreadRunsOnTheMainThread) {
    std::atomic<int> runs{0};
    std::atomic<bool> onMain{false};
    ThrottledMainQueueAction throttle(0.1, [&] {
        // Stored before the count goes up, so a test that sees one run also sees the final value.
        onMain = platform::DispatchQueue::isMainThread();
        ++runs;
    });
    std::thread([&] { throttle.schedule(); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return runs.load() == 1; }));
    EXPECT_TRUE(onMain.load());
}

// ---- moves ----

struct MoveCase {
    const char* name;
    int source;
    // An insertion point between rows, counted before the moved row is taken out; with five rows
    // it ranges from 0 to 5.
    std::optional<int> destination;  // absent: after the last row
    std::optional<std::pair<int, int>> expected;
};
class MoveIndicesTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveIndicesTest, FiveRows) {
    const auto& c = GetParam();
    EXPECT_EQ(normalizedMoveIndices(c.source, c.destination, 5), c.expected);
    // The flag form gives the same answer.
    EXPECT_EQ(normalizedMoveIndices(c.source, c.destination.value_or(-7), !c.destination.has_value(), 5),
              c.expected);
}

using P = std::pair<int, int>;
// Moving down loses one place, because the row leaves its old spot first: row 1 to point 3 lands
// at 2, and row 2 to the end, point 5, at 4. Moving up keeps the point: row 3 to point 1 lands at
// 1. Points 2 and 3 both leave row 2 where it is.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveIndicesTest,
    ::testing::Values(MoveCase{"Row1ToPoint3", 1, 3, P{1, 2}}, MoveCase{"Row3ToPoint1", 3, 1, P{3, 1}},
                      MoveCase{"Row2ToEnd", 2, std::nullopt, P{2, 4}},
                      MoveCase{"Row4ToEnd", 4, std::nullopt, std::nullopt},
                      MoveCase{"Row2ToPoint2", 2, 2, std::nullopt},
                      MoveCase{"Row2ToPoint3", 2, 3, std::nullopt}, MoveCase{"Row0ToPoint5", 0, 5, P{0, 4}},
                      MoveCase{"Source5", 5, 1, std::nullopt}, MoveCase{"SourceMinus1", -1, 1, std::nullopt},
                      MoveCase{"Point6", 1, 6, std::nullopt}, MoveCase{"PointMinus1", 1, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- change observer ----

struct ObserverCase {
    const char* name;
    const char* entity;
    size_t inserted;
    size_t updated;
    size_t deleted;
};
class ChangeObserverTest : public ::testing::TestWithParam<ObserverCase> {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
    }
    // Declared before the model so that it is destroyed after it, as the model's data directory
    // lies inside.
    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
};

TEST_P(ChangeObserverTest, ReportsOnlyItsEntity) {
    const auto& c = GetParam();
    auto* filter = static_cast<Filter*>(ui->insertNewObject(Filter::entityName()));
    filter->setTitle(QStringLiteral("A"));
    // Flushes the insertion before the observer exists; otherwise the filter would still count as
    // inserted and not as updated.
    ui->processPendingChanges();

    int calls = 0;
    ManagedObjectChangeObserver::Objects inserted, updated, deleted;
    ManagedObjectChangeObserver observer(ui.get(), QString::fromLatin1(c.entity),
                                         [&](const auto& i, const auto& u, const auto& d, bool) {
                                             ++calls;
                                             inserted = i;
                                             updated = u;
                                             deleted = d;
                                         });
    for (int i = 0; i < 3; ++i) {
        FileItem::fileItemWithURLString(QStringLiteral("https://example.org/%1").arg(i), QStringLiteral("t"),
                                        ui.get());
    }
    filter->setTitle(QStringLiteral("B"));
    // Delivers the three insertions and the title change together, which is why one call is
    // expected.
    ui->processPendingChanges();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(inserted.size(), c.inserted);
    EXPECT_EQ(updated.size(), c.updated);
    EXPECT_EQ(deleted.size(), c.deleted);
}

INSTANTIATE_TEST_SUITE_P(Observer, ChangeObserverTest,
                         ::testing::Values(ObserverCase{"FileItemObserverSeesThreeInserts", "FileItem", 3, 0,
                                                        0},
                                           ObserverCase{"FilterObserverSeesOneUpdate", "Filter", 0, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SyntheticCase {
    const char* name;
    bool invalidatedAll;
    int expectedCalls;
};
class ChangeObserverSyntheticTest : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(ChangeObserverSyntheticTest, RefreshesAloneAreIgnoredInvalidationIsNot) {
    const auto& c = GetParam();
    int context = 0;  // any address stands for the context
    int calls = 0;
    // The address is not a real context, so this works only while the observer compares the
    // pointer and does not read through it.
    ManagedObjectChangeObserver observer(reinterpret_cast<platform::ManagedObjectContext*>(&context),
                                         QStringLiteral("FileItem"),
                                         [&](const auto&, const auto&, const auto&, bool) { ++calls; });
    platform::ObjectsDidChange change;
    change.invalidatedAll = c.invalidatedAll;
    platform::NotificationCenter::defaultCenter().post(
        QString(platform::kObjectsDidChangeNotification), &context,
        {{QString(platform::kStoreChangesKey), QVariant::fromValue(change)}});
    EXPECT_EQ(calls, c.expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(Observer, ChangeObserverSyntheticTest,
                         ::testing::Values(SyntheticCase{"NothingChanged", false, 0},
                                           SyntheticCase{"InvalidatedAll", true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
