/*
 * Reads a file's bytes up to a limit, and only if it is a regular file. Both public readers share
 * one routine and differ in what happens beyond the limit: read refuses the file, readStart keeps
 * the part that fits. The result tells a missing file from a refused one, whose reason is worded
 * to follow the file's name in a sentence.
 */
#include "platform/files/RegularFile.h"

#include "platform/files/NativePath.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenbrook::platform {

namespace {

QString systemError(const char* what, int number) {
    return QStringLiteral("cannot be %1 (%2)")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(number)));
}

}  // namespace

RegularFile::Read RegularFile::read(const QString& path, qint64 maximumBytes) {
    return read(path, maximumBytes, true);
}

RegularFile::Read RegularFile::readStart(const QString& path, qint64 maximumBytes) {
    return read(path, maximumBytes, false);
}

RegularFile::Read RegularFile::read(const QString& path, qint64 maximumBytes, bool wholeOnly) {
    Read result;
    // Non-blocking, so a named pipe in the file's place cannot hold the reader in open().
    const int fd =
        ::open(platform::encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            result.missing = true;
        } else {
            result.refusal = systemError("opened", errno);
        }
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The message is built before close, which may itself change errno.
        result.refusal = systemError("examined", errno);
        ::close(fd);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        const QString kind = kindOf(st.st_mode);
        // kindOf's fallback already says "not a regular file"; adding the usual ending would say
        // it twice.
        result.refusal = kind.startsWith(QLatin1String("not "))
                             ? QStringLiteral("is %1").arg(kind)
                             : QStringLiteral("is %1, not a regular file").arg(kind);
        ::close(fd);
        return result;
    }
    const QString tooLarge = QStringLiteral("is larger than %1 bytes").arg(maximumBytes);
    if (wholeOnly && st.st_size > maximumBytes) {
        result.refusal = tooLarge;
        ::close(fd);
        return result;
    }
    // The size is only a hint for the reservation, capped so that the start of a huge file does
    // not reserve room for all of it. The loop below reads until the end, whatever size was
    // reported.
    result.bytes.reserve(qsizetype(std::min<qint64>(st.st_size, maximumBytes)));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.refusal = systemError("read", errno);
            result.bytes.clear();
            break;
        }
        if (n == 0) {
            break;
        }
        // A file that grows while it is read is held to the same limit.
        if (result.bytes.size() + n > maximumBytes) {
            // With a limit of 100000, a first block of 65536 fits and a second full one would not,
            // so readStart appends 34464 bytes of it. A file of exactly the limit never gets here.
            if (wholeOnly) {
                result.refusal = tooLarge;
                result.bytes.clear();
            } else {
                result.bytes.append(buffer, qsizetype(maximumBytes - result.bytes.size()));
            }
            break;
        }
        result.bytes.append(buffer, n);
    }
    ::close(fd);
    return result;
}

// Ask only after S_ISREG has failed: a regular file's mode would also fall through to the last
// answer.
QString RegularFile::kindOf(unsigned int mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("not a regular file");
}

// Follows symbolic links and answers false when stat fails for whatever reason. The file can
// change afterwards, so read makes its own check on the open descriptor.
bool RegularFile::isRegular(const QString& path) {
    struct stat st {};
    return ::stat(platform::encodePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quenbrook::platform
