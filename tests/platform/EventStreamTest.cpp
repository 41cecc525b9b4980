/*
 * Runs EventStream against real temporary folders and checks which paths and flag bits reach its
 * callback. StreamFixture watches one folder and folds what arrives into a map of path to flags,
 * which the tests poll with QTest::qWaitFor; that map has no lock, so the callback has to run on
 * the thread that waits. A table of scenarios covers single kinds of change, each made once the
 * first walk is done. The remaining tests cover move pairs, links, batching, the watch budget,
 * stopping and queue overflow, some with a stream of their own because a budget or hook must be
 * set before start.
 */
#include "platform/files/EventStream.h"

#include "CaseNames.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using quenbrook::platform::EventStream;
using quenbrook::platform::MoveMapSink;

namespace {

// Creates or overwrites the file; it is closed, and so flushed, on return. The ASSERT only leaves
// this helper: the calling test goes on after a failed open, though it is marked as failed.
void writeFile(const QString& path, const QByteArray& content = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content);
}

// Keeps the pairs the stream hands over, in call order. The mutex lets recordMove run on another
// thread than the test that reads moves.
struct RecordingMoves : MoveMapSink {
    std::mutex mutex;
    std::vector<std::pair<QString, QString>> moves;
    void recordMove(const QString& oldPath, const QString& newPath, bool) override {
        std::lock_guard lock(mutex);
        moves.emplace_back(oldPath, newPath);
    }
};

// A stream over a temporary folder that records what it delivers.
class StreamFixture {
  public:
    // Reported paths are compared as plain strings with ones built from root, so links in the
    // temporary folder's own path are resolved first.
    StreamFixture() { root = QDir(dir.path()).canonicalPath(); }

    // Watches root and returns only after the first walk has finished. Files made before this call
    // are part of the starting state, those made after it must arrive as events. The sink is set
    // before the stream starts, so that no early rename can miss it.
    void start(double latency = 0.1) {
        stream = std::make_unique<EventStream>(
            QStringList{root}, latency,
            [this](const QStringList& paths, const QVector<std::uint32_t>& flags,
                   const QVector<std::uint64_t>&) {
                // Counts calls, not paths: one call may carry many paths.
                batches++;
                for (int i = 0; i < paths.size(); ++i) {
                    // Bits add up over all batches, so a test can wait for flags that arrive in
                    // separate calls. The order list, by contrast, gets a new entry each time a
                    // path is delivered, so a path in two batches stands there twice.
                    seen[paths[i]] |= flags[i];
                    order.push_back(paths[i]);
                }
            });
        moves = std::make_shared<RecordingMoves>();
        stream->setMoveMapSink(moves);
        ASSERT_TRUE(stream->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return stream->statistics().initialWalkDone.load(); }, 10000));
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }

    // True once the path has at least the given bits; extra bits do not matter. The count comes
    // first because seen[p] alone would insert an empty entry, and tests that expect a path to be
    // absent check seen.count. False after the timeout.
    bool waitFor(const QString& relative, std::uint32_t bits, int timeoutMs = 10000) {
        const QString p = path(relative);
        return QTest::qWaitFor([&] { return seen.count(p) && (seen[p] & bits) == bits; }, timeoutMs);
    }

    // Writes a marker file and waits for it, so everything before it has been delivered.
    bool settle(const QString& name = QStringLiteral("marker")) {
        // Use a name the test has not written yet: seen keeps its bits, so a second marker of the
        // same name would be found at once and prove nothing.
        writeFile(path(name));
        return waitFor(name, EventStream::kItemModified);
    }

    QTemporaryDir dir;
    // Not watched. Tests move folders between here and root, or link to it, to cross the border of
    // the watched tree.
    QTemporaryDir outside;
    QString root;
    // Null until start, or until a test puts its own stream here; in the latter case moves stays
    // null as well.
    std::unique_ptr<EventStream> stream;
    std::shared_ptr<RecordingMoves> moves;
    std::map<QString, std::uint32_t> seen;
    std::vector<QString> order;
    int batches = 0;
};

// One change and the flags it must give. The expected path is relative to root, and the expected
// bits are a minimum, as waitFor ignores extra ones.
struct Scenario {
    const char* name;
    // May be nullptr, in which case the stream starts on an empty folder.
    std::function<void(StreamFixture&)> before;  // runs before the stream starts
    std::function<void(StreamFixture&)> action;  // runs while it watches
    const char* expectedPath;
    std::uint32_t expectedBits;
};

class EventStreamScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(EventStreamScenario, DeliversExpectedFlags) {
    StreamFixture fx;
    const Scenario& s = GetParam();
    if (s.before) {
        s.before(fx);
    }
    fx.start();
    s.action(fx);
    // The message is built only on failure. It reads through operator[], so a path that was never
    // reported shows as 0.
    EXPECT_TRUE(fx.waitFor(QString::fromUtf8(s.expectedPath), s.expectedBits))
        << "flags seen: " << std::hex << fx.seen[fx.path(QString::fromUtf8(s.expectedPath))];
}

// Short names for the kind bits, which the scenarios expect next to the bit for the change itself.
const std::uint32_t kFile = EventStream::kItemIsFile;
const std::uint32_t kDir = EventStream::kItemIsDir;

// The last argument names each test after its scenario, so names must be unique and made of
// characters GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(
    Changes, EventStreamScenario,
    ::testing::Values(
        Scenario{"InPlaceWrite", [](StreamFixture& f) { writeFile(f.path("doc.txt"), "old"); },
                 [](StreamFixture& f) {
                     // open, truncate, write, close
                     const QByteArray p = QFile::encodeName(f.path("doc.txt"));
                     // Without O_CREAT this fails if the file is not there, so the scenario is
                     // sure to rewrite an existing file. It stays the same file throughout, which
                     // is why a modification is expected and no rename.
                     const int fd = ::open(p.constData(), O_WRONLY | O_TRUNC);
                     ASSERT_GE(fd, 0);
                     ASSERT_EQ(::write(fd, "new", 3), 3);
                     ::close(fd);
                 },
                 "doc.txt", EventStream::kItemModified | kFile},
        Scenario{"AtomicSave", [](StreamFixture& f) { writeFile(f.path("doc.txt"), "old"); },
                 [](StreamFixture& f) {
                     writeFile(f.path(".doc.txt.tmp"), "new");
                     // The system call replaces doc.txt in one step. QFile::rename would refuse,
                     // because the target exists.
                     ASSERT_EQ(::rename(QFile::encodeName(f.path(".doc.txt.tmp")).constData(),
                                        QFile::encodeName(f.path("doc.txt")).constData()),
                               0);
                 },
                 "doc.txt", EventStream::kItemRenamed | kFile},
        Scenario{"RenameOldPath", [](StreamFixture& f) { writeFile(f.path("a.txt")); },
                 [](StreamFixture& f) { ASSERT_TRUE(QFile::rename(f.path("a.txt"), f.path("b.txt"))); },
                 "a.txt", EventStream::kItemRenamed | kFile},
        Scenario{"RenameNewPath", [](StreamFixture& f) { writeFile(f.path("a.txt")); },
                 [](StreamFixture& f) { ASSERT_TRUE(QFile::rename(f.path("a.txt"), f.path("b.txt"))); },
                 "b.txt", EventStream::kItemRenamed | kFile},
        Scenario{"Removal", [](StreamFixture& f) { writeFile(f.path("gone.txt")); },
                 [](StreamFixture& f) { ASSERT_TRUE(QFile::remove(f.path("gone.txt"))); }, "gone.txt",
                 EventStream::kItemRemoved | kFile},
        Scenario{"Creation", nullptr, [](StreamFixture& f) { writeFile(f.path("new.txt")); }, "new.txt",
                 EventStream::kItemCreated | kFile},
        Scenario{"Attributes", [](StreamFixture& f) { writeFile(f.path("meta.txt")); },
                 [](StreamFixture& f) {
                     // Touches the mode only and writes no bytes, so the metadata bit is the one
                     // to wait for.
                     ASSERT_TRUE(
                         QFile::setPermissions(f.path("meta.txt"), QFile::ReadOwner | QFile::WriteOwner));
                 },
                 "meta.txt", EventStream::kItemInodeMetaMod | kFile},
        Scenario{"FolderRenamedThenWrittenIn", [](StreamFixture& f) { QDir(f.root).mkpath("old/deep"); },
                 [](StreamFixture& f) {
                     // An inotify watch belongs to the folder itself, not to its path, so the
                     // watch on deep outlives the rename of its parent. The write must still be
                     // reported under new/deep, not old/deep.
                     ASSERT_TRUE(QDir(f.root).rename("old", "new"));
                     writeFile(f.path("new/deep/after.txt"));
                 },
                 "new/deep/after.txt", EventStream::kItemModified | kFile},
        Scenario{"FolderAndFileMadeAtOnce", nullptr,
                 [](StreamFixture& f) {
                     // The file may be written before the stream has a watch on the new folders.
                     // Only the kind bit is expected, so it does not matter how the stream learns
                     // of the file.
                     ASSERT_TRUE(QDir(f.root).mkpath("made/inner"));
                     writeFile(f.path("made/inner/file.txt"));
                 },
                 "made/inner/file.txt", kFile},
        Scenario{"FolderMovedIn", [](StreamFixture& f) { QDir(f.outside.path()).mkpath("incoming"); },
                 [](StreamFixture& f) {
                     // Needs both temporary folders on one file system, as rename cannot cross
                     // from one to another.
                     ASSERT_EQ(::rename(QFile::encodeName(f.outside.filePath("incoming")).constData(),
                                        QFile::encodeName(f.path("incoming")).constData()),
                               0);
                     // Waits for the arrival to be reported before writing, so that the write
                     // happens in a folder the stream already knows, unlike in
                     // FolderAndFileMadeAtOnce.
                     ASSERT_TRUE(f.waitFor("incoming", EventStream::kItemRenamed | kDir));
                     writeFile(f.path("incoming/later.txt"));
                 },
                 "incoming/later.txt", EventStream::kItemModified | kFile}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(EventStreamTest, RenamePairsFeedTheMoveMap) {
    StreamFixture fx;
    QDir(fx.root).mkpath("folder/sub");
    writeFile(fx.path("file.txt"));
    fx.start();
    ASSERT_TRUE(QFile::rename(fx.path("file.txt"), fx.path("renamed.txt")));
    ASSERT_TRUE(QDir(fx.root).rename("folder", "moved"));
    ASSERT_TRUE(fx.settle());
    std::lock_guard lock(fx.moves->mutex);
    // The comparison is exact: one pair for each rename, in the order made, and none for
    // folder/sub, which only moved along with its parent.
    const std::vector<std::pair<QString, QString>> expected{{fx.path("file.txt"), fx.path("renamed.txt")},
                                                            {fx.path("folder"), fx.path("moved")}};
    EXPECT_EQ(fx.moves->moves, expected);
}

TEST(EventStreamTest, FolderMovedOutIsNoLongerReported) {
    StreamFixture fx;
    QDir(fx.root).mkpath("leaving");
    fx.start();
    const QString target = fx.outside.filePath("left");
    ASSERT_EQ(
        ::rename(QFile::encodeName(fx.path("leaving")).constData(), QFile::encodeName(target).constData()),
        0);
    // The move has to be processed before the write below; otherwise a late report of after.txt
    // would say nothing about the watch being dropped.
    ASSERT_TRUE(fx.waitFor("leaving", EventStream::kItemRenamed | kDir));
    writeFile(target + "/after.txt");
    ASSERT_TRUE(fx.settle());
    // If the old watch still counted, the write would show up under the folder's former path.
    EXPECT_EQ(fx.seen.count(fx.path("leaving/after.txt")), 0u);
    // Only one half of the move lies inside the watched tree, so there is no pair to record.
    EXPECT_TRUE(fx.moves->moves.empty());
}

TEST(EventStreamTest, SymbolicLinksAreNotFollowed) {
    StreamFixture fx;
    QDir(fx.outside.path()).mkpath("target");
    // Made before the start, so the first walk already meets the link.
    ASSERT_TRUE(QFile::link(fx.outside.filePath("target"), fx.path("link")));
    fx.start();
    writeFile(fx.outside.filePath("target/through-link.txt"));
    ASSERT_TRUE(fx.settle());
    EXPECT_EQ(fx.seen.count(fx.path("link/through-link.txt")), 0u);
}

TEST(EventStreamTest, EventsOfOnePathAreMergedInFirstSeenOrder) {
    StreamFixture fx;
    // Half a second of latency leaves room for all three writes to fall into one batch.
    fx.start(0.5);
    writeFile(fx.path("first.txt"));
    writeFile(fx.path("second.txt"));
    writeFile(fx.path("first.txt"), "again");
    ASSERT_TRUE(fx.waitFor("second.txt", EventStream::kItemCreated));
    // With a single batch, order holds each path once, which the comparison below relies on.
    ASSERT_EQ(fx.batches, 1);
    const std::vector<QString> expected{fx.path("first.txt"), fx.path("second.txt")};
    EXPECT_EQ(fx.order, expected);
    // An exact match, unlike waitFor: both writes of first.txt are merged into one entry with
    // created, modified and the file kind, and nothing else.
    EXPECT_EQ(fx.seen[fx.path("first.txt")], EventStream::kItemCreated | EventStream::kItemModified | kFile);
}

TEST(EventStreamTest, RunningOutOfWatchesIsLoggedOnceAndWatchingGoesOn) {
    quenbrook::test::LogCapture log;
    StreamFixture fx;
    for (const char* sub : {"a/1", "a/2", "b/1", "b/2"}) {
        QDir(fx.root).mkpath(QString::fromLatin1(sub));
    }
    // Built by hand because start() would leave no moment to set the budget before the stream
    // runs. No move sink is set here.
    fx.stream = std::make_unique<EventStream>(
        QStringList{fx.root}, 0.05,
        [&](const QStringList& paths, const QVector<std::uint32_t>& flags, const QVector<std::uint64_t>&) {
            for (int i = 0; i < paths.size(); ++i) {
                fx.seen[paths[i]] |= flags[i];
            }
        });
    fx.stream->setWatchBudgetForTesting(3);
    ASSERT_TRUE(fx.stream->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.stream->statistics().initialWalkDone.load(); }, 10000));
    // The walk meets seven folders: the root, a, b and the four below them. The budget stops it at
    // three watches.
    EXPECT_EQ(fx.stream->statistics().watches.load(), 3u);
    // New folders keep running into the limit; the log says so only once.
    QDir(fx.root).mkpath(QStringLiteral("c/1"));
    // The marker lies directly in root, so this works only if root is among the three watched
    // folders. It also shows that events still flow after the limit was hit.
    ASSERT_TRUE(fx.settle());
    QStringList limitLines;
    for (const QString& line : log.messages()) {
        if (line.startsWith(QStringLiteral("[Tracking] inotify watch limit reached watches=3"))) {
            limitLines << line;
        }
    }
    ASSERT_EQ(limitLines.size(), 1);
    // The limit that applied, and what to raise.
    EXPECT_TRUE(limitLines[0].contains(QStringLiteral(" limit=3:"))) << limitLines[0].toStdString();
    EXPECT_TRUE(limitLines[0].contains(QStringLiteral("inotify"))) << limitLines[0].toStdString();
    EXPECT_TRUE(limitLines[0].contains(QStringLiteral("fs.inotify.max_user_watches")))
        << limitLines[0].toStdString();
}

