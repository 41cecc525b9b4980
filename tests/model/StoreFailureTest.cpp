// A store that cannot be opened or saved is reported with what a person can act on: the file and the
// reason in words, besides the chain of codes.
#include "model/FileItem.h"
#include "model/QBStoreMigration.h"
#include "model/ZMDataModel.h"
#include "platform/store/StoreError.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace quenbrook;

namespace {

// One way for a store to be unusable. make puts the damaged thing at the store's path, reason is
// the text the log line must contain, and name becomes part of the test name, so it has to consist
// of letters and digits.
struct DamagedStoreCase {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason;
};

class DamagedStore : public ::testing::TestWithParam<DamagedStoreCase> {};

TEST_P(DamagedStore, IsReportedWithItsPathAndTheReasonInWords) {
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("data"));
    // Created first, since the cases write straight into this folder.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u'/' + QString(QBStoreMigration::kStoreFileName);
    GetParam().make(path);

    // Started after the damage is done and before the model is built, because opening happens in
    // the constructor.
    test::LogCapture log;
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    // A failed open does not throw: the model exists, but has no UI context and keeps the error
    // for the caller to ask for.
    EXPECT_FALSE(model.uiContext());
    ASSERT_TRUE(model.storeInitializationError().has_value());

    // Keeps the last matching message. If none matches it stays empty, and the checks below fail
    // and print an empty line.
    QString line;
    for (const QString& message : log.messages()) {
        if (message.contains(QStringLiteral("cannot be opened"))) {
            line = message;
        }
    }
    EXPECT_TRUE(line.contains(path)) << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromUtf8(GetParam().reason))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("error=QBStoreMigration/"))) << line.toStdString();
}

