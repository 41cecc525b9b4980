/*
 * Maps a model and its values onto SQLite. Tables, columns and indexes are added where they are
 * missing, and metadata goes in and out as rows tagged with a type name. Attribute values pass
 * through a pair of conversions, one binding them to a statement and one reading them back, which
 * must agree with each other and with the declared column types. Failures come back as store
 * errors with the SQLite cause attached. Nothing here begins or ends a transaction, so grouping
 * the statements is up to the caller.
 */
#include "platform/store/StoreSchema.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"

#include <QCborValue>
#include <QDateTime>
#include <QSet>

#include <sqlite3.h>

namespace quenbrook::platform {

// Doubling an inner quote keeps it part of the name: a"b becomes "a""b". Names cannot be bound as
// statement parameters, so they go through here before they enter SQL text.
QString StoreSchema::quoted(const QString& identifier) {
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool StoreSchema::ownsJoinTable(const QString& entity, const RelationshipDescription& relationship) {
    const QString mine = entity + QLatin1Char('.') + relationship.name;
    const QString theirs = relationship.destinationEntity + QLatin1Char('.') + relationship.inverseName;
    return mine < theirs;
}

// Either side gets the owner's name: Item.tags and Tag.items both lead to Item_tags.
QString StoreSchema::joinTableName(const QString& entity, const RelationshipDescription& relationship) {
    if (ownsJoinTable(entity, relationship)) {
        return entity + QLatin1Char('_') + relationship.name;
    }
    return relationship.destinationEntity + QLatin1Char('_') + relationship.inverseName;
}

bool StoreSchema::isManyToMany(const ManagedObjectModel& model, const QString& entity,
                               const RelationshipDescription& relationship) {
    if (!relationship.toMany) {
        return false;
    }
    const EntityDescription* dest = model.entity(relationship.destinationEntity);
    // An unknown destination entity or inverse counts as not many-to-many.
    const RelationshipDescription* inverse = dest ? dest->relationship(relationship.inverseName) : nullptr;
    Q_UNUSED(entity);
    return inverse && inverse->toMany;
}

bool StoreSchema::exec(sqlite3* db, const QString& sql, Error* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // SQLite allocates this text, so it must be freed here; freeing null is harmless. The error
    // below takes its text from the connection instead.
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        if (error) {
            *error =
                sqliteError(db, rc, QStringLiteral("SQL failed: %1").arg(sql.left(80)), StoreErrorSaveFailed);
        }
        return false;
    }
    return true;
}

// Call it right after the failure, before the connection is used again, since SQLite keeps the
// message of the latest call only. Without a connection the text is the general one for the code.
Error StoreSchema::sqliteError(sqlite3* db, int code, const QString& message, long storeCode) {
    Error cause(QString(kSQLiteErrorDomain), code,
                db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code)));
    // What the operating system said (a full disk, a folder where the file belongs) is what a person
    // can act on.
    if (db && sqlite3_system_errno(db) != 0) {
        cause.userInfo.insert(QString(kOSErrorKey), sqlite3_system_errno(db));
    }
    return Error(QString(kStoreErrorDomain), storeCode, message).causedBy(cause);
}

