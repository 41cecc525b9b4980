/*
 * Copies files, folders, links and FIFOs without following symbolic links, and removes whole
 * trees, through direct POSIX calls. A copy looks at each entry with lstat and hands it to the
 * routine for its kind; folders recurse through the same dispatcher. Regular files can also be
 * built without a name and linked into place once complete. The progress callback travels in a
 * thread-local pointer set by the public functions, so deep helpers can report bytes and learn of
 * a cancellation. Failures pass up as false or a placement result, with the error filled in where
 * the failing call was made.
 */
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

// One MiB (1 << 20 = 1048576 bytes) is the most one step copies before the callback is asked
// again, so it bounds how much more is copied after a cancel.
constexpr size_t kChunk = size_t(1) << 20;

// The progress callback of the copy running on this thread, if it has one.
thread_local const CopyProgress* currentProgress = nullptr;

// Tells the running copy's callback about `bytes` more; false when the copy is to stop.
bool reportCopied(qint64 bytes) {
    // No callback, or an empty std::function, counts as "go on". A call with 0 bytes adds nothing
    // to the progress and serves purely as a cancellation check.
    return currentProgress == nullptr || !*currentProgress || (*currentProgress)(bytes);
}

// Always returns false, so a bool function can fail with `return fail(...)`. Callers pass errno as
// an argument, which reads it before anything in here can change it. A null `error` is allowed.
bool fail(Error* error, int code, const QByteArray& path) {
    if (error) {
        *error = posixError(code, platform::decodePath(path));
    }
    return false;
}

// Like fail(), but with a reason in words for cases where the errno text alone would not explain
// the failure; the path also goes into userInfo for callers that need it separately.
bool failWith(Error* error, int code, const QByteArray& path, const QString& reason) {
    if (error) {
        *error = Error(QString(kPosixErrorDomain), code,
                       QStringLiteral("%1: %2").arg(platform::decodePath(path), reason));
        error->userInfo.insert(QStringLiteral("path"), platform::decodePath(path));
    }
    return false;
}

// Owns one descriptor and closes it on every return path; a negative value means none, so the
// result of a failed open can be stored directly. Not copyable, since two owners would close the
// same number twice.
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
    // Gives the descriptor up to the caller; the destructor then finds -1 and leaves it open.
    int release() { return std::exchange(fd_, -1); }
    // Closes now; false (errno set) when the close reports an error.
    bool close() {
        // The member is cleared before the close, so the destructor does not close the number a
        // second time, even when this close fails. Call it only while a descriptor is held.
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

// The attribute names of a path (links not followed) or of an open file.
template <typename List>
std::vector<char> attributeNames(List list) {
    // The first call asks for the size, the second fetches the names. The list can grow in
    // between, which shows as ERANGE and starts another round, four at most. A failure gives an
    // empty list, so the caller treats the source as having no attributes.
    std::vector<char> names;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size <= 0) {
            return {};
        }
        names.resize(size_t(size));
        const ssize_t read = list(names.data(), names.size());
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

// Copies the user.* attributes: `get` reads one from the source, `set` writes it to the target.
template <typename Get, typename Set>
bool copyUserAttributeValues(const std::vector<char>& names, Get get, Set set, const QByteArray& to,
                             Error* error) {
    std::vector<char> value;
    // The list holds NUL-terminated names back to back. With "user.a" and "security.b", `at` goes
    // from 0 to 7 and then to 18, the end of the list; the second name is skipped by the filter.
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (!isUserAttribute(name)) {
            continue;
        }
        const ssize_t size = get(name, nullptr, 0);
        if (size < 0) {
            continue;  // removed meanwhile
        }
        value.resize(size_t(size));
        const ssize_t read = get(name, value.data(), value.size());
        // An attribute that vanished or outgrew the buffer since its size was asked is left out;
        // it does not fail the copy.
        if (read < 0) {
            continue;
        }
        // Stores the length actually read, which is smaller than the buffer if the value shrank
        // between the two calls.
        if (set(name, value.data(), size_t(read)) != 0) {
            if (errno == ENOTSUP || errno == EPERM) {
                continue;  // the target file system keeps no user attributes
            }
            return fail(error, errno, to);
        }
    }
    return true;
}

