/*
 * Prepares the v4 store under a lock and answers its path. A store already in place is checked and
 * returned; otherwise a working file is built in the staging folder, from a snapshot of the legacy
 * store or from nothing, brought to the model's schema, stamped with its origin and copied once
 * more to a ready file. That file is synced and renamed to the store's name, so the name appears
 * only when the content is complete. The legacy file is only read and stays where it is. Failures
 * pass through fail(), which builds the error and logs it; a failed origin stamp is only logged.
 */
#include "model/QBStoreMigration.h"

#include "platform/foundation/ProcessLock.h"

#include "kit/logging/Log.h"
#include "model/StoreFileSystem.h"
#include "platform/foundation/Paths.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SQLiteLibrary.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenbrook {

namespace {

QString inFolder(const QString& folder, QLatin1StringView name) {
    return QDir(folder).filePath(QString(name));
}

// lstat does not follow links, so a dangling link still counts as an existing name. A failed lstat
// of whatever kind counts as absent.
bool pathExists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

platform::Error posixError(int code) {
    return platform::Error(QStringLiteral("POSIX"), code, QString::fromLocal8Bit(std::strerror(code)));
}

// Takes its text from the result code alone, not from a connection, so it can be called after the
// connections are closed.
platform::Error sqliteError(int code) {
    return platform::Error(QString(QBStoreMigration::kSQLiteErrorDomain), code,
                           QString::fromUtf8(sqlite3_errstr(code)));
}

// Seconds with three decimals for the log: 1234567890 ns gives "1.235".
QString elapsed(const QElapsedTimer& timer) {
    return QString::number(static_cast<double>(timer.nsecsElapsed()) / 1e9, 'f', 3);
}

// Removes the staging folder on every way out once it exists.
class StagingGuard {
  public:
    explicit StagingGuard(QString path) : path_(std::move(path)) {}
    // The result is ignored: a folder that could not be removed is cleared by the next
    // preparation.
    ~StagingGuard() { StoreFileSystem::shared().removeTree(path_); }
    // Not copyable, as a copy would remove the folder while the first guard's owner still works in
    // it.
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;

