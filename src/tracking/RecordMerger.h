#pragma once

#include "tracking/PathReader.h"
#include "tracking/QBEventData.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace quenbrook {

class FileItem;
class PathTester;
class QBIndexSettings;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// Merges a batch's records into the stored items: stored rows that share a path become one, then
// each record's path is tested and its item inserted, updated, kept or deleted. Owned by the index
// processor; used on the data model's shared child context's queue.
class RecordMerger {
  public:
    // Explicit adds that fail the rules are named one by one up to this many per batch, then counted.
    static constexpr int kDroppedAddsLoggedSingly = 5;
    // Content modified and item cloned: the item's cached icon and preview are out of date.
    static constexpr std::uint64_t kIconResetFlags = 0x1000 | 0x400000;

    // `reportedAs` is the owner named when a list is found out of order.
    RecordMerger(ZMDataModel* dataModel, PathTester& pathTester, const void* reportedAs);
    RecordMerger(const RecordMerger&) = delete;
    RecordMerger& operator=(const RecordMerger&) = delete;

    // Merges stored rows that share one path into one; returns the survivors sorted by path.
    std::vector<FileItem*> deduplicateFileItems(const std::vector<FileItem*>& items,
                                                platform::ManagedObjectContext* moc);
    // The walk of the records (one per path, sorted by path, their files read by `reader`) beside
    // the stored items of those paths (sorted the same way, `existingPaths` their paths); true when
    // at least one new item was inserted. `checkOrder` false: the caller made both lists in path
    // order, and they are not looked over.
    bool mergeReadPaths(const std::vector<QBEventDataRef>& sortedEvents,
                        const std::vector<QString>& sortedPaths, const std::vector<FileItem*>& existingItems,
                        const std::vector<QString>& existingPaths, platform::ManagedObjectContext* moc,
                        const QSet<QString>& skipOnce, const QBIndexSettings& indexSettings,
                        PathReader& reader, bool checkOrder = true);
    // Deletes the stored items of these folders and of everything under them.
    void cleanFolders(const QStringList& folders, platform::ManagedObjectContext* moc);

    // The later of two dates; an invalid date never wins.
    static QDateTime later(const QDateTime& a, const QDateTime& b);
    // Sorts by `fullpath`, reading each path once: values are read through the context, which is far
    // dearer than comparing.
    static void sortByPath(std::vector<FileItem*>& items);

  private:
    class Merge;
    // Says on the console and in the log when either list is not sorted by path (a programming error;
    // the merge goes on).
    void reportUnsorted(const std::vector<QString>& sortedPaths,
                        const std::vector<QString>& existingPaths) const;

    ZMDataModel* dataModel_;
    PathTester& pathTester_;
    const void* reportedAs_;
};

}  // namespace quenbrook