// Stopping during the walk of a large tree must not wait for the whole walk (the main thread stops
// streams when the rules change).
TEST(EventStreamTest, StopDuringTheWalkEndsIt) {
    QTemporaryDir dir;
    for (int a = 0; a < 20; ++a) {
        QDir(dir.path()).mkpath(QStringLiteral("%1/inner").arg(a));
    }
    EventStream stream({dir.path()}, 0.1, nullptr);
    std::atomic<bool> walking{false};
    // The walk waits at its first folder until the stop has begun.
    stream.setReaderHoldHook([&] {
        // Tells the test that the walk has begun, then keeps the reader here until stop is under
        // way. That makes sure the walk is unfinished when stop is called, however fast the disk
        // is.
        walking = true;
        while (!stream.isStopping()) {
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(stream.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return walking.load(); }, 10000));
    // The hook leaves its loop only when isStopping turns true, so stop has to raise that before
    // it waits for the reader in any way.
    stream.stop();
    EXPECT_FALSE(stream.statistics().initialWalkDone.load());
    // The tree has 41 folders: the root, 20 below it and an inner one in each. Fewer watches than
    // that mean the walk was cut short.
    EXPECT_LT(stream.statistics().watches.load(), 41u);
}

TEST(EventStreamTest, StartIsDecidedByTheRoots) {
    QTemporaryDir dir;
    EventStream missing(QStringList{dir.filePath("does-not-exist")}, 0.1, nullptr);
    // With no usable root, because it is missing or is a plain file, start refuses.
    EXPECT_FALSE(missing.start());
    writeFile(dir.filePath("plain-file"));
    EventStream notAFolder(QStringList{dir.filePath("plain-file")}, 0.1, nullptr);
    EXPECT_FALSE(notAFolder.start());
    EventStream partly(QStringList{dir.filePath("does-not-exist"), dir.path()}, 0.1, nullptr);
    // One existing folder among the roots is enough; the missing one is passed over.
    EXPECT_TRUE(partly.start());
}

TEST(EventStreamTest, NothingIsDeliveredAfterStop) {
    StreamFixture fx;
    fx.start(0.3);
    writeFile(fx.path("late.txt"));
    // Waits until the reader has read the event, not until it is delivered. qWaitFor runs the
    // event loop, so the latency of 0.3 seconds is what keeps the batch from arriving before stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.stream->statistics().eventsRead.load() > 0; }, 10000));
    fx.stream->stop();
    QTest::qWait(0);
    // Whatever the reader had queued for the main thread is dropped once the stream stopped.
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.batches, 0);
}

