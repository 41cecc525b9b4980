#pragma once

#include "platform/files/MoveMap.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace quenbrook::platform {

// A recursive file-system event stream over a list of folders, built on inotify.
//
// Every change inside the trees becomes one (path, flags) event with flags in the usual stream sense
// (created, removed, renamed, modified, inode metadata, plus whether the item is a file or a folder).
// Events are grouped: the first event after a quiet spell opens a window, and `latency` later the
// window's events are delivered together on the main thread, one entry per path (flags OR-ed, paths
// in the order first seen). Symbolic links are never followed.
//
// `start` decides at once whether the stream runs (the inotify instance and the watches of the roots);
// the walk that watches the rest of the trees runs on the reader thread, which also reads and groups
// the events, so the main thread never waits on the file system.
class EventStream {
  public:
    // Flag bits of a delivered event.
    static constexpr std::uint32_t kItemCreated = 0x100;
    static constexpr std::uint32_t kItemRemoved = 0x200;
    static constexpr std::uint32_t kItemInodeMetaMod = 0x400;
    static constexpr std::uint32_t kItemRenamed = 0x800;
    static constexpr std::uint32_t kItemModified = 0x1000;
    static constexpr std::uint32_t kItemIsFile = 0x10000;
    static constexpr std::uint32_t kItemIsDir = 0x20000;

    // One delivery: parallel lists, as the stream's callback receives them.
    using Callback = std::function<void(const QStringList& paths, const QVector<std::uint32_t>& flags,
                                        const QVector<std::uint64_t>& eventIds)>;

    // Counters for tests and diagnostics; read at any time.
    struct Statistics {
        std::atomic<std::uint64_t> eventsRead{0};
        std::atomic<std::uint64_t> rescanEntries{0};
        std::atomic<std::uint64_t> overflows{0};
        std::atomic<std::uint64_t> watches{0};
        std::atomic<std::uint64_t> deliveries{0};
        std::atomic<bool> initialWalkDone{false};
    };

    EventStream(QStringList folders, double latencySeconds, Callback callback);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Creates the inotify instance; false when the system refuses one.
    bool create();
    // Creates the instance when needed, watches the roots and starts the reader. False when the
    // instance cannot be made or no root could be watched.
    bool start();
    // Stops the reader; nothing read before is delivered afterwards.
    void stop();
    bool isRunning() const { return running_; }
    // Whether stop() has begun; any thread.
    bool isStopping() const { return stopping_; }

    QStringList folders() const { return folders_; }
    double latency() const { return latency_; }
    void setMoveMapSink(std::shared_ptr<MoveMapSink> sink);
    const Statistics& statistics() const { return stats_; }

    // Test seams. The hold hook runs on the reader thread before every read of the inotify queue and
    // before each folder of a walk (a test blocks it to let the kernel queue overflow). The rescan observer
    // sees every path the overflow rescan found that no event had brought into the pending batch.
    void setReaderHoldHook(std::function<void()> hook);
    void setRescanObserver(std::function<void(const QString&)> observer);
    // Behaves as if the system ran out of watches after this many (0: the system's own limit).
    void setWatchBudgetForTesting(std::uint64_t watches) { watchBudget_ = watches; }

    // The inotify limits that apply to this user here (in a user namespace its own, not the host's
    // fs.inotify.max_user_watches / max_user_instances), 0 when unknown.
    static std::uint64_t maxUserWatches();
    static std::uint64_t maxUserInstances();

    // Why the last `create` failed: the call and its errno (0 when it did not fail).
    struct CreationError {
        QString call;
        int number = 0;
    };
    const CreationError& creationError() const { return creationError_; }

  private:
    struct Reader;
    QStringList folders_;
    double latency_;
    Callback callback_;
    std::shared_ptr<MoveMapSink> moveSink_;
    std::function<void()> holdHook_;
    std::function<void(const QString&)> rescanObserver_;
    std::uint64_t watchBudget_ = 0;
    CreationError creationError_;
    Statistics stats_;
    std::unique_ptr<Reader> reader_;
    std::thread thread_;
    // Cleared on stop; deliveries already queued for the main thread check it and drop themselves.
    std::shared_ptr<std::atomic<bool>> alive_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace quenbrook::platform
