#include "sidebar/FileTransferService.h"

#include "kit/logging/QBDiagnosticLog.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/StringTable.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace quenbrook {

using platform::DispatchQueue;
using platform::Error;

struct FileTransferService::Run {
    bool copy = false;
    QString folder;  // the target folder's path
    Completion completion;
    QList<Transfer> plain;
    QList<Transfer> conflicts;
    QList<QUrl> transferred;
    QList<QUrl> skipped;
    QList<Error> failed;

    // Progress, read and written across threads: the bytes of the run and those done, whether the
    // progress is shown, whether an update waits on the main queue, and the user's cancel.
    std::atomic<qint64> totalBytes{0};
    std::atomic<qint64> doneBytes{0};
    std::atomic<bool> shown{false};
    std::atomic<bool> updatePending{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};

    // The name of the item in hand: set on the work queue, read on the main thread.
    void setCurrentName(const QString& name) {
        std::lock_guard lock(nameMutex);
        currentName = name;
    }
    QString currentNameNow() {
        std::lock_guard lock(nameMutex);
        return currentName;
    }
    // Main thread only: the panel the presenter shows once the run takes long.
    std::unique_ptr<FileTransferProgress> progress;

  private:
    std::mutex nameMutex;
    QString currentName;
};

namespace {

// The path of a file URL with one trailing "/" dropped (only "/" keeps it).
QString itemPath(const QUrl& url) {
    QString path = platform::localPath(url);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The item's path in its folder with the folder's links resolved (`folder`), the last component as
// it is (the item itself, a link included). Empty when the folder could not be resolved.
QString resolvedItemPathIn(const QString& folder, const QString& path) {
    if (folder.isEmpty()) {
        return {};
    }
    const QString name = QFileInfo(path).fileName();
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

// The same, the folder resolved here.
QString resolvedItemPath(const QString& path) {
    return resolvedItemPathIn(QFileInfo(QFileInfo(path).path()).canonicalFilePath(), path);
}

// Resolves the folders of the items of one drop, which mostly share one: each folder once in a row.
class FolderResolver {
  public:
    QString resolvedItemPath(const QString& path) {
        const QString folder = QFileInfo(path).path();
        if (folder != folder_) {
            folder_ = folder;
            resolved_ = QFileInfo(folder).canonicalFilePath();
        }
        return resolvedItemPathIn(resolved_, path);
    }

  private:
    QString folder_;
    QString resolved_;
};

bool isSameOrInside(const QString& path, const QString& folder) {
    return !path.isEmpty() && !folder.isEmpty() &&
           (path == folder ||
            path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')));
}

QString verbPast(bool copy) {
    return platform::StringTable::text(copy ? QStringLiteral("copied") : QStringLiteral("moved"));
}

QString causeText(const Error& cause) {
    return cause.message.isEmpty() ? QStringLiteral("%1 error %2").arg(cause.domain).arg(cause.code)
                                   : cause.message;
}

bool isWritableFolder(const QString& folder) {
    return ::access(platform::encodePath(folder).constData(), W_OK) == 0;
}

// Where one transfer of an item stands: what a reason may name.
struct ItemPlace {
    QString source;  // the item's path
    QString made;    // the hidden sibling it is made under (never named to the user)
    QString folder;  // the target folder
    bool copy = false;
};

// The cause in a person's words: why, and which part of a folder when it was something inside it. Never
// the hidden name the item is made under.
QString reasonText(const Error& cause, const ItemPlace& place) {
    using platform::StringTable;
    const QString sourceFolder = QFileInfo(place.source).path();
    switch (cause.code) {
        case ENOSPC:
        case EDQUOT:
            return StringTable::text(QStringLiteral("the disk is full"));
        case EFBIG:
            return StringTable::text(QStringLiteral("it is too large for the disk it would go on"));
        case EROFS:
            if (!place.copy && !isWritableFolder(sourceFolder) && isWritableFolder(place.folder)) {
                return StringTable::text(
                    QStringLiteral("the folder it is in is read-only, so it can’t be moved out of it"));
            }
            return StringTable::text(QStringLiteral("the folder is read-only"));
        case EACCES:
        case EPERM:
            if (!isWritableFolder(place.folder)) {
                return StringTable::text(QStringLiteral("the folder is read-only"));
            }
            if (!place.copy && !isWritableFolder(sourceFolder)) {
                return StringTable::text(
                    QStringLiteral("the folder it is in is read-only, so it can’t be moved out of it"));
            }
            break;
        case ENAMETOOLONG:
            return StringTable::text(QStringLiteral("its name is too long for the folder"));
        default:
            break;
    }
    // The system's words, with the path they start with said as the part of the item it is.
    QString reason = causeText(cause);
    const QString path = cause.userInfo.value(QStringLiteral("path")).toString();
    if (!path.isEmpty() && reason.startsWith(path + QStringLiteral(": "))) {
        reason = reason.mid(path.size() + 2);
        QString part;
        for (const QString& root : {place.source, place.made}) {
            if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/'))) {
                part = lastComponent(place.source) + path.mid(root.size());
            }
        }
        if (!part.isEmpty()) {
            reason = StringTable::formatted(QStringLiteral("“%@”: %@"), {part, reason});
        }
    }
    if (!place.made.isEmpty()) {
        reason.replace(place.made, lastComponent(place.source));
    }
    return reason;
}

// An error naming the item, the folder it was going to and the cause in words.
Error itemError(const QString& name, const ItemPlace& place, const Error& cause) {
    const QString folderName =
        lastComponent(place.folder).isEmpty() ? place.folder : lastComponent(place.folder);
    Error error(
        QString(FileTransferService::kErrorDomain), cause.code,
        platform::StringTable::formatted(QStringLiteral("“%@” couldn’t be %@ to “%@”: %@."),
                                         {name, verbPast(place.copy), folderName, reasonText(cause, place)}));
    error.userInfo.insert(QStringLiteral("folder"), place.folder);
    return error.causedBy(cause);
}

// The bytes a transfer writes for the item: the sizes of its files, links not followed.
qint64 bytesOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.exists()) {
        return 0;
    }
    if (!info.isDir()) {
        return info.size();
    }
    qint64 total = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (entry.isFile() && !entry.isSymLink()) {
            total += entry.size();
        }
    }
    return total;
}

