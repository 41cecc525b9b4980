#include "platform/files/FileCopy.h"

#include "platform/files/NativePath.h"
#include "platform/files/PosixError.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace quenbrook::platform {

namespace {

constexpr size_t kChunk = size_t(1) << 20;

// The progress callback of the copy running on this thread, if it has one.
thread_local const CopyProgress* currentProgress = nullptr;

// Tells the running copy's callback about `bytes` more; false when the copy is to stop.
bool reportCopied(qint64 bytes) {
    return currentProgress == nullptr || !*currentProgress || (*currentProgress)(bytes);
}

bool fail(Error* error, int code, const QByteArray& path) {
    if (error) {
        *error = posixError(code, platform::decodePath(path));
    }
    return false;
}

bool failWith(Error* error, int code, const QByteArray& path, const QString& reason) {
    if (error) {
        *error = Error(QString(kPosixErrorDomain), code,
                       QStringLiteral("%1: %2").arg(platform::decodePath(path), reason));
        error->userInfo.insert(QStringLiteral("path"), platform::decodePath(path));
    }
    return false;
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (errno set) when the close reports an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// The user.* attributes only: the others are the kernel's and the security modules' (labels; ACLs follow the
// mode we set) or cannot be written by the user.
bool isUserAttribute(const char* name) {
    return std::strncmp(name, "user.", 5) == 0;
}

std::vector<char> attributeNames(ssize_t (*list)(const char*, char*, size_t), const char* path) {
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(path, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.resize(size_t(size));
        const ssize_t read = list(path, names.data(), names.size());
        if (read >= 0) {
            names.resize(size_t(read));
            return names;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
    return {};
}

// Copies the user.* attributes from one path to another without following links (a link itself can
// carry none of them on Linux; the calls then fail harmlessly).
bool copyUserAttributes(const QByteArray& from, const QByteArray& to, Error* error) {
    const std::vector<char> names = attributeNames(&::llistxattr, from.constData());
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (!isUserAttribute(name)) {
            continue;
        }
        const ssize_t size = ::lgetxattr(from.constData(), name, nullptr, 0);
        if (size < 0) {
            continue;  // removed meanwhile
        }
        value.resize(size_t(size));
        const ssize_t read = ::lgetxattr(from.constData(), name, value.data(), value.size());
        if (read < 0) {
            continue;
        }
        if (::lsetxattr(to.constData(), name, value.data(), size_t(read), 0) != 0) {
            if (errno == ENOTSUP || errno == EPERM) {
                continue;  // the target file system keeps no user attributes
            }
            return fail(error, errno, to);
        }
    }
    return true;
}

bool copyTimes(const QByteArray& to, const struct stat& info, Error* error) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(error, errno, to);
    }
    return true;
}

bool copyData(int in, int out, const QByteArray& from, const QByteArray& to, Error* error) {
    bool rangeWorks = true;
    std::vector<char> buffer;
    for (;;) {
        if (rangeWorks) {
            const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            if (copied > 0) {
                if (!reportCopied(copied)) {
                    return failWith(error, ECANCELED, to, QStringLiteral("the copy was cancelled"));
                }
                continue;
            }
            if (copied == 0) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF) {
                rangeWorks = false;
                buffer.resize(kChunk);
                continue;
            }
            return fail(error, errno, errno == ENOSPC || errno == EDQUOT ? to : from);
        }
        const ssize_t read = ::read(in, buffer.data(), buffer.size());
        if (read == 0) {
            return true;
        }
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(error, errno, from);
        }
        for (ssize_t done = 0; done < read;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(read - done));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return fail(error, errno, to);
            }
            done += written;
        }
        if (!reportCopied(read)) {
            return failWith(error, ECANCELED, to, QStringLiteral("the copy was cancelled"));
        }
    }
}

bool copyFile(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    // O_NONBLOCK: should the entry have become a FIFO since lstat, opening it must not hang.
    FileDescriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) {
        return fail(error, errno, from);
    }
    struct stat opened {};
    if (::fstat(in.get(), &opened) != 0) {
        return fail(error, errno, from);
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        return failWith(error, EAGAIN, from, QStringLiteral("it changed while being copied"));
    }
    FileDescriptor out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return fail(error, errno, to);
    }
    if (!copyData(in.get(), out.get(), from, to, error)) {
        return false;
    }
    if (::fchmod(out.get(), opened.st_mode & 07777) != 0) {
        return fail(error, errno, to);
    }
    if (!copyUserAttributes(from, to, error)) {
        return false;
    }
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(out.get(), times) != 0) {
        return fail(error, errno, to);
    }
    // Written data that fails at close (NFS, quotas) is lost: report it.
    if (!out.close()) {
        return fail(error, errno, to);
    }
    return true;
}

