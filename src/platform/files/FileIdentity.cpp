/*
 * Builds the identity of a file or folder from what the kernel reports for it, and turns it into a
 * variant map and back. A path is opened once, and that one descriptor answers for the inode and
 * birth time, then the volume, then the handle. A missing birth time or volume means no identity,
 * while a missing handle is tolerated. The map holds the birth time as a millisecond date plus
 * separate nanoseconds, so reading it back rebuilds the seconds and checks that the two agree.
 */
#include "platform/files/FileIdentity.h"

#include "platform/files/NativePath.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quenbrook::platform {

namespace {

// The three facts are read from one open handle on the object, so a rename racing the lookup
// cannot mix the identities of two files.
class PathHandle {
  public:
    // O_PATH needs no read permission on the file itself and does not block on a FIFO. Without
    // O_NOFOLLOW a final symbolic link is followed. An empty path leaves the descriptor at -1,
    // just as a failed open does.
    explicit PathHandle(const QString& path)
        : fd_(path.isEmpty() ? -1 : open(platform::encodePath(path).constData(), O_PATH | O_CLOEXEC)) {}
    ~PathHandle() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    PathHandle(const PathHandle&) = delete;
    PathHandle& operator=(const PathHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

QString volumeOfHandle(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) {
        return {};
    }
    int parts[2];
    static_assert(sizeof(parts) == sizeof(fs.f_fsid));
    std::memcpy(parts, &fs.f_fsid, sizeof(parts));
    if (parts[0] != 0 || parts[1] != 0) {
        // The unsigned casts keep a negative half at eight digits: parts 26 and -1 give
        // "0000001a-ffffffff".
        return QStringLiteral("%1-%2")
            .arg(static_cast<quint32>(parts[0]), 8, 16, QLatin1Char('0'))
            .arg(static_cast<quint32>(parts[1]), 8, 16, QLatin1Char('0'));
    }
    // Some file systems report no id; the device numbers then stand for the volume.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return {};
    }
    return QStringLiteral("dev-%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev));
}

QByteArray handleOfHandle(int fd) {
    constexpr int kMaxBytes = FileIdentity::kMaxHandleSize - 4;
    alignas(struct file_handle) char storage[sizeof(struct file_handle) + kMaxBytes];
    auto* handle = reinterpret_cast<struct file_handle*>(storage);
    // Going in, this is the room after the header (132 - 4 = 128 bytes); coming back, it is the
    // size used. A longer handle makes the call fail and gives the same empty result as a file
    // system without handles.
    handle->handle_bytes = kMaxBytes;
    int mountId = 0;
    if (name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) != 0 ||
        handle->handle_bytes > static_cast<unsigned>(kMaxBytes)) {
        return {};
    }
    QByteArray result(4, '\0');
    // The type is part of the result, so equal bytes under different handle types still compare as
    // different.
    qToLittleEndian<qint32>(handle->handle_type, result.data());
    result.append(reinterpret_cast<const char*>(handle->f_handle), handle->handle_bytes);
    return result;
}

std::optional<FileIdentity> identityFor(const QString& path, bool foldersOnly) {
    const PathHandle object(path);
    if (object.fd() < 0) {
        return std::nullopt;
    }
    struct statx buffer {};
    if (statx(object.fd(), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_BTIME,
              &buffer) != 0) {
        return std::nullopt;
    }
    // statx can succeed without filling every field asked for; only the mask tells a real birth
    // time from a zero left in the buffer.
    if (!(buffer.stx_mask & STATX_BTIME) || !(buffer.stx_mask & STATX_INO)) {
        return std::nullopt;
    }
    if (foldersOnly && !S_ISDIR(buffer.stx_mode)) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.volume = volumeOfHandle(object.fd());
    if (identity.volume.isEmpty()) {
        return std::nullopt;
    }
    identity.inode = buffer.stx_ino;
    identity.birthSeconds = buffer.stx_btime.tv_sec;
    identity.birthNanoseconds = buffer.stx_btime.tv_nsec;
    // May be empty without failing the lookup. Equality compares this field too, so an identity
    // with a handle never equals one without.
    identity.handle = handleOfHandle(object.fd());
    return identity;
}

}  // namespace

QDateTime FileIdentity::birthDate() const {
    // Whatever is below a millisecond is dropped: 1 s and 500123456 ns give 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(birthSeconds * 1000 + birthNanoseconds / 1000000, Qt::UTC);
}

std::optional<FileIdentity> FileIdentity::ofPath(const QString& path) {
    return identityFor(path, false);
}

std::optional<FileIdentity> FileIdentity::ofFolder(const QString& path) {
    return identityFor(path, true);
}

QString FileIdentity::volumeOf(const QString& path) {
    const PathHandle object(path);
    return object.fd() < 0 ? QString() : volumeOfHandle(object.fd());
}

QByteArray FileIdentity::handleOf(const QString& path) {
    const PathHandle object(path);
    return object.fd() < 0 ? QByteArray() : handleOfHandle(object.fd());
}

QVariantMap FileIdentity::toVariantMap() const {
    return {
        {QString(kFileNumberKey), QVariant::fromValue<qulonglong>(inode)},
        {QString(kCreationDateKey), birthDate()},
        {QString(kVolumeKey), volume},
        {QString(kNanosecondsKey), QVariant::fromValue<qlonglong>(birthNanoseconds)},
        {QString(kHandleKey), handle},
    };
}

std::optional<FileIdentity> FileIdentity::fromVariantMap(const QVariantMap& map) {
    const QVariant number = map.value(QString(kFileNumberKey));
    const QVariant date = map.value(QString(kCreationDateKey));
    const QVariant volume = map.value(QString(kVolumeKey));
    const QVariant nanoseconds = map.value(QString(kNanosecondsKey));
    const QVariant handle = map.value(QString(kHandleKey));
    bool numberOk = false;
    bool nanosecondsOk = false;
    const qulonglong inode = number.toULongLong(&numberOk);
    const qlonglong nanos = nanoseconds.toLongLong(&nanosecondsOk);
    // An absent key yields an invalid variant, which fails its type check or conversion here. An
    // empty handle passes, since identityFor can produce one; an empty volume does not.
    if (!numberOk || date.typeId() != QMetaType::QDateTime || volume.typeId() != QMetaType::QString ||
        volume.toString().isEmpty() || !nanosecondsOk || nanos < 0 || nanos >= 1000000000 ||
        handle.typeId() != QMetaType::QByteArray || handle.toByteArray().size() > kMaxHandleSize) {
        return std::nullopt;
    }
    const QDateTime birth = date.toDateTime();
    if (!birth.isValid()) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.volume = volume.toString();
    identity.inode = inode;
    const qint64 ms = birth.toMSecsSinceEpoch();
    // Rounds towards the earlier second, because the nanoseconds always count forward. A date of
    // -1 ms gives -1 s, which with 999000000 ns is -1 ms again; plain division would give 0 s.
    identity.birthSeconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    identity.birthNanoseconds = static_cast<quint32>(nanos);
    identity.handle = handle.toByteArray();
    // The date holds milliseconds only; the seconds must agree with the nanoseconds it carries.
    if (identity.birthDate() != birth) {
        // A date of 1500 ms stored with 600000000 ns ends here: 1 s plus those nanoseconds makes
        // 1600 ms.
        return std::nullopt;
    }
    return identity;
}

}  // namespace quenbrook::platform