Error refusal(FileTransferService::ErrorCode code, const QString& name, bool copy, const QString& reason) {
    return Error(
        QString(FileTransferService::kErrorDomain), code,
        platform::StringTable::formatted(QStringLiteral("“%@” couldn’t be %@: %@"),
                                         {name, verbPast(copy), platform::StringTable::text(reason)}));
}

// A hidden, unused name beside the destination for the item while it is being made.
QString temporarySibling(const QString& destination) {
    const QFileInfo info(destination);
    return info.path() + QStringLiteral("/.%1.quenbrook-%2")
                             .arg(info.fileName().left(64))
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

}  // namespace

QStringList FileTransferService::removeUnfinishedTransfers(const QStringList& folders,
                                                           const QDateTime& cutoff) {
    static const QRegularExpression unfinished(QStringLiteral("^\\..+\\.quenbrook-[0-9a-f]{16}$"));
    QStringList removed;
    for (const QString& folder : folders) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            if (!unfinished.match(entry.fileName()).hasMatch()) {
                continue;
            }
            // A link is removed as a link; the lstat time says when the transfer last wrote it.
            const QFileInfo item(entry.absoluteFilePath());
            if (item.lastModified() >= cutoff) {
                continue;  // this run's own transfer, still under way
            }
            const bool gone = item.isDir() && !item.isSymLink()
                                  ? QDir(item.absoluteFilePath()).removeRecursively()
                                  : QFile::remove(item.absoluteFilePath());
            if (gone) {
                removed << item.absoluteFilePath();
            }
        }
    }
    return removed;
}

std::shared_ptr<FileTransferService> FileTransferService::create(
    std::shared_ptr<FileManager> fileManager, std::shared_ptr<FileTransferPresenting> presenter,
    DispatchQueue& workQueue) {
    return std::shared_ptr<FileTransferService>(
        new FileTransferService(std::move(fileManager), std::move(presenter), workQueue));
}

FileTransferService::FileTransferService(std::shared_ptr<FileManager> fileManager,
                                         std::shared_ptr<FileTransferPresenting> presenter,
                                         DispatchQueue& workQueue)
    : fileManager_(std::move(fileManager)), presenter_(std::move(presenter)), workQueue_(workQueue) {}

