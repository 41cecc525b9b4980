/*
 * Runs QBStoreMigration::prepareStoreInDirectory on temporary data folders and checks what it
 * returns, logs and leaves on disk. The table from cases() drives one parameterized test: a case's
 * setup fills the folder, a recording file system may fail one chosen call, and the result is
 * compared with the expected path or error, route, listing, digests and file modes. The remaining
 * tests use a helper process to hold the lock or to be killed partway, and a recorded call list to
 * check the order of syncs and renames. They share the file names below and the Folder type, and
 * no test depends on another having run.
 */
#include "ModelTestSupport.h"
#include "StoreFixtures.h"
#include "TestPaths.h"

#include "CaseNames.h"
#include "model/QBStoreMigration.h"
#include "model/StoreModel.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <signal.h>

using namespace quenbrook;
using quenbrook::test::fileDigest;
using quenbrook::test::folderEntries;

namespace {

std::shared_ptr<const platform::ManagedObjectModel> model() {
    return StoreModel::shared();
}

// Expected folder listings and recorded call lists are built from these names and compared
// exactly, so they have to stay equal to the names the preparation itself uses.
const QString kStore = QStringLiteral("Quenbrook-v4.db");
const QString kLegacy = QStringLiteral("Quenbrook.db");
const QString kBackup = QStringLiteral("Quenbrook-v3-backup.db");
const QString kLock = QStringLiteral(".Quenbrook-v4-migration.lock");
const QString kStaging = QStringLiteral(".Quenbrook-v4-migration");

// The data folder is a child of the temporary root and does not exist until make() is called, so a
// case that leaves make() out also tests that the preparation creates the folder. The root must
// stay declared before path, whose initializer reads it.
struct Folder {
    QTemporaryDir root;
    QString path = root.filePath(QStringLiteral("Quenbrook"));
    QString file(const QString& name) const { return QDir(path).filePath(name); }
    void make() const { QDir().mkpath(path); }
};

// Cases are written as positional aggregates, so a new field belongs at the end with a default;
// inserting one in the middle shifts the values of the cases below.
struct PrepareCase {
    const char* name;
    std::function<void(const Folder&)> setup;
    // Empty for success.
    QString route;
    // Zero means success and selects the branch of the test that expects a store path; any other
    // value is the expected error code.
    long code = 0;
    QString message;
    // Left empty, the error must carry no underlying error at all, not just one with an empty
    // domain.
    QString underlyingDomain = {};
    long underlyingCode = 0;
    // Order does not matter, since the list is sorted before the comparison. A failing case that
    // leaves it empty skips the listing check, as DataFolderIsAFile does because there is no
    // folder to list.
    QStringList filesAfter = {};
    // A file-system call that fails (see RecordingFileSystem).
    QString failCall = {};
    // Files whose bytes must not change.
    QStringList untouched = {};
};

// The count of 50 is repeated in the test body, which expects that many FileItem rows in the
// imported store and in a newly made backup.
void legacyOnly(const Folder& f) {
    f.make();
    test::makeLegacyStore(f.file(kLegacy), 50);
}

std::vector<PrepareCase> cases() {
    const QStringList freshFiles{kLock, kStore};
    const QStringList importFiles{kLock, kLegacy, kBackup, kStore};
    return {
        {"NoFilesIsAFreshInstall", [](const Folder&) {}, "fresh-install", 0, {}, {}, 0, freshFiles},
        {"LegacyStoreIsImportedWithABackup",
         legacyOnly,
         "import-legacy",
         0,
         {},
         {},
         0,
         importFiles,
         {},
         {kLegacy}},
        {"ExistingBackupIsKept",
         [](const Folder& f) {
             legacyOnly(f);
             // Three items against the legacy store's 50 make the two files distinguishable: a
             // backup overwritten by the import would hold 50 rows and have another digest.
             test::makeLegacyStore(f.file(kBackup), 3);
         },
         "import-legacy",
         0,
         {},
         {},
         0,
         importFiles,
         {},
         {kLegacy, kBackup}},
        {"ExistingStoreIsUsedAsItIs",
         [](const Folder& f) {
             // The current store wins over everything beside it: the legacy store is not imported,
             // no backup appears, the leftover staging folder goes and the store's side file
             // stays.
             f.make();
             test::makeCurrentStore(f.file(kStore), 5);
             test::makeLegacyStore(f.file(kLegacy), 5);
             QDir().mkpath(f.file(kStaging));
             QFile(f.file(kStore + "-wal")).open(QIODevice::WriteOnly);
         },
         "existing-v4",
         0,
         {},
         {},
         0,
         {kLock, kLegacy, kStore, kStore + "-wal"},
         {},
         {kStore, kLegacy}},
        {"StoreSideFileWithoutStore",
         [](const Folder& f) {
             f.make();
             test::makeLegacyStore(f.file(kLegacy), 5);
             // Opening the temporary QFile for writing creates an empty file, closed again at the
             // end of the statement. A side file without its store stops the run before a route is
             // chosen, even though a legacy store that could be imported lies next to it.
             QFile(f.file(kStore + "-wal")).open(QIODevice::WriteOnly);
         },
         "",
         QBStoreMigration::CodeIncomplete,
         QBStoreMigration::messageIncompleteCurrent(),
         {},
         0,
         {kLock, kLegacy, kStore + "-wal"}},
        {"LegacySideFileWithoutLegacyStore",
         [](const Folder& f) {
             f.make();
             QFile(f.file(kLegacy + "-journal")).open(QIODevice::WriteOnly);
         },
         "",
         QBStoreMigration::CodeIncomplete,
         QBStoreMigration::messageIncompletePrevious(),
         {},
         0,
         {kLock, kLegacy + "-journal"}},
        {"LegacySideFileBesideLegacyStoreIsNoObstacle",
         [](const Folder& f) {
             legacyOnly(f);
             // The same kind of side file that blocks the run when the legacy store is missing is
             // accepted here, and it is still in the folder after the import.
             QFile(f.file(kLegacy + "-shm")).open(QIODevice::WriteOnly);
         },
         "import-legacy",
         0,
         {},
         {},
         0,
         {kLock, kLegacy, kLegacy + "-shm", kBackup, kStore}},
        {"LeftOverStagingFolderIsRemoved",
         [](const Folder& f) {
             f.make();
             // A nested folder and a file make the leftover non-empty, so removing it takes a
             // recursive delete and not a plain rmdir.
             QDir().mkpath(f.file(kStaging + "/deeper"));
             QFile(f.file(kStaging + "/Working.db")).open(QIODevice::WriteOnly);
         },
         "fresh-install",
         0,
         {},
         {},
         0,
         freshFiles},
        {"CorruptLegacyStore",
         [](const Folder& f) {
             legacyOnly(f);
             // The offset is counted back from the end, so a file of 40960 bytes is damaged at
             // 36864, away from the header. The damage surfaces while copying, as SQLite's result
             // 11 (SQLITE_CORRUPT), and therefore no backup is in the listing.
             test::damageFile(f.file(kLegacy), QFileInfo(f.file(kLegacy)).size() - 4096, 8);
         },
         "import-legacy",
         QBStoreMigration::CodeCopy,
         QBStoreMigration::messageCopy(),
         "SQLite",
         11,
         {kLock, kLegacy},
         {},
         {kLegacy}},
        {"LegacyFileThatIsNoStore",
         [](const Folder& f) {
             f.make();
             // This is a valid SQLite database, so the copy succeeds and the failure comes one
             // step later, when the copy is checked as a store. The backup has not been put in
             // place by then.
             test::makeForeignSQLiteFile(f.file(kLegacy));
         },
         "import-legacy",
         QBStoreMigration::CodeVerifyImport,
         QBStoreMigration::messageVerifyImport(),
         platform::kStoreErrorDomain,
         platform::StoreErrorOpenFailed,
         {kLock, kLegacy},
         {},
         {kLegacy}},
        {"LegacyStoreOfAnUnknownVersionIsNotUpgraded",
         [](const Folder& f) {
             f.make();
             // Unlike the two failures above, this one leaves a backup behind: the backup is put
             // in place before the schema step that rejects the version.
             test::makeUnknownOldStore(f.file(kLegacy));
         },
         "import-legacy",
         QBStoreMigration::CodeSchema,
         QBStoreMigration::messageSchema(),
         platform::kStoreErrorDomain,
         platform::StoreErrorIncompatibleVersion,
         {kLock, kLegacy, kBackup},
         {},
         {kLegacy}},
        {"StoreOfANewerVersionIsLeftAlone",
         [](const Folder& f) {
             f.make();
             // The existing-store route is logged before the version is refused, so the case
             // expects both a route and an error.
             test::makeNewerStore(f.file(kStore));
         },
         "existing-v4",
         QBStoreMigration::CodeUnsupportedVersion,
         QBStoreMigration::messageUnsupportedVersion(),
         {},
         0,
         {kLock, kStore},
         {},
         {kStore}},
        {"UnreadableStore",
         [](const Folder& f) {
             f.make();
             QFile file(f.file(kStore));
             file.open(QIODevice::WriteOnly);
             // The bytes lack the header a SQLite file begins with. The QFile closes when the
             // setup returns, so they are on file before the preparation looks at them.
             file.write(QByteArray(8192, 'x'));
         },
         "existing-v4",
         QBStoreMigration::CodeReadExisting,
         QBStoreMigration::messageReadExisting(),
         platform::kStoreErrorDomain,
         platform::StoreErrorOpenFailed,
         {kLock, kStore},
         {},
         {kStore}},
        {"DataFolderIsAFile", [](const Folder& f) { QFile(f.path).open(QIODevice::WriteOnly); }, "",
         QBStoreMigration::CodeDataFolder, QBStoreMigration::messageDataFolder(), "POSIX", EEXIST},
        {"StagingFolderCannotBeCleared",
         [](const Folder& f) {
             f.make();
             // With the removal made to fail, the folder must still be in the listing afterwards,
             // and the run ends before a route is logged.
             QDir().mkpath(f.file(kStaging));
         },
         "",
         QBStoreMigration::CodeStaging,
         QBStoreMigration::messageStagingClear(),
         "POSIX",
         EIO,
         {kStaging, kLock},
         "removeTree"},
        {"StagingFolderCannotBeCreated",
         [](const Folder&) {},
         "",
         QBStoreMigration::CodeStaging,
         QBStoreMigration::messageStagingCreate(),
         "POSIX",
         EIO,
         {kLock},
         "makeDirectory"},
        {"BackupCannotBeMoved",
         legacyOnly,
         "import-legacy",
         QBStoreMigration::CodeBackup,
         QBStoreMigration::messageBackup(),
         "POSIX",
         EIO,
         {kLock, kLegacy},
         "rename Backup.db"},
        {"StoreCannotBePublished",
         [](const Folder&) {},
         "fresh-install",
         QBStoreMigration::CodePublish,
         QBStoreMigration::messagePublishMove(),
         "POSIX",
         EIO,
         {kLock},
         "rename Ready.db"},
        {"ReadyFileCannotBeSynced",
         [](const Folder&) {},
         "fresh-install",
         QBStoreMigration::CodePublish,
         QBStoreMigration::messagePublishMove(),
         "POSIX",
         EIO,
         {kLock},
         "syncFile Ready.db"},
    };
}

class StorePreparation : public ::testing::TestWithParam<PrepareCase> {};

// Setup and digests come first, then the one call under test, then the checks. The log capture and
// the file system are not handed to the call; they work by being alive while it runs, so both must
// be created before it.
TEST_P(StorePreparation, FilesRouteCodeAndMessage) {
    const PrepareCase& c = GetParam();
    Folder folder;
    c.setup(folder);
    // Has to be read before the preparation runs, because the 0700 mode is expected only of a
    // folder the preparation made itself.
    const bool folderMadeByTest = QFileInfo::exists(folder.path);
    std::map<QString, QByteArray> before;
    for (const QString& name : c.untouched) {
        before[name] = fileDigest(folder.file(name));
        // Stops a case whose fixture gave no digest, since two empty digests would compare equal
        // later and prove nothing.
        ASSERT_FALSE(before[name].isEmpty()) << name.toStdString();
    }

    test::LogCapture log;
    test::RecordingFileSystem fs;
    // Holds a call name alone, such as "removeTree", or a call with its file, such as "rename
    // Ready.db", which lets the backup's rename succeed while the store's fails.
    fs.failCall = c.failCall;
    const QDateTime legacyCreated(QDate(2019, 5, 6), QTime(7, 8, 9), Qt::UTC);
    // A fixed date lets the test compare the imported store's LegacyCreationDate exactly, which
    // the real creation time of a file just made would not.
    fs.fixedCreationDate = legacyCreated;
    platform::Error error;
    const std::optional<QString> store =
        QBStoreMigration::prepareStoreInDirectory(folder.path, model(), &error);

    if (c.code == 0) {
        ASSERT_TRUE(store.has_value()) << error.message.toStdString();
        EXPECT_EQ(*store, folder.file(kStore));
        EXPECT_EQ(test::quickCheck(*store), QStringLiteral("ok"));
    } else {
        EXPECT_FALSE(store.has_value());
        EXPECT_EQ(error.domain, QStringLiteral("QBStoreMigration"));
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        if (c.underlyingDomain.isEmpty()) {
            EXPECT_EQ(error.underlying, nullptr);
        } else {
            ASSERT_NE(error.underlying, nullptr);
            EXPECT_EQ(error.underlying->domain, c.underlyingDomain);
            EXPECT_EQ(error.underlying->code, c.underlyingCode);
        }
        // The space after the number matters: without it, a search for stage=1 would also match
        // stage=12.
        EXPECT_EQ(log.matching(QStringLiteral("Store preparation failed: stage=%1 ").arg(c.code)).size(), 1);
    }
    const QStringList routes = log.matching(QStringLiteral("[Migration] route="));
    // An empty route means the run failed before choosing one, so no route line may be logged at
    // all.
    if (c.route.isEmpty()) {
        EXPECT_TRUE(routes.isEmpty()) << routes.join(' ').toStdString();
    } else {
        ASSERT_EQ(routes.size(), 1);
        EXPECT_TRUE(routes.first().startsWith(QStringLiteral("[Migration] route=") + c.route))
            << routes.first().toStdString();
    }
    // A successful case is compared even when its list is empty, so forgetting to fill the list in
    // fails the test instead of skipping the check.
    if (!c.filesAfter.isEmpty() || c.code == 0) {
        QStringList expected = c.filesAfter;
        expected.sort();
        EXPECT_EQ(folderEntries(folder.path), expected);
    }
    for (const auto& [name, digest] : before) {
        EXPECT_EQ(fileDigest(folder.file(name)), digest) << name.toStdString();
    }
    if (QFile::exists(folder.file(kLock))) {
        EXPECT_EQ(test::fileMode(folder.file(kLock)), 0600u);
    }
    // A store that was already there got its mode and metadata from the fixture, so these checks
    // apply only to stores the preparation wrote.
    if (c.code == 0 && c.route != QLatin1String("existing-v4")) {
        if (!folderMadeByTest) {
            EXPECT_EQ(test::fileMode(folder.path), 0700u);
        }
        EXPECT_EQ(test::fileMode(folder.file(kStore)), 0600u);
        // What the new store says about where it came from.
        const QVariantMap meta =
            platform::StoreFile::readMetadata(folder.file(kStore)).value_or(QVariantMap());
        // Metadata that cannot be read became an empty map, so it shows up here as version 0 and a
        // failed expectation, not as a crash.
        EXPECT_EQ(meta.value(QStringLiteral("SchemaVersion")).toInt(), StoreModel::kCurrentVersion);
        const bool imported = c.route == QLatin1String("import-legacy");
        EXPECT_EQ(meta.value(QStringLiteral("InstallOrigin")).toString(),
                  imported ? QStringLiteral("upgradedFromV3") : QStringLiteral("fresh"));
        // A fresh store has no such date; the missing value converts to an invalid QDateTime,
        // which equals a default-constructed one.
        EXPECT_EQ(meta.value(QStringLiteral("LegacyCreationDate")).toDateTime(),
                  imported ? legacyCreated : QDateTime());
        EXPECT_EQ(test::countRows(folder.file(kStore), QStringLiteral("FileItem")), imported ? 50 : 0);
        if (imported) {
            // Only a backup made by this run must have mode 0600; one that was kept still has the
            // mode its fixture gave it.
            if (!c.untouched.contains(kBackup)) {
                EXPECT_EQ(test::fileMode(folder.file(kBackup)), 0600u);
            }
            EXPECT_EQ(test::countRows(folder.file(kBackup), QStringLiteral("FileItem")),
                      c.untouched.contains(kBackup) ? 3 : 50);
            EXPECT_TRUE(log.contains(QStringLiteral("[Migration] installOrigin=upgradedFromV3")));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("[Migration] installOrigin=fresh")));
        }
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StorePreparation, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A second process holds the preparation lock: this one fails at once instead of waiting.
TEST(StorePreparationLock, HeldByAnotherProcessFailsWithCode3) {
    Folder folder;
    // The folder must exist before the helper starts, because the lock file it takes lies inside.
    folder.make();
    QProcess holder;
    holder.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("hold-lock"), folder.file(kLock)});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    // Waiting for this line guarantees that the lock is held before the preparation tries it;
    // without the wait the two processes would race.
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    platform::Error error;
    EXPECT_FALSE(QBStoreMigration::prepareStoreInDirectory(folder.path, model(), &error).has_value());
    EXPECT_EQ(error.code, QBStoreMigration::CodeLock);
    EXPECT_EQ(error.message, QBStoreMigration::messageLock());
    EXPECT_EQ(error.underlying, nullptr);
    // Only the lock file is there, so the failed attempt stopped before creating a staging folder
    // or a store.
    EXPECT_EQ(folderEntries(folder.path), QStringList{kLock});

    // Closing the helper's standard input is its signal to finish, and the wait below makes sure
    // the lock is gone before the second attempt.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
    // Released with the process: the next attempt goes ahead.
    EXPECT_TRUE(QBStoreMigration::prepareStoreInDirectory(folder.path, model(), &error).has_value());
}

