#pragma once

#include "kit/FileManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "sidebar/FileTransferPresenting.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace quenbrook {

// Copies or moves dropped files into a folder. Sorts the sources into plain transfers, conflicts
// (the name is taken, or an earlier source of the same drop has it) and items already there; asks
// once about all conflicts; works off the main thread; reports failures in one alert.
//
// Nothing is ever left half done: each copy (and each move that needs one) is written into a hidden
// sibling in the target folder and renamed into place without replacing; a plain file that replaces
// nothing is instead written as an unnamed file, given its name without replacing once complete,
// where the file system can. On Replace the existing item goes to the Trash only once the new one is
// complete, and comes back when the final step fails.
//
// A run that takes longer than the progress delay shows its progress through the presenter, which may
// stop it: the item in hand is left as it was (its half-made copy removed), the rest is not begun,
// and none of them counts as a failure.
//
// A service lives as long as its queued blocks hold it: make one per drop with `create`.
class FileTransferService : public std::enable_shared_from_this<FileTransferService> {
  public:
    struct Transfer {
        QUrl source;
        QUrl destination;  // the target folder with the source's name appended
        bool replacesExistingItem = false;
    };

    // transferred: destinations of the successful transfers, in order; skipped: sources not
    // transferred (already there, skipped, left at Stop, or stopped while in progress); failed: one
    // error per failed item, its message naming the item, the target folder and the cause in words.
    using Completion = std::function<void(const QList<QUrl>& transferred, const QList<QUrl>& skipped,
                                          const QList<platform::Error>& failed)>;

    // The drop target passes FileManager::qb_defaultManager(),
    // FileTransferPresenting::defaultPresenter() and DispatchQueue::global(Priority::High).
    static std::shared_ptr<FileTransferService> create(std::shared_ptr<FileManager> fileManager,
                                                       std::shared_ptr<FileTransferPresenting> presenter,
                                                       platform::DispatchQueue& workQueue);

    // Call on the work queue (any thread works: the scan is handed to the work queue when the caller
    // is not on it). Returns after scanning; the rest runs asynchronously. `copy` true copies, false
    // moves. The completion, when given, runs once, on the main queue.
    void transferItems(const QList<QUrl>& sources, const QUrl& destinationFolder, bool copy,
                       Completion completion = {});

    // Starts a transfer from any thread: hops to the work queue and runs transferItems there.
    void startTransfer(const QList<QUrl>& sources, const QUrl& destinationFolder, bool copy,
                       Completion completion = {});

    // Removes the hidden items a transfer makes beside its destination while it runs
    // (".<name>.quenbrook-<16 hex digits>") from each folder, when they were last changed before
    // `cutoff`: what an earlier run left when it was killed in the middle of a copy. Only those names,
    // only directly in the folders; returns the paths removed. Any thread; it reads the disk.
    static QStringList removeUnfinishedTransfers(const QStringList& folders, const QDateTime& cutoff);

    // How long a run goes before the presenter shows its progress (half a second unless set). Set it
    // before starting a transfer.
    void setProgressDelay(std::chrono::milliseconds delay) { progressDelay_ = delay; }

    const std::shared_ptr<FileManager>& fileManager() const { return fileManager_; }
    const std::shared_ptr<FileTransferPresenting>& presenter() const { return presenter_; }
    platform::DispatchQueue& workQueue() const { return workQueue_; }

    static constexpr const char* kErrorDomain = "FileTransfer";
    enum ErrorCode {
        SourceHasNoName = 1,          // "/" or a last component "." / ".."
        TargetInsideSource = 2,       // the target folder is a source or lies inside one
        ReplaceWouldTrashSource = 3,  // the existing item contains its source
        RestoreFailed = 4,            // the replaced item could not come back from the Trash
    };

  private:
    struct Run;
    FileTransferService(std::shared_ptr<FileManager> fileManager,
                        std::shared_ptr<FileTransferPresenting> presenter,
                        platform::DispatchQueue& workQueue);
    void resolveConflicts(std::shared_ptr<Run> run);
    void performTransfers(std::shared_ptr<Run> run, QList<Transfer> transfers);
    void finish(std::shared_ptr<Run> run);
    void showProgressWhenLong(const std::shared_ptr<Run>& run);
    void reportProgress(const std::shared_ptr<Run>& run);

    std::shared_ptr<FileManager> fileManager_;
    std::shared_ptr<FileTransferPresenting> presenter_;
    platform::DispatchQueue& workQueue_;
    std::chrono::milliseconds progressDelay_{500};
};

}  // namespace quenbrook