// Holds the reader while a burst overflows the kernel queue; every changed path must still arrive,
// through its events or through the rescan that follows the overflow.
TEST(EventStreamTest, OverflowRescanReportsEveryChangedPath) {
    StreamFixture fx;
    quenbrook::test::LogCapture log;
    QDir(fx.root).mkpath("burst");
    // Guards hold and held. The test sets hold to ask the reader to park, and the hook sets held
    // to answer that it has.
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    bool held = false;
    fx.stream = nullptr;
    // Paths the rescan observer was told of, under a mutex of their own so that this never mixes
    // with the parking of the reader.
    std::set<QString> viaRescan;
    std::mutex rescanMutex;

    auto stream = std::make_unique<EventStream>(
        QStringList{fx.root}, 0.1,
        [&](const QStringList& paths, const QVector<std::uint32_t>& flags, const QVector<std::uint64_t>&) {
            for (int i = 0; i < paths.size(); ++i) {
                fx.seen[paths[i]] |= flags[i];
            }
        });
    stream->setReaderHoldHook([&] {
        std::unique_lock lock(mutex);
        // While hold is false the wait below returns at once, so the hook lets the reader pass.
        // Once hold is true the reader stays here, reads nothing, and the kernel queue fills up.
        held = hold;
        cv.notify_all();
        cv.wait(lock, [&] { return !hold; });
        held = false;
    });
    stream->setRescanObserver([&](const QString& p) {
        std::lock_guard lock(rescanMutex);
        viaRescan.insert(p);
    });
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stream->statistics().initialWalkDone.load(); }, 10000));
    {
        std::unique_lock lock(mutex);
        // Set only after the first walk, which would otherwise be parked too and never finish.
        hold = true;
    }
    // The reader parks at its next turn; nudge it there with one event.
    writeFile(fx.path("nudge"));
    {
        std::unique_lock lock(mutex);
        // The burst must not begin before the reader is parked, or it could drain the queue while
        // files are written. Waiting releases the mutex, which the hook needs to set held.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }

    QFile limitFile("/proc/sys/fs/inotify/max_queued_events");
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // The burst is sized from this limit. With 16384, for example, count is 8292, and three events
    // each make 24876. Even two per file would give 16584, still more than fits.
    const int queueLimit = limitFile.readAll().trimmed().toInt();
    // Each new file queues create, modify and close-write.
    const int count = queueLimit / 2 + 100;
    QStringList written;
    for (int i = 0; i < count; ++i) {
        const QString p = fx.path(QStringLiteral("burst/f%1").arg(i));
        writeFile(p);
        written << p;
    }
    {
        std::lock_guard lock(mutex);
        // Changed under the mutex and followed by a notify, so the parked reader cannot miss it.
        hold = false;
    }
    cv.notify_all();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& p : written) {
                if (!fx.seen.count(p)) {
                    return false;
                }
            }
            return true;
        },
        30000));
    // Without an overflow the test would pass through events alone and prove nothing about the
    // rescan.
    EXPECT_GE(stream->statistics().overflows.load(), 1u);
    EXPECT_TRUE(log.containsPrefix(QStringLiteral("[Tracking] FSEvents queue overflow")));
    std::size_t rescanned = 0;
    {
        std::lock_guard lock(rescanMutex);
        for (const QString& p : written) {
            // Adds 1 for a path the rescan met and 0 for any other.
            rescanned += viaRescan.count(p);
        }
    }
    // All paths have arrived by now, so those the rescan did not report must have come through
    // events. A path that took both routes counts as rescanned.
    const std::size_t throughEvents = written.size() - rescanned;
    // Both routes carried part of the burst: the queue held some events, the rescan found the rest.
    EXPECT_GT(rescanned, 0u);
    EXPECT_GT(throughEvents, 0u);
    for (const QString& p : written) {
        // A path found by the rescan must carry the modified flag as well, so that a receiver need
        // not care which route it took.
        if (fx.seen[p] & EventStream::kItemModified) {
            continue;
        }
        ADD_FAILURE() << "no modified flag for " << p.toStdString();
        // One example is enough; a fault in the rescan could otherwise print thousands of lines.
        break;
    }
    RecordProperty("through_events", int(throughEvents));
    RecordProperty("through_rescan", int(rescanned));
    std::printf("overflow burst: %d files, %zu through events, %zu through the rescan\n", count,
                throughEvents, rescanned);
    stream->stop();
}

}  // namespace
