/*
 * Answers file questions with POSIX calls and passes moves, copies, removals and trashing on to
 * the platform layer, turning its results into this class's own. The static accessors choose
 * between an installed replacement and a real manager, under one mutex, so they can be called from
 * several threads.
 */
#include "kit/FileManager.h"

#include "platform/files/FileCopy.h"
#include "platform/files/NativePath.h"
#include "platform/files/NoReplaceRename.h"
#include "platform/files/PosixError.h"
#include "platform/files/Trash.h"

#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quenbrook {

namespace {

std::mutex& mockMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold mockMutex while they use the returned reference.
std::shared_ptr<FileManager>& mockManager() {
    static std::shared_ptr<FileManager> manager;
    return manager;
}

}  // namespace

// Since stat follows links, a dangling link counts as missing here but as present in
// itemExistsAtPath. `isDirectory` is left unwritten when the answer is false.
bool FileManager::fileExistsAtPath(const QString& path, bool* isDirectory) const {
    struct stat st {};
    if (path.isEmpty() || ::stat(platform::encodePath(path).constData(), &st) != 0) {
        return false;
    }
    if (isDirectory) {
        *isDirectory = S_ISDIR(st.st_mode);
    }
    return true;
}

bool FileManager::isReadableFileAtPath(const QString& path) const {
    return !path.isEmpty() && ::access(platform::encodePath(path).constData(), R_OK) == 0;
}

bool FileManager::moveItem(const QString& from, const QString& to, platform::Error* error) {
    platform::Error problem;
    if (platform::renameNoReplace(from, to, &problem)) {
        return true;
    }
    // The caller gets this class's error domain, while code, message and userInfo stay those of
    // the failed rename.
    if (error) {
        *error = platform::Error(QString(kErrorDomain), problem.code, problem.message);
        error->userInfo = problem.userInfo;
    }
    return false;
}

bool FileManager::itemExistsAtPath(const QString& path) const {
    struct stat st {};
    return !path.isEmpty() && ::lstat(platform::encodePath(path).constData(), &st) == 0;
}

std::optional<FileManager::ResourceIdentifier> FileManager::fileResourceIdentifier(
    const QString& path) const {
    struct stat st {};
    if (path.isEmpty() || ::lstat(platform::encodePath(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    // An inode number is unique only within its device, so both are needed. Two hard links to one
    // file give equal identifiers.
    return ResourceIdentifier{quint64(st.st_dev), quint64(st.st_ino)};
}

bool FileManager::copyItem(const QString& from, const QString& to, platform::Error* error,
                           const std::function<bool(qint64)>& progress) {
    // Whatever stands at `to` is never touched, neither replaced nor cleaned up after a failure.
    if (itemExistsAtPath(to)) {
        if (error) {
            *error = platform::posixError(EEXIST, to);
        }
        return false;
    }
    platform::Error problem;
    if (platform::copyItemNoFollow(from, to, &problem, progress)) {
        return true;
    }
    // Something may have appeared at `to` after the check above. EEXIST naming `to` itself means
    // that the item there is not ours, so it stays. With `to` as /d/new, EEXIST for /d/new/a, like
    // any other failure or a stopped copy, means that a partial copy may stand there, and it is
    // removed.
    if (!(problem.code == EEXIST && problem.userInfo.value(QStringLiteral("path")).toString() == to)) {
        platform::removeItemTree(to, true);
    }
    if (error) {
        *error = problem;
    }
    return false;
}

FileManager::PlacedCopy FileManager::copyFileIntoPlace(const QString& from, const QString& to,
                                                       platform::Error* error,
                                                       const std::function<bool(qint64)>& progress) {
    switch (platform::copyFileIntoPlace(from, to, error, progress)) {
        case platform::FilePlacement::placed:
            return PlacedCopy::copied;
        case platform::FilePlacement::failed:
            return PlacedCopy::failed;
        case platform::FilePlacement::notPossible:
            break;
    }
    return PlacedCopy::notPossible;
}

bool FileManager::removeItem(const QString& path, platform::Error* error) {
    return platform::removeItemTree(path, false, error);
}

// Passes true where removeItem passes false, the same flag copyItem uses to clear away its own
// partial copy.
bool FileManager::removeTemporaryItem(const QString& path, platform::Error* error) {
    return platform::removeItemTree(path, true, error);
}

// `trashedPath` is written only on success.
bool FileManager::trashItem(const QString& path, QString* trashedPath, platform::Error* error) {
    const auto trashed = platform::Trash::moveToTrash(path, error);
    if (!trashed) {
        return false;
    }
    if (trashedPath) {
        *trashedPath = *trashed;
    }
    return true;
}

bool FileManager::restoreItemFromTrash(const QString& trashedPath, const QString& originalPath,
                                       platform::Error* error) {
    return platform::Trash::restore(trashedPath, originalPath, error);
}

// A manager already handed out stays alive with its holder when the replacement changes; only
// later calls see the new one.
std::shared_ptr<FileManager> FileManager::qb_defaultManager() {
    {
        std::lock_guard lock(mockMutex());
        if (mockManager()) {
            return mockManager();
        }
    }
    static const auto shared = std::make_shared<FileManager>();
    return shared;
}

// While a replacement is installed, all callers share that one object instead of getting their
// own, so it must cope with calls from several threads if the test makes them.
std::shared_ptr<FileManager> FileManager::qb_newManager() {
    {
        std::lock_guard lock(mockMutex());
        if (mockManager()) {
            return mockManager();
        }
    }
    return std::make_shared<FileManager>();
}

void FileManager::setMockManager(std::shared_ptr<FileManager> manager) {
    std::lock_guard lock(mockMutex());
    mockManager() = std::move(manager);
}

}  // namespace quenbrook
