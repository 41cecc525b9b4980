#include "StoreTestSupport.h"

#include "CaseNames.h"
#include "platform/store/Predicate.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace quenbrook;
using namespace quenbrook::platform;
using namespace quenbrook::test;

namespace {

const QString kSlicedItem = StoreItem::entityName();
const QString kSlicedFilter = StoreFilter::entityName();

QDateTime day(int n) {
    return QDateTime(QDate(2024, 1, 1).addDays(n), QTime(12, 0), QTimeZone::utc());
}

// Which predicate a case fetches with; the filter's is made once the filter exists.
enum class Matching { All, Flagged, FilterMembers, NamesLeftOut, LaterThanDay10 };

struct SlicedFetchCase {
    const char* name;
    Matching matching;
    std::vector<SortDescriptor> sorts;
    int limit;
    size_t slice;
};

// Stored items with shared names and dates (so ties are decided by key order), a filter holding some,
// and unsaved changes in the UI context above the fetching child: an insert, a delete, an update and a
// membership change.
struct Tree {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID filterID;

    // Separate from the constructor so that its assertions can return.
    void fill() {
        s.child->performAndWait([&] {
            ManagedObject* filter = s.child->insertNewObject(kSlicedFilter);
            filter->setValue(QStringLiteral("title"), QStringLiteral("F"));
            for (int i = 0; i < 40; ++i) {
                ManagedObject* item = s.child->insertNewObject(kSlicedItem);
                item->setValue(QStringLiteral("name"), QStringLiteral("item %1").arg(i % 13));
                item->setValue(QStringLiteral("modDate"), day(i % 17));
                item->setValue(QStringLiteral("flagged"), i % 3 == 0);
                if (i % 4 == 0) {
                    item->addToMany(QStringLiteral("filters"), filter);
                }
            }
            Error error;
            ASSERT_TRUE(s.child->obtainPermanentIDs(s.child->insertedObjects(), &error));
            filterID = filter->objectID();
            ASSERT_TRUE(s.child->save(&error));
        });
        Error error;
        s.ui->performAndWait([&] { ASSERT_TRUE(s.ui->save(&error)); });
        s.root->performAndWait([&] { ASSERT_TRUE(s.root->save(&error)); });
        const std::vector<ManagedObject*> items = s.ui->fetch(FetchRequest(kSlicedItem));
        ASSERT_EQ(items.size(), 40u);
        ManagedObject* filter = s.ui->existingObjectWithID(filterID);
        ManagedObject* inserted = s.ui->insertNewObject(kSlicedItem);
        inserted->setValue(QStringLiteral("name"), QStringLiteral("item 5"));
        inserted->setValue(QStringLiteral("modDate"), day(12));
        inserted->setValue(QStringLiteral("flagged"), true);
        inserted->addToMany(QStringLiteral("filters"), filter);
        s.ui->deleteObject(items[6]);
        items[7]->setValue(QStringLiteral("name"), QStringLiteral("item 0"));
        items[9]->addToMany(QStringLiteral("filters"), filter);
        items[8]->removeFromMany(QStringLiteral("filters"), filter);
    }

    Predicate predicate(Matching matching) const {
        switch (matching) {
            case Matching::All:
                return Predicate();
            case Matching::Flagged:
                return Predicate::equal(QStringLiteral("flagged"), true);
            case Matching::FilterMembers:
                return Predicate::anyEqual(QStringLiteral("filters"), filterID);
            case Matching::NamesLeftOut:
                return !Predicate::in(QStringLiteral("name"),
                                      QStringList{QStringLiteral("item 1"), QStringLiteral("item 2")});
            case Matching::LaterThanDay10:
                return Predicate::greater(QStringLiteral("modDate"), day(10));
        }
        return Predicate();
    }
};

class SlicedFetchTest : public ::testing::TestWithParam<SlicedFetchCase> {};

}  // namespace

