#include "StoreTestSupport.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace quenbrook;
using namespace quenbrook::platform;
using namespace quenbrook::test;

namespace {

// Records queue violations for the lifetime of the object.
class ViolationRecorder {
  public:
    ViolationRecorder() {
        QueueChecking::setViolationHandler([this](const QString& message) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_ << message;
        });
    }
    ~ViolationRecorder() { QueueChecking::setViolationHandler(nullptr); }
    QStringList messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    QStringList messages_;
};

}  // namespace

// performAndWait on a private context from another thread runs inline on that thread, and never
// at the same time as a block on the context's own worker.
TEST(StoreThreadingTest, PrivatePerformAndWaitRunsInlineUnderTheLock) {
    StoreStack s = StoreStack::open(QString());
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto guarded = [&] {
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // slow on purpose, to invite an overlap
        s.child->insertNewObject(QStringLiteral("Item"));
        inside.fetch_sub(1);
    };
    std::atomic<int> asyncDone{0};
    for (int i = 0; i < 20; ++i) {
        s.child->perform([&] {
            guarded();
            ++asyncDone;
        });
    }
    std::thread::id ranOn;
    std::thread caller([&] {
        for (int i = 0; i < 20; ++i) {
            s.child->performAndWait([&] {
                ranOn = std::this_thread::get_id();
                EXPECT_TRUE(s.child->isOwnedByCurrentThread());
                guarded();
            });
        }
    });
    const std::thread::id callerID = caller.get_id();
    caller.join();
    ASSERT_TRUE(spinUntil([&] { return asyncDone.load() == 20; }));
    EXPECT_EQ(ranOn, callerID);
    EXPECT_FALSE(overlapped.load());
    s.child->performAndWait([&] { EXPECT_EQ(s.child->count(FetchRequest(QStringLiteral("Item"))), 40); });
}

// performAndWait on the main-queue context from another thread runs on the main thread.
TEST(StoreThreadingTest, MainQueuePerformAndWaitHopsToMain) {
    StoreStack s = StoreStack::open(QString());
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{false};
    std::thread worker([&] {
        s.ui->performAndWait([&] {
            onMain = DispatchQueue::isMainThread();
            s.ui->insertNewObject(QStringLiteral("Item"));
        });
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(onMain.load());
    EXPECT_EQ(s.ui->insertedObjects().size(), 1u);
}

// The main thread waits on a short-lived private child of the UI context while the block reads
// and saves through the UI context inline.
TEST(StoreThreadingTest, MainWaitsOnShortLivedChild) {
    StoreStack s = StoreStack::open(QString());
    s.ui->insertNewObject(QStringLiteral("Filter"));
    auto scratch = Context::create(kPrivate, s.ui);
    scratch->performAndWait([&] {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        EXPECT_EQ(scratch->count(FetchRequest(QStringLiteral("Filter"))), 1);
        scratch->insertNewObject(QStringLiteral("Item"));
        ASSERT_TRUE(scratch->save());
    });
    EXPECT_EQ(s.ui->count(FetchRequest(QStringLiteral("Item"))), 1);
}

TEST(StoreThreadingTest, UseOffTheQueueIsReported) {
    StoreStack s = StoreStack::open(QString());
    ViolationRecorder recorder;
    struct Case {
        const char* what;
        std::function<void()> use;
        bool violates;
    };
    ManagedObject* uiItem = s.ui->insertNewObject(QStringLiteral("Item"));
    const Case cases[] = {
        {"private context outside a block", [&] { s.child->count(FetchRequest(QStringLiteral("Item"))); },
         true},
        {"private context inside performAndWait",
         [&] { s.child->performAndWait([&] { s.child->count(FetchRequest(QStringLiteral("Item"))); }); },
         false},
        {"main-queue context on the main thread", [&] { s.ui->hasChanges(); }, false},
        {"main-queue object from another thread",
         [&] { std::thread([&] { uiItem->value(QStringLiteral("path")); }).join(); }, true},
        {"main-queue context from another thread through performAndWait",
         [&] {
             std::atomic<bool> done{false};
             std::thread t([&] {
                 s.ui->performAndWait([&] { uiItem->value(QStringLiteral("path")); });
                 done = true;
             });
             spinUntil([&] { return done.load(); });
             t.join();
         },
         false},
    };
    for (const Case& c : cases) {
        const int before = static_cast<int>(recorder.messages().size());
        c.use();
        EXPECT_EQ(static_cast<int>(recorder.messages().size()) > before, c.violates) << c.what;
    }
}

// A save made by the long-lived child reaches the UI context without the main thread waiting on
// the child; the UI context's objects-did-change arrives on the main thread.
TEST(StoreThreadingTest, ChildSaveFromItsWorkerNotifiesUIOnMain) {
    StoreStack s = StoreStack::open(QString());
    std::atomic<bool> saved{false};
    bool notifiedOnMain = false;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString(kObjectsDidChangeNotification), s.ui.get(), nullptr,
        [&](const Notification&) { notifiedOnMain = DispatchQueue::isMainThread(); });
    s.child->perform([&] {
        for (int i = 0; i < 10; ++i) {
            s.child->insertNewObject(QStringLiteral("Item"));
        }
        saved = s.child->save();
    });
    ASSERT_TRUE(spinUntil([&] { return saved.load() && notifiedOnMain; }));
    EXPECT_EQ(s.ui->insertedObjects().size(), 10u);
}

// Calls made under a hold of the context chain read and write as they do without one, a nested
// hold changes nothing, and the changes go up and into the file when saved.
TEST(StoreThreadingTest, CallsUnderAChainHoldWorkAsWithoutIt) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID itemID;
    ManagedObjectID filterID;
    s.child->performAndWait([&] {
        const ManagedObjectContext::ChainHold hold(*s.child);
        ManagedObject* filter = s.child->insertNewObject(QStringLiteral("Filter"));
        filter->setValue(QStringLiteral("title"), QStringLiteral("Texts"));
        ManagedObject* item = s.child->insertNewObject(QStringLiteral("Item"));
        {
            const ManagedObjectContext::ChainHold nested(*s.child);
            const std::vector<KeyValue> values{{QStringLiteral("path"), QStringLiteral("/a")},
                                               {QStringLiteral("name"), QStringLiteral("A")}};
            item->setValues(values);
        }
        item->addToMany(QStringLiteral("filters"), filter);
        EXPECT_EQ(item->value(QStringLiteral("name")), QVariant(QStringLiteral("A")));
        EXPECT_EQ(item->toMany(QStringLiteral("filters")).size(), 1u);
        EXPECT_EQ(filter->toMany(QStringLiteral("items")).size(), 1u);
        ASSERT_TRUE(s.child->obtainPermanentIDs({item, filter}));
        itemID = item->objectID();
        filterID = filter->objectID();
    });
    // Saved after the hold ends; the parent reads through its own chain meanwhile.
    s.child->performAndWait([&] { ASSERT_TRUE(s.child->save()); });
    ASSERT_TRUE(s.ui->save());
    s.root->performAndWait([&] {
        ASSERT_TRUE(s.root->save());
        ManagedObject* item = s.root->existingObjectWithID(itemID);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value(QStringLiteral("path")), QVariant(QStringLiteral("/a")));
        const std::vector<ManagedObject*> filters = item->toMany(QStringLiteral("filters"));
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters.front()->objectID(), filterID);
    });
}