bool StoreSchema::hasMetadataTable(sqlite3* db) {
    SQLiteStatement st(db,
                       QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='metadata'"));
    // Anything but a row gives false, including a statement that fails because the file is not a
    // database.
    return st.step() == SQLITE_ROW;
}

namespace {

// Must match what bind() writes and read() expects for each type: dates are doubles, hence REAL,
// and booleans are 0 or 1, hence INTEGER.
QString columnType(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return QStringLiteral("TEXT");
        case AttributeType::Int32:
        case AttributeType::Boolean:
            return QStringLiteral("INTEGER");
        case AttributeType::Date:
            return QStringLiteral("REAL");
        case AttributeType::Binary:
        case AttributeType::Transformable:
            return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QSet<QString> existingColumns(sqlite3* db, const QString& table) {
    QSet<QString> columns;
    SQLiteStatement st(db, QStringLiteral("PRAGMA table_info(%1)").arg(StoreSchema::quoted(table)));
    while (st.step() == SQLITE_ROW) {
        // Column 1 of a table_info row is the column's name.
        columns.insert(st.text(1));
    }
    return columns;
}

}  // namespace

// Can be run again on a finished schema, as each step is skipped when its table, column or index
// exists. It only adds: columns the model no longer has stay, and a column's type is not altered.
// A failure midway leaves the earlier steps in place unless the caller's transaction is rolled
// back.
bool StoreSchema::createOrExtendSchema(sqlite3* db, const ManagedObjectModel& model, Error* error) {
    if (!exec(db,
              QStringLiteral(
                  "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)"),
              error) ||
        !exec(db,
              QStringLiteral(
                  "CREATE TABLE IF NOT EXISTS primary_keys(entity TEXT PRIMARY KEY, max INTEGER NOT NULL)"),
              error)) {
        return false;
    }
    for (const auto& entity : model.entities()) {
        const QString table = quoted(entity->name());
        if (!exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(pk INTEGER PRIMARY KEY)").arg(table),
                  error)) {
            return false;
        }
        // Read after the CREATE, so a new table reports just pk and gets all its columns below.
        // The set is needed because SQLite's ADD COLUMN fails on a column that exists; rows
        // already in the table get NULL in a new one.
        const QSet<QString> columns = existingColumns(db, entity->name());
        for (const auto& a : entity->attributes()) {
            if (!columns.contains(a.name) && !exec(db,
                                                   QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                                       .arg(table, quoted(a.name), columnType(a.type)),
                                                   error)) {
                return false;
            }
        }
        for (const auto& r : entity->relationships()) {
            if (r.toMany) {
                // Both entities of a pair come through this loop, and the ownership test lets one
                // of them create the table. Other to-many relationships get nothing here, because
                // the to-one side's column holds the link.
                if (isManyToMany(model, entity->name(), r) && ownsJoinTable(entity->name(), r)) {
                    // The primary key rejects a duplicate pair and serves lookups by source; the
                    // extra index serves lookups by destination.
                    const QString join = joinTableName(entity->name(), r);
                    if (!exec(db,
                              QStringLiteral(
                                  "CREATE TABLE IF NOT EXISTS %1(source INTEGER NOT NULL, destination "
                                  "INTEGER NOT NULL, PRIMARY KEY(source, destination)) WITHOUT ROWID")
                                  .arg(quoted(join)),
                              error) ||
                        !exec(db,
                              QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(destination)")
                                  .arg(quoted(join + QStringLiteral("_destination")), quoted(join)),
                              error)) {
                        return false;
                    }
                }
                continue;
            }
            if (!columns.contains(r.name) &&
                !exec(db, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER").arg(table, quoted(r.name)),
                      error)) {
                return false;
            }
            // Stands outside the column check, so a column that exists without its index still
            // gets one. The index finds the rows that point at a given key without scanning the
            // table.
            if (!exec(db,
                      QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                          .arg(quoted(entity->name() + QLatin1Char('_') + r.name), table, quoted(r.name)),
                      error)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<QVariantMap> StoreSchema::readMetadata(sqlite3* db, Error* error) {
    SQLiteStatement st(db, QStringLiteral("SELECT key, type, value FROM metadata"));
    // SQLite resolves table and column names while preparing, so a file without a fitting metadata
    // table fails here, before any row is read.
    if (!st.isValid()) {
        if (error) {
            *error = sqliteError(db, st.prepareResult(), QStringLiteral("The file is not a store."),
                                 StoreErrorOpenFailed);
        }
        return std::nullopt;
    }
    QVariantMap map;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        const QString key = st.text(0);
        const QString type = st.text(1);
        QVariant value;
        // The key is kept with an invalid value, so the map still shows that the row exists.
        if (st.isNull(2)) {
            value = QVariant();
        } else if (type == QLatin1String("string")) {
            value = st.text(2);
        } else if (type == QLatin1String("integer")) {
            value = st.int64(2);
        } else if (type == QLatin1String("boolean")) {
            value = st.int64(2) != 0;
        } else if (type == QLatin1String("real")) {
            value = st.real(2);
        } else if (type == QLatin1String("date")) {
            value = StoreFile::fromReferenceSeconds(st.real(2));
        } else if (type == QLatin1String("data")) {
            value = st.blob(2);
        } else {
            continue;  // a type we do not know: not ours to interpret
        }
        map.insert(key, value);
    }
    // The loop also ends on an error. The rows read so far are then dropped, so a caller does not
    // take part of the metadata for the whole.
    if (rc != SQLITE_DONE) {
        if (error) {
            *error = sqliteError(db, rc, QStringLiteral("The store's metadata could not be read."),
                                 StoreErrorMetadata);
        }
        return std::nullopt;
    }
    return map;
}

// Replaces the whole table, so keys absent from the map are gone afterwards. Run it inside a
// transaction, as StoreFile::writeMetadata does; otherwise a failed insert leaves the table
// emptied or half filled.
bool StoreSchema::writeMetadata(sqlite3* db, const QVariantMap& metadata, Error* error) {
    if (!exec(db, QStringLiteral("DELETE FROM metadata"), error)) {
        return false;
    }
    SQLiteStatement st(db, QStringLiteral("INSERT INTO metadata(key, type, value) VALUES(?, ?, ?)"));
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        const QVariant& v = it.value();
        // Values that cannot be stored are skipped without an error; StoreFile::writeMetadata
        // refuses them beforehand.
        if (!StoreFile::isStorableMetadataValue(v)) {
            continue;
        }
        // The one prepared statement serves every row and must be reset before new values can be
        // bound.
        st.reset();
        st.bindText(1, it.key());
        switch (v.typeId()) {
            case QMetaType::QString:
                st.bindText(2, QStringLiteral("string"));
                st.bindText(3, v.toString());
                break;
            case QMetaType::Bool:
                st.bindText(2, QStringLiteral("boolean"));
                st.bindInt64(3, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                st.bindText(2, QStringLiteral("real"));
                st.bindDouble(3, v.toDouble());
                break;
            case QMetaType::QDateTime:
                st.bindText(2, QStringLiteral("date"));
                st.bindDouble(3, StoreFile::toReferenceSeconds(v.toDateTime()));
                break;
            case QMetaType::QByteArray:
                st.bindText(2, QStringLiteral("data"));
                st.bindBlob(3, v.toByteArray());
                break;
            // Integers of any width arrive here, since every other type that passes the check
            // above has its own case. They read back as 64-bit integers.
            default:
                st.bindText(2, QStringLiteral("integer"));
                st.bindInt64(3, v.toLongLong());
                break;
        }
        const int rc = st.step();
        if (rc != SQLITE_DONE) {
            if (error) {
                *error = sqliteError(db, rc, QStringLiteral("The store's metadata could not be written."),
                                     StoreErrorMetadata);
            }
            return false;
        }
    }
    return true;
}

// Brings a value into the form bind() expects for the type, or sets ok to false. An invalid result
// alone does not mean failure: a null input gives the same result with ok true, so callers must
// look at ok.
QVariant StoreSchema::coerce(AttributeType type, const QVariant& value, bool* ok) {
    *ok = true;
    if (!value.isValid() || value.isNull()) {
        return QVariant();
    }
    switch (type) {
        case AttributeType::String:
            if (value.typeId() == QMetaType::QString) {
                return value;
            }
            // Byte arrays are refused although Qt could convert them, while a number such as 42
            // becomes the text "42".
            if (value.canConvert<QString>() && value.typeId() != QMetaType::QByteArray) {
                return value.toString();
            }
            break;
        case AttributeType::Int32: {
            bool converted = false;
            const qlonglong n = value.toLongLong(&converted);
            // The value is converted in 64 bits first so the range can be tested: 2147483647
            // passes, and 2147483648 is refused instead of wrapping.
            if (converted && n >= INT32_MIN && n <= INT32_MAX) {
                return QVariant(static_cast<int>(n));
            }
            break;
        }
        case AttributeType::Boolean:
            if (value.typeId() == QMetaType::Bool) {
                return value;
            }
            if (value.canConvert<bool>()) {
                return QVariant(value.toBool());
            }
            break;
        case AttributeType::Date:
            if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid()) {
                // Stored seconds carry no time zone and read back as UTC, so the value is put in
                // UTC now and looks the same before and after a reload.
                return QVariant(value.toDateTime().toUTC());
            }
            break;
        case AttributeType::Binary:
            if (value.typeId() == QMetaType::QByteArray) {
                return value;
            }
            break;
        case AttributeType::Transformable:
            if (!QCborValue::fromVariant(value).isInvalid()) {
                return value;
            }
            break;
    }
    *ok = false;
    return QVariant();
}

QByteArray StoreSchema::encodeTransformable(const QVariant& value) {
    return QCborValue::fromVariant(value).toCbor();
}

// Bytes that do not parse as CBOR read as no value, and no error is reported. Types may widen on
// the way through: an int comes back as a 64-bit integer.
QVariant StoreSchema::decodeTransformable(const QByteArray& bytes) {
    QCborParserError parseError;
    const QCborValue v = QCborValue::fromCbor(bytes, &parseError);
    if (parseError.error != QCborError::NoError) {
        return QVariant();
    }
    return v.toVariant();
}

// Parameter indexes start at 1, whereas the columns of read() start at 0. There is no type check
// here: an unsuitable value would be converted silently, for example text that is no number to 0
// for Int32, so pass values in the form coerce() gives.
void StoreSchema::bind(SQLiteStatement& st, int index, AttributeType type, const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        st.bindNull(index);
        return;
    }
    switch (type) {
        case AttributeType::String:
            st.bindText(index, value.toString());
            break;
        case AttributeType::Int32:
            st.bindInt64(index, value.toInt());
            break;
        case AttributeType::Boolean:
            st.bindInt64(index, value.toBool() ? 1 : 0);
            break;
        case AttributeType::Date:
            st.bindDouble(index, StoreFile::toReferenceSeconds(value.toDateTime()));
            break;
        case AttributeType::Binary:
            st.bindBlob(index, value.toByteArray());
            break;
        case AttributeType::Transformable:
            st.bindBlob(index, encodeTransformable(value));
            break;
    }
}

// The counterpart of bind(): NULL becomes an invalid QVariant for every type, and any nonzero
// integer reads as true.
QVariant StoreSchema::read(const SQLiteStatement& st, int column, AttributeType type) {
    if (st.isNull(column)) {
        return QVariant();
    }
    switch (type) {
        case AttributeType::String:
            return st.text(column);
        case AttributeType::Int32:
            // Narrows from 64 bits without a check, relying on the stored number being within the
            // 32-bit range that coerce() enforces.
            return QVariant(static_cast<int>(st.int64(column)));
        case AttributeType::Boolean:
            return QVariant(st.int64(column) != 0);
        case AttributeType::Date:
            return StoreFile::fromReferenceSeconds(st.real(column));
        case AttributeType::Binary:
            return st.blob(column);
        case AttributeType::Transformable:
            return decodeTransformable(st.blob(column));
    }
    return QVariant();
}

}  // namespace quenbrook::platform
