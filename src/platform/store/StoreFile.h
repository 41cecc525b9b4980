#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectModel.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook::platform {

// The file format, and operations on a store file that is not open.
//
// One SQLite table per entity, named after it: column "pk" (INTEGER PRIMARY KEY), one column per
// attribute named after it (TEXT, INTEGER, INTEGER 0/1, REAL seconds since 2001-01-01 UTC, BLOB,
// BLOB holding CBOR), one column per to-one relationship named after it holding the destination's
// pk. A many-to-many pair has a join table "<Entity>_<relationship>" (of the side whose
// "Entity.relationship" sorts first) with columns "source" and "destination". Table
// "primary_keys(entity TEXT PRIMARY KEY, max INTEGER NOT NULL)" keeps each entity's key high-water
// mark. Table "metadata(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)" holds the metadata, type
// one of string, integer, boolean, real, date (REAL seconds since 2001-01-01 UTC), data (BLOB); it
// always holds "StoreUUID" and "SchemaVersion".
class StoreFile {
  public:
    static constexpr QLatin1StringView kStoreUUIDKey{"StoreUUID"};
    static constexpr QLatin1StringView kSchemaVersionKey{"SchemaVersion"};

    // Metadata of a closed file, opened read-only. Nothing (with an error) when the file is missing
    // or not a store of ours.
    static std::optional<QVariantMap> readMetadata(const QString& path, Error* error = nullptr);
    // Whether a write waits for the disk. Unsynced only for a scratch file that its owner syncs as a
    // whole before anything relies on it.
    enum class Sync { Full, Off };
    // Replaces the metadata of a closed file in one transaction, with journal_mode=DELETE. The store
    // UUID and schema version are kept whatever the map says.
    static bool writeMetadata(const QString& path, const QVariantMap& metadata, Error* error = nullptr,
                              Sync sync = Sync::Full);
    // The file's schema version, or nothing.
    static std::optional<int> schemaVersion(const QString& path, Error* error = nullptr);
    static ModelCompatibility compatibility(const QString& path, const ManagedObjectModel& model);

    // Which metadata values can be stored: QString, integers, bool, double, QDateTime, QByteArray.
    static bool isStorableMetadataValue(const QVariant& value);

    // Dates are stored as seconds since 2001-01-01 00:00 UTC.
    static double toReferenceSeconds(const QDateTime& date);
    static QDateTime fromReferenceSeconds(double seconds);
    // The same instant as milliseconds since 1970, in UTC.
    static qint64 msecsFromReferenceSeconds(double seconds);
};

}  // namespace quenbrook::platform
