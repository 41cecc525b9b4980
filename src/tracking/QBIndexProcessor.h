#pragma once

#include "kit/ZMQueue.h"
#include "platform/files/FileInfo.h"
#include "tracking/EventSink.h"
#include "tracking/PathReader.h"
#include "tracking/PathTester.h"
#include "tracking/PathsTestRun.h"
#include "tracking/QBEventData.h"
#include "tracking/RecordMerger.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenbrook {

class FileItem;
class FileManager;
class QBIndexSettings;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// The single funnel through which news of a used file becomes a stored item. Monitors and explicit
// adds hand it event records; it drops stale ones, queues the rest and, half a second later, merges
// everything queued in one batch on the data model's shared child context, saves and posts its
// notifications. The path test is PathTester's, the merge into the stored items RecordMerger's.
class QBIndexProcessor : public EventSink, public std::enable_shared_from_this<QBIndexProcessor> {
  public:
    static constexpr QLatin1StringView kIndexerAddedItemsNotification{"IndexerAddedItemsNotification"};
    static constexpr QLatin1StringView kIndexerProcessedEventsNotification{
        "IndexerProcessedEventsNotification"};
    static constexpr QLatin1StringView kHasNewItemsKey{"hasNewItems"};
    static constexpr QLatin1StringView kChangedKey{"Changed"};

    // Monitor records older than this are stale.
    static constexpr qint64 kStaleAfterSeconds = 3600;
    // Explicit adds that fail the rules are named one by one up to this many per batch, then counted.
    static constexpr int kDroppedAddsLoggedSingly = RecordMerger::kDroppedAddsLoggedSingly;
    static constexpr int kProcessingDelayMs = 500;
    // Once this many records were merged, and no batch came for the quiet time after the last, the
    // memory the merges left behind goes back (the data model's releaseIdleMemory).
    static constexpr std::size_t kRecordsBeforeMemoryRelease = 1000;
    static constexpr std::chrono::milliseconds kMemoryReleaseQuiet{3000};
    // Content modified and item cloned: the item's cached icon and preview are out of date.
    static constexpr std::uint64_t kIconResetFlags = RecordMerger::kIconResetFlags;

    // The one processor, made on first use over the shared data model and registered as the shared
    // event sink. Thread-safe.
    static std::shared_ptr<QBIndexProcessor> sharedIndexProcessor();
    // A processor over the given data model (tests, benchmarks); its first scheduling runs now.
    static std::shared_ptr<QBIndexProcessor> create(ZMDataModel* dataModel);

    ~QBIndexProcessor() override;
    QBIndexProcessor(const QBIndexProcessor&) = delete;
    QBIndexProcessor& operator=(const QBIndexProcessor&) = delete;

    // ---- accepting records; any thread ----
    void addEvents(const std::vector<QBEventDataRef>& events) override;
    void processQueuedEventsNow() override { processEvents(); }
    // One explicit add. Only the path is required.
    void addPath(const QString& path, const QString& source = {}, const QString& callbackURL = {},
                 const QString& displayPath = {}, const QString& bundleID = {});
    // Files opened with the program, dropped on it or handed over by another program.
    void addPaths(const QStringList& paths);
    // The next batch leaves these paths alone (the program's own renames).
    void skipOnceEventsForPaths(const QStringList& paths);
    void pause();
    void resume();
    bool paused() const;

    // Whether a callback URL may be kept on an item: never one that opens a file, runs script or
    // data, or drives this program itself.
    static bool isAllowedCallbackURL(const QString& callbackURL);

