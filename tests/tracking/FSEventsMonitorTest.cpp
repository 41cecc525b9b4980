/*
 * Exercises a folder monitor from rule lists to event records. Rules reach it either through a
 * posted notification or by a direct updateFromIndexSettings call, and the folders in them decide
 * whether a stream exists. Some tests write real files and wait for the stream to report them;
 * others pass paths and flag words straight to processEvents or processEventsAside, so no stream
 * is needed. Either way the records end in a sink that the test inspects. Tests that wait do so by
 * running the main event loop, because notifications, retries and deliveries made aside complete
 * there.
 */
#include "kit/SettingKeys.h"
#include "tracking/FSEventsMonitor.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "RecordingEventSink.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "model/TrackingConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

using namespace quenbrook;
using platform::UserDefaults;

namespace {

using RecordingSink = test::RecordingEventSink;

// Builds one entry of a rule list. In the tests below a type 0 rule adds a folder to the stream,
// while rules of type 1 and 2 add none, as the checked folder counts show.
QVariantMap rule(int type, const QString& value) {
    return {{kRuleTypeKey, type}, {kRuleValueKey, value}, {kRuleBookmarkKey, QVariant()}};
}

// Takes the route through the notification center instead of calling the monitor, so its
// subscription is tested as well. Callers should wait for the stream afterwards rather than expect
// it on return.
void postRules(const QVariantList& rules) {
    platform::NotificationCenter::defaultCenter().post(
        QString(kMonitorsShouldUpdateFromIndexSettingsNotification), nullptr,
        {{QString(kRulesUserInfoKey), rules}});
}

// Members are destroyed in reverse order, so the monitor is gone before the watched folder is
// removed and the temporary home is given up.
class FSEventsMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        monitor = std::make_unique<FSEventsMonitor>();
        sink = std::make_shared<RecordingSink>();
        monitor->setEventSink(sink);
        monitor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Editor.desktop"); });
        monitor->setLatency(0.05);
        // Paths are compared as plain strings, so symbolic links in the temporary path are
        // resolved first; otherwise a reported path could differ from the one a test looks up.
        folder = QDir(watched.path()).canonicalPath();
    }

    test::TempHome home;
    QTemporaryDir watched;
    QString folder;
    std::unique_ptr<FSEventsMonitor> monitor;
    std::shared_ptr<RecordingSink> sink;
};

struct FilterCase {
    std::uint32_t flags;
    bool onlyOpened;
    bool passes;
    // Read only when the case passes, since a filtered event leaves no record whose date could be
    // checked.
    bool datedNow;
};

// The flag filter, as flag words: with "Track Only Opened Files" only removals and renames pass; without
// it any item-level change passes; metadata-only changes are dated by the file, the rest by now.
TEST_F(FSEventsMonitorTest, FlagFilter) {
    // The same word can appear under both settings: 0x400 | 0x10000 yields an empty batch with
    // onlyOpened set, but one record dated by the file without it.
    const FilterCase cases[] = {
        {0x1000 | 0x10000, true, false, false},
        {0x200 | 0x10000, true, true, true},
        {0x800 | 0x10000, true, true, true},
        {0x100 | 0x10000, true, false, false},
        {0x400 | 0x10000, true, false, false},
        {0x1000 | 0x10000, false, true, true},
        {0x100, false, true, true},
        {0x400 | 0x10000, false, true, false},
        {0x8000, false, true, false},
        {0x4000, false, true, false},
        {0x2000, false, true, true},
        {0x10000, false, false, false},
        {0x1, false, false, false},
        {0x20000, true, false, false},
    };
    // The clock stands at a fixed moment far from the file's real timestamps, so a record's date
    // equals clock.now() only if it was taken from this clock.
    test::FakeClock clock(QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC));
    const QString file = folder + QStringLiteral("/old.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // With no last-used date on offer, the date of a metadata-only change has to come from the
    // file itself, which is why the file must exist.
    QBEventData::setLastUsedLookup([](const QString&) { return std::nullopt; });
    for (const FilterCase& c : cases) {
        UserDefaults::standard().setValue(QString(kTrackOnlyOpenedFilesKey.name), c.onlyOpened);
        // Emptied for each case so that the batch count of one below refers to this call alone.
        sink->batches.clear();
        monitor->processEvents({file}, {c.flags});
        ASSERT_EQ(sink->batches.size(), 1u);  // also an empty batch is handed on
        ASSERT_EQ(sink->batches[0].size(), c.passes ? 1u : 0u) << std::hex << c.flags << " " << c.onlyOpened;
        if (c.passes) {
            const QBEventDataRef& e = sink->batches[0][0];
            EXPECT_EQ(e->flags(), c.flags);
            EXPECT_EQ(e->appBundleID(), QStringLiteral("org.example.Editor.desktop"));
            // Comparing two booleans checks both directions: a record dated now where the file's
            // date is expected fails too.
            EXPECT_EQ(e->date() == clock.now(), c.datedNow) << std::hex << c.flags;
        }
    }
    // The lookup is static and would outlive this test, so the stub is taken out again.
    QBEventData::setLastUsedLookup(nullptr);
}