// The rename that publishes a file comes after its data and the staging folder reached the disk, and
// the data folder is synced right after it.
TEST(StorePreparationSync, PublishingSyncsBeforeAndAfterEachRename) {
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "fresh");
        Folder folder;
        if (import) {
            legacyOnly(folder);
        }
        test::RecordingFileSystem fs;
        platform::Error error;
        ASSERT_TRUE(QBStoreMigration::prepareStoreInDirectory(folder.path, model(), &error).has_value());
        // Keeps just the syncs and renames, so other recorded calls may change without breaking
        // the expected order.
        const QStringList calls = fs.calls().filter(QRegularExpression(QStringLiteral("^(sync|rename)")));
        QStringList expected;
        if (import) {
            // The backup is published in full, including the sync of the data folder, before the
            // new store's file is synced. A crash between the two renames thus leaves a backup and
            // no store.
            expected << "syncFile Backup.db"
                     << "syncDirectory " + kStaging << "rename Backup.db " + kBackup
                     << "syncDirectory Quenbrook";
        }
        expected << "syncFile Ready.db"
                 << "syncDirectory " + kStaging << "rename Ready.db " + kStore << "syncDirectory Quenbrook";
        EXPECT_EQ(calls, expected);
    }
}

bool storeAbsentOrComplete(const Folder& folder) {
    const QString store = folder.file(kStore);
    if (!QFileInfo::exists(store)) {
        // No store is an acceptable result of a kill, because the next preparation can start over.
        return true;
    }
    platform::Error error;
    return test::quickCheck(store) == QLatin1String("ok") &&
           platform::StoreFile::readMetadata(store, &error).has_value();
}

