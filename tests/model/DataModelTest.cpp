/*
 * Drives the data model against a real store file and follows changes on their way from a child
 * context through the UI context and the root context into SQLite. Results are judged from two
 * sides: which contexts still have unsaved changes, and what a separate SQLite connection finds in
 * the file. Saves often complete on a later turn of the main queue, so tests set a flag in the
 * completion and wait for it, or drain the model when no completion may come. Injected save errors
 * show where a failed change stays, what the user is told and how quitting is answered. The last
 * tests construct the model by themselves, because they are about stores that fail to open or
 * about the metadata in the file.
 */
#include "DataModelTestSupport.h"
#include "InMemoryDataModel.h"
#include "ModelTestSupport.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/QBStoreMigration.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreNotifications.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace quenbrook;
using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::Predicate;
using test::waitUntil;

namespace {

// A store in a file of `directory`, as the program opens it.
ZMDataModel::Configuration onDisk(const QString& directory) {
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = directory;
    configuration.inMemory = false;
    return configuration;
}

// Gives each test a model on a new store in its own temporary home. The order of the members
// matters: dataDirectory is computed from home, and on destruction the model goes first, while the
// folder still exists.
class DataModel : public ::testing::Test {
  protected:
    void SetUp() override {
        open();
        // A store that cannot be opened leaves this context null. A fatal failure in SetUp keeps
        // googletest from running the test body, which would use the pointer.
        ASSERT_NE(model->uiContext(), nullptr);
    }

    void open() { model = std::make_unique<ZMDataModel>(onDisk(dataDirectory)); }

    // The old model is destroyed before the new one is built; a plain assignment would have both
    // open on the same file for a while. Contexts and objects from before belong to the old model,
    // so callers must fetch theirs again.
    void reopen() {
        model.reset();
        open();
    }

    // Whether a context has unsaved changes, asked on its own queue.
    static bool hasChanges(const ZMDataModel::ContextPtr& context) {
        bool changes = false;
        // The call waits for the block, so capturing the local by reference is fine and the result
        // is ready when it returns.
        context->performAndWait([&] { changes = context->hasChanges(); });
        return changes;
    }

