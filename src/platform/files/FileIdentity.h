#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook::platform {

// Who a file is, independent of its name: the volume, the inode number and the birth time.
// ext4 hands a freed inode number out again at once, so the inode alone cannot tell a folder from
// its replacement; the birth time (to the nanosecond) can. Where the file system reports no birth
// time there is no identity.
struct FileIdentity {
    QString volume;  // the file system's id from statfs, as text
    quint64 inode = 0;
    qint64 birthSeconds = 0;
    quint32 birthNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;

    QDateTime birthDate() const;

    // The identity of what is at `path` (symbolic links followed), or none when it does not exist or
    // its file system has no birth times.
    static std::optional<FileIdentity> ofPath(const QString& path);
    // The same, only for a directory: any other kind of file has none.
    static std::optional<FileIdentity> ofFolder(const QString& path);

    // The stored dictionary form: "fileNumber", "creationDate", "volumeUUID", plus the nanoseconds of
    // the birth time under "creationNanoseconds", which a date value cannot hold and without which a
    // folder recreated within the same millisecond would look like the old one.
    static constexpr const char* kFileNumberKey = "fileNumber";
    static constexpr const char* kCreationDateKey = "creationDate";
    static constexpr const char* kVolumeKey = "volumeUUID";
    static constexpr const char* kNanosecondsKey = "creationNanoseconds";
    QVariantMap toVariantMap() const;
    // Strict: every key present with a value of the right kind, else none.
    static std::optional<FileIdentity> fromVariantMap(const QVariantMap& map);

    // The id statfs reports for the file system holding `path` ("%08x-%08x"); when it reports none,
    // the device numbers. Empty when `path` cannot be reached.
    static QString volumeOf(const QString& path);
};

}  // namespace quenbrook::platform