void FileTransferService::startTransfer(const QList<QUrl>& sources, const QUrl& destinationFolder, bool copy,
                                        Completion completion) {
    auto self = shared_from_this();
    workQueue_.async([self, sources, destinationFolder, copy, completion = std::move(completion)]() mutable {
        self->transferItems(sources, destinationFolder, copy, std::move(completion));
    });
}

void FileTransferService::transferItems(const QList<QUrl>& sources, const QUrl& destinationFolder, bool copy,
                                        Completion completion) {
    if (!workQueue_.isCurrent()) {
        startTransfer(sources, destinationFolder, copy, std::move(completion));
        return;
    }
    auto run = std::make_shared<Run>();
    run->copy = copy;
    run->folder = itemPath(destinationFolder);
    run->completion = std::move(completion);

    const QString folder = itemPath(destinationFolder);
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    QSet<QString> destinations;
    FolderResolver sourceFolders;
    for (const QUrl& source : sources) {
        const QString sourcePath = itemPath(source);
        const QString name = lastComponent(sourcePath);
        if (!source.isLocalFile() || sourcePath.isEmpty() || name.isEmpty() || name == QLatin1String(".") ||
            name == QLatin1String("..")) {
            run->failed.append(refusal(SourceHasNoName, source.toDisplayString(QUrl::PreferLocalFile), copy,
                                       QStringLiteral("it has no name to put in the folder")));
            continue;
        }
        // A folder copied into itself, or into something inside itself, would never end.
        const QString resolvedSource = sourceFolders.resolvedItemPath(sourcePath);
        if (isSameOrInside(resolvedFolder, resolvedSource)) {
            run->failed.append(refusal(TargetInsideSource, name, copy,
                                       QStringLiteral("the destination folder is inside the item")));
            continue;
        }
        const QString destinationPath = QDir::cleanPath(folder + QLatin1Char('/') + name);
        const QUrl destination = platform::fileURL(destinationPath);
        const bool exists = fileManager_->itemExistsAtPath(destinationPath);
        if (exists) {
            const auto sourceID = fileManager_->fileResourceIdentifier(sourcePath);
            const auto destinationID = fileManager_->fileResourceIdentifier(destinationPath);
            if (sourceID && destinationID && *sourceID == *destinationID) {
                run->skipped.append(source);
                continue;
            }
            // Replacing an item that holds the source would throw the source away with it.
            QFileInfo existing(destinationPath);
            if (existing.isDir() && !existing.isSymLink() &&
                isSameOrInside(resolvedSource, resolvedItemPath(destinationPath))) {
                run->failed.append(refusal(ReplaceWouldTrashSource, name, copy,
                                           QStringLiteral("the item it would replace contains it")));
                continue;
            }
        }
        const bool isNew = !destinations.contains(destinationPath);
        destinations.insert(destinationPath);
        Transfer transfer{platform::fileURL(sourcePath), destination, false};
        if (!exists && isNew) {
            run->plain.append(transfer);
        } else {
            transfer.replacesExistingItem = true;
            run->conflicts.append(transfer);
        }
    }

    if (!run->conflicts.isEmpty()) {
        auto self = shared_from_this();
        DispatchQueue::main().async([self, run] { self->resolveConflicts(run); });
        return;
    }
    performTransfers(run, run->plain);
}

void FileTransferService::resolveConflicts(std::shared_ptr<Run> run) {
    QStringList names;
    for (const Transfer& conflict : run->conflicts) {
        names.append(lastComponent(platform::localPath(conflict.destination)));
    }
    const FileTransferResolution answer =
        presenter_ ? presenter_->presentConflict(names, run->copy, !run->plain.isEmpty())
                   : FileTransferResolution::stop;
    auto self = shared_from_this();
    switch (answer) {
        case FileTransferResolution::stop:
            for (const Transfer& transfer : run->plain) {
                run->skipped.append(transfer.source);
            }
            for (const Transfer& transfer : run->conflicts) {
                run->skipped.append(transfer.source);
            }
            // Refusals found while scanning are still reported.
            finish(run);
            return;
        case FileTransferResolution::skip:
            for (const Transfer& transfer : run->conflicts) {
                run->skipped.append(transfer.source);
            }
            workQueue_.async([self, run] { self->performTransfers(run, run->plain); });
            return;
        case FileTransferResolution::replace:
            workQueue_.async([self, run] { self->performTransfers(run, run->plain + run->conflicts); });
            return;
    }
}