    // FileItem rows in the store file, read with SQLite directly.
    int rowsInFile() const {
        // A connection of its own sees only committed rows, so changes waiting in a context do not
        // count. The result is -1 if the query fails, which keeps that apart from an empty table.
        sqlite3* db = nullptr;
        sqlite3_open_v2(
            QFile::encodeName(QDir(dataDirectory).filePath(QStringLiteral("Quenbrook-v4.db"))).constData(),
            &db, SQLITE_OPEN_READONLY, nullptr);
        // A writer or a checkpoint can hold the file for a moment. Waiting up to five seconds
        // avoids a failure that has nothing to do with the test.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        int rows = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM FileItem", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            rows = sqlite3_column_int(st, 0);
        }
        // The statement has to go first, as sqlite3_close refuses to close a connection that still
        // has one. A null statement, left by a failed prepare, is accepted here.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    test::TempHome home;
    QString dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    std::unique_ptr<ZMDataModel> model;
};

// A file whose name is not UTF-8 becomes an item that keeps the name's real bytes: in the store file,
// after a reopen, in its address and on the pasteboard; its name is shown with a replacement character.
TEST_F(DataModel, AFileNamedInBytesKeepsThemThroughTheStore) {
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("files"))));
    // The byte E9 is followed by a dot, which cannot continue a UTF-8 sequence, so the name has no
    // valid decoding.
    const QByteArray bytes = QFile::encodeName(home.filePath(QStringLiteral("files"))) + "/caf\xE9.txt";
    // Uses the system call because QFile takes its names as QString, which could not carry this
    // byte. O_EXCL makes sure that the file is new.
    const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Slashes stay as they are and the odd byte is escaped, so the address ends in /caf%E9.txt.
    const QByteArray address = "file://" + bytes.toPercentEncoding("/");
    // This form of the path can be turned back into the same bytes with encodePath. The displayed
    // file name cannot, as its replacement character no longer tells which byte was there.
    const QString path = platform::decodePath(bytes);

    ZMDataModel::ContextPtr ui = model->uiContext();
    FileItem* item = FileItem::fileItemWithURL(QUrl::fromEncoded(address), ui.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fullpath(), path);
    EXPECT_EQ(item->filename(), QStringLiteral("caf\uFFFD.txt"));
    // Taken before the save and kept as text, because the item does not outlive the reopening. It
    // must still find the row afterwards, so an identifier may not change when its object is
    // saved.
    const QString uri = item->objectID().uriRepresentation();
    bool saved = false;
    model->saveContextToPersistentStore(ui, [&] { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));

    sqlite3* db = nullptr;
    sqlite3_open_v2(
        QFile::encodeName(QDir(dataDirectory).filePath(QStringLiteral("Quenbrook-v4.db"))).constData(), &db,
        SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QByteArray stored;
    if (sqlite3_prepare_v2(db, "SELECT \"fullpath\" FROM FileItem", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        // The length comes from SQLite and nothing is decoded on the way, so the comparison is
        // made on the raw bytes in the column.
        stored = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                            sqlite3_column_bytes(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(stored, bytes);

    // Lets go of the old context so that the test does not keep it beyond its model. The item
    // pointer must not be used from here on.
    ui.reset();
    reopen();
    ui = model->uiContext();
    const std::optional<platform::ManagedObjectID> id =
        model->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id.has_value());
    auto* reread = dynamic_cast<FileItem*>(ui->existingObjectWithID(*id));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(platform::encodePath(reread->fullpath()), bytes);
    EXPECT_EQ(reread->filename(), QStringLiteral("caf\uFFFD.txt"));
    EXPECT_EQ(reread->url().toEncoded(), address);
    const std::unique_ptr<QMimeData> data = FileItem::mimeDataForItems({reread});
    EXPECT_TRUE(data->data(QStringLiteral("text/uri-list")).contains(address))
        << data->data(QStringLiteral("text/uri-list")).constData();
    // Qt's own clean-up of the home cannot name the file.
    EXPECT_EQ(::unlink(bytes.constData()), 0);
}

TEST_F(DataModel, SavingNoContextRunsOnlyTheCompletionOnALaterTurn) {
    bool ran = false;
    bool onMain = false;
    model->saveContextToPersistentStore(nullptr, [&] {
        ran = true;
        onMain = DispatchQueue::isMainThread();
    });
    // Still false although the call was made on the main thread: even with nothing to save the
    // completion is queued and not called directly.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

// The shared child saved from its own queue, either into the store or up to (not into) the root.
TEST_F(DataModel, SharedChildSavesStopWhereTheyShould) {
    // The pass to the store has to come first. The other pass leaves its item waiting in the root,
    // and the first one expects a root without changes.
    for (const bool toStore : {true, false}) {
        SCOPED_TRACE(toStore ? "to the store" : "up to the parent");
        // Atomic because the completion could arrive on another thread, which is the very mistake
        // this test looks for. The blocks refer to these locals, so the wait below also keeps them
        // alive until the completion has run.
        std::atomic<bool> completed{false};
        std::atomic<bool> completedOnMain{false};
        const int rowsBefore = rowsInFile();
        model->performBlock([&](ZMDataModel* dataModel, ManagedObjectContext* context) {
            FileItem::insertInManagedObjectContext(context)->setFullpath(QStringLiteral("/home/user/a.txt"));
            auto completion = [&] {
                completedOnMain = DispatchQueue::isMainThread();
                completed = true;
            };
            if (toStore) {
                dataModel->saveContextToPersistentStore(dataModel->childContext(), completion);
            } else {
                dataModel->saveChildContext(dataModel->childContext(), true, completion);
            }
        });
        ASSERT_TRUE(waitUntil([&] { return completed.load(); }));
        EXPECT_TRUE(completedOnMain);
        // In both passes the item has left the child and the UI context. Saved to the store, the
        // root is clean and the file has one more row; saved up to the parent, the root stays
        // changed and the row count stays the same.
        EXPECT_FALSE(hasChanges(model->childContext()));
        EXPECT_FALSE(hasChanges(model->uiContext()));
        EXPECT_EQ(hasChanges(model->masterContext()), !toStore);
        EXPECT_EQ(rowsInFile(), rowsBefore + (toStore ? 1 : 0));
    }
    // The user's history is readable by the user alone, side files included.
    EXPECT_EQ(test::fileMode(dataDirectory), 0700u);
    const QString store = QDir(dataDirectory).filePath(QStringLiteral("Quenbrook-v4.db"));
    // SQLite keeps these side files next to the store while it is open in WAL mode, so they are
    // checked with the model still running. They can contain the same rows as the store and need
    // the same restriction.
    for (const QString& file : {store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")}) {
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_EQ(test::fileMode(file), 0600u) << file.toStdString();
    }
}

TEST_F(DataModel, SavingTheRootAsAChildSavesNothing) {
    // Puts the change straight into the root, so that there is something a wrong save could write
    // to the file.
    model->performBlockOnParentAndWait([](ZMDataModel*, ManagedObjectContext* context) {
        FileItem::insertInManagedObjectContext(context)->setFullpath(QStringLiteral("/home/user/c.txt"));
    });
    bool completed = false;
    // The root has no parent to hand its changes to. The call therefore leaves them where they are
    // and only reports back, on a later turn like a save without a context.
    model->saveChildContext(model->masterContext(), true, [&] { completed = true; });
    EXPECT_FALSE(completed);
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_TRUE(hasChanges(model->masterContext()));
    EXPECT_EQ(rowsInFile(), 0);
}

TEST_F(DataModel, UIContextSavedOnTheMainThreadCompletesBeforeReturning) {
    FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/d"));
    bool completed = false;
    model->saveChildContext(model->uiContext(), [&] { completed = true; });
    // No waiting here: on the main thread the UI context hands its changes up within the call.
    // Callers may rely on the completion having run once the call returns.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(model->uiContext()->hasChanges());
    EXPECT_TRUE(hasChanges(model->masterContext()));
}

TEST_F(DataModel, AFailedLevelEndsTheChainWithoutTheCompletion) {
    test::LogCapture log;
    const ManagedObjectContext* root = model->masterContext().get();
    // Fails at the root alone, so the UI context saves normally and the change gets stuck one
    // level higher. The root pointer is captured only to be compared.
    model->setSaveInterceptorForTesting(
        [root](const ManagedObjectContext* context) -> std::optional<platform::Error> {
            if (context == root) {
                return test::injectedSaveError();
            }
            return std::nullopt;
        });
    FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/e"));
    bool completed = false;
    model->saveContextToPersistentStore(model->uiContext(), QStringLiteral("req-7"),
                                        [&] { completed = true; });
    // The completion must not come, so there is no flag to wait for. Draining lets all queued work
    // finish before the checks; otherwise they could pass merely by being early.
    ASSERT_TRUE(test::drainDataModel(*model));
    EXPECT_FALSE(completed);
    // The level that succeeded is not rolled back: the item is gone from the UI context, waits in
    // the root and has no row yet.
    EXPECT_FALSE(model->uiContext()->hasChanges());
    EXPECT_TRUE(hasChanges(model->masterContext()));
    EXPECT_EQ(rowsInFile(), 0);
    // The failure is logged twice, once with the request text passed to the save and once for the
    // store in general. Both give the error as domain and code, here QuenbrookObjectStore/4.
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Capture] request=req-7 persistenceFailed error=QuenbrookObjectStore/4")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Store] operationFailed error=QuenbrookObjectStore/4")));

    // The next save writes what stayed in the root.
    model->setSaveInterceptorForTesting({});
    // The UI context has nothing to save by now. The chain must go past it all the same, or the
    // item in the root would never be written.
    model->saveContextToPersistentStore(model->uiContext(), [&] { completed = true; });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_EQ(rowsInFile(), 1);
}

