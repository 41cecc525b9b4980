#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/AttributeDescription.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct sqlite3;

namespace quenbrook::platform {

class EntityDescription;
class ManagedObjectModel;
class SQLiteStatement;
struct RelationshipDescription;

// The store's file layout and value encoding, shared by the open store and the closed-file
// operations (the layout is described in StoreFile.h).
class StoreSchema {
  public:
    static QString quoted(const QString& identifier);
    // Whether this side of a many-to-many pair names the join table and fills its "source" column.
    static bool ownsJoinTable(const QString& entity, const RelationshipDescription& relationship);
    static QString joinTableName(const QString& entity, const RelationshipDescription& relationship);
    static bool isManyToMany(const ManagedObjectModel& model, const QString& entity,
                             const RelationshipDescription& relationship);

    // Whether the file holds a store of ours (its metadata table).
    static bool hasMetadataTable(sqlite3* db);
    // Creates the tables, columns and indexes the model needs that the file lacks.
    static bool createOrExtendSchema(sqlite3* db, const ManagedObjectModel& model, Error* error);

    static std::optional<QVariantMap> readMetadata(sqlite3* db, Error* error);
    static bool writeMetadata(sqlite3* db, const QVariantMap& metadata, Error* error);

    // Runs plain SQL (no parameters); false with an error on failure.
    static bool exec(sqlite3* db, const QString& sql, Error* error);
    static Error sqliteError(sqlite3* db, int code, const QString& message, long storeCode);

    // Converts to the attribute's in-memory form; ok false when the value cannot be held.
    static QVariant coerce(AttributeType type, const QVariant& value, bool* ok);
    static void bind(SQLiteStatement& statement, int index, AttributeType type, const QVariant& value);
    static QVariant read(const SQLiteStatement& statement, int column, AttributeType type);
    static QByteArray encodeTransformable(const QVariant& value);
    static QVariant decodeTransformable(const QByteArray& bytes);
};

}  // namespace quenbrook::platform