TEST_F(FSEventsMonitorTest, WatchedFolderChangesReachTheSinkStamped) {
    test::LogCapture log;
    // Only the second rule names a folder to watch, hence folders=1 in the log line checked below.
    postRules({rule(1, QStringLiteral("~/Excluded")), rule(0, folder)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->stream() != nullptr; }, 5000));
    ASSERT_TRUE(monitor->startMonitoring());
    // inotify reports only what happens after a watch is in place, so the file is written once the
    // initial walk has finished.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor->stream()->statistics().initialWalkDone.load(); }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] FSEvents started folders=1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Adding to FSMonitor path ") + folder));

    const QString file = folder + QStringLiteral("/written.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->find(file) != nullptr; }, 10000));
    const QBEventDataRef e = sink->find(file);
    // Tests a single bit because creating, writing and closing the file may set others in the same
    // word.
    EXPECT_TRUE(e->flags() & 0x1000);
    EXPECT_EQ(e->appBundleID(), QStringLiteral("org.example.Editor.desktop"));
}

// With no inotify instance to be had (here: no descriptor left for the process) the log says why and
// what to raise, and the stream is tried again until it runs.
TEST_F(FSEventsMonitorTest, NoInotifyInstanceIsExplainedAndRetried) {
    test::LogCapture log;
    monitor->setFirstStreamRetryDelay(std::chrono::milliseconds(50));
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // New descriptors must be numbered below the soft limit, so with 0 to 2 in use the next one
    // fails with EMFILE. The hard limit stays as it was, which lets the original value be
    // restored.
    lowered.rlim_cur = 3;  // only standard input, output and error fit
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Called directly so that the stream creation fails within this call, while the limit is still
    // lowered.
    monitor->updateFromIndexSettings({rule(0, folder)});
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    // The event loop has not run since the failure, so no retry can have happened yet.
    EXPECT_EQ(monitor->stream(), nullptr);
    QString failure;
    for (const QString& line : log.messages()) {
        if (line.startsWith(QStringLiteral("[Tracking] FSEvents stream creation failed"))) {
            failure = line;
        }
    }
    EXPECT_TRUE(failure.contains(QStringLiteral("inotify_init1"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QString::fromLocal8Bit(std::strerror(EMFILE)))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("fs.inotify.max_user_instances"))) << failure.toStdString();

    // No rules are sent again; running the event loop is enough for the monitor's own retry to
    // create the stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->stream() != nullptr; }, 10000));
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] FSEvents started folders=1")));
}

TEST_F(FSEventsMonitorTest, UnchangedFoldersKeepTheRunningStream) {
    test::LogCapture log;
    monitor->updateFromIndexSettings({rule(0, folder)});
    platform::EventStream* first = monitor->stream();
    ASSERT_NE(first, nullptr);
    // The rule list changes but its folders do not, so the stream must survive.
    monitor->updateFromIndexSettings({rule(0, folder), rule(2, QStringLiteral("tmp"))});
    EXPECT_EQ(monitor->stream(), first);
    EXPECT_FALSE(log.contains(QStringLiteral("[Tracking] FSEvents stopped")));

    QTemporaryDir second;
    monitor->updateFromIndexSettings({rule(0, folder), rule(0, second.path())});
    // The replacement is proved by the log, not by comparing pointers, since a new stream could be
    // allocated at the old address.
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] FSEvents stopped")));
    ASSERT_NE(monitor->stream(), nullptr);
    EXPECT_EQ(monitor->stream()->folders().size(), 2);
}

TEST_F(FSEventsMonitorTest, NoFoldersAndPause) {
    test::LogCapture log;
    monitor->updateFromIndexSettings({rule(0, folder)});
    ASSERT_NE(monitor->stream(), nullptr);
    monitor->updateFromIndexSettings({rule(1, folder)});
    EXPECT_EQ(monitor->stream(), nullptr);
    // Having no folders still counts as a successful start, though no stream results; being paused
    // makes the call return false.
    EXPECT_TRUE(monitor->startMonitoring());
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] FSEvents start skipped reason=no-folders")));
    monitor->stopMonitoring();

    UserDefaults::standard().setValue(QString(kPauseMonitoringKey.name), true);
    EXPECT_FALSE(monitor->startMonitoring());
    // A folder rule arriving during the pause must not bring up a stream either.
    monitor->updateFromIndexSettings({rule(0, folder)});
    EXPECT_EQ(monitor->stream(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] FSEvents start skipped reason=paused")));
}