TEST_F(DataModel, AFailedSaveHandsItsErrorToTheFailureBlockOnMainAndNeverCompletes) {
    const ManagedObjectContext* root = model->masterContext().get();
    // As the root is the last level, the failure comes after the UI context has already let go of
    // its change.
    model->setSaveInterceptorForTesting(
        [root](const ManagedObjectContext* context) -> std::optional<platform::Error> {
            if (context == root) {
                return test::injectedSaveError();
            }
            return std::nullopt;
        });
    FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/f"));
    bool completed = false;
    std::optional<platform::Error> failure;
    bool failedOnMain = false;
    model->saveContextToPersistentStore(
        model->uiContext(), [&] { completed = true; },
        [&](const platform::Error& error) {
            failure = error;
            failedOnMain = DispatchQueue::isMainThread();
        });
    // Waits for the failure block, which must be the only one of the two to run. The error it gets
    // has to carry the domain and code of the injected one.
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(failedOnMain);
    EXPECT_EQ(failure->code, test::injectedSaveError().code);
    EXPECT_EQ(failure->domain, test::injectedSaveError().domain);

    model->setSaveInterceptorForTesting({});
    bool failedAgain = false;
    model->saveContextToPersistentStore(
        model->uiContext(), [&] { completed = true; }, [&](const platform::Error&) { failedAgain = true; });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    // After a success only the completion runs. The single row is the item of the failed save,
    // which has waited in the root and is written once.
    EXPECT_FALSE(failedAgain);
    EXPECT_EQ(rowsInFile(), 1);
}

TEST_F(DataModel, AUISaveReachesTheSharedChildWithoutARefetch) {
    FileItem* item = FileItem::insertInManagedObjectContext(model->uiContext().get());
    item->setFilename(QStringLiteral("before"));
    bool saved = false;
    model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));

    // The identifier is what gets carried from one context to another. Each context has its own
    // object for the row, so the item of the UI context is not handed to the block.
    const platform::ManagedObjectID id = item->objectID();
    FileItem* inChild = nullptr;
    std::atomic<bool> loaded{false};
    model->performBlock([&](ZMDataModel*, ManagedObjectContext* context) {
        // Loads the object into the shared child before the second change. From then on it is a
        // live object whose value can become outdated, which is what the rest of the test needs.
        inChild = dynamic_cast<FileItem*>(context->existingObjectWithID(id));
        loaded = true;
    });
    ASSERT_TRUE(waitUntil([&] { return loaded.load(); }));
    ASSERT_NE(inChild, nullptr);

    item->setFilename(QStringLiteral("after"));
    saved = false;
    model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    std::atomic<bool> seen{false};
    // The change may reach the child only after the completion has run, so the value is read
    // repeatedly. Each round posts a block that reads on the queue of the child and waits for it;
    // nothing is fetched again, so a new value must have been pushed into the loaded object.
    ASSERT_TRUE(waitUntil([&] {
        std::atomic<bool> read{false};
        model->performBlock([&](ZMDataModel*, ManagedObjectContext*) {
            seen = inChild->filename() == QLatin1String("after");
            read = true;
        });
        return waitUntil([&] { return read.load(); }) && seen.load();
    }));
}