// Copies the user.* attributes from one path to another without following links (a link itself can
// carry none of them on Linux; the calls then fail harmlessly).
bool copyUserAttributes(const QByteArray& from, const QByteArray& to, Error* error) {
    const auto names =
        attributeNames([&](char* list, size_t size) { return ::llistxattr(from.constData(), list, size); });
    return copyUserAttributeValues(
        names,
        [&](const char* name, void* value, size_t size) {
            return ::lgetxattr(from.constData(), name, value, size);
        },
        [&](const char* name, const void* value, size_t size) {
            return ::lsetxattr(to.constData(), name, value, size, 0);
        },
        to, error);
}

// The same between two open files (`to` names the target in errors).
bool copyUserAttributes(int in, int out, const QByteArray& to, Error* error) {
    const auto names = attributeNames([&](char* list, size_t size) { return ::flistxattr(in, list, size); });
    return copyUserAttributeValues(
        names, [&](const char* name, void* value, size_t size) { return ::fgetxattr(in, name, value, size); },
        [&](const char* name, const void* value, size_t size) {
            return ::fsetxattr(out, name, value, size, 0);
        },
        to, error);
}

// Sets access and modification time on the entry itself, also when it is a link. It has to be the
// last step for an entry, because filling a file or folder moves its modification time.
bool copyTimes(const QByteArray& to, const struct stat& info, Error* error) {
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        return fail(error, errno, to);
    }
    return true;
}

// Copies from the current offsets to the end of the source. It starts with copy_file_range, which
// lets the kernel move the data without passing it through this process, and changes to read and
// write for good once that proves unsupported.
bool copyData(int in, int out, const QByteArray& from, const QByteArray& to, Error* error) {
    bool rangeWorks = true;
    std::vector<char> buffer;
    for (;;) {
        if (rangeWorks) {
            // Null offsets make the call advance both descriptors' own positions. If a later round
            // falls back to read and write, it therefore continues exactly where this one stopped.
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
            // These codes mean that this pair of files or this kernel cannot do it, not that the
            // data is bad. The buffer is allocated only here, so copies that never fall back do
            // not pay for it.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF) {
                rangeWorks = false;
                buffer.resize(kChunk);
                continue;
            }
            // A full disk or an exhausted quota concerns the target; other errors are reported
            // against the source.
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
        // write may take less than it was given: of 1000 bytes read it might accept 600, and the
        // next round then sends the remaining 400 from offset 600.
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

// Opens the file `info` describes for reading; -1 (the error set) when it cannot, or when something
// else stands there by now.
int openSource(const QByteArray& from, const struct stat& info, struct stat* opened, Error* error) {
    // O_NONBLOCK: should the entry have become a FIFO since lstat, opening it must not hang.
    FileDescriptor in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) {
        fail(error, errno, from);
        return -1;
    }
    if (::fstat(in.get(), opened) != 0) {
        fail(error, errno, from);
        return -1;
    }
    // Device and inode must match what lstat saw, so an entry replaced between lstat and open is
    // refused with EAGAIN and not copied under the old entry's description.
    if (!S_ISREG(opened->st_mode) || opened->st_dev != info.st_dev || opened->st_ino != info.st_ino) {
        failWith(error, EAGAIN, from, QStringLiteral("it changed while being copied"));
        return -1;
    }
    return in.release();
}

// Writes the data, mode, user attributes and times of the open source into the open target.
bool fillFile(int in, int out, const struct stat& opened, const QByteArray& from, const QByteArray& to,
              Error* error) {
    if (!copyData(in, out, from, to, error)) {
        return false;
    }
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644
    // becomes 0644. Unlike the mode given to open, fchmod is not reduced by the umask.
    if (::fchmod(out, opened.st_mode & 07777) != 0) {
        return fail(error, errno, to);
    }
    if (!copyUserAttributes(in, out, to, error)) {
        return false;
    }
    // The times come from the fstat taken before the data was read, and are set after the writing,
    // which would otherwise leave the current time as modification time.
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    if (::futimens(out, times) != 0) {
        return fail(error, errno, to);
    }
    return true;
}

// O_EXCL makes an existing target an error, never an overwrite. The new file stays at 0600 until
// fillFile gives it the source's mode, so others cannot open it half-written.
bool copyFile(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    struct stat opened {};
    FileDescriptor in(openSource(from, info, &opened, error));
    if (in.get() < 0) {
        return false;
    }
    FileDescriptor out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        return fail(error, errno, to);
    }
    if (!fillFile(in.get(), out.get(), opened, from, to, error)) {
        return false;
    }
    // Written data that fails at close (NFS, quotas) is lost: report it.
    if (!out.close()) {
        return fail(error, errno, to);
    }
    return true;
}

