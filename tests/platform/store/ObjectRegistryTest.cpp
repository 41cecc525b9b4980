#include "StoreTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <vector>

namespace quenbrook::test {
namespace {

using platform::FetchRequest;
using platform::ManagedObject;
using platform::ManagedObjectID;

// A context keeps one object per stored object, found again by its ID: across the registry's
// growth, for two entities whose rows have the same keys, and anew after a reset dropped them all.
TEST(ObjectRegistry, AContextFindsTheOneObjectOfEachIDAsItGrowsAndAfterAReset) {
    StoreStack stack = StoreStack::open(QString());
    constexpr int kEach = 300;
    std::vector<ManagedObjectID> ids;
    stack.root->performAndWait([&] {
        std::vector<ManagedObject*> made;
        for (int i = 0; i < kEach; ++i) {
            made.push_back(stack.root->insertNewObject(QStringLiteral("Item")));
            made.push_back(stack.root->insertNewObject(QStringLiteral("Filter")));
        }
        ASSERT_TRUE(stack.root->save());
        for (ManagedObject* object : made) {
            ids.push_back(object->objectID());
        }
    });
    ASSERT_EQ(ids.size(), size_t(2 * kEach));
    // The two entities share keys: the first item and the first filter are both row 1.
    EXPECT_EQ(ids[0].primaryKey(), ids[1].primaryKey());

    for (int round = 0; round < 2; ++round) {
        std::vector<ManagedObject*> objects;
        for (const ManagedObjectID& id : ids) {
            ManagedObject* object = stack.ui->existingObjectWithID(id);
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(object->objectID(), id);
            objects.push_back(object);
        }
        EXPECT_EQ(std::set<ManagedObject*>(objects.begin(), objects.end()).size(), ids.size());
        EXPECT_EQ(stack.ui->existingObjectsWithIDs(ids), objects);
        for (size_t i = 0; i < ids.size(); ++i) {
            EXPECT_EQ(stack.ui->objectRegisteredForID(ids[i]), objects[i]);
        }
        const std::vector<ManagedObject*> registered = stack.ui->registeredObjects();
        EXPECT_EQ(std::set<ManagedObject*>(registered.begin(), registered.end()),
                  std::set<ManagedObject*>(objects.begin(), objects.end()));

        stack.ui->reset();
        EXPECT_TRUE(stack.ui->registeredObjects().empty());
        EXPECT_EQ(stack.ui->objectRegisteredForID(ids.front()), nullptr);
        EXPECT_EQ(stack.ui->objectRegisteredForID(ids.back()), nullptr);
    }
}

// Row numbers past what the registry packs beside each slot (SQLite hands out up to 63 bits): copies
// of the items numbered 2^60 higher are found as objects of their own, apart from the items and the
// filters with the same low bits, and so is a new item numbered after them.
TEST(ObjectRegistry, ObjectsWithRowNumbersBeyondFiftySixBitsAreFoundOncePerID) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.db"));
    constexpr int kEach = 40;
    constexpr qint64 kFar = qint64(1) << 60;
    {
        StoreStack stack = StoreStack::open(path);
        stack.root->performAndWait([&] {
            for (int i = 0; i < kEach; ++i) {
                stack.root->insertNewObject(QStringLiteral("Item"));
                stack.root->insertNewObject(QStringLiteral("Filter"));
            }
            ASSERT_TRUE(stack.root->save());
        });
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray copyItems = "CREATE TEMP TABLE far AS SELECT * FROM Item; UPDATE far SET pk = pk + " +
                                 QByteArray::number(kFar) + "; INSERT INTO Item SELECT * FROM far;";
    EXPECT_EQ(sqlite3_exec(db, copyItems.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    StoreStack stack = StoreStack::open(path);
    std::vector<ManagedObjectID> ids;
    for (ManagedObject* object : stack.ui->fetch(FetchRequest(QStringLiteral("Item")))) {
        ids.push_back(object->objectID());
    }
    for (ManagedObject* object : stack.ui->fetch(FetchRequest(QStringLiteral("Filter")))) {
        ids.push_back(object->objectID());
    }
    ManagedObject* added = stack.ui->insertNewObject(QStringLiteral("Item"));
    ASSERT_NE(added, nullptr);
    ids.push_back(added->objectID());
    ASSERT_EQ(ids.size(), size_t(3 * kEach + 1));
    EXPECT_GE(ids[2 * kEach - 1].primaryKey(), kFar);
    EXPECT_GT(added->objectID().primaryKey(), kFar);

    std::set<ManagedObject*> distinct;
    for (const ManagedObjectID& id : ids) {
        ManagedObject* object = stack.ui->objectRegisteredForID(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->objectID(), id);
        EXPECT_EQ(stack.ui->existingObjectWithID(id), object);
        distinct.insert(object);
    }
    EXPECT_EQ(distinct.size(), ids.size());
}

}  // namespace
}  // namespace quenbrook::test