TEST_F(DataModel, PendingChangesAreSeenLevelByLevel) {
    ZMDataModel::ContextPtr ui = model->uiContext();
    // Never saved on its own. The child finds it by its identifier while it is still a pending
    // insertion in the UI context.
    Filter* filter = Filter::insertInManagedObjectContext(ui.get());
    filter->setTitle(QStringLiteral("Notes"));
    const platform::ManagedObjectID filterID = filter->objectID();

    // A short-lived private child, used from the main thread: its blocks run here.
    ZMDataModel::ContextPtr child = model->newChildContext();
    QStringList uris;
    // Takes an identifier instead of a filter object, so the same query can be run in any context
    // of the chain.
    const auto query = [&](ManagedObjectContext* context, const platform::ManagedObjectID& f) {
        platform::FetchRequest request = FileItem::requestAllSortedBy(
            FileItemAttributes::modDate(), false,
            Predicate::anyEqual(FileItemRelationships::filters(), f) &&
                Predicate::contains(FileItemAttributes::filename(), QStringLiteral("cafe"),
                                    Predicate::DiacriticInsensitive));
        // The limit has to apply after filtering and sorting. Three names match, and newest first
        // they are "my café 4", "cafe 2" and "café 1", so the last one is cut off.
        request.fetchLimit = 2;
        QStringList names;
        for (FileItem* item : context->fetchAs<FileItem>(request)) {
            names << item->filename();
        }
        return names;
    };
    child->performAndWait([&] {
        auto* inChild = dynamic_cast<Filter*>(child->existingObjectWithID(filterID));
        ASSERT_NE(inChild, nullptr);
        // Diacritic-insensitive, case-sensitive: "CAFÉ 3" stays out.
        const QStringList names{QStringLiteral("café 1"), QStringLiteral("cafe 2"), QStringLiteral("CAFÉ 3"),
                                QStringLiteral("tea"), QStringLiteral("my café 4")};
        for (int i = 0; i < names.size(); ++i) {
            FileItem* item = FileItem::insertInManagedObjectContext(child.get());
            item->setFilename(names[i]);
            item->setFullpath(QStringLiteral("/home/user/") + names[i]);
            // Each item is one second newer than the one before, which fixes the expected order.
            item->setModDate(QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC));
            // The link is made with the filter object of the child, since the item belongs to the
            // child as well.
            item->addFiltersObject(inChild);
            uris << item->objectID().uriRepresentation();
        }
        EXPECT_EQ(query(child.get(), filterID),
                  (QStringList{QStringLiteral("my café 4"), QStringLiteral("cafe 2")}));
    });
    // A parent does not see what its child has not saved yet.
    EXPECT_TRUE(query(ui.get(), filterID).isEmpty());

    model->saveChildContext(child, nullptr);
    // One save moves the items up one level and no further: the UI context finds them now, while
    // the root and the file below still have nothing. The result is there as soon as the call
    // returns, so no wait is needed.
    EXPECT_EQ(query(ui.get(), filterID),
              (QStringList{QStringLiteral("my café 4"), QStringLiteral("cafe 2")}));
    QStringList inRoot;
    model->performBlockOnParentAndWait(
        [&](ZMDataModel*, ManagedObjectContext* context) { inRoot = query(context, filterID); });
    EXPECT_TRUE(inRoot.isEmpty());
    EXPECT_EQ(rowsInFile(), 0);

    bool saved = false;
    model->saveContextToPersistentStore(ui, [&] { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    // All five items are written, including the two that the query leaves out.
    EXPECT_EQ(rowsInFile(), 5);

    child.reset();
    // The identifiers in uris were taken before anything was saved. Each must lead to its item in
    // the new model and give back the same text.
    reopen();
    ui = model->uiContext();
    const auto coordinator = model->persistentStoreCoordinator();
    QStringList found;
    for (const QString& uri : uris) {
        const std::optional<platform::ManagedObjectID> id =
            coordinator->managedObjectIDForURIRepresentation(uri);
        ASSERT_TRUE(id.has_value()) << uri.toStdString();
        auto* item = dynamic_cast<FileItem*>(ui->existingObjectWithID(*id));
        ASSERT_NE(item, nullptr) << uri.toStdString();
        EXPECT_EQ(item->objectID().uriRepresentation(), uri);
        found << item->filename();
    }
    EXPECT_EQ(found.size(), 5);

    // Foreign and malformed identifiers find nothing.
    const QString own = uris.first();
    const QString foreignStore =
        QStringLiteral("x-quenbrook-object://00000000-0000-4000-8000-000000000000/FileItem/p1");
    // Each entry is wrong in one way: another store, an entity that does not exist, a leading zero
    // (p1 turned into p01), a wrong letter before the number, a part too many, text that is no
    // identifier, and a null string.
    const QStringList bad{foreignStore,
                          QString(own).replace(QStringLiteral("/FileItem/"), QStringLiteral("/Unknown/")),
                          QString(own).replace(QStringLiteral("/p"), QStringLiteral("/p0")),
                          QString(own).replace(QStringLiteral("/p"), QStringLiteral("/q")),
                          own + QStringLiteral("/extra"),
                          QStringLiteral("not a uri"),
                          QString()};
    for (const QString& text : bad) {
        EXPECT_FALSE(coordinator->managedObjectIDForURIRepresentation(text).has_value())
            << text.toStdString();
    }
    // Well formed, of this store and with a known entity, so an identifier is made although no
    // such row exists. Only the lookup shows that: a single one gives null and a lookup of several
    // leaves the object out.
    const std::optional<platform::ManagedObjectID> missing = coordinator->managedObjectIDForURIRepresentation(
        own.left(own.lastIndexOf(QLatin1Char('p'))) + QStringLiteral("p999"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(ui->existingObjectWithID(*missing), nullptr);
    EXPECT_TRUE(model->objectsWithObjectIDs({*missing}, ui.get()).empty());
}

TEST_F(DataModel, UIContextReportsWhatAChildSavePushedIntoIt) {
    FileItem* existing = FileItem::insertInManagedObjectContext(model->uiContext().get());
    existing->setFilename(QStringLiteral("old"));
    // Gets the insertion of this item over with, together with its notification, before the
    // observer is added. Otherwise it could be counted among the insertions below, where exactly
    // one is expected.
    model->saveChildContext(model->uiContext(), nullptr);
    model->uiContext()->processPendingChanges();
    ASSERT_TRUE(test::drainDataModel(*model));

    std::vector<platform::ObjectsDidChange> seen;
    // Only notifications posted by the UI context are collected; the child and the root have their
    // own.
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kObjectsDidChangeNotification), model->uiContext().get(), nullptr,
        [&](const platform::Notification& n) { seen.push_back(platform::ObjectsDidChange::from(n)); });

    const platform::ManagedObjectID existingID = existing->objectID();
    ZMDataModel::ContextPtr child = model->newChildContext();
    child->performAndWait([&] {
        FileItem::insertInManagedObjectContext(child.get())->setFilename(QStringLiteral("new"));
        dynamic_cast<FileItem*>(child->existingObjectWithID(existingID))
            ->setFilename(QStringLiteral("renamed"));
    });
    model->saveChildContext(child, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !seen.empty(); }));
    // The changes may be spread over several notifications, so insertions are added up and the
    // update is looked for in all of them.
    size_t inserted = 0;
    bool updatedExisting = false;
    for (const auto& change : seen) {
        inserted += change.inserted.size();
        for (platform::ManagedObject* object : change.updated) {
            // Compared by address: the UI context must report the object it already had, with the
            // name of the changed attribute, and not a new object for the same row.
            if (object == existing) {
                updatedExisting = change.changedKeys.value(object).contains(FileItemAttributes::filename());
            }
        }
    }
    EXPECT_EQ(inserted, 1u);
    EXPECT_TRUE(updatedExisting);
}

