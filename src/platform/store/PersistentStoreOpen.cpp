// Opening a store: the connection to its file, a new file's schema, and the metadata that says
// which store it is and which schema it has, upgraded when the file is older than the model.

#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SQLiteLibrary.h"
#include "platform/store/SQLiteStatement.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"
#include "platform/store/StoreSchema.h"

#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace quenbrook::platform {

namespace {

QString canonicalUUID(const QUuid& uuid) {
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// Creates the file with mode 0600 before SQLite opens it; SQLite gives its side files the same mode.
bool createPrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

std::unique_ptr<PersistentStore::Impl> PersistentStore::Impl::open(
    std::shared_ptr<const ManagedObjectModel> model, const QString& path, const Options& options,
    Error* error) {
    auto impl = std::make_unique<Impl>();
    impl->model = std::move(model);
    impl->path = path;
    impl->options = options;
    impl->startSideReaders();
    // The journal mode is set once the file is known to be a store the model reads: a file that is
    // refused is left as it was found.
    if (!impl->openFile(error) || !impl->createIfEmpty(error) || !impl->readMetadata(error) ||
        !impl->setJournalMode(error)) {
        return nullptr;
    }
    impl->storeOpened();
    if (!impl->load(error)) {
        return nullptr;
    }
    // The rows are held in memory now; the pages read to build them would only sit in SQLite's
    // cache beside them. Saves read back the few pages they change.
    sqlite3_db_release_memory(impl->db);
    return impl;
}

PersistentStore::Impl::~Impl() {
    // The side readers of the open have ended by now, or end as soon as they get their turn: their
    // connections close before this one, which as the last one tidies the file's write-ahead log.
    sideReaders.reset();
    if (db) {
        sqlite3_close_v2(db);
    }
}

bool PersistentStore::Impl::openFile(Error* error) {
    const bool inMemory = path.isEmpty();
    if (!inMemory && !options.readOnly && !QFileInfo::exists(path)) {
        createPrivateFile(path);
    }
    prepareSQLiteLibrary();
    int flags = SQLITE_OPEN_NOMUTEX;
    flags |= options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const QByteArray name = inMemory ? QByteArray(":memory:") : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error) {
            *error = StoreSchema::sqliteError(db, rc, QStringLiteral("The store file could not be opened."),
                                              StoreErrorOpenFailed);
        }
        return false;
    }
    sqlite3_busy_timeout(db, 1000);
    StoreSchema::exec(db,
                      options.syncsSaves ? QStringLiteral("PRAGMA synchronous=FULL")
                                         : QStringLiteral("PRAGMA synchronous=OFF"),
                      nullptr);
    return true;
}

bool PersistentStore::Impl::setJournalMode(Error* error) {
    if (!path.isEmpty() && !options.readOnly) {
        Error e;
        const QString mode =
            options.journalMode == JournalMode::WAL ? QStringLiteral("WAL") : QStringLiteral("DELETE");
        if (!StoreSchema::exec(db, QStringLiteral("PRAGMA journal_mode=") + mode, &e)) {
            if (error) {
                *error =
                    storeError(StoreErrorOpenFailed, QStringLiteral("The store file could not be opened."))
                        .causedBy(e);
            }
            return false;
        }
    }
    return true;
}

// An empty file becomes a store of the model; a file with other tables is not one.
bool PersistentStore::Impl::createIfEmpty(Error* error) {
    if (StoreSchema::hasMetadataTable(db)) {
        return true;
    }
    SQLiteStatement any(db, QStringLiteral("SELECT 1 FROM sqlite_master"));
    if (any.step() == SQLITE_ROW || options.readOnly) {
        if (error) {
            *error = storeError(StoreErrorOpenFailed, QStringLiteral("The file is not a store."));
        }
        return false;
    }
    QVariantMap created;
    created.insert(QString(StoreFile::kStoreUUIDKey), canonicalUUID(QUuid::createUuid()));
    created.insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(model->version()));
    Error e;
    if (!StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e) ||
        !StoreSchema::createOrExtendSchema(db, *model, &e) || !StoreSchema::writeMetadata(db, created, &e) ||
        !StoreSchema::exec(db, QStringLiteral("COMMIT"), &e)) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        if (error) {
            *error = storeError(StoreErrorOpenFailed, QStringLiteral("The store could not be created."))
                         .causedBy(e);
        }
        return false;
    }
    return true;
}

// The metadata of a file whose schema the model reads, upgraded first when it is older and may be.
bool PersistentStore::Impl::readMetadata(Error* error) {
    Error e;
    std::optional<QVariantMap> read = StoreSchema::readMetadata(db, &e);
    if (!read) {
        if (error) {
            *error =
                storeError(StoreErrorOpenFailed, QStringLiteral("The store's metadata could not be read."))
                    .causedBy(e);
        }
        return false;
    }
    bool versionOK = false;
    const int fileVersion = read->value(QString(StoreFile::kSchemaVersionKey)).toInt(&versionOK);
    const ModelCompatibility compatibility =
        versionOK ? model->compatibility(fileVersion) : ModelCompatibility::Incompatible;
    if (compatibility == ModelCompatibility::Incompatible ||
        (compatibility == ModelCompatibility::Migratable &&
         (!options.migrateAutomatically || options.readOnly))) {
        if (error) {
            *error =
                storeError(StoreErrorIncompatibleVersion,
                           QStringLiteral("The store's schema version %1 is not one this program can read.")
                               .arg(versionOK ? QString::number(fileVersion) : QStringLiteral("(none)")));
        }
        return false;
    }
    if (compatibility == ModelCompatibility::Migratable && !migrate(&*read, fileVersion, error)) {
        return false;
    }
    return adoptMetadata(std::move(*read), error);
}

// One transaction: the model's tables and columns, the model's steps from the file's version on,
// and the new version in the metadata. A failed step leaves the file as it was.
bool PersistentStore::Impl::migrate(QVariantMap* metadata, int fileVersion, Error* error) {
    Error e;
    bool ok = StoreSchema::exec(db, QStringLiteral("BEGIN IMMEDIATE"), &e) &&
              StoreSchema::createOrExtendSchema(db, *model, &e);
    for (const auto& [version, step] : model->migrationSteps()) {
        if (!ok) {
            break;
        }
        if (version >= fileVersion && step) {
            ok = step(db, &e);
        }
    }
    if (ok) {
        metadata->insert(QString(StoreFile::kSchemaVersionKey), static_cast<qlonglong>(model->version()));
        ok = StoreSchema::writeMetadata(db, *metadata, &e) &&
             StoreSchema::exec(db, QStringLiteral("COMMIT"), &e);
    }
    if (!ok) {
        StoreSchema::exec(db, QStringLiteral("ROLLBACK"), nullptr);
        if (error) {
            *error = storeError(StoreErrorMigrationFailed,
                                QStringLiteral("The store could not be upgraded from schema version %1.")
                                    .arg(fileVersion))
                         .causedBy(e);
        }
        return false;
    }
    return true;
}

bool PersistentStore::Impl::adoptMetadata(QVariantMap metadata, Error* error) {
    const QString storeUUID = metadata.value(QString(StoreFile::kStoreUUIDKey)).toString();
    if (QUuid::fromString(storeUUID).isNull() || canonicalUUID(QUuid::fromString(storeUUID)) != storeUUID) {
        if (error) {
            *error = storeError(StoreErrorOpenFailed, QStringLiteral("The store has no valid UUID."));
        }
        return false;
    }
    uuid = storeUUID;
    version = model->version();
    this->metadata = std::move(metadata);
    return true;
}

}  // namespace quenbrook::platform
