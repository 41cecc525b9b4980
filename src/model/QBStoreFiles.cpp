/*
 * Reads and rewrites the metadata table of a SQLite store file. Each call opens and closes its own
 * connection, so nothing is shared between calls. migrateAndValidate joins the two halves: it
 * reads the map, or starts a new one when the file is absent, sets SchemaVersion to 4 and writes
 * the whole map back. Values are stored as text, so the number 4 is read back as "4".
 */
#include "model/QBStoreFiles.h"

#include <QFile>

#include <sqlite3.h>

namespace quenbrook {

// Interim: reads and writes the metadata table directly until the object store offers it.
namespace {
platform::Error sqliteError(sqlite3* db, int rc) {
    return platform::Error(QStringLiteral("SQLite"), rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}
}  // namespace

std::optional<QVariantMap> QBStoreFiles::readMetadata(const QString& path, platform::Error* error) {
    sqlite3* db = nullptr;
    // SQLite can hand back a connection even when the open fails, so both ways out below close
    // `db`.
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (rc == SQLITE_OK) {
        rc = sqlite3_prepare_v2(db, "SELECT key, value FROM metadata", -1, &st, nullptr);
    }
    QVariantMap out;
    while (rc == SQLITE_OK) {
        const int s = sqlite3_step(st);
        if (s == SQLITE_DONE) {
            break;
        }
        if (s != SQLITE_ROW) {
            rc = s;
            break;
        }
        out.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                   QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))));
    }
    // Finalized before the close, as sqlite3_close refuses a connection that still has statements.
    // A null `st` is a no-op.
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        // Built before the close, because the error text belongs to the connection.
        if (error) {
            *error = sqliteError(db, rc);
        }
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_close(db);
    return out;
}

bool QBStoreFiles::writeMetadata(const QString& path, const QVariantMap& metadata, platform::Error* error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // The journal mode comes before BEGIN, as it cannot change inside a transaction. The
        // DELETE shares one transaction with the inserts, so a failure before COMMIT keeps the old
        // rows.
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode=DELETE; CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY, "
                          "type TEXT NOT NULL, value); BEGIN; DELETE FROM metadata;",
                          nullptr, nullptr, nullptr);
    }
    for (auto it = metadata.begin(); rc == SQLITE_OK && it != metadata.end(); ++it) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "INSERT INTO metadata(key, type, value) VALUES(?, 'string', ?)", -1, &st,
                                nullptr);
        if (rc == SQLITE_OK) {
            const QByteArray k = it.key().toUtf8();
            const QByteArray v = it.value().toString().toUtf8();
            sqlite3_bind_text(st, 1, k.constData(), k.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, v.constData(), v.size(), SQLITE_TRANSIENT);
            rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
        }
        sqlite3_finalize(st);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK && error) {
        *error = sqliteError(db, rc);
    }
    // Closing while the transaction is open rolls it back, which is how a failed insert undoes the
    // DELETE.
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

bool QBStoreFiles::canOpen(const StoreModel&, const QVariantMap& metadata) {
    // A missing SchemaVersion converts to 0 and passes; "4" passes too, "5" does not.
    return metadata.value(QStringLiteral("SchemaVersion")).toInt() <= 4;
}

bool QBStoreFiles::migrateAndValidate(const QString& path, const StoreModel&, platform::Error* error) {
    std::optional<QVariantMap> meta;
    if (!QFile::exists(path)) {
        meta = QVariantMap{{QStringLiteral("SchemaVersion"), 4}};
    } else {
        meta = readMetadata(path, error);
    }
    if (!meta) {
        return false;
    }
    meta->insert(QStringLiteral("SchemaVersion"), 4);
    return writeMetadata(path, *meta, error);
}

}  // namespace quenbrook