TEST_F(DataModel, PerformBlockAndWaitRunsInAFreshChildOfTheUIContext) {
    // Left unsaved on purpose. The count of 1 below shows that a fresh child sees the pending
    // changes of its parent.
    FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/pending"));
    int seen = -1;
    QString name;
    // The block has finished when the call returns, so seen and name can be checked without
    // waiting.
    model->performBlockAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* context) {
        EXPECT_EQ(dataModel, model.get());
        EXPECT_EQ(context->parentContext(), model->uiContext());
        name = ZMDataModel::nameOfContext(context);
        seen = context->count(FileItem::requestAll());
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(name, QStringLiteral("Child MOC"));
    EXPECT_EQ(ZMDataModel::nameOfContext(model->uiContext().get()), QStringLiteral("UI MOC"));
    EXPECT_EQ(ZMDataModel::nameOfContext(model->masterContext().get()), QStringLiteral("Parent MOC"));
    EXPECT_EQ(ZMDataModel::nameOfContext(model->newMainChildContext().get()),
              QStringLiteral("Child MOC with MainQueueConcurrency"));
}

TEST_F(DataModel, BackgroundSaveFailureIsPresentedOnTheMainThread) {
    auto presenter = std::make_shared<test::ScriptedPresenter>();
    model->setErrorPresenter(presenter);
    model->setSaveInterceptorForTesting(
        [](const ManagedObjectContext*) { return test::injectedSaveError(); });
    // The interceptor refuses every save, so the change is placed directly in the root, where
    // save() finds something to write.
    model->performBlockOnParentAndWait([](ZMDataModel*, ManagedObjectContext* context) {
        FileItem::insertInManagedObjectContext(context)->setFullpath(QStringLiteral("/f"));
    });
    test::LogCapture log;
    // Saves from a thread that is not the main one. The error has to be passed over to the main
    // thread before the presenter is called.
    std::thread worker([&] { model->save(); });
    worker.join();
    // The join only ends the worker; the presentation may still be waiting in the main queue. The
    // list is read under the lock because the presenter might be called from another thread.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(presenter->mutex);
        return !presenter->presented.empty();
    }));
    EXPECT_FALSE(presenter->calledOffMainThread);
    EXPECT_EQ(log.matching(QStringLiteral("Error saving Core Data: ")).size(), 1);
}

