/*
 * Writes a file reference as a compact byte record, reads it back with strict checks, and finds
 * the file again later. create() takes a clean path, the device numbers and, where there is one,
 * the identity; data() and fromData() must agree on field order and limits, since the record has
 * no field names. resolve() tries the cheap and certain matches first and lists the folder only
 * when they fail. The access counts at the end stand apart from the records: one table for the
 * whole process, guarded by its own mutex.
 */
#include "platform/files/Bookmark.h"

#include "platform/files/MoveMap.h"
#include "platform/files/NativePath.h"
#include "platform/files/PosixError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <mutex>

namespace quenbrook::platform {

namespace {

// Record layout, little-endian:
//   "QBBK" | u8 version | u8 flags | u16 path length | path (UTF-8) | u32 device major | u32 device minor
//   with the identity flag: | u64 inode | i64 birth seconds | u32 birth nanoseconds | u8 volume length |
//   volume
constexpr char kMagic[4] = {'Q', 'B', 'B', 'K'};
constexpr quint8 kVersion = 1;
constexpr quint8 kHasIdentity = 0x01;
constexpr int kMaxPathBytes = 4096;
constexpr int kMaxVolumeBytes = 64;

template <typename T>
void append(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Reads the record front to back. A read that would pass the end returns false and leaves the
// offset where it was, so callers can chain reads with || and stop at the first short field.
class Reader {
  public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    template <typename T>
    bool read(T& value) {
        // Compares against the bytes that are left rather than adding to the offset: with 10 bytes
        // and offset 8, a 4-byte field is refused because 2 < 4.
        if (data_.size() - offset_ < static_cast<qsizetype>(sizeof(T))) {
            return false;
        }
        value = qFromLittleEndian<T>(data_.constData() + offset_);
        offset_ += sizeof(T);
        return true;
    }
    bool readBytes(qsizetype count, QByteArray& out) {
        if (count < 0 || data_.size() - offset_ < count) {
            return false;
        }
        out = data_.mid(offset_, count);
        offset_ += count;
        return true;
    }
    bool atEnd() const { return offset_ == data_.size(); }

  private:
    // Only a reference is held, so the byte array must outlive the reader.
    const QByteArray& data_;
    qsizetype offset_ = 0;
};

Error malformed(const QString& what) {
    return Error(QString(Bookmark::kErrorDomain), Bookmark::Malformed,
                 QStringLiteral("The bookmark data is damaged: %1").arg(what));
}

// Any failure of stat counts as absent, including a folder that may not be searched. Links are
// followed, so a dangling link does not exist here.
bool exists(const QString& path) {
    struct stat st {};
    return stat(platform::encodePath(path).constData(), &st) == 0;
}

// The entry of `folder` that has `identity`. Inode and birth time are compared first, so that only a
// likely match pays for the volume lookup.
std::optional<QString> findInFolder(const QString& folder, const FileIdentity& identity) {
    const QByteArray encodedFolder = platform::encodePath(folder);
    DIR* dir = opendir(encodedFolder.constData());
    if (!dir) {
        return std::nullopt;
    }
    std::optional<QString> found;
    const int dirFd = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct statx buffer {};
        // The mask is checked because a file system may leave the birth time out even when asked;
        // the field would then hold nothing to compare.
        if (statx(dirFd, entry->d_name, AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &buffer) != 0 ||
            !(buffer.stx_mask & STATX_BTIME) || buffer.stx_ino != identity.inode ||
            buffer.stx_btime.tv_sec != identity.birthSeconds ||
            buffer.stx_btime.tv_nsec != identity.birthNanoseconds) {
            continue;
        }
        // For the root folder no second slash is added: "/" and "a" give "/a", while "/x" and "a"
        // give "/x/a".
        const QString candidate = (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) +
                                  platform::decodePath(entry->d_name);
        if (FileIdentity::ofPath(candidate) == identity) {
            found = candidate;
            // Leaves the loop instead of returning, so that closedir still runs; it also closes
            // dirFd, which belongs to the directory stream.
            break;
        }
    }
    closedir(dir);
    return found;
}

// The count for a path is above zero as long as its entry exists, because the entry is erased when
// the last access ends.
struct AccessCounts {
    std::mutex mutex;
    QHash<QString, int> counts;
};

AccessCounts& accessCounts() {
    static AccessCounts counts;
    return counts;
}

}  // namespace

std::optional<Bookmark> Bookmark::create(const QString& path, Error* error) {
    if (!QDir::isAbsolutePath(path)) {
        if (error) {
            *error = Error(QString(kErrorDomain), NotAbsolute,
                           QStringLiteral("A bookmark needs an absolute path: %1").arg(path));
        }
        return std::nullopt;
    }
    const QString clean = QDir::cleanPath(path);
    // The limit is on UTF-8 bytes, not characters, because data() stores that byte count in 16
    // bits; 4096 fits well within 65535.
    if (clean.toUtf8().size() > kMaxPathBytes) {
        if (error) {
            *error = posixError(ENAMETOOLONG, clean);
        }
        return std::nullopt;
    }
    // Proves that the path exists and supplies the device numbers, which are recorded even when no
    // identity is available.
    struct statx buffer {};
    if (statx(AT_FDCWD, platform::encodePath(clean).constData(), AT_STATX_SYNC_AS_STAT, STATX_INO, &buffer) !=
        0) {
        if (error) {
            *error = posixError(errno, clean);
        }
        return std::nullopt;
    }
    Bookmark bookmark;
    bookmark.path_ = clean;
    bookmark.deviceMajor_ = buffer.stx_dev_major;
    bookmark.deviceMinor_ = buffer.stx_dev_minor;
    bookmark.identity_ = FileIdentity::ofPath(clean);
    // An identity that fromData would refuse for its size is dropped whole, so the bookmark falls
    // back to its path instead of becoming a record that cannot be read back.
    if (bookmark.identity_ && (bookmark.identity_->volume.toUtf8().size() > kMaxVolumeBytes ||
                               bookmark.identity_->handle.size() > FileIdentity::kMaxHandleSize)) {
        bookmark.identity_.reset();
    }
    return bookmark;
}

// Each length is written just before its bytes, and the identity flag decides whether the second
// half follows at all. Any change to the order or the fields has to be made in fromData too, and
// calls for a new version number.
QByteArray Bookmark::data() const {
    QByteArray out;
    out.append(kMagic, sizeof(kMagic));
    append<quint8>(out, kVersion);
    append<quint8>(out, identity_ ? kHasIdentity : 0);
    const QByteArray path = path_.toUtf8();
    append<quint16>(out, static_cast<quint16>(path.size()));
    out.append(path);
    append<quint32>(out, deviceMajor_);
    append<quint32>(out, deviceMinor_);
    if (identity_) {
        append<quint64>(out, identity_->inode);
        append<qint64>(out, identity_->birthSeconds);
        append<quint32>(out, identity_->birthNanoseconds);
        const QByteArray volume = identity_->volume.toUtf8();
        append<quint8>(out, static_cast<quint8>(volume.size()));
        out.append(volume);
        // The handle follows the volume with its own length byte; a length of 0 stands for an
        // identity without a handle.
        append<quint8>(out, static_cast<quint8>(identity_->handle.size()));
        out.append(identity_->handle);
    }
    return out;
}

// Checks each field as it is read and returns a bookmark only when the whole record passes, so a
// caller never sees one that is half filled. The error is written only when the caller passed a
// place for it.
std::optional<Bookmark> Bookmark::fromData(const QByteArray& data, Error* error) {
    auto fail = [error](const QString& what) {
        if (error) {
            *error = malformed(what);
        }
        return std::nullopt;
    };
    Reader reader(data);
    QByteArray magic;
    quint8 version = 0;
    quint8 flags = 0;
    quint16 pathLength = 0;
    if (!reader.readBytes(sizeof(kMagic), magic) || magic != QByteArray(kMagic, sizeof(kMagic))) {
        return fail(QStringLiteral("not a bookmark"));
    }
    if (!reader.read(version) || version != kVersion) {
        return fail(QStringLiteral("unknown version"));
    }
    // An unknown flag may mean fields this reader cannot skip, so the record is refused instead of
    // read at the wrong offsets.
    if (!reader.read(flags) || (flags & ~kHasIdentity) != 0) {
        return fail(QStringLiteral("unknown flags"));
    }
    QByteArray pathBytes;
    if (!reader.read(pathLength) || pathLength == 0 || pathLength > kMaxPathBytes ||
        !reader.readBytes(pathLength, pathBytes)) {
        return fail(QStringLiteral("bad path length"));
    }
    const QString path = QString::fromUtf8(pathBytes);
    // The path must be the clean absolute form `create` writes, in valid UTF-8 without NUL.
    if (pathBytes.contains('\0') || path.toUtf8() != pathBytes || !path.startsWith(QLatin1Char('/')) ||
        QDir::cleanPath(path) != path) {
        return fail(QStringLiteral("bad path"));
    }
    Bookmark bookmark;
    bookmark.path_ = path;
    if (!reader.read(bookmark.deviceMajor_) || !reader.read(bookmark.deviceMinor_)) {
        return fail(QStringLiteral("truncated"));
    }
    if (flags & kHasIdentity) {
        FileIdentity identity;
        quint8 volumeLength = 0;
        quint8 handleLength = 0;
        QByteArray volume;
        if (!reader.read(identity.inode) || !reader.read(identity.birthSeconds) ||
            !reader.read(identity.birthNanoseconds) || !reader.read(volumeLength) ||
            !reader.readBytes(volumeLength, volume) || !reader.read(handleLength) ||
            !reader.readBytes(handleLength, identity.handle)) {
            return fail(QStringLiteral("truncated"));
        }
        identity.volume = QString::fromUtf8(volume);
        // Nanoseconds must be below one full second, and a volume name is required whenever an
        // identity is present. A handle is either absent or longer than 4 bytes, so lengths 1 to 4
        // are refused.
        if (identity.birthNanoseconds >= 1000000000 || volumeLength == 0 || volumeLength > kMaxVolumeBytes ||
            volume.contains('\0') || identity.volume.toUtf8() != volume ||
            (handleLength != 0 && (handleLength <= 4 || handleLength > FileIdentity::kMaxHandleSize))) {
            return fail(QStringLiteral("bad identity"));
        }
        bookmark.identity_ = identity;
    }
    // Leftover bytes mean that the lengths and the content disagree, so the record is refused even
    // though each field could be read.
    if (!reader.atEnd()) {
        return fail(QStringLiteral("trailing bytes"));
    }
    return bookmark;
}

Bookmark::Resolution Bookmark::resolve(const MoveMap* moves) const {
    // With nothing to compare, whatever now stands at the recorded path is accepted and is not
    // stale. A recorded move is tried only when that path is gone.
    if (!identity_) {
        if (exists(path_)) {
            return {true, path_, false};
        }
        if (moves) {
            if (const auto moved = moves->currentPath(path_); moved && exists(*moved)) {
                return {true, *moved, true};
            }
        }
        return {false, {}, false};
    }
    const std::optional<FileIdentity> atPath = FileIdentity::ofPath(path_);
    // identity_ is set from here on, so an empty atPath compares unequal and goes on to the
    // searches below.
    if (atPath == identity_) {
        return {true, path_, false};
    }
    if (moves) {
        // The move map alone is not trusted: the file at the new path must still have the same
        // identity, as it may have been replaced since.
        if (const auto moved = moves->currentPath(path_);
            moved && FileIdentity::ofPath(*moved) == identity_) {
            return {true, *moved, true};
        }
    }
    // For "/a/b.txt" the folder is "/a"; for "/b.txt" the slash is at 0 and the folder is "/"
    // itself, since left(0) would be empty.
    const int slash = path_.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QString folder = slash == 0 ? QStringLiteral("/") : path_.left(slash);
        if (const auto renamed = findInFolder(folder, *identity_)) {
            return {true, *renamed, true};
        }
    }
    // atPath is empty both for a missing file and for one without an identity, so existence is
    // tested separately before giving up.
    if (atPath || exists(path_)) {
        return {true, path_, true};
    }
    return {false, {}, false};
}

// The text of the path is the key, so two spellings of one file are counted apart. A new key
// starts at 0 and becomes 1.
bool Bookmark::startAccessing(const QString& path) {
    AccessCounts& access = accessCounts();
    std::lock_guard lock(access.mutex);
    ++access.counts[path];
    return true;
}

void Bookmark::stopAccessing(const QString& path) {
    AccessCounts& access = accessCounts();
    std::lock_guard lock(access.mutex);
    const auto found = access.counts.find(path);
    if (found == access.counts.end()) {
        return;
    }
    // After two starts, the first stop leaves 1, the second erases the entry, and a third finds
    // nothing and returns.
    if (--found.value() <= 0) {
        access.counts.erase(found);
    }
}

int Bookmark::accessCount(const QString& path) {
    AccessCounts& access = accessCounts();
    std::lock_guard lock(access.mutex);
    return access.counts.value(path, 0);
}

}  // namespace quenbrook::platform