    // ---- the batch; on the shared child context's queue ----
    // The path test: exists, not inside a package, readable, not hidden and accepted by the rules
    // (unless forced). The resource values read go to `attributes` when given.
    bool pathPassesTests(const QString& path, const QBIndexSettings& indexSettings, FileManager& fileManager,
                         platform::ManagedObjectContext* moc, bool forcePass,
                         std::optional<platform::FileInfo>* attributes = nullptr);
    // The path test of many paths, each forced or not: for each the verdict pathPassesTests gives for
    // it alone, with the files read on a few threads ahead of the verdicts. Any thread.
    std::vector<bool> pathsPassTests(const std::vector<QString>& paths, const std::vector<bool>& forcePass,
                                     const QBIndexSettings& indexSettings);
    // The same test of at most `capacity` paths given a slice at a time: the files of each slice are
    // read from the moment it is added. Any thread; the run is used on one.
    std::unique_ptr<PathsTestRun> startPathsTests(size_t capacity, const QBIndexSettings& indexSettings);
    // Merges stored rows that share one path into one; returns the survivors sorted by path.
    std::vector<FileItem*> deduplicateFileItems(const std::vector<FileItem*>& items,
                                                platform::ManagedObjectContext* moc);
    // Walks the records (one per path, sorted by path) beside the stored items of those paths
    // (sorted the same way); true when at least one new item was inserted.
    bool mergePaths(const std::vector<QBEventDataRef>& sortedEvents,
                    const std::vector<FileItem*>& existingItems, platform::ManagedObjectContext* moc);
    // Deletes the stored items of these folders and of everything under them.
    void cleanFolders(const QStringList& folders, platform::ManagedObjectContext* moc);
    // Whether no folder from this one up to the root is a package or bundle. Cached per folder.
    bool checkFolderHierarchyOfPath(const QString& folder);

    // One record per path: what a later record adds is never lost (see the definition). Exposed
    // for tests.
    static std::vector<QBEventDataRef> uniqueEventsByPath(const std::vector<QBEventDataRef>& events);
    // Records that are not stale (explicit adds, adds with a source and first-launch look-back
    // records never are). Exposed for tests.
    static std::vector<QBEventDataRef> freshEvents(const std::vector<QBEventDataRef>& events,
                                                   const QDateTime& now);

    // ---- seams ----
    // Who owns the panel (the X11 active application when unset).
    void setActiveApplicationProvider(std::function<QString()> provider);
    // Where the resource values of a path come from (the file system when unset). A batch calls it
    // from several threads at once.
    using AttributesReader = PathReader::AttributesReader;
    void setAttributesReader(AttributesReader reader);

    // The timer's action: hands everything queued to the child context as one batch. Benchmarks
    // call it directly to skip the delay.
    void processEvents();

    // Number of records waiting for the next batch.
    size_t queuedEventCount() const { return eventQueue_.count(); }

  private:
    explicit QBIndexProcessor(ZMDataModel* dataModel);
    void scheduleProcessing();
    void processBatch(ZMDataModel* dataModel, platform::ManagedObjectContext* moc);
    QString currentAppBundleID() const;
    // Starts reading the paths of these records (sorted by path) on a few threads, with the parts
    // of the path test that need no store; paths skipped once are left out.
    std::unique_ptr<PathReader> startReading(const std::vector<QBEventDataRef>& sortedEvents,
                                             const std::vector<QString>& sortedPaths,
                                             const QSet<QString>& skipOnce,
                                             const QBIndexSettings& indexSettings);
    // Takes the paths to skip in this batch, as a whole: a path added while the batch runs waits for
    // the next one.
    QSet<QString> takeSkipOnce();

    ZMDataModel* dataModel_;
    ZMQueue<QBEventDataRef> eventQueue_{100};
    // Any thread; guards its own state.
    PathTester pathTester_;
    // On the shared child context's queue.
    RecordMerger merger_;

    mutable std::mutex mutex_;  // guards the members below
    QSet<QString> skipOnce_;
    bool paused_ = false;
    // The last scheduled timer; clearing the flag stops it from running a pass. Earlier timers stay
    // armed: cancelling them would starve the processing under a steady stream of records.
    std::shared_ptr<bool> processingTimer_;
    std::function<QString()> activeApp_;
    // Main thread: the records merged since the memory last went back, and the latest batch's
    // number, which a pending release compares with its own.
    std::size_t recordsSinceRelease_ = 0;
    std::uint64_t releaseGeneration_ = 0;
    void noteMergedRecords(std::size_t count);
};

}  // namespace quenbrook