// A full disk fails every save until space is freed: the user is told in words at the first failure of
// the episode, not at every save, and again once a save has succeeded and the disk fills anew.
TEST_F(DataModel, AFullDiskIsToldOncePerEpisode) {
    auto presenter = std::make_shared<test::ScriptedPresenter>();
    model->setErrorPresenter(presenter);
    // The full disk shows only in the cause: the outer error is a general failure to save, and
    // SQLITE_FULL sits one level below it. The model has to look at the cause to tell this case
    // from others.
    const platform::Error full =
        platform::Error(QString(platform::kStoreErrorDomain), platform::StoreErrorSaveFailed,
                        QStringLiteral("The store could not be saved."))
            .causedBy(platform::Error(QString(platform::kSQLiteErrorDomain), SQLITE_FULL,
                                      QStringLiteral("database or disk is full")));
    const auto saveOnce = [&](const QString& path, bool fails) {
        // Both values are captured by copy, as the interceptor stays installed after this helper
        // has returned.
        model->setSaveInterceptorForTesting([fails, full](const ManagedObjectContext*) {
            return fails ? std::optional<platform::Error>(full) : std::nullopt;
        });
        FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(path);
        std::atomic<bool> ended{false};
        // Both blocks set the same flag, so the wait ends whichever way the save goes.
        model->saveContextToPersistentStore(
            model->uiContext(), [&] { ended = true; }, [&](const platform::Error&) { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return ended.load(); }));
    };
    const auto presentedCount = [&] {
        // Whatever the saves handed to the main queue has run once this has.
        std::atomic<bool> drained{false};
        DispatchQueue::main().async([&] { drained = true; });
        EXPECT_TRUE(waitUntil([&] { return drained.load(); }));
        std::lock_guard lock(presenter->mutex);
        return presenter->presented.size();
    };
    for (int i = 0; i < 3; ++i) {
        saveOnce(QStringLiteral("/full-%1").arg(i), true);
    }
    ASSERT_EQ(presentedCount(), 1u);
    {
        std::lock_guard lock(presenter->mutex);
        // These words do not occur in either of the injected error texts, so they can only come
        // from the explanation written for the user.
        EXPECT_TRUE(presenter->presented.front().message.contains(QStringLiteral("the disk is full")))
            << presenter->presented.front().message.toStdString();
    }
    EXPECT_FALSE(presenter->calledOffMainThread);

    // The successful save ends the episode. The next failure is told again and the one after it is
    // not, so the count goes from 1 to 2 and not to 3.
    saveOnce(QStringLiteral("/space-again"), false);
    saveOnce(QStringLiteral("/full-again"), true);
    saveOnce(QStringLiteral("/still-full"), true);
    EXPECT_EQ(presentedCount(), 2u);
}

// ---- the save at quit ---------------------------------------------------------------------------

struct QuitCase {
    const char* name;
    bool pendingChange;
    bool saveFails;
    // The hook that commits open edits answers false.
    bool commitFails;
    // The presenter claims to have dealt with the error, in which case the user is not asked.
    bool presenterHandles;
    // The user picks the first button, "Quit anyway". This has an effect only when the question is
    // asked.
    bool userQuits;
    TerminateReply reply;
    // How often folder access is ended. In the table this happens only when there was nothing to
    // save; a quit that had to save leaves it at 0.
    int foldersEnded;
    bool alertShown;
};

class SaveAtQuit : public DataModel, public ::testing::WithParamInterface<QuitCase> {};