// The sliced fetch answers what the whole fetch answers, in the same order: unsaved changes of the
// contexts above, predicates, ties in the sort and the limit included.
TEST_P(SlicedFetchTest, AnswersWhatTheWholeFetchAnswers) {
    const SlicedFetchCase& c = GetParam();
    Tree tree;
    ASSERT_NO_FATAL_FAILURE(tree.fill());
    FetchRequest request(kSlicedItem);
    request.predicate = tree.predicate(c.matching);
    request.sortDescriptors = c.sorts;
    request.fetchLimit = c.limit;
    std::vector<ManagedObjectID> whole, sliced;
    Error wholeError, slicedError;
    tree.s.child->performAndWait([&] {
        whole = tree.s.child->fetchIDs(request, &wholeError);
        sliced = tree.s.child->fetchIDsInSlices(request, c.slice, &slicedError);
    });
    EXPECT_TRUE(wholeError.isNull());
    EXPECT_TRUE(slicedError.isNull());
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(sliced, whole);
}

// The sliced count counts what the whole count counts: an object deleted in the context above (still
// in the store) is left out, one inserted there is counted, and the limit caps the count.
TEST_P(SlicedFetchTest, CountsWhatTheWholeCountCounts) {
    const SlicedFetchCase& c = GetParam();
    Tree tree;
    ASSERT_NO_FATAL_FAILURE(tree.fill());
    FetchRequest request(kSlicedItem);
    request.predicate = tree.predicate(c.matching);
    request.fetchLimit = c.limit;
    int whole = -1;
    int sliced = -2;
    Error wholeError, slicedError;
    tree.s.child->performAndWait([&] {
        whole = tree.s.child->count(request, &wholeError);
        sliced = tree.s.child->countInSlices(request, c.slice, &slicedError);
    });
    EXPECT_TRUE(wholeError.isNull());
    EXPECT_TRUE(slicedError.isNull());
    ASSERT_GT(whole, 0);
    EXPECT_EQ(sliced, whole);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlicedFetchTest,
    ::testing::Values(
        SlicedFetchCase{"AllByNameOneAtATime", Matching::All, {{QStringLiteral("name"), true}}, 0, 1},
        SlicedFetchCase{
            "FlaggedNewestFirstBySeven", Matching::Flagged, {{QStringLiteral("modDate"), false}}, 0, 7},
        SlicedFetchCase{"FilterMembersOldestFirstByThree",
                        Matching::FilterMembers,
                        {{QStringLiteral("modDate"), true}},
                        0,
                        3},
        SlicedFetchCase{"NamesLeftOutTwoSortsFirstFiveByFour",
                        Matching::NamesLeftOut,
                        {{QStringLiteral("name"), true}, {QStringLiteral("modDate"), false}},
                        5,
                        4},
        SlicedFetchCase{
            "LaterThanADayByName", Matching::LaterThanDay10, {{QStringLiteral("name"), false}}, 0, 2},
        SlicedFetchCase{"AllUnsortedInOneSlice", Matching::All, {}, 0, 1000},
        SlicedFetchCase{"AllUnsortedLimitedByFive", Matching::All, {}, 9, 5},
        SlicedFetchCase{"FlaggedUnsortedByThree", Matching::Flagged, {}, 0, 3},
        SlicedFetchCase{"FilterMembersUnsortedLimitedByTwo", Matching::FilterMembers, {}, 4, 2}),
    [](const ::testing::TestParamInfo<SlicedFetchCase>& info) { return std::string(info.param.name); });