// Whether an unnamed file can be given a name through its /proc/self/fd entry.
bool canNameUnnamedFiles() {
    // Checked once per process and remembered, since this depends on whether /proc is mounted and
    // searchable, not on the files being copied.
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

// `notPossible` means this method does not suit the source or the file system: `error` is left
// untouched and nothing appears at `to`, so the caller can choose another way. `failed` comes with
// the error set.
FilePlacement placeFile(const QByteArray& from, const QByteArray& to, Error* error) {
    if (!reportCopied(0)) {
        failWith(error, ECANCELED, to, QStringLiteral("the copy was cancelled"));
        return FilePlacement::failed;
    }
    struct stat info {};
    if (::lstat(from.constData(), &info) != 0) {
        fail(error, errno, from);
        return FilePlacement::failed;
    }
    if (!S_ISREG(info.st_mode)) {
        return FilePlacement::notPossible;
    }
    struct stat opened {};
    FileDescriptor in(openSource(from, info, &opened, error));
    if (in.get() < 0) {
        return FilePlacement::failed;
    }
    const qsizetype slash = to.lastIndexOf('/');
    // The unnamed file must be on the target's file system, because a hard link cannot cross to
    // another. So "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : to.left(slash);
    // The file has no name until it is complete; closed before that, it is gone.
    FileDescriptor out(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        // No unnamed files on this file system, or a kernel that does not know them.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return FilePlacement::notPossible;
        }
        fail(error, errno, to);
        return FilePlacement::failed;
    }
    if (!fillFile(in.get(), out.get(), opened, from, to, error)) {
        return FilePlacement::failed;
    }
    // A stop while the last bytes went in: the complete copy is not given its name either.
    if (!reportCopied(0)) {
        failWith(error, ECANCELED, to, QStringLiteral("the copy was cancelled"));
        return FilePlacement::failed;
    }
    // link() never replaces an existing name.
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(out.get());
    // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat name the
    // file behind it and not the /proc link. If `to` already exists the call fails with EEXIST and
    // the placement counts as failed.
    if (::linkat(AT_FDCWD, handle.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) != 0) {
        const int code = errno;
        if (code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EXDEV) {
            return FilePlacement::notPossible;  // a file system that links no files
        }
        fail(error, code, to);
        return FilePlacement::failed;
    }
    // Written data that fails at close (NFS, quotas) is lost: the name goes again.
    if (!out.close()) {
        // Saved before unlink, which may overwrite errno.
        const int code = errno;
        ::unlink(to.constData());
        fail(error, code, to);
        return FilePlacement::failed;
    }
    return FilePlacement::placed;
}

// Declared ahead because copyFolder and copyEntry call each other.
bool copyEntry(const QByteArray& from, const QByteArray& to, Error* error);

// Creates the target folder, reads the complete list of names, copies the entries one by one, and
// finally applies attributes, mode and times. An existing target folder is an error, so trees are
// not merged. The first entry that fails ends the copy.
bool copyFolder(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    // Owner-only and writable while it fills; its own mode comes last (a read-only folder too).
    if (::mkdir(to.constData(), 0700) != 0) {
        return fail(error, errno, to);
    }
    FileDescriptor folder(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        return fail(error, errno, from);
    }
    // closedir closes the descriptor its stream was made from, so the stream gets a duplicate and
    // `folder` keeps its own to close.
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (!listing) {
        return fail(error, errno, from);
    }
    std::vector<QByteArray> names;
    // readdir returns null both at the end and on an error; only errno tells them apart. It is
    // therefore zeroed before each call, as storing a name may change it too.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            names.emplace_back(name);
        }
        errno = 0;
    }
    // Taken before closedir can change errno.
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
    // The mode waits until the entries are in, since a folder such as 0555 would refuse its owner
    // new ones. The times follow last, because each entry created inside moved the folder's
    // modification time.
    if (::chmod(to.constData(), info.st_mode & 07777) != 0) {
        return fail(error, errno, to);
    }
    return copyTimes(to, info, error);
}