// The cases walk through the stages of quitting: commit open edits, save, offer the error to the
// presenter, ask the user. Each stage can settle the answer, and then the later ones must not
// show, as the count of alerts confirms.
TEST_P(SaveAtQuit, AnswersAndAsks) {
    const QuitCase& c = GetParam();
    auto presenter = std::make_shared<test::ScriptedPresenter>();
    presenter->handlesErrors = c.presenterHandles;
    presenter->choosesFirstButton = c.userQuits;
    auto folders = std::make_shared<test::FakeFolderAccess>();
    model->setErrorPresenter(presenter);
    model->setBookmarks(folders);
    model->setCommitEditingHook([&] { return !c.commitFails; });
    if (c.saveFails) {
        const ManagedObjectContext* root = model->masterContext().get();
        // Only the root fails. The pending item therefore still leaves the UI context, and the
        // error arises at the step that writes the file.
        model->setSaveInterceptorForTesting([root](const ManagedObjectContext* context) {
            return context == root ? std::optional<platform::Error>(test::injectedSaveError()) : std::nullopt;
        });
    }
    if (c.pendingChange) {
        // In the UI context: the save at quit pushes it into the root first.
        FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/g"));
    }
    EXPECT_EQ(model->applicationShouldTerminate(), c.reply);
    EXPECT_EQ(folders->ends.load(), c.foldersEnded);
    if (c.alertShown) {
        // Fatal, as first() below needs an entry. The presenter records an alert as its title,
        // text and buttons joined by bars.
        ASSERT_EQ(presenter->alerts.size(), 1);
        EXPECT_EQ(
            presenter->alerts.first(),
            QStringLiteral("Could not save changes while quitting. Quit anyway?|Quitting now will lose any "
                           "changes you have made since the last successful save|Quit anyway|Cancel"));
    } else {
        EXPECT_TRUE(presenter->alerts.isEmpty());
    }
    // Only a quit that went through with a working save must have written the row. "Quit anyway"
    // also answers TerminateNow, but there the save failed.
    if (!c.saveFails && c.reply == TerminateNow && c.pendingChange) {
        EXPECT_EQ(rowsInFile(), 1);
    }
}

