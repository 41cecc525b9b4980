/*
 * Reads and rewrites the metadata of a store file through a short-lived connection of its own, and
 * converts dates to and from their stored form. Each operation checks that the file exists and has
 * a metadata table before it goes on, and the connection closes itself on every return path.
 * Schema version and compatibility are worked out from the same metadata read. A write runs as one
 * transaction that carries over the identity the file already has.
 */
#include "platform/store/StoreFile.h"

#include "platform/foundation/VariantKinds.h"
#include "platform/store/SQLiteLibrary.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreSchema.h"

#include <QFileInfo>

#include <cmath>

#include <sqlite3.h>

namespace quenbrook::platform {

namespace {

constexpr qint64 kReferenceEpochMSecs = 978307200000LL;  // 2001-01-01T00:00:00Z

// An open connection that closes itself.
struct Connection {
    sqlite3* db = nullptr;
    // Runs after a failed open too: SQLite usually hands out a handle even then, and it must be
    // closed. Closing a null handle does nothing.
    ~Connection() { sqlite3_close_v2(db); }
};

bool openExisting(const QString& path, bool readOnly, Connection& c, Error* error) {
    if (!QFileInfo(path).isFile()) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                           QStringLiteral("No store file at %1.").arg(path));
        }
        return false;
    }
    prepareSQLiteLibrary();
    // NOMUTEX drops SQLite's own lock on the connection, so it must stay with one thread at a
    // time. Without SQLITE_OPEN_CREATE, a file that vanishes after the check above is not created
    // anew.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &c.db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error) {
            *error = StoreSchema::sqliteError(c.db, rc, QStringLiteral("The store file could not be opened."),
                                              StoreErrorOpenFailed);
        }
        return false;
    }
    // Another connection's lock is waited out for up to about a second before a statement reports
    // SQLITE_BUSY.
    sqlite3_busy_timeout(c.db, 1000);
    // SQLite reads the file's content lazily, so a file that is no database can open without error
    // and is found out here.
    if (!StoreSchema::hasMetadataTable(c.db)) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                           QStringLiteral("The file is not a store."));
        }
        return false;
    }
    return true;
}

}  // namespace

std::optional<QVariantMap> StoreFile::readMetadata(const QString& path, Error* error) {
    Connection c;
    if (!openExisting(path, true, c, error)) {
        return std::nullopt;
    }
    return StoreSchema::readMetadata(c.db, error);
}

bool StoreFile::writeMetadata(const QString& path, const QVariantMap& metadata, Error* error, Sync sync) {
    // All values are checked before the file is opened, so one unsuitable value leaves the file
    // untouched.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        if (!isStorableMetadataValue(it.value())) {
            if (error) {
                *error = Error(QString(kStoreErrorDomain), StoreErrorInvalidValue,
                               QStringLiteral("Metadata value of key %1 cannot be stored.").arg(it.key()));
            }
            return false;
        }
    }
    Connection c;
    if (!openExisting(path, false, c, error)) {
        return false;
    }
    // A file that was the live store may still be in WAL mode; a closed-file write leaves it whole
    // in the main file.
    if (!StoreSchema::exec(c.db, QStringLiteral("PRAGMA journal_mode=DELETE"), error) ||
        !StoreSchema::exec(c.db,
                           sync == Sync::Full ? QStringLiteral("PRAGMA synchronous=FULL")
                                              : QStringLiteral("PRAGMA synchronous=OFF"),
                           error) ||
        !StoreSchema::exec(c.db, QStringLiteral("BEGIN IMMEDIATE"), error)) {
        return false;
    }
    std::optional<QVariantMap> current = StoreSchema::readMetadata(c.db, error);
    if (!current) {
        StoreSchema::exec(c.db, QStringLiteral("ROLLBACK"), nullptr);
        return false;
    }
    QVariantMap merged = metadata;
    // The file's own UUID and version win over the caller's. If the map says version 9 and the
    // file says 4, then 4 is written; if the file has no such key, the caller's entry is dropped.
    for (QLatin1StringView fixed : {kStoreUUIDKey, kSchemaVersionKey}) {
        const QString key(fixed);
        if (current->contains(key)) {
            merged.insert(key, current->value(key));
        } else {
            merged.remove(key);
        }
    }
    if (!StoreSchema::writeMetadata(c.db, merged, error) ||
        !StoreSchema::exec(c.db, QStringLiteral("COMMIT"), error)) {
        // No error is passed, so a rollback that fails too cannot replace the first cause.
        StoreSchema::exec(c.db, QStringLiteral("ROLLBACK"), nullptr);
        return false;
    }
    return true;
}

std::optional<int> StoreFile::schemaVersion(const QString& path, Error* error) {
    const std::optional<QVariantMap> metadata = readMetadata(path, error);
    if (!metadata) {
        return std::nullopt;
    }
    bool ok = false;
    const int version = metadata->value(QString(kSchemaVersionKey)).toInt(&ok);
    if (!ok) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorMetadata,
                           QStringLiteral("The store has no schema version."));
        }
        return std::nullopt;
    }
    return version;
}

ModelCompatibility StoreFile::compatibility(const QString& path, const ManagedObjectModel& model) {
    const std::optional<QVariantMap> metadata = readMetadata(path);
    return metadata ? model.compatibilityWithStoreMetadata(*metadata) : ModelCompatibility::Incompatible;
}

bool StoreFile::isStorableMetadataValue(const QVariant& value) {
    if (isIntegerVariant(value)) {
        return true;
    }
    switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray:
            return true;
        case QMetaType::QDateTime:
            return value.toDateTime().isValid();
        default:
            return false;
    }
}

// Works in whole milliseconds until the division: 1.5 seconds after the reference date gives 1500
// / 1000.0 = 1.5.
double StoreFile::toReferenceSeconds(const QDateTime& date) {
    return static_cast<double>(date.toMSecsSinceEpoch() - kReferenceEpochMSecs) / 1000.0;
}

// Rounds because a decimal fraction may sit just below its millisecond as a double: 1.005 * 1000
// comes out slightly under 1005, and truncation would lose a millisecond.
qint64 StoreFile::msecsFromReferenceSeconds(double seconds) {
    return static_cast<qint64>(std::llround(seconds * 1000.0)) + kReferenceEpochMSecs;
}

QDateTime StoreFile::fromReferenceSeconds(double seconds) {
    const qint64 ms = msecsFromReferenceSeconds(seconds);
    // Every cached row has dates: a UTC date fits in the value itself, while a date carrying a time
    // zone object allocates its own data (about 150 bytes per date, 3 MB at 20,000 items).
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

}  // namespace quenbrook::platform
