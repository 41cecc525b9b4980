#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "tracking/PathsTestRun.h"

namespace quenbrook {

class FileItem;
class FileManager;
class QBIndexSettings;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// The retention clean-up of the stored items: the size and age limits and the tracking rules. Owned by
// the items manager. A call during a run makes exactly one more run, a while after this one ends.
class RetentionCleaner {
  public:
    // How long after a run ends the run asked for during it starts.
    static constexpr std::chrono::milliseconds kPendingCleanDelay{60'000};

    struct Services {
        std::function<ZMDataModel*()> dataModel;
        // Whether an item's file still passes the tracking rules (its path, rules, file manager, context,
        // forced).
        std::function<bool(const QString&, const QBIndexSettings&, FileManager&,
                           platform::ManagedObjectContext*, bool)>
            passesPathTest;
        // The path test of many files at once, started for at most so many paths under these rules and
        // fed a slice of them at a time, a verdict for each in their order; when unset, each item asks
        // passesPathTest in turn.
        std::function<std::unique_ptr<PathsTestRun>(std::size_t, const QBIndexSettings&)> startPathsTests;
        // Runs a block on the main queue after a delay.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> scheduleOnMain;
    };

    explicit RetentionCleaner(Services services);
    ~RetentionCleaner();
    RetentionCleaner(const RetentionCleaner&) = delete;
    RetentionCleaner& operator=(const RetentionCleaner&) = delete;

    // The deletions a run saves at a time: each save brings its share into the UI context on the main
    // thread, so a run that cuts tens of thousands of items holds the window for a frame at most.
    static constexpr std::size_t kDeletionsPerSave = 200;
    // How far past the size limit the items the limit may remove grow while the program runs before
    // a run cuts them back: a tenth of the limit, so a burst of new items is cut in a few runs rather
    // than one for every batch.
    static constexpr qint64 kLimitMarginDivisor = 10;
    static qint64 limitMargin(qint64 maximum);

    void cleanAllItems();
    // A run when the items that the size limit may remove (not favorites, not flagged) are more than
    // the limit and its margin; one check more after a run under way. Counts on the child context.
    void cleanIfPastLimit();
    bool isCleanRunning() const;
    bool isCleanPending() const;

  private:
    void cleanInChildContext(platform::ManagedObjectContext* moc);
    void checkLimitInChildContext(platform::ManagedObjectContext* moc);
    void finishCleanRun();

    Services services_;
    std::shared_ptr<std::atomic<bool>> alive_;
    mutable std::mutex cleanLock_;
    bool cleanRunning_ = false;
    bool cleanPending_ = false;
    bool limitCheckPending_ = false;
};

}  // namespace quenbrook