// After the name the values follow the order of the fields: pendingChange, saveFails, commitFails,
// presenterHandles, userQuits, then the expected reply, foldersEnded and alertShown.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAtQuit,
    ::testing::Values(
        QuitCase{"NothingToSaveEndsFolderAccess", false, false, false, false, false, TerminateNow, 1, false},
        QuitCase{"ChangesAreSaved", true, false, false, false, false, TerminateNow, 0, false},
        QuitCase{"UncommittableEditsCancel", true, false, true, false, false, TerminateCancel, 0, false},
        QuitCase{"FailureHandledByThePresenterCancels", true, true, false, true, false, TerminateCancel, 0,
                 false},
        QuitCase{"UserQuitsAnyway", true, true, false, false, true, TerminateNow, 0, true},
        QuitCase{"UserStays", true, true, false, false, false, TerminateCancel, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModel, WhatTheCommitHookCommitsAtQuitReachesTheFile) {
    // An editor still open at quit commits its text into the UI context; that must be saved too.
    model->setCommitEditingHook([this] {
        FileItem::insertInManagedObjectContext(model->uiContext().get())
            ->setFullpath(QStringLiteral("/edited"));
        return true;
    });
    EXPECT_EQ(model->applicationShouldTerminate(), TerminateNow);
    EXPECT_EQ(rowsInFile(), 1);
}

// Headless nobody can be asked whether to quit anyway: the reply says the changes are lost, so the
// program can end with a failure status instead of pretending all went well.
TEST_F(DataModel, AFailedSaveAtQuitWithNobodyToAskAnswersUnsaved) {
    // No presenter is set in this test, which is how the model knows that nobody can be asked.
    const ManagedObjectContext* root = model->masterContext().get();
    model->setSaveInterceptorForTesting([root](const ManagedObjectContext* context) {
        return context == root ? std::optional<platform::Error>(test::injectedSaveError()) : std::nullopt;
    });
    FileItem::insertInManagedObjectContext(model->uiContext().get())->setFullpath(QStringLiteral("/lost"));
    EXPECT_EQ(model->applicationShouldTerminate(), TerminateUnsaved);
    EXPECT_EQ(rowsInFile(), 0);
}

// ---- opening the store --------------------------------------------------------------------------

TEST(DataModelOpening, AFailedOpeningIsRetriedOnlyOnRequest) {
    test::TempHome home;
    const QString directory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    // A plain file takes the place of the data folder, so the folder cannot be created and opening
    // fails.
    QFile blocker(directory);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ZMDataModel model(onDisk(directory));
    EXPECT_EQ(model.uiContext(), nullptr);
    EXPECT_EQ(model.masterContext(), nullptr);
    ASSERT_TRUE(model.storeInitializationError().has_value());
    EXPECT_EQ(model.storeInitializationError()->domain, QStringLiteral("QBStoreMigration"));
    EXPECT_EQ(model.storeInitializationError()->code, 1);

    // The obstacle is gone, but merely asking for the coordinator must not try again. The folder
    // staying absent proves that nothing was attempted.
    ASSERT_TRUE(QFile::remove(directory));
    EXPECT_EQ(model.persistentStoreCoordinator(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(directory));
    // Without contexts there are no changes to lose, so quitting needs no question.
    EXPECT_EQ(model.applicationShouldTerminate(), TerminateNow);

    // The explicit request for another try. It builds the contexts, clears the stored error and
    // finds an empty folder, hence the fresh origin.
    model.setupContexts();
    EXPECT_NE(model.uiContext(), nullptr);
    EXPECT_NE(model.childContext(), nullptr);
    EXPECT_FALSE(model.storeInitializationError().has_value());
    EXPECT_EQ(model.installOrigin(), QBInstallOriginFresh);
}

TEST(DataModelOpening, AStoreOfANewerVersionIsNotOpened) {
    test::TempHome home;
    const QString directory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    {
        // Creates a valid store and closes it again when the block ends, so that the edit below is
        // the only thing wrong with it.
        ZMDataModel first(onDisk(directory));
        ASSERT_NE(first.uiContext(), nullptr);
    }
    const QString store = QDir(directory).filePath(QStringLiteral("Quenbrook-v4.db"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(store).constData(), &db);
    // Makes the store look as if a much later program had written it; the version in use here is
    // 4.
    sqlite3_exec(db, "UPDATE metadata SET value = 99 WHERE key = 'SchemaVersion'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Taken after the edit. A refused store must be left byte for byte as it was, so that the
    // newer program can still use it.
    const QByteArray before = test::fileDigest(store);

    ZMDataModel model(onDisk(directory));
    EXPECT_EQ(model.uiContext(), nullptr);
    ASSERT_TRUE(model.storeInitializationError().has_value());
    EXPECT_EQ(model.storeInitializationError()->code, 12);
    EXPECT_EQ(model.storeInitializationError()->message, QBStoreMigration::messageUnsupportedVersion());
    EXPECT_EQ(test::fileDigest(store), before);
}

TEST(DataModelOpening, AnUnreadableStoreIsNotOpenedAndKept) {
    test::TempHome home;
    const QString directory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString store = QDir(directory).filePath(QStringLiteral("Quenbrook-v4.db"));
    {
        // The block closes the file, so the bytes are on disk before the digest is taken. A run of
        // x has no SQLite header and cannot be read as a database.
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = test::fileDigest(store);

    ZMDataModel model(onDisk(directory));
    EXPECT_EQ(model.uiContext(), nullptr);
    ASSERT_TRUE(model.storeInitializationError().has_value());
    EXPECT_EQ(model.storeInitializationError()->domain, QString(QBStoreMigration::kErrorDomain));
    EXPECT_EQ(model.storeInitializationError()->code, QBStoreMigration::CodeReadExisting);
    EXPECT_EQ(model.storeInitializationError()->message, QBStoreMigration::messageReadExisting());
    // The model must not replace the file with a new store; whatever can still be recovered from
    // it stays.
    EXPECT_EQ(test::fileDigest(store), before);
}

TEST(DataModelOpening, MetadataIsReadableWithTheSQLiteTool) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty()) {
        GTEST_SKIP() << "sqlite3 is not installed";
    }
    test::TempHome home;
    const QString directory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    {
        ZMDataModel model(onDisk(directory));
        // A new item gives the save something to write, and the flags reach the file along with
        // it.
        FileItem::insertInManagedObjectContext(model.uiContext().get())->setFullpath(QStringLiteral("/h"));
        bool saved = false;
        model.saveContextToPersistentStore(model.uiContext(), [&] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
    }
    QProcess sqlite;
    // The store may still be closing on a worker (a checkpoint holds the file for a moment).
    sqlite.start(tool, {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"),
                        QDir(directory).filePath(QStringLiteral("Quenbrook-v4.db")),
                        QStringLiteral("select key, type, value from metadata order by key")});
    ASSERT_TRUE(sqlite.waitForFinished(10000));
    // The tool prints one row per line with the columns separated by bars, so a line reads
    // key|type|value.
    const QStringList lines =
        QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The prefixes end with a bar, so a key cannot match a longer one that begins alike. A missing
    // line gives a null string, which fails the comparison.
    const auto find = [&](const QString& prefix) {
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        return QString();
    };
    EXPECT_EQ(find(QStringLiteral("InstallOrigin|")), QStringLiteral("InstallOrigin|string|fresh"));
    EXPECT_EQ(find(QStringLiteral("MigrationSourceAppNameV2Completed|")),
              QStringLiteral("MigrationSourceAppNameV2Completed|boolean|1"));
    EXPECT_EQ(find(QStringLiteral("MigrationBuiltInFilterScopesV1Completed|")),
              QStringLiteral("MigrationBuiltInFilterScopesV1Completed|boolean|1"));
    EXPECT_EQ(find(QStringLiteral("SchemaVersion|")), QStringLiteral("SchemaVersion|integer|4"));
    // The UUID differs for every store, so only the length is checked: 17 characters for
    // "StoreUUID|string|" and 36 for a UUID with its dashes.
    EXPECT_TRUE(find(QStringLiteral("StoreUUID|string|")).size() == 36 + 17)
        << lines.join('\n').toStdString() << sqlite.readAllStandardError().toStdString();
}

}  // namespace