// Two different kinds of damage share one reason: a file that is no database at all, and a sound
// SQLite database without the expected tables.
INSTANTIATE_TEST_SUITE_P(
    Model, DamagedStore,
    ::testing::Values(DamagedStoreCase{"RandomBytes",
                                       [](const QString& path) {
                                           QFile file(path);
                                           ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                           QByteArray bytes(8192, '\0');
                                           for (int i = 0; i < bytes.size(); ++i) {
                                               // A fixed pattern, so every run sees the same bytes:
                                               // 13 for i = 0, 252 for i = 1, 235 for i = 2. The
                                               // first byte already differs from the "S" that opens
                                               // an SQLite header.
                                               bytes[i] = char((i * 7919 + 13) & 0xff);
                                           }
                                           file.write(bytes);
                                       },
                                       "not a Quenbrook database"},
                      DamagedStoreCase{"FolderInItsPlace",
                                       [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
                                       "a folder is where the store file belongs"},
                      DamagedStoreCase{"ADatabaseWithoutOurTables",
                                       [](const QString& path) {
                                           sqlite3* db = nullptr;
                                           // SQLite itself opens this file without complaint, so
                                           // the refusal has to come from looking at the tables.
                                           ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
                                           sqlite3_exec(db,
                                                        "CREATE TABLE other(x); INSERT INTO other VALUES(1);",
                                                        nullptr, nullptr, nullptr);
                                           sqlite3_close(db);
                                       },
                                       "not a Quenbrook database"}),
    [](const auto& info) { return std::string(info.param.name); });

// The reason comes from the innermost cause, whatever wraps it.
TEST(StoreErrorReason, TheInnermostCauseInWords) {
    using platform::Error;
    // Builds three nested errors: a migration error around a failed save around the SQLite error.
    // An osError of 0 means there is none, and the key is then left out altogether.
    const auto chain = [](long sqliteCode, int osError) {
        Error sqlite(QString(platform::kSQLiteErrorDomain), sqliteCode, QStringLiteral("sqlite text"));
        if (osError != 0) {
            sqlite.userInfo.insert(QString(platform::kOSErrorKey), osError);
        }
        return Error(QStringLiteral("QBStoreMigration"), 9)
            .causedBy(
                Error(QString(platform::kStoreErrorDomain), platform::StoreErrorSaveFailed).causedBy(sqlite));
    };
    // Neither outer error mentions the disk, so these words can only come from the SQLite error at
    // the bottom.
    EXPECT_EQ(platform::storeErrorReason(chain(SQLITE_FULL, ENOSPC)), QStringLiteral("the disk is full"));
    // The system's own text for the error number is part of the message, so the expected string
    // asks strerror as well instead of fixing a wording that varies between systems.
    EXPECT_EQ(platform::storeErrorReason(chain(SQLITE_IOERR_WRITE, EFBIG)),
              QStringLiteral("reading or writing the database file failed (") +
                  QString::fromLocal8Bit(std::strerror(EFBIG)) + u')');
    // Without an operating system error the SQLite code alone has to be enough.
    EXPECT_EQ(platform::storeErrorReason(chain(SQLITE_NOTADB, 0)),
              QStringLiteral("not a Quenbrook database"));
}

// A full disk fails every save until space is freed: the reason is said in words once for the run of
// failures, each failure still logs its codes, and after a good save the next failure is said again.
TEST(FailedSaves, SayTheReasonInWordsOncePerEpisode) {
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("data"));
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    ASSERT_TRUE(model.uiContext());

    // Atomic because the interceptor may read it on whichever thread performs the save.
    std::atomic<bool> diskFull{true};
    const platform::ManagedObjectContext* root = model.masterContext().get();
    model.setSaveInterceptorForTesting(
        [&diskFull, root](const platform::ManagedObjectContext* context) -> std::optional<platform::Error> {
            // Only the root context fails. Saves of the UI context succeed, so a change travels as
            // far as the root and is stopped at the last step before the file.
            if (context != root || !diskFull) {
                return std::nullopt;
            }
            platform::Error sqlite(QString(platform::kSQLiteErrorDomain), SQLITE_FULL,
                                   QStringLiteral("database or disk is full"));
            // Carries the operating system's error number beside the SQLite code, in the same
            // shape as the chain in the previous test.
            sqlite.userInfo.insert(QString(platform::kOSErrorKey), ENOSPC);
            return platform::Error(QString(platform::kStoreErrorDomain), platform::StoreErrorSaveFailed)
                .causedBy(sqlite);
        });

    test::LogCapture log;
    int fileNumber = 0;
    // Inserts a new item each time, file-1.txt, then file-2.txt and so on, so that there is always
    // something to save.
    const auto save = [&] {
        FileItem::insertInManagedObjectContext(model.uiContext().get())
            ->setFullpath(QStringLiteral("/home/user/file-%1.txt").arg(++fileNumber));
        model.saveContextToPersistentStore(model.uiContext(), {});
    };
    const QString inWords = QStringLiteral("Changes cannot be saved to ") + folder + u'/' +
                            QString(QBStoreMigration::kStoreFileName) + QStringLiteral(": the disk is full");
    // The common start of the line that carries the codes; what follows it is left open.
    const QString asCodes = QStringLiteral("[Store] operationFailed error=");

    // First run of failures: two saves give two lines of codes but one sentence in words.
    save();
    save();
    EXPECT_EQ(log.countContaining(asCodes), 2);
    EXPECT_EQ(log.countContaining(inWords), 1) << log.messages().join(u'\n').toStdString();

    diskFull = false;
    // Succeeds, so it adds no line of codes, and it ends the first run of failures.
    save();
    EXPECT_EQ(log.countContaining(asCodes), 2);

    diskFull = true;
    // Second run: the codes go from 2 to 4, while the sentence is said once more and reaches 2,
    // not 3.
    save();
    save();
    EXPECT_EQ(log.countContaining(asCodes), 4);
    EXPECT_EQ(log.countContaining(inWords), 2) << log.messages().join(u'\n').toStdString();
}

}  // namespace