// While one thread holds a context's chain, another thread's call through any level of it waits
// for the hold to end.
TEST(StoreThreadingTest, AChainHoldKeepsOtherThreadsOutUntilItEnds) {
    StoreStack s = StoreStack::open(QString());
    std::atomic<bool> read{false};
    std::thread other;
    s.child->performAndWait([&] {
        const ManagedObjectContext::ChainHold hold(*s.child);
        s.child->insertNewObject(QStringLiteral("Item"));
        other = std::thread([&] {
            s.root->performAndWait([&] { s.root->insertNewObject(QStringLiteral("Counter")); });
            read = true;
        });
        // The other thread would be through by now without the hold; its waiting shows nowhere.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(read.load());
    });
    other.join();
    EXPECT_TRUE(read.load());
}

// A thread holding the chain sees the main thread wait for one of its locks (a long run's sign to let
// go early), and no waiter before that or once the main thread got through.
TEST(StoreThreadingTest, AChainHoldSeesTheMainThreadWaitForItsLocks) {
    StoreStack s = StoreStack::open(QString());
    ASSERT_TRUE(DispatchQueue::isMainThread());
    std::atomic<bool> holding{false};
    std::atomic<bool> waiterBefore{true};
    std::atomic<bool> waiterSeen{false};
    std::thread worker([&] {
        s.child->performAndWait([&] {
            std::optional<ManagedObjectContext::ChainHold> hold(std::in_place, *s.child);
            s.child->insertNewObject(QStringLiteral("Item"));
            waiterBefore = s.child->mainThreadWaits();
            holding = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!waiterSeen && std::chrono::steady_clock::now() < until) {
                waiterSeen = s.child->mainThreadWaits();
                std::this_thread::yield();
            }
            hold.reset();
        });
    });
    ASSERT_TRUE(spinUntil([&] { return holding.load(); }));
    // Reads through the UI context: it waits for the worker's hold of the levels below the child.
    EXPECT_EQ(s.ui->count(FetchRequest(QStringLiteral("Item"))), 0);
    worker.join();
    EXPECT_FALSE(waiterBefore.load());
    EXPECT_TRUE(waiterSeen.load());
    EXPECT_FALSE(s.child->mainThreadWaits());
    EXPECT_FALSE(s.ui->mainThreadWaits());
}