  private:
    QString path_;
};

// Creates an empty file with owner-only permissions, so the SQLite file written into it and the
// journals SQLite derives from it are not readable by others.
bool createPrivateFile(const QString& path) {
    // Without O_EXCL an existing file is opened as it is, and the mode 0600 applies only when the
    // call creates the file. O_NOFOLLOW refuses a link in place of the file. SQLite takes the
    // empty file for a new database.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

// ---- messages ---------------------------------------------------------------------------------

#define QB_MESSAGE(name, text)                             \
    const QString& QBStoreMigration::name() {              \
        static const QString value = QStringLiteral(text); \
        return value;                                      \
    }

// Each accessor builds its string on the first call and then returns the same object, so the
// reference stays valid for later callers.
QB_MESSAGE(messageDataFolder, "Quenbrook couldn’t open its data folder.")
QB_MESSAGE(messageCopy, "Quenbrook couldn’t copy the existing database. Check free disk space and try again.")
QB_MESSAGE(
    messageLock,
    "Quenbrook couldn’t begin preparing its database. Close any other copy of Quenbrook 4 and try again.")
QB_MESSAGE(messageReadExisting, "Quenbrook couldn’t read its v4 database. Your existing data has been kept.")
QB_MESSAGE(messageIncompleteCurrent,
           "Quenbrook found an incomplete v4 database. Contact support before trying again.")
QB_MESSAGE(messageIncompletePrevious,
           "Quenbrook found an incomplete previous database. Contact support before trying again.")
QB_MESSAGE(messageStagingClear,
           "Quenbrook couldn’t clear an interrupted preparation. Check free disk space and try again.")
QB_MESSAGE(messageStagingCreate, "Quenbrook couldn’t prepare a working copy of the database.")
QB_MESSAGE(messageVerifyImport,
           "The existing database couldn’t be verified. Its original copy has been kept.")
QB_MESSAGE(messageBackup, "Quenbrook couldn’t preserve a backup of the existing database.")
QB_MESSAGE(messageSchema,
           "Quenbrook couldn’t prepare this database for v4. Your previous database has not been upgraded.")
QB_MESSAGE(messagePublishCreationDate, "Quenbrook couldn’t preserve the database’s original creation date.")
QB_MESSAGE(messagePublishMove,
           "Quenbrook couldn’t finish saving its v4 database. Check free disk space and try again.")
QB_MESSAGE(messageOpen, "Quenbrook couldn’t open its database.")
QB_MESSAGE(
    messageUnsupportedVersion,
    "This database was created by an unsupported version of Quenbrook. Install a compatible version to "
    "continue.")

#undef QB_MESSAGE

// ---- entry ------------------------------------------------------------------------------------

std::optional<QString> QBStoreMigration::prepareStoreInDirectory(
    const QString& directory, const std::shared_ptr<const platform::ManagedObjectModel>& model,
    platform::Error* error, ExistingStoreCheck check, bool* existing) {
    // Cleared first so that a value left by an earlier call is not blamed for this failure. If the
    // failing call leaves it at 0, ENOTDIR is reported.
    errno = 0;
    if (!platform::Paths::ensureDirectory(directory, 0700)) {
        const platform::Error cause = posixError(errno ? errno : ENOTDIR);
        fail(messageDataFolder(), CodeDataFolder, &cause, error);
        return std::nullopt;
    }
    // flock, not fcntl record locks: those never conflict inside one process and vanish when any
    // descriptor of the file is closed.
    platform::ProcessLock lock;
    // `lock` is a local of this function, so it outlives the whole locked call below, including
    // the staging cleanup that runs as that call returns.
    if (!lock.tryLock(inFolder(directory, kLockFileName))) {
        fail(messageLock(), CodeLock, nullptr, error);
        return std::nullopt;
    }
    return prepareLockedStoreInDirectory(directory, model, error, check, existing);
}

// ---- routes -----------------------------------------------------------------------------------

std::optional<QString> QBStoreMigration::prepareLockedStoreInDirectory(
    const QString& directory, const std::shared_ptr<const platform::ManagedObjectModel>& model,
    platform::Error* error, ExistingStoreCheck check, bool* existing) {
    QElapsedTimer timer;
    timer.start();
    StoreFileSystem& fs = StoreFileSystem::shared();

    const QString storePath = inFolder(directory, kStoreFileName);
    const QString legacyPath = inFolder(directory, kLegacyStoreFileName);
    const QString legacyBackupPath = inFolder(directory, kLegacyBackupFileName);
    // The staging folder sits inside the data folder, which lets the final renames stay within one
    // file system, where a rename replaces a name in one step.
    const QString stagingPath = inFolder(directory, kStagingFolderName);

    // Route existing-v4: a published store is only checked, never touched.
    if (existing) {
        *existing = false;
    }
    if (pathExists(storePath)) {
        QB_LOG_DEBUG(QStringLiteral("[Migration] route=existing-v4"));
        // Without a model there is nothing to judge the file against, so the store is refused as
        // an unsupported version.
        if (!model) {
            fail(messageUnsupportedVersion(), CodeUnsupportedVersion, nullptr, error);
            return std::nullopt;
        }
        if (check == ExistingStoreCheck::ReadMetadata) {
            platform::Error cause;
            const std::optional<QVariantMap> meta = platform::StoreFile::readMetadata(storePath, &cause);
            if (!meta) {
                fail(messageReadExisting(), CodeReadExisting, &cause, error);
                return std::nullopt;
            }
            // Every answer other than Incompatible is let through; no migration runs on this
            // route.
            if (model->compatibilityWithStoreMetadata(*meta) == platform::ModelCompatibility::Incompatible) {
                fail(messageUnsupportedVersion(), CodeUnsupportedVersion, nullptr, error);
                return std::nullopt;
            }
            QB_LOG_DEBUG(QStringLiteral("[Migration] existing-v4 verified elapsed=%1s").arg(elapsed(timer)));
        }
        // Set only after the checks have passed, so a refused store leaves `existing` false.
        if (existing) {
            *existing = true;
        }
        // A preparation killed between publishing and clearing up leaves its staging folder (with a
        // copy of the user's data) beside the published store; no later route would remove it.
        if (pathExists(stagingPath)) {
            // The lock is held, so the folder cannot belong to a preparation still running. A
            // failed removal does not keep the finished store from being used.
            fs.removeTree(stagingPath);
        }
        return storePath;
    }

    // A side file can hold pages that never reached its database, and SQLite ties the two by name
    // alone. Creating a store beside a stray "Quenbrook-v4.db-wal" could mix foreign content into
    // it, so the preparation stops instead.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = QString::fromLatin1(suffix);
        if (pathExists(storePath + side)) {
            fail(messageIncompleteCurrent(), CodeIncomplete, nullptr, error);
            return std::nullopt;
        }
        // Side files beside an existing legacy store are normal, as the snapshot reads through
        // them. Only "Quenbrook.db-wal" and the like without "Quenbrook.db" count as incomplete.
        if (!pathExists(legacyPath) && pathExists(legacyPath + side)) {
            fail(messageIncompletePrevious(), CodeIncomplete, nullptr, error);
            return std::nullopt;
        }
    }

    // Leftovers must go before the new work starts: the fresh route counts on the working file not
    // existing, and would otherwise continue from a half-made one.
    if (pathExists(stagingPath) && !fs.removeTree(stagingPath)) {
        const platform::Error cause = posixError(errno ? errno : EIO);
        fail(messageStagingClear(), CodeStaging, &cause, error);
        return std::nullopt;
    }
    if (!fs.makeDirectory(stagingPath, 0700)) {
        const platform::Error cause = posixError(errno ? errno : EIO);
        fail(messageStagingCreate(), CodeStaging, &cause, error);
        return std::nullopt;
    }
    // Declared after the folder exists; from here every return removes it, whether the store was
    // published or not. It runs before the caller lets go of the lock.
    StagingGuard staging(stagingPath);
    fs.checkpoint("staging-created");

    const QString workingPath = inFolder(stagingPath, kWorkingFileName);
    const QString readyPath = inFolder(stagingPath, kReadyFileName);
    std::optional<QDateTime> creationDate;
    QBInstallOrigin origin = QBInstallOriginFresh;

    if (pathExists(legacyPath)) {
        QB_LOG_INFO(QStringLiteral("[Migration] route=import-legacy stage=snapshot-start"));
        // Taken from the legacy file itself, since the copies are new files with dates of their
        // own. Without a date the publishing step below is skipped.
        creationDate = fs.creationDate(legacyPath);
        // The snapshot has already filled `error` and logged the failure, so nothing is added
        // here.
        if (!snapshotStoreAtURL(legacyPath, workingPath, error)) {
            return std::nullopt;
        }
        QB_LOG_DEBUG(QStringLiteral("[Migration] stage=snapshot-complete elapsed=%1s").arg(elapsed(timer)));
        fs.checkpoint("snapshot-complete");

        platform::Error cause;
        // Only the success of the read matters; the map is dropped. quick_check inside the
        // snapshot looks at the SQLite structure, while this shows that the store's metadata can
        // be read.
        if (!platform::StoreFile::readMetadata(workingPath, &cause)) {
            fail(messageVerifyImport(), CodeVerifyImport, &cause, error);
            return std::nullopt;
        }

        // An earlier backup is never replaced. If a first attempt fails at the schema step after
        // making it, the second attempt keeps that one.
        if (pathExists(legacyBackupPath)) {
            QB_LOG_DEBUG(QStringLiteral("[Migration] stage=backup-retained"));
        } else {
            const QString backupPath = inFolder(stagingPath, kBackupFileName);
            // Copied from the working file while it still has the previous schema. This has to
            // happen before migrateStoreAtURL changes that file, or the backup would hold upgraded
            // data.
            if (!snapshotStoreAtURL(workingPath, backupPath, error)) {
                return std::nullopt;
            }
            fs.checkpoint("backup-copied");
            // The backup is kept for good once it exists, so it must be whole on disk before it
            // gets its name.
            if (!fs.syncFile(backupPath) || !fs.syncDirectory(stagingPath) ||
                !fs.rename(backupPath, legacyBackupPath)) {
                const platform::Error moveCause = posixError(errno ? errno : EIO);
                fail(messageBackup(), CodeBackup, &moveCause, error);
                return std::nullopt;
            }
            // The result is not checked; the data folder is synced again after the store's own
            // rename.
            fs.syncDirectory(directory);
            QB_LOG_DEBUG(QStringLiteral("[Migration] stage=backup-created elapsed=%1s").arg(elapsed(timer)));
            fs.checkpoint("backup-created");
        }
        origin = QBInstallOriginUpgradedFromV3;
    } else {
        QB_LOG_INFO(QStringLiteral("[Migration] route=fresh-install"));
    }

    QB_LOG_DEBUG(QStringLiteral("[Migration] stage=schema-and-validation-start"));
    {
        platform::Error cause;
        // On the fresh route the working file does not exist yet, and this call creates it.
        if (!migrateStoreAtURL(workingPath, model, &cause)) {
            // A missing model makes the call return false without setting an error. `cause` is
            // then null and is left out, so the log shows none/0 as the underlying error.
            fail(messageSchema(), CodeSchema, cause.isNull() ? nullptr : &cause, error);
            return std::nullopt;
        }
    }
    fs.checkpoint("schema-migrated");
    // Comes after the migration, because a fresh store has no metadata to extend before it. It
    // cannot fail the preparation.
    recordInstallOrigin(origin, workingPath);
    QB_LOG_DEBUG(
        QStringLiteral("[Migration] stage=schema-and-validation-complete elapsed=%1s").arg(elapsed(timer)));

    // Copying once more checks the migrated content with quick_check and leaves it in rollback
    // journal mode, as one file that a single rename can publish.
    if (!snapshotStoreAtURL(workingPath, readyPath, error)) {
        return std::nullopt;
    }
    fs.checkpoint("ready-copied");

    // Only the import route sets a date, and only when the file system gave one.
    if (creationDate) {
        platform::Error cause;
        std::optional<QVariantMap> meta = platform::StoreFile::readMetadata(readyPath, &cause);
        bool written = false;
        if (meta) {
            // Added to the map just read, so the keys already there, InstallOrigin among them, are
            // kept. The write is not synced, so it has to stay ahead of syncFile below.
            meta->insert(QString(kLegacyCreationDateKey), *creationDate);
            written =
                platform::StoreFile::writeMetadata(readyPath, *meta, &cause, platform::StoreFile::Sync::Off);
        }
        if (!written) {
            fail(messagePublishCreationDate(), CodePublish, &cause, error);
            return std::nullopt;
        }
    }

    // The rename is the commit point: the file's pages and the staging entry go to disk first, and
    // the data folder's new entry right after, so a power loss leaves the old state or the whole
    // store, never an empty or torn file under the store's name.
    if (!fs.syncFile(readyPath) || !fs.syncDirectory(stagingPath)) {
        const platform::Error cause = posixError(errno ? errno : EIO);
        fail(messagePublishMove(), CodePublish, &cause, error);
        return std::nullopt;
    }
    fs.checkpoint("ready-synced");
    // No store had this name when the route was chosen, and the lock keeps other preparations out.
    // Once the rename is done, the next run takes the existing-v4 route and does not import the
    // legacy file again.
    if (!fs.rename(readyPath, storePath)) {
        const platform::Error cause = posixError(errno ? errno : EIO);
        fail(messagePublishMove(), CodePublish, &cause, error);
        return std::nullopt;
    }
    if (!fs.syncDirectory(directory)) {
        // The store is in place and complete; only its folder entry may not have reached the disk.
        QB_LOG_WARN(QStringLiteral("[Migration] data folder sync failed errno=%1").arg(errno));
    }
    QB_LOG_INFO(QStringLiteral("[Migration] stage=published elapsed=%1s").arg(elapsed(timer)));
    fs.checkpoint("published");
    // `existing` is still false here, which tells the caller that the store was made by this call.
    return storePath;
}

// ---- snapshot ---------------------------------------------------------------------------------

bool QBStoreMigration::snapshotStoreAtURL(const QString& source, const QString& target,
                                          platform::Error* error) {
    platform::prepareSQLiteLibrary();
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    int result = sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    if (result == SQLITE_OK) {
        // Waits up to 1000 ms for a lock held by another connection, such as a program still
        // writing to the source, before giving up with SQLITE_BUSY.
        sqlite3_busy_timeout(from, 1000);
        // The file has to exist before SQLite opens it, or SQLite would create it with its own
        // default permissions. No SQLite call has failed at this point, so a code is chosen for
        // it.
        if (!pathExists(target) && !createPrivateFile(target)) {
            result = SQLITE_CANTOPEN;
        } else {
            result = sqlite3_open_v2(QFile::encodeName(target).constData(), &to,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        }
    }
    if (result == SQLITE_OK) {
        // Every copy goes to the staging folder and is synced whole before it gets a name outside it
        // (a crash before then leaves a folder the next preparation clears): its pages need not wait
        // for the disk one commit at a time.
        result = sqlite3_exec(to, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    }
    if (result == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            // sqlite3_backup_init leaves its error on the destination connection, not on the
            // source.
            result = sqlite3_errcode(to);
        } else {
            // One step over all pages: the copy is one consistent read of the source.
            const int step = sqlite3_backup_step(backup, -1);
            // Needed after a failed step as well: it frees the backup, without which the
            // connections could not be closed.
            const int finish = sqlite3_backup_finish(backup);
            // Only SQLITE_DONE means that all pages were copied, and then the finish decides.
            // SQLITE_OK would mean pages are left over, so it becomes SQLITE_ERROR; other codes,
            // such as SQLITE_BUSY, are passed on.
            result = step == SQLITE_DONE ? finish : (step == SQLITE_OK ? SQLITE_ERROR : step);
        }
    }
    if (result == SQLITE_OK) {
        // The journal mode is stored in the database header and is copied with the pages, so a
        // source in WAL mode gives a WAL copy. Switching back leaves the target complete in one
        // file.
        result = sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    if (result == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        result = sqlite3_prepare_v2(to, "PRAGMA quick_check", -1, &check, nullptr);
        if (result == SQLITE_OK) {
            // A sound file gives the single row "ok"; otherwise the rows describe problems, so the
            // first row is enough to decide.
            const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                            qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok") == 0;
            result = ok ? SQLITE_OK : SQLITE_CORRUPT;
        } else {
            // A check that cannot even be prepared is reported as corruption, whatever its own
            // code was.
            result = SQLITE_CORRUPT;
        }
        // Both connections are closed after the statement is finalized, on success and failure
        // alike; null pointers are accepted by these calls.
        sqlite3_finalize(check);
    }
    sqlite3_close(to);
    sqlite3_close(from);
    if (result != SQLITE_OK) {
        const platform::Error cause = sqliteError(result);
        return fail(messageCopy(), CodeCopy, &cause, error);
    }
    return true;
}

// ---- store-layer steps ------------------------------------------------------------------------

bool QBStoreMigration::migrateStoreAtURL(const QString& path,
                                         const std::shared_ptr<const platform::ManagedObjectModel>& model,
                                         platform::Error* error) {
    if (!model) {
        return false;
    }
    auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(model);
    platform::PersistentStore::Options options;
    options.journalMode = platform::PersistentStore::JournalMode::Delete;
    options.migrateAutomatically = true;
    // A file of the staging folder: nothing reads it after a crash (the folder is cleared first), and
    // what is published from it is synced whole before its rename.
    options.syncsSaves = false;
    if (!coordinator->addSQLiteStore(path, options, error)) {
        return false;
    }
    // Reading every entity proves the upgraded file can be read with the model.
    bool counted = true;
    platform::Error countError;
    {
        // The inner scope ends the context's life before the store is removed from the
        // coordinator.
        auto context = platform::ManagedObjectContext::create(
            platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, coordinator);
        // The call waits for the block, so the locals captured by reference stay valid. The return
        // inside ends only the block, which is why the result travels out in `counted` and
        // `countError`.
        context->performAndWait([&] {
            for (const auto& entity : model->entities()) {
                platform::Error e;
                const int count = context->count(platform::FetchRequest(entity->name()), &e);
                // A negative count and a set error each mean failure; the first entity that fails
                // ends the loop.
                if (count < 0 || !e.isNull()) {
                    counted = false;
                    countError = e;
                    return;
                }
            }
        });
    }
    platform::Error removeError;
    // Runs after a failed count too, so the store does not stay attached to the coordinator.
    const bool removed = coordinator->removeStore(&removeError);
    // When both steps fail, the count's error is reported, as it came first.
    if (error && (!counted || !removed)) {
        *error = !counted ? countError : removeError;
    }
    return counted && removed;
}

void QBStoreMigration::recordInstallOrigin(QBInstallOrigin origin, const QString& path) {
    platform::Error cause;
    std::optional<QVariantMap> meta = platform::StoreFile::readMetadata(path, &cause);
    bool written = false;
    QVariantMap updated;
    if (meta) {
        updated = metadata(*meta, origin);
        // On the working file of the staging folder, synced whole with what is published from it.
        written = platform::StoreFile::writeMetadata(path, updated, &cause, platform::StoreFile::Sync::Off);
    }
    // Covers a failed read and a failed write. The caller is not told: the store is usable without
    // the key, which installOriginFromMetadata reads as QBInstallOriginUnknown.
    if (!written) {
        QB_LOG_ERROR(QStringLiteral("[Migration] couldn't record install origin: %1/%2")
                         .arg(cause.domain.isEmpty() ? QStringLiteral("none") : cause.domain)
                         .arg(cause.code));
        return;
    }
    const QVariant stored = updated.value(QString(kInstallOriginKey));
    QB_LOG_INFO(QStringLiteral("[Migration] installOrigin=%1")
                    .arg(stored.isValid() ? stored.toString() : QStringLiteral("(null)")));
}

// ---- install origin ---------------------------------------------------------------------------

QBInstallOrigin QBStoreMigration::installOriginFromMetadata(const QVariantMap& metadata) {
    const QVariant value = metadata.value(QString(kInstallOriginKey));
    // Only a string counts. A number such as 1 gives Unknown, even though QBInstallOriginFresh has
    // that value.
    if (value.typeId() != QMetaType::QString) {
        return QBInstallOriginUnknown;
    }
    const QString text = value.toString();
    if (text == QLatin1String(kInstallOriginFresh)) {
        return QBInstallOriginFresh;
    }
    if (text == QLatin1String(kInstallOriginUpgradedFromV3)) {
        return QBInstallOriginUpgradedFromV3;
    }
    // The comparison is exact, so "Fresh" with a capital also ends here.
    return QBInstallOriginUnknown;
}

QVariantMap QBStoreMigration::metadata(const QVariantMap& metadata, long withInstallOrigin) {
    QVariantMap copy = metadata;
    const QString key = QString(kInstallOriginKey);
    // The inverse of installOriginFromMetadata for the three known values. Unknown is expressed by
    // the absence of the key, so it is removed and not written as a text.
    switch (withInstallOrigin) {
        case QBInstallOriginUnknown:
            copy.remove(key);
            break;
        case QBInstallOriginFresh:
            copy.insert(key, QString(kInstallOriginFresh));
            break;
        case QBInstallOriginUpgradedFromV3:
            copy.insert(key, QString(kInstallOriginUpgradedFromV3));
            break;
        // The parameter is a plain long and can hold other values; 7, for example, leaves the map
        // as it was, including an origin already there.
        default:
            break;
    }
    return copy;
}

QBInstallOrigin QBStoreMigration::inferredInstallOriginInDirectory(const QString& directory) {
    // Either file is enough, so an upgrade is still recognized from the backup after the legacy
    // store has been deleted. A folder with neither, or one that does not exist, counts as fresh.
    if (pathExists(inFolder(directory, kLegacyStoreFileName)) ||
        pathExists(inFolder(directory, kLegacyBackupFileName))) {
        return QBInstallOriginUpgradedFromV3;
    }
    return QBInstallOriginFresh;
}

// ---- errors -----------------------------------------------------------------------------------

platform::Error QBStoreMigration::existingStoreOpenError(const platform::Error& openError) {
    platform::Error mapped = openError;
    // Codes are compared only within the store's own domain, as the same number in another domain
    // means something else.
    if (openError.domain != QLatin1String(platform::kStoreErrorDomain)) {
        return mapped;
    }
    if (openError.code == platform::StoreErrorIncompatibleVersion) {
        // Called for its effects, filling `mapped` and logging; its false result is not used. No
        // cause is attached, matching the check in prepareLockedStoreInDirectory.
        fail(messageUnsupportedVersion(), CodeUnsupportedVersion, nullptr, &mapped);
    } else if (openError.code == platform::StoreErrorOpenFailed) {
        // Here the open's error is kept as the cause. A store error with neither code is returned
        // unchanged and is not logged here.
        fail(messageReadExisting(), CodeReadExisting, &openError, &mapped);
    }
    return mapped;
}

// Answers false so that a bool method can end with "return fail(...)"; the routes call it and then
// return nullopt. A lock failure, for example, logs stage=3 underlying=none/0. The log line is
// written even when the caller passed no `error`.
bool QBStoreMigration::fail(const QString& message, long code, const platform::Error* underlying,
                            platform::Error* error) {
    platform::Error built(QString(kErrorDomain), code, message);
    if (underlying) {
        built = built.causedBy(*underlying);
    }
    if (error) {
        *error = built;
    }
    QB_LOG_ERROR(QStringLiteral("Store preparation failed: stage=%1 underlying=%2/%3")
                     .arg(code)
                     .arg(underlying ? underlying->domain : QStringLiteral("none"))
                     .arg(underlying ? underlying->code : 0));
    return false;
}

}  // namespace quenbrook