// A preparation killed at any point leaves no store or a whole one, and the next one finishes the job
// and clears the staging folder.
TEST(StorePreparationKill, KilledPreparationLeavesNoHalfStore) {
    // The helper announces these stages by name, so a renamed stage there must be renamed here
    // too. An import passes three more than a fresh install: snapshot-complete, backup-copied and
    // backup-created.
    const QStringList freshStages{"staging-created", "schema-migrated", "ready-copied", "ready-synced",
                                  "published"};
    const QStringList importStages{"staging-created", "snapshot-complete", "backup-copied", "backup-created",
                                   "schema-migrated", "ready-copied",      "ready-synced",  "published"};
    for (const bool import : {false, true}) {
        QStringList stops = import ? importStages : freshStages;
        // Kills at arbitrary moments too, inside the copies and the schema step.
        for (int i = 0; i < 10; ++i) {
            // Gives delays from 0 to 63 milliseconds in steps of 7.
            stops << QStringLiteral("delay:%1").arg(i * 7);
        }
        for (const QString& stop : stops) {
            SCOPED_TRACE((import ? "import " : "fresh ") + stop.toStdString());
            Folder folder;
            if (import) {
                legacyOnly(folder);
            }
            const QByteArray legacyDigest = import ? fileDigest(folder.file(kLegacy)) : QByteArray();
            QProcess child;
            const bool delayed = stop.startsWith(QLatin1String("delay:"));
            // For a delayed kill the stage argument is empty, so the helper is given no stage to
            // stop at.
            child.start(QStringLiteral(QB_TEST_HELPER),
                        {QStringLiteral("prepare-store"), folder.path, delayed ? QString() : stop});
            ASSERT_TRUE(child.waitForStarted(10000));
            if (delayed) {
                // A kill at a moment of the case's choosing, wherever the helper's work then is.
                QThread::msleep(stop.mid(6).toULong());
            } else {
                QByteArray seen;
                // Output may arrive in pieces, so it is collected until the whole line is there;
                // the newline keeps a partly received or longer stage name from matching. A stage
                // that is not announced fails the test once ten seconds pass without output.
                while (!seen.contains(("stage " + stop + "\n").toUtf8())) {
                    ASSERT_TRUE(child.waitForReadyRead(10000)) << seen.toStdString();
                    seen += child.readAllStandardOutput();
                }
            }
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            // The killed process must be gone before the next preparation, which would otherwise
            // find the lock held and fail at once.
            child.waitForFinished(10000);

            EXPECT_TRUE(storeAbsentOrComplete(folder));
            if (import) {
                // The legacy store must keep its bytes through the kill, as the next run may have
                // to import from it again.
                EXPECT_EQ(fileDigest(folder.file(kLegacy)), legacyDigest);
            }

            platform::Error error;
            // Runs in the test's own process on whatever the kill left, from an empty folder to a
            // published store, and must succeed in each case.
            ASSERT_TRUE(QBStoreMigration::prepareStoreInDirectory(folder.path, model(), &error).has_value())
                << error.message.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder.file(kStaging)));
            EXPECT_EQ(test::quickCheck(folder.file(kStore)), QStringLiteral("ok"));
            if (import) {
                // Holds whether the backup came from the killed run or from the second one, so a
                // half-written backup may not be left under its final name.
                EXPECT_EQ(test::quickCheck(folder.file(kBackup)), QStringLiteral("ok"));
            }
        }
    }
}

}  // namespace