// Recreates the link with the same target text, whether or not that target exists. No mode is set,
// as Linux links have none of their own.
bool copyLink(const QByteArray& from, const QByteArray& to, const struct stat& info, Error* error) {
    // One byte more than the reported length, so a complete read never fills the buffer. For a
    // length of 11 the buffer has 12 bytes and a result of 11 is known to be whole. Some file
    // systems report 0, and then 257 bytes are the first try.
    QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 256) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0) {
            return fail(error, errno, from);
        }
        // readlink cuts silently, so a full buffer may mean a truncated target; it is doubled and
        // read again. truncate also supplies the terminating NUL that readlink leaves out and
        // symlink needs.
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

// Makes a new FIFO with the same mode and times. The source is never opened, since reading a FIFO
// would wait for a writer or take data meant for someone else.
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

// Handles one entry of any kind. The callback is asked before each one, so a cancel is also
// noticed in a tree of empty files and folders, where no bytes are reported. Sockets and devices
// fail with ENOTSUP, which ends the copy of the tree around them.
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

// Removes depth first, as rmdir accepts only empty folders. An entry that is already gone counts
// as removed, so a tree that something else is deleting too does not fail for that. Links are
// unlinked, not entered.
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
    // Listing and emptying a folder needs its owner's read, write and search bits: 0555 becomes
    // 0755. Files need no such change, because unlinking depends on the folder's mode. The result
    // is not checked; if the change fails, the calls below report what they cannot do.
    if (forceWritable && (info.st_mode & S_IRWXU) != S_IRWXU) {
        ::chmod(path.constData(), (info.st_mode & 07777) | S_IRWXU);
    }
    DIR* listing = ::opendir(path.constData());
    if (!listing) {
        return fail(error, errno, path);
    }
    // The names are gathered and the listing closed before anything is deleted, so removal does
    // not disturb a directory being read, and no listing stays open during the recursion.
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

// Copies any supported entry, folders with all their contents. After a failure or a cancel, what
// was already created at `to` stays there; removing it is up to the caller.
bool copyItemNoFollow(const QString& from, const QString& to, Error* error, const CopyProgress& progress) {
    if (from.isEmpty() || to.isEmpty()) {
        return fail(error, EINVAL, platform::encodePath(from));
    }
    // The pointer refers to the caller's object, which outlives this synchronous call. Restoring
    // the previous value lets a progress callback start a copy of its own without the outer copy
    // losing its callback.
    const CopyProgress* outer = std::exchange(currentProgress, &progress);
    const bool copied = copyEntry(platform::encodePath(from), platform::encodePath(to), error);
    currentProgress = outer;
    return copied;
}

// The target name appears only once data, mode, attributes and times are complete. An empty path
// gives `notPossible` without setting an error, unlike copyItemNoFollow, which reports EINVAL.
FilePlacement copyFileIntoPlace(const QString& from, const QString& to, Error* error,
                                const CopyProgress& progress) {
    if (from.isEmpty() || to.isEmpty() || !canNameUnnamedFiles()) {
        return FilePlacement::notPossible;
    }
    const CopyProgress* outer = std::exchange(currentProgress, &progress);
    const FilePlacement placed = placeFile(platform::encodePath(from), platform::encodePath(to), error);
    currentProgress = outer;
    return placed;
}

// Refuses an empty path and exactly "/" with EINVAL before touching anything. The comparison is on
// the text alone; other spellings of the root are not recognised.
bool removeItemTree(const QString& path, bool forceWritable, Error* error) {
    if (path.isEmpty() || path == QLatin1String("/")) {
        return fail(error, EINVAL, platform::encodePath(path));
    }
    return removeEntry(platform::encodePath(path), forceWritable, error);
}

}  // namespace quenbrook::platform