// Looking objects up by ID in one call finds what looking them up one by one finds, in the IDs' order:
// an object deleted in the context and an ID of no object are left out, an object inserted there is
// found, and each is the object the context already holds.
TEST(ExistingObjectsWithIDs, FindWhatTheLookupsOneByOneFind) {
    Tree tree;
    ASSERT_NO_FATAL_FAILURE(tree.fill());
    Context& ui = *tree.s.ui;
    std::vector<ManagedObjectID> ids = ui.fetchIDs(FetchRequest(kSlicedItem));
    const std::vector<ManagedObject*> items = ui.fetch(FetchRequest(kSlicedItem));
    ASSERT_EQ(items.size(), ids.size());
    ManagedObject* doomed = items[3];
    ui.deleteObject(doomed);
    ids.push_back(tree.filterID);
    ManagedObjectID gone;
    tree.s.child->performAndWait([&] {
        ManagedObject* stored = tree.s.child->insertNewObject(kSlicedItem);
        Error error;
        ASSERT_TRUE(tree.s.child->obtainPermanentIDs({stored}, &error));
        gone = stored->objectID();
    });
    ids.push_back(gone);
    std::reverse(ids.begin(), ids.end());

    std::vector<ManagedObject*> oneByOne;
    for (const ManagedObjectID& id : ids) {
        if (ManagedObject* object = ui.existingObjectWithID(id)) {
            oneByOne.push_back(object);
        }
    }
    const std::vector<ManagedObject*> together = ui.existingObjectsWithIDs(ids);
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(together.size(), ids.size() - 2);
    EXPECT_EQ(std::count(together.begin(), together.end(), doomed), 0);
}

// The members of a to-many relationship read for many objects at once are, object by object, the
// primary keys of what toManyIDs() gives: unsaved additions and removals of the context included, an
// item in no filter and an object of another context with none.
TEST(ObjectsToManyKeys, AreTheKeysOfTheIDsReadOneByOne) {
    Tree tree;
    ASSERT_NO_FATAL_FAILURE(tree.fill());
    Context& ui = *tree.s.ui;
    std::vector<ManagedObject*> objects = ui.fetch(FetchRequest(kSlicedItem));
    ASSERT_FALSE(objects.empty());
    ManagedObject* elsewhere = nullptr;
    tree.s.child->performAndWait([&] { elsewhere = tree.s.child->fetch(FetchRequest(kSlicedItem)).front(); });
    objects.insert(objects.begin() + 2, elsewhere);
    const Context::ToManyKeys members = ui.objectsToManyKeys(objects, QStringLiteral("filters"));
    ASSERT_EQ(members.offsets.size(), objects.size() + 1);
    int withMembers = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        std::vector<qint64> expected;
        if (objects[i] != elsewhere) {
            for (const ManagedObjectID& id : objects[i]->toManyIDs(QStringLiteral("filters"))) {
                expected.push_back(id.primaryKey());
            }
        }
        const std::vector<qint64> got(
            members.keys.begin() + static_cast<std::ptrdiff_t>(members.offsets[i]),
            members.keys.begin() + static_cast<std::ptrdiff_t>(members.offsets[i + 1]));
        EXPECT_EQ(got, expected) << i;
        withMembers += expected.empty() ? 0 : 1;
    }
    // Both kinds of item are among them, so the comparison means something.
    EXPECT_GT(withMembers, 0);
    EXPECT_LT(withMembers, static_cast<int>(objects.size()));

    // Read by ID, without the objects: the same members; none for an object deleted here since, nor
    // for one of another store.
    objects.erase(std::find(objects.begin(), objects.end(), elsewhere));
    const Context::ToManyKeys byObject = ui.objectsToManyKeys(objects, QStringLiteral("filters"));
    std::vector<ManagedObjectID> ids;
    for (const ManagedObject* object : objects) {
        ids.push_back(object->objectID());
    }
    ManagedObject* deleted = *std::find_if(objects.begin(), objects.end(), [&](ManagedObject* object) {
        return !object->toManyIDs(QStringLiteral("filters")).empty();
    });
    const ManagedObjectID deletedID = deleted->objectID();
    ui.deleteObject(deleted);
    ids.push_back(deletedID);
    ids.push_back(ManagedObjectID(QStringLiteral("another store"), kSlicedItem, 1));
    const size_t registered = ui.registeredObjects().size();
    const Context::ToManyKeys byID = ui.toManyKeysOfIDs(ids, QStringLiteral("filters"));
    EXPECT_EQ(ui.registeredObjects().size(), registered);
    ASSERT_EQ(byID.offsets.size(), ids.size() + 1);
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::vector<qint64> expected =
            objects[i] == deleted
                ? std::vector<qint64>()
                : std::vector<qint64>(
                      byObject.keys.begin() + static_cast<std::ptrdiff_t>(byObject.offsets[i]),
                      byObject.keys.begin() + static_cast<std::ptrdiff_t>(byObject.offsets[i + 1]));
        const std::vector<qint64> got(byID.keys.begin() + static_cast<std::ptrdiff_t>(byID.offsets[i]),
                                      byID.keys.begin() + static_cast<std::ptrdiff_t>(byID.offsets[i + 1]));
        EXPECT_EQ(got, expected) << i;
    }
    for (size_t i = objects.size(); i < ids.size(); ++i) {
        EXPECT_EQ(byID.offsets[i + 1], byID.offsets[i]) << i;
    }
}

