#include "TestPaths.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using quenbrook::platform::DispatchQueue;
using quenbrook::platform::RunBlockAfterDelay;

namespace {

bool waitFor(const std::function<bool()>& predicate, int ms = 5000) {
    return QTest::qWaitFor(predicate, ms);
}

}  // namespace

TEST(DispatchQueue, SerialQueueRunsBlocksInOrderUnderItsLabel) {
    auto queue = DispatchQueue::createSerial("com.example.serial");
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::string> labels;
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
            labels.push_back(DispatchQueue::currentLabel());
        });
    }
    queue->sync([] {});
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(labels[i], "com.example.serial");
    }
}

TEST(DispatchQueue, NestedSyncRunsInlineInsteadOfDeadlocking) {
    auto queue = DispatchQueue::createSerial("com.example.nested");
    bool inner = false;
    queue->sync([&] {
        EXPECT_TRUE(queue->isCurrent());
        queue->sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);

    bool onMain = false;
    DispatchQueue::main().sync([&] { onMain = DispatchQueue::isMainThread(); });
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, MainQueueSyncFromAWorkerRunsOnTheMainThread) {
    auto queue = DispatchQueue::createSerial("com.example.hop");
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    queue->async([&] {
        DispatchQueue::main().sync([&] { ranOnMain = DispatchQueue::isMainThread(); });
        done = true;
    });
    // The worker waits for the main thread, which must keep its event loop running.
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueue, DelayedBlocksRunAfterTheirDelayOnTheirQueue) {
    auto queue = DispatchQueue::createSerial("com.example.later");
    std::atomic<bool> serialRan{false};
    std::atomic<bool> serialOnQueue{false};
    std::atomic<bool> mainRan{false};
    QElapsedTimer timer;
    timer.start();
    std::atomic<qint64> mainElapsed{0};
    queue->after(std::chrono::milliseconds(50), [&] {
        serialOnQueue = queue->isCurrent();
        serialRan = true;
    });
    DispatchQueue::main().after(std::chrono::milliseconds(50), [&] {
        mainElapsed = timer.elapsed();
        mainRan = true;
    });
    ASSERT_TRUE(waitFor([&] { return serialRan && mainRan; }));
    EXPECT_TRUE(serialOnQueue);
    EXPECT_GE(mainElapsed.load(), 45);
}

TEST(DispatchQueue, RunBlockAfterDelayUsesTheCallingThreadsLoop) {
    auto queue = DispatchQueue::createSerial("com.example.delay");
    std::atomic<bool> ranOnQueue{false};
    std::atomic<bool> done{false};
    queue->async([&] {
        RunBlockAfterDelay(
            [&] {
                ranOnQueue = queue->isCurrent();
                done = true;
            },
            0);
    });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_TRUE(ranOnQueue);

    bool mainDone = false;
    RunBlockAfterDelay([&] { mainDone = true; }, 0.01);
    EXPECT_FALSE(mainDone);  // never inline
    ASSERT_TRUE(waitFor([&] { return mainDone; }));
}

TEST(DispatchQueue, GlobalQueuesReportTheirLabelAndRunConcurrently) {
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> finished{0};
    std::atomic<bool> sawGlobalLabel{true};
    for (int i = 0; i < 4; ++i) {
        DispatchQueue::global().async([&] {
            sawGlobalLabel = sawGlobalLabel && DispatchQueue::isGlobalLabel(DispatchQueue::currentLabel());
            const int now = ++running;
            int seen = maxRunning;
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            QThread::msleep(50);  // slow on purpose, so that the blocks overlap
            --running;
            ++finished;
        });
    }
    ASSERT_TRUE(waitFor([&] { return finished == 4; }));
    EXPECT_TRUE(sawGlobalLabel);
    EXPECT_GT(maxRunning.load(), 1);
}

TEST(DispatchQueue, DestroyingASerialQueueRunsWhatWasQueued) {
    std::atomic<int> count{0};
    {
        auto queue = DispatchQueue::createSerial("com.example.drain");
        for (int i = 0; i < 50; ++i) {
            queue->async([&] {
                QThread::usleep(100);  // slow on purpose: blocks are still queued when the queue goes
                ++count;
            });
        }
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(DispatchQueue, ThreadNamesKeepTheirFullTextOnlyInOurRecord) {
    std::string name;
    std::string kernelName;
    std::thread([&] {
        quenbrook::platform::setCurrentThreadName("a.rather.long.thread.name.with.ünïcode");
        name = quenbrook::platform::currentThreadName();
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        kernelName = buffer;
    }).join();
    EXPECT_EQ(name, "a.rather.long.thread.name.with.ünïcode");
    EXPECT_EQ(kernelName, "a.rather.long.t");
}

namespace {

// The end of the program, each in a helper process of its own, since it cannot be undone:
// - a shared queue is destroyed after the application object: its worker still goes with it (nothing
//   is left for a leak checker to report); the helper prints how many workers are left;
// - a worker waits for the main thread, which no longer runs its loop and waits for that worker in
//   turn: closing the main queue frees it without running its block, and a later call runs nothing;
//   the helper prints whether the waiting block ran, whether its call returned, and whether the
//   later one ran.
TEST(DispatchQueue, AtTheEndOfTheProgramNoWorkerIsLeftBehindOrWaitingForTheMainLoop) {
    struct Case {
        const char* mode;
        QByteArray printed;
    };
    for (const Case& c :
         {Case{"serial-queue-after-application", "0"}, Case{"main-sync-after-close", "0 1 0"}}) {
        SCOPED_TRACE(c.mode);
        QProcess helper;
        helper.start(QStringLiteral(QB_TEST_HELPER), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        EXPECT_EQ(helper.readAllStandardOutput().trimmed(), c.printed);
    }
}

}  // namespace