bool copyEntry(const QByteArray& from, const QByteArray& to, Error* error);

bool copyFolder(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    // Owner-only and writable while it fills; its own mode comes last (a read-only folder too).
    if (::mkdir(to.constData(), 0700) != 0) {
        return fail(error, errno, to);
    }
    FileDescriptor folder(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return fail(error, errno, from);
    }
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (!listing) {
        return fail(error, errno, from);
    }
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.emplace_back(name);
        }
        errno = 0;
    }
    const int listError = errno;
    ::closedir(listing);
    if (listError != 0) {
        return fail(error, listError, from);
    }
    for (const QByteArray& name : names) {
        if (!copyEntry(from + '/' + name, to + '/' + name, error)) {
            return false;
        }
    }
    if (!copyUserAttributes(from, to, error)) {
        return false;
    }
    if (::chmod(to.constData(), info.st_mode & 07777) != 0) {
        return fail(error, errno, to);
    }
    return copyTimes(to, info, error);
}

bool copyLink(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 256) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0) {
            return fail(error, errno, from);
        }
        if (length < target.size()) {
            target.truncate(length);
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlink(target.constData(), to.constData()) != 0) {
        return fail(error, errno, to);
    }
    return copyTimes(to, info, error);
}

bool copyFifo(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    if (::mkfifo(to.constData(), 0600) != 0) {
        return fail(error, errno, to);
    }
    if (!copyUserAttributes(from, to, error)) {
        return false;
    }
    if (::chmod(to.constData(), info.st_mode & 07777) != 0) {
        return fail(error, errno, to);
    }
    return copyTimes(to, info, error);
}

bool copyEntry(const QByteArray& from, const QByteArray& to, Error* error) {
    if (!reportCopied(0)) {
        return failWith(error, ECANCELED, to, QStringLiteral("the copy was cancelled"));
    }
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0) {
        return fail(error, errno, from);
    }
    switch (info.st_mode & S_IFMT) {
        case S_IFREG:
            return copyFile(from, to, info, error);
        case S_IFDIR:
            return copyFolder(from, to, info, error);
        case S_IFLNK:
            return copyLink(from, to, info, error);
        case S_IFIFO:
            return copyFifo(from, to, info, error);
        case S_IFSOCK:
            return failWith(error, ENOTSUP, from, QStringLiteral("a socket cannot be copied"));
        default:
            return failWith(error, ENOTSUP, from, QStringLiteral("a device cannot be copied"));
    }
}

bool removeEntry(const QByteArray& path, bool forceWritable, Error* error) {
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        return errno == ENOENT ? true : fail(error, errno, path);
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            return fail(error, errno, path);
        }
        return true;
    }
    if (forceWritable && (info.st_mode & S_IRWXU) != S_IRWXU) {
        ::chmod(path.constData(), (info.st_mode & 07777) | S_IRWXU);
    }
    DIR* listing = ::opendir(path.constData());
    if (!listing) {
        return fail(error, errno, path);
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const QByteArray& name : names) {
        if (!removeEntry(path + '/' + name, forceWritable, error)) {
            return false;
        }
    }
    if (::rmdir(path.constData()) != 0 && errno != ENOENT) {
        return fail(error, errno, path);
    }
    return true;
}

}  // namespace

bool copyItemNoFollow(const QString& from, const QString& to, Error* error, const CopyProgress& progress) {
    if (from.isEmpty() || to.isEmpty()) {
        return fail(error, EINVAL, platform::encodePath(from));
    }
    const CopyProgress* outer = std::exchange(currentProgress, &progress);
    const bool copied = copyEntry(platform::encodePath(from), platform::encodePath(to), error);
    currentProgress = outer;
    return copied;
}

bool removeItemTree(const QString& path, bool forceWritable, Error* error) {
    if (path.isEmpty() || path == QLatin1String("/")) {
        return fail(error, EINVAL, platform::encodePath(path));
    }
    return removeEntry(platform::encodePath(path), forceWritable, error);
}

}  // namespace quenbrook::platform