namespace {

struct NumberSortCase {
    const char* name;
    std::vector<SortDescriptor> sorts;
};

class NumberSortTest : public ::testing::TestWithParam<NumberSortCase> {};

// A sort value as the order knows it: unset, or a whole number (a date in milliseconds).
std::optional<qint64> sortNumber(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime().toMSecsSinceEpoch() : v.toLongLong();
}

}  // namespace

// Dates, Booleans and whole numbers sort with unset values first (last when descending), ties in key
// order, one sort after the other, in the whole fetch and the sliced one alike.
TEST_P(NumberSortTest, UnsetFirstThenByValueTiesInKeyOrder) {
    const NumberSortCase& c = GetParam();
    StoreStack s = StoreStack::open(QString());
    Context& ui = *s.ui;
    for (int i = 0; i < 60; ++i) {
        ManagedObject* item = ui.insertNewObject(kSlicedItem);
        if (i % 5 != 0) {
            item->setValue(QStringLiteral("modDate"), day(i % 11 - 5));
        }
        if (i % 7 != 0) {
            item->setValue(QStringLiteral("position"), i % 9 - 4);
        }
        if (i % 4 != 0) {
            item->setValue(QStringLiteral("flagged"), i % 3 == 0);
        }
    }
    Error error;
    ASSERT_TRUE(ui.obtainPermanentIDsForInsertedObjects(&error));
    // Key order, then the order worked out here from the values.
    const std::vector<ManagedObject*> items = ui.fetch(FetchRequest(kSlicedItem));
    ASSERT_EQ(items.size(), 60u);
    std::vector<ManagedObject*> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [&](ManagedObject* a, ManagedObject* b) {
        for (const SortDescriptor& sort : c.sorts) {
            const std::optional<qint64> x = sortNumber(a->value(sort.key));
            const std::optional<qint64> y = sortNumber(b->value(sort.key));
            if (x == y) {
                continue;
            }
            const bool less = !x || (y && *x < *y);
            return sort.ascending ? less : !less;
        }
        return false;
    });
    std::vector<ManagedObjectID> expectedIDs;
    for (ManagedObject* item : expected) {
        expectedIDs.push_back(item->objectID());
    }
    FetchRequest request(kSlicedItem);
    request.sortDescriptors = c.sorts;
    EXPECT_EQ(ui.fetchIDs(request, &error), expectedIDs);
    EXPECT_EQ(ui.fetchIDsInSlices(request, 7, &error), expectedIDs);
    EXPECT_TRUE(error.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberSortTest,
    ::testing::Values(
        NumberSortCase{"OldestFirst", {{QStringLiteral("modDate"), true}}},
        NumberSortCase{"NewestFirst", {{QStringLiteral("modDate"), false}}},
        NumberSortCase{"FlaggedFirstThenByPosition",
                       {{QStringLiteral("flagged"), false}, {QStringLiteral("position"), true}}},
        NumberSortCase{"ByPositionThenNewestFirst",
                       {{QStringLiteral("position"), true}, {QStringLiteral("modDate"), false}}}),
    [](const ::testing::TestParamInfo<NumberSortCase>& info) { return std::string(info.param.name); });
