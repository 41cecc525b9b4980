#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quenbrook::test {
namespace {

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

}  // namespace
}  // namespace quenbrook::test