TEST_F(FSEventsMonitorTest, EventsWhileStoppedAreNeverDelivered) {
    monitor->updateFromIndexSettings({rule(0, folder)});
    ASSERT_TRUE(monitor->startMonitoring());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor->stream()->statistics().initialWalkDone.load(); }, 5000));
    monitor->stopMonitoring();
    QFile f(folder + QStringLiteral("/while-stopped.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(monitor->startMonitoring());
    // This walk meets while-stopped.txt on disk, and finding it there must not count as an event.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor->stream()->statistics().initialWalkDone.load(); }, 5000));
    // A marker written after the restart: once it has arrived, deliveries are known to work, so
    // the absence of the earlier file means something.
    QFile marker(folder + QStringLiteral("/after.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sink->find(folder + QStringLiteral("/after.txt")) != nullptr; }, 10000));
    EXPECT_EQ(sink->find(folder + QStringLiteral("/while-stopped.txt")), nullptr);
}

// A delivery's records are made on the monitor's worker: each reaches the sink on the main thread,
// stamped with the application of when it arrived, in the order of the deliveries; one still being
// made when the stream stops is dropped.
TEST_F(FSEventsMonitorTest, RecordsMadeAsideArriveInOrderOnTheMainThread) {
    struct Batch {
        QStringList paths;
        QString app;
        bool onMain;
    };
    struct ThreadSink : EventSink {
        std::vector<Batch> batches;
        void addEvents(const std::vector<QBEventDataRef>& events) override {
            // The thread is noted inside the call, as it cannot be told afterwards.
            Batch batch{{}, {}, platform::DispatchQueue::isMainThread()};
            for (const QBEventDataRef& e : events) {
                batch.paths << e->path();
                batch.app = e->appBundleID();
            }
            batches.push_back(batch);
        }
    };
    auto threads = std::make_shared<ThreadSink>();
    monitor->setEventSink(threads);
    QString app = QStringLiteral("org.example.First.desktop");
    monitor->setActiveApplicationProvider([&app] { return app; });
    const QString a = folder + QStringLiteral("/a.txt");
    const QString b = folder + QStringLiteral("/b.txt");
    const QString c = folder + QStringLiteral("/c.txt");
    // The first delivery is made large so that the small ones behind it would overtake it if order
    // were not kept. None of these files exist; the records need only paths and flags.
    QStringList many;
    for (int i = 0; i < 2000; ++i) {
        many << folder + QStringLiteral("/many-%1.txt").arg(i);
    }
    monitor->processEventsAside(many, QVector<std::uint32_t>(many.size(), 0x100));
    monitor->processEventsAside({a, b}, {0x100, 0x10000});
    // Changed before the event loop has run, so the second batch keeps the first name only if the
    // application is read when processEventsAside is called.
    app = QStringLiteral("org.example.Second.desktop");
    monitor->processEventsAside({c}, {0x1000});
    EXPECT_TRUE(threads->batches.empty());  // nothing is handed on from within the call
    ASSERT_TRUE(test::waitUntil([&] { return threads->batches.size() == 3; }));
    EXPECT_EQ(threads->batches[0].paths, many);
    EXPECT_EQ(threads->batches[1].paths, QStringList{a});  // b's flags carry no item-level change
    EXPECT_EQ(threads->batches[2].paths, QStringList{c});
    EXPECT_EQ(threads->batches[1].app, QStringLiteral("org.example.First.desktop"));
    EXPECT_EQ(threads->batches[2].app, QStringLiteral("org.example.Second.desktop"));
    for (const Batch& batch : threads->batches) {
        EXPECT_TRUE(batch.onMain);
    }

    // Stopping drops this delivery, yet the one made after the stop is still handed on: only work
    // pending at that moment is discarded.
    monitor->processEventsAside({a}, {0x100});
    monitor->stopMonitoring();
    monitor->processEventsAside({b}, {0x100});
    ASSERT_TRUE(test::waitUntil([&] { return threads->batches.size() == 4; }));
    // Lets anything already queued on the main queue run, so that a late record for a would show
    // up as a fifth batch.
    ASSERT_TRUE(test::drainMainQueue());
    ASSERT_EQ(threads->batches.size(), 4u);
    EXPECT_EQ(threads->batches[3].paths, QStringList{b});
}

}  // namespace