namespace {

// Another connection holding the store file's write lock: the store's own saves wait for it (up to
// their busy timeout) until release().
class FileWriteLock {
  public:
    explicit FileWriteLock(const QString& path) {
        sqlite3_open(path.toUtf8().constData(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~FileWriteLock() {
        release();
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }
    void release() {
        if (locked_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            locked_ = false;
        }
    }

  private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

}  // namespace

// While the root's save waits for the file, reads through the UI context go on (they do not wait
// for the write) and see the values being saved; the file then holds them.
TEST(StoreThreadingTest, ReadsGoOnWhileTheRootWritesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    {
        StoreStack s = StoreStack::open(path);
        ManagedObject* item = s.ui->insertNewObject(QStringLiteral("Item"));
        item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
        Error error;
        ASSERT_TRUE(s.ui->save(&error));
        FileWriteLock lock(path);
        ASSERT_TRUE(lock.locked());
        std::atomic<bool> started{false};
        std::atomic<bool> done{false};
        bool saved = false;
        std::thread saver([&] {
            s.root->performAndWait([&] {
                started = true;
                Error saveError;
                saved = s.root->save(&saveError);
            });
            done = true;
        });
        ASSERT_TRUE(spinUntil([&] { return started.load(); }));
        // Time for the save to reach the file and wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(item->value(QStringLiteral("path")), QVariant(QStringLiteral("/a")));
        EXPECT_EQ(s.ui->count(FetchRequest(QStringLiteral("Item"))), 1);
        EXPECT_FALSE(done.load());
        lock.release();
        saver.join();
        EXPECT_TRUE(saved);
        EXPECT_EQ(item->value(QStringLiteral("path")), QVariant(QStringLiteral("/a")));
    }
    StoreStack reopened = StoreStack::open(path);
    EXPECT_EQ(reopened.ui->count(FetchRequest(QStringLiteral("Item"))), 1);
}

// While a worker's reservation of keys waits for the file, reads through the UI context go on (they
// do not wait for it); the keys are then reserved and the IDs permanent.
TEST(StoreThreadingTest, ReadsGoOnWhileKeysAreReservedInTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    StoreStack s = StoreStack::open(path);
    ManagedObjectID id;
    s.child->performAndWait([&] { id = s.child->insertNewObject(QStringLiteral("Item"))->objectID(); });
    ASSERT_TRUE(id.isTemporaryID());
    FileWriteLock lock(path);
    ASSERT_TRUE(lock.locked());
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    bool reserved = false;
    std::thread reserver([&] {
        s.child->performAndWait([&] {
            started = true;
            reserved = s.child->obtainPermanentIDsForInsertedObjects();
        });
        done = true;
    });
    ASSERT_TRUE(spinUntil([&] { return started.load(); }));
    // Time for the reservation to reach the file and wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.ui->count(FetchRequest(QStringLiteral("Item"))), 0);
    EXPECT_FALSE(done.load());
    lock.release();
    reserver.join();
    EXPECT_TRUE(reserved);
    EXPECT_FALSE(id.isTemporaryID());
}

// A save the file refused leaves its changes pending in the root, beneath those made since, and the
// next save writes them all.
TEST(StoreThreadingTest, ARefusedRootSaveKeepsItsChangesForTheNext) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.sqlite"));
    {
        StoreStack s = StoreStack::open(path);
        ManagedObject* item = s.ui->insertNewObject(QStringLiteral("Item"));
        item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
        Error error;
        ASSERT_TRUE(s.ui->save(&error));
        {
            FileWriteLock lock(path);
            ASSERT_TRUE(lock.locked());
            bool saved = true;
            std::thread saver([&] {
                s.root->performAndWait([&] {
                    Error saveError;
                    saved = s.root->save(&saveError);
                });
            });
            saver.join();
            EXPECT_FALSE(saved);
        }
        item->setValue(QStringLiteral("position"), 7);
        ASSERT_TRUE(s.ui->save(&error));
        bool saved = false;
        s.root->performAndWait([&] {
            Error saveError;
            saved = s.root->save(&saveError);
            EXPECT_FALSE(s.root->hasChanges());
        });
        EXPECT_TRUE(saved);
    }
    StoreStack reopened = StoreStack::open(path);
    const std::vector<ManagedObject*> items =
        reopened.ui->fetch(FetchRequest(QStringLiteral("Item")), nullptr);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front()->value(QStringLiteral("path")), QVariant(QStringLiteral("/a")));
    EXPECT_EQ(items.front()->value(QStringLiteral("position")).toInt(), 7);
}
