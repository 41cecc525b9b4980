#pragma once

#include "model/QBInstallOrigin.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectModel.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace quenbrook {

// Makes sure the store file of the current format exists in the data folder, complete and readable
// with the model, before the context tree opens it: keeps an existing store, imports the previous
// generation's store, or creates a new one. Everything that could leave a half-written store happens
// in a staging folder and is published with one rename; one process at a time, under a file lock.
class QBStoreMigration {
  public:
    QBStoreMigration() = delete;

    static constexpr QLatin1StringView kErrorDomain{"QBStoreMigration"};

    // File names inside the data folder.
    static constexpr QLatin1StringView kStoreFileName{"Quenbrook-v4.db"};
    static constexpr QLatin1StringView kLegacyStoreFileName{"Quenbrook.db"};
    static constexpr QLatin1StringView kLegacyBackupFileName{"Quenbrook-v3-backup.db"};
    static constexpr QLatin1StringView kLockFileName{".Quenbrook-v4-migration.lock"};
    static constexpr QLatin1StringView kStagingFolderName{".Quenbrook-v4-migration"};
    static constexpr QLatin1StringView kWorkingFileName{"Working.db"};
    static constexpr QLatin1StringView kBackupFileName{"Backup.db"};
    static constexpr QLatin1StringView kReadyFileName{"Ready.db"};

    // Store metadata keys.
    static constexpr QLatin1StringView kInstallOriginKey{"InstallOrigin"};
    static constexpr QLatin1StringView kInstallOriginFresh{"fresh"};
    static constexpr QLatin1StringView kInstallOriginUpgradedFromV3{"upgradedFromV3"};
    // Linux keeps no settable creation date on a file, so the legacy store's date travels here.
    static constexpr QLatin1StringView kLegacyCreationDateKey{"LegacyCreationDate"};

    // Domain of the SQLite result code carried under a copy failure.
    static constexpr QLatin1StringView kSQLiteErrorDomain{"SQLite"};

    // Error codes: the stage that failed.
    enum Code : long {
        CodeDataFolder = 1,
        CodeCopy = 2,
        CodeLock = 3,
        CodeReadExisting = 4,
        CodeIncomplete = 5,
        CodeStaging = 6,
        CodeVerifyImport = 7,
        CodeBackup = 8,
        CodeSchema = 9,
        CodePublish = 10,
        CodeOpen = 11,
        CodeUnsupportedVersion = 12,
    };

    // Messages shown to the user, one per failure.
    static const QString& messageDataFolder();
    static const QString& messageCopy();
    static const QString& messageLock();
    static const QString& messageReadExisting();
    static const QString& messageIncompleteCurrent();
    static const QString& messageIncompletePrevious();
    static const QString& messageStagingClear();
    static const QString& messageStagingCreate();
    static const QString& messageVerifyImport();
    static const QString& messageBackup();
    static const QString& messageSchema();
    static const QString& messagePublishCreationDate();
    static const QString& messagePublishMove();
    static const QString& messageOpen();
    static const QString& messageUnsupportedVersion();

    // How the route of an existing store checks it: by reading its metadata here, or not at all when
    // the caller opens the store right after, as that open reads the metadata anyway and refuses a
    // file of a version the model cannot read; the caller then passes its error through
    // existingStoreOpenError(). The file is read once that way, not twice.
    enum class ExistingStoreCheck { ReadMetadata, LeftToTheOpen };

    // The entry point: the store path, or nothing with `error` set. `existing`, when given, tells
    // whether the path is of a store that was there already.
    static std::optional<QString> prepareStoreInDirectory(
        const QString& directory, const std::shared_ptr<const platform::ManagedObjectModel>& model,
        platform::Error* error, ExistingStoreCheck check = ExistingStoreCheck::ReadMetadata,
        bool* existing = nullptr);
    // The routes, run while the lock is held.
    static std::optional<QString> prepareLockedStoreInDirectory(
        const QString& directory, const std::shared_ptr<const platform::ManagedObjectModel>& model,
        platform::Error* error, ExistingStoreCheck check = ExistingStoreCheck::ReadMetadata,
        bool* existing = nullptr);
    // The error of the open of an existing store left unchecked (ExistingStoreCheck::LeftToTheOpen),
    // as the check here would have given it: a file the open could not read or a version the model
    // cannot read become this preparation's failures (logged as they are); any other error stays.
    static platform::Error existingStoreOpenError(const platform::Error& openError);
    // Copies a SQLite file with the online backup interface and verifies the copy with quick_check.
    // The copy is not synced: the caller syncs it before it is published.
    static bool snapshotStoreAtURL(const QString& source, const QString& target, platform::Error* error);
    // Brings the file to the model's schema (creating it when missing) and counts every entity; a
    // scratch file, its saves not synced.
    static bool migrateStoreAtURL(const QString& path,
                                  const std::shared_ptr<const platform::ManagedObjectModel>& model,
                                  platform::Error* error);
    // Writes "InstallOrigin" into the scratch file's metadata, not synced; a failure is only logged.
    static void recordInstallOrigin(QBInstallOrigin origin, const QString& path);

    static QBInstallOrigin installOriginFromMetadata(const QVariantMap& metadata);
    static QVariantMap metadata(const QVariantMap& metadata, long withInstallOrigin);
    static QBInstallOrigin inferredInstallOriginInDirectory(const QString& directory);

    // Builds the error, stores it in `error` when given, logs the stage and answers false.
    static bool fail(const QString& message, long code, const platform::Error* underlying,
                     platform::Error* error);
};

}  // namespace quenbrook
