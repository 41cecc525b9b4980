/*
 * Takes an exclusive flock through a descriptor that is kept in fd_ only while the lock is held,
 * so the sign of fd_ alone tells the state.
 */
#include "platform/foundation/ProcessLock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrook::platform {

ProcessLock::~ProcessLock() {
    unlock();
}

bool ProcessLock::tryLock(const QString& path, QString* problem) {
    // A lock already held is given up first, even if the new one then fails.
    unlock();
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (problem) {
            *problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        return false;
    }
    // The problem text is made before close, which could change errno.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (problem) {
            *problem = errno == EWOULDBLOCK ? QStringLiteral("another process holds it")
                                            : QString::fromLocal8Bit(std::strerror(errno));
        }
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void ProcessLock::unlock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace quenbrook::platform
