/*
 * Carries out file steps through direct system calls on paths encoded with QFile::encodeName. Both
 * syncs share one helper that opens the path, flushes it and closes it. Callers reach the object
 * through shared(), which looks up the installed replacement on each call and otherwise gives a
 * built-in instance.
 */
#include "model/StoreFileSystem.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenbrook {

namespace {

std::atomic<StoreFileSystem*> gOverride{nullptr};

bool syncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    // close() may overwrite errno, so the value left by fsync is kept and put back for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

bool StoreFileSystem::syncFile(const QString& path) {
    // With O_NOFOLLOW a symbolic link as the last path component makes the open fail instead of
    // syncing its target.
    return syncPath(path, O_RDONLY | O_NOFOLLOW);
}

bool StoreFileSystem::syncDirectory(const QString& path) {
    return syncPath(path, O_RDONLY | O_DIRECTORY);
}

bool StoreFileSystem::rename(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool StoreFileSystem::removeTree(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    // lstat looks at a link itself, so a link to a folder takes the unlink branch below. A path
    // that is already gone counts as removed.
    if (::lstat(native.constData(), &st) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ::unlink(native.constData()) == 0;
    }
    // QDir::removeRecursively unlinks symbolic links inside the folder instead of descending.
    if (!QDir(path).removeRecursively()) {
        errno = errno ? errno : EIO;
        return false;
    }
    return true;
}

bool StoreFileSystem::makeDirectory(const QString& path, unsigned mode) {
    return ::mkdir(QFile::encodeName(path).constData(), mode) == 0;
}

std::optional<QDateTime> StoreFileSystem::creationDate(const QString& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &stx) != 0 ||
        !(stx.stx_mask & STATX_BTIME)) {
        return std::nullopt;
    }
    // Whole milliseconds: 1 s and 500000000 ns give 1000 + 500 = 1500.
    const qint64 ms = static_cast<qint64>(stx.stx_btime.tv_sec) * 1000 + stx.stx_btime.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void StoreFileSystem::checkpoint(const char*) {}

StoreFileSystem& StoreFileSystem::shared() {
    static StoreFileSystem real;
    StoreFileSystem* replaced = gOverride.load();
    return replaced ? *replaced : real;
}

void StoreFileSystem::setOverride(StoreFileSystem* fileSystem) {
    gOverride.store(fileSystem);
}

}  // namespace quenbrook