void FileTransferService::performTransfers(std::shared_ptr<Run> run, QList<Transfer> transfers) {
    // The bytes of each item, counted once: the total now, and what is done after each item.
    QList<qint64> sizes;
    sizes.reserve(transfers.size());
    qint64 total = 0;
    for (const Transfer& transfer : transfers) {
        sizes.append(bytesOf(platform::localPath(transfer.source)));
        total += sizes.constLast();
    }
    run->totalBytes = total;
    showProgressWhenLong(run);

    for (qsizetype index = 0; index < transfers.size(); ++index) {
        const Transfer& transfer = transfers.at(index);
        if (run->cancelled) {
            // Stopped by the user: what was not begun stays where it is.
            for (qsizetype rest = index; rest < transfers.size(); ++rest) {
                run->skipped.append(transfers.at(rest).source);
            }
            break;
        }
        const QString source = platform::localPath(transfer.source);
        const QString destination = platform::localPath(transfer.destination);
        const QString name = lastComponent(destination);
        const qint64 doneBefore = run->doneBytes;
        run->setCurrentName(name);
        reportProgress(run);
        Error cause;

        // 1. Make the new item: a plain file that replaces nothing straight under its name, where
        // it shows only once complete; anything else beside its place, as a copy into a hidden
        // sibling or for a move the source itself when it can be renamed (same file system), else a
        // copy of it.
        QString made;
        bool sourceMoved = false;
        ItemPlace place{source, {}, run->folder, run->copy};
        const std::function<bool(qint64)> progress = [this, run](qint64 bytes) {
            run->doneBytes += bytes;
            reportProgress(run);
            return !run->cancelled.load();
        };
        // A copy the user stopped is no failure: its half is gone, its source untouched.
        auto stopped = [&] {
            if (cause.code != ECANCELED || !run->cancelled) {
                return false;
            }
            run->skipped.append(transfer.source);
            return true;
        };
        // Copies the item, straight under its name (`placed`) when it can; false when the copy
        // failed (reported) or was stopped.
        bool placed = false;
        auto copied = [&] {
            if (!transfer.replacesExistingItem) {
                switch (fileManager_->copyFileIntoPlace(source, destination, &cause, progress)) {
                    case FileManager::PlacedCopy::copied:
                        placed = true;
                        return true;
                    case FileManager::PlacedCopy::failed:
                        if (!stopped()) {
                            run->failed.append(itemError(name, place, cause));
                        }
                        return false;
                    case FileManager::PlacedCopy::notPossible:
                        run->doneBytes = doneBefore;
                        break;
                }
            }
            if (place.made.isEmpty()) {
                place.made = temporarySibling(destination);
            }
            if (!fileManager_->copyItem(source, place.made, &cause, progress)) {
                if (!stopped()) {
                    run->failed.append(itemError(name, place, cause));
                }
                return false;
            }
            made = place.made;
            return true;
        };
        if (run->copy) {
            if (!copied()) {
                continue;
            }
        } else {
            place.made = temporarySibling(destination);
            if (fileManager_->moveItem(source, place.made, &cause)) {
                made = place.made;
                sourceMoved = true;
            } else if (cause.code != EXDEV) {
                run->failed.append(itemError(name, place, cause));
                continue;
            } else if (!copied()) {
                continue;
            }
        }
        run->doneBytes = doneBefore + sizes.at(index);

        // A move across file systems ends with the removal of the source.
        auto removeSource = [&] {
            if (!fileManager_->removeItem(source, &cause)) {
                run->failed.append(
                    Error(QString(kErrorDomain), cause.code,
                          platform::StringTable::formatted(
                              QStringLiteral("“%@” was copied, but the original couldn’t be removed: %@."),
                              {name,
                               reasonText(cause, ItemPlace{source, {}, QFileInfo(source).path(), false})}))
                        .causedBy(cause));
            }
        };
        if (placed) {
            run->transferred.append(transfer.destination);
            if (!run->copy) {
                removeSource();
            }
            continue;
        }

        // Puts the moved source back where it was; the made copy is simply removed.
        auto undoMade = [&] {
            if (sourceMoved) {
                Error undoError;
                if (!fileManager_->moveItem(made, source, &undoError)) {
                    run->failed.append(itemError(name, place, undoError));
                }
            } else {
                fileManager_->removeTemporaryItem(made);
            }
        };

        // A stop while the last bytes went in: the complete copy is not put in place either.
        if (run->cancelled && !sourceMoved) {
            undoMade();
            run->skipped.append(transfer.source);
            continue;
        }

        // 2. Only now, with the new item complete, the existing one goes to the Trash.
        QString trashedPath;
        if (transfer.replacesExistingItem && fileManager_->itemExistsAtPath(destination)) {
            if (!fileManager_->trashItem(destination, &trashedPath, &cause)) {
                undoMade();
                run->failed.append(itemError(name, place, cause));
                continue;
            }
        }

        // 3. Into place without replacing: a name that appeared meanwhile stays as it is.
        if (!fileManager_->moveItem(made, destination, &cause)) {
            undoMade();
            run->failed.append(itemError(name, place, cause));
            if (!trashedPath.isEmpty()) {
                Error restoreError;
                if (!fileManager_->restoreItemFromTrash(trashedPath, destination, &restoreError)) {
                    Error lost(QString(kErrorDomain), RestoreFailed,
                               platform::StringTable::formatted(
                                   QStringLiteral("“%@” couldn’t be put back from the Trash. It is at %@."),
                                   {name, trashedPath}));
                    lost.userInfo.insert(QStringLiteral("trashedPath"), trashedPath);
                    run->failed.append(lost.causedBy(restoreError));
                }
            }
            continue;
        }
        run->transferred.append(transfer.destination);

        // 4. A move across file systems ends with the removal of the source.
        if (!run->copy && !sourceMoved) {
            removeSource();
        }
    }
    finish(run);
}

void FileTransferService::showProgressWhenLong(const std::shared_ptr<Run>& run) {
    if (!presenter_) {
        return;
    }
    auto self = shared_from_this();
    DispatchQueue::main().after(progressDelay_, [self, run] {
        if (run->finished || run->progress) {
            return;
        }
        std::weak_ptr<Run> weakRun = run;
        run->progress = self->presenter_->presentProgress(run->copy, [weakRun] {
            if (const auto live = weakRun.lock()) {
                live->cancelled = true;
            }
        });
        if (run->progress) {
            // From now on the work queue sends updates; this first one has what was done before.
            run->shown = true;
            run->progress->update(run->doneBytes, run->totalBytes, run->currentNameNow());
        }
    });
}

void FileTransferService::reportProgress(const std::shared_ptr<Run>& run) {
    // Nothing is sent before the progress is shown: it starts with the numbers of that moment. Then
    // one update waits on the main queue at a time; it reads the newest numbers when it runs.
    if (!run->shown || run->updatePending.exchange(true)) {
        return;
    }
    DispatchQueue::main().async([run] {
        run->updatePending = false;
        if (run->progress && !run->finished) {
            run->progress->update(run->doneBytes, run->totalBytes, run->currentNameNow());
        }
    });
}

void FileTransferService::finish(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    DispatchQueue::main().async([self, run] {
        run->finished = true;
        run->progress.reset();
        if (!run->failed.isEmpty()) {
            for (const Error& error : run->failed) {
                logError(QStringLiteral("Favorites"), QStringLiteral("transferFailed"), error);
            }
            if (self->presenter_) {
                self->presenter_->presentFailures(run->failed, run->copy);
            }
        }
        // After any failure report (a modal question): the line says the run is over.
        if (run->cancelled) {
            QBDiagnosticLog::info(QStringLiteral("Favorites"),
                                  QStringLiteral("transferStopped operation=%1 transferred=%2 left=%3")
                                      .arg(run->copy ? QStringLiteral("copy") : QStringLiteral("move"))
                                      .arg(run->transferred.size())
                                      .arg(run->skipped.size()));
        }
        if (run->completion) {
            Completion completion = std::move(run->completion);
            run->completion = nullptr;
            completion(run->transferred, run->skipped, run->failed);
        }
    });
}

}  // namespace quenbrook
