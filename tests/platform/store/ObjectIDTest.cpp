// Object IDs made apart (other threads, other copies of the same texts, after IDs of many other
// stores and entities) compare, hash and order by their store, entity and key alone.
#include "CaseNames.h"
#include "platform/store/ManagedObjectID.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using quenbrook::platform::ManagedObjectID;

namespace {

const QString kStore = QStringLiteral("6f1c2a9e-0d3b-4c2e-9a51-2f7d1c0b8e44");
const QString kOtherStore = QStringLiteral("0b9d6c1e-7f3a-4e2d-8c51-9a2f7d1c0e33");

// The same texts in buffers of their own.
QString copied(const QString& text) {
    // Building from a pointer and a length copies the characters. A plain QString copy would share
    // the buffer of text, and the case would then compare a text with itself.
    return QString(text.constData(), text.size());
}

// IDs of many other pairs, made on this thread.
void makeIDsOfOtherPairs() {
    // Twelve entity names, spread over both stores by even and odd numbers, none of them the
    // "FileItem" of the first ID.
    for (int i = 0; i < 12; ++i) {
        const ManagedObjectID other(i % 2 == 0 ? kOtherStore : kStore, QStringLiteral("Entity%1").arg(i), 1);
        EXPECT_EQ(other.primaryKey(), 1);
    }
}

// The second ID comes from a function pointer so that it is made while the test runs, after the
// first one, and not when the table is built. The lambdas below can capture nothing for that
// reason.
struct Case {
    const char* name;
    // Makes the second ID; the first is always (kStore, "FileItem", 42), made on this thread.
    ManagedObjectID (*second)();
    bool equal;
};

const Case kCases[] = {
    {"SamePairRightAfter", [] { return ManagedObjectID(kStore, QStringLiteral("FileItem"), 42); }, true},
    {"SameTextsInBuffersOfTheirOwn",
     [] { return ManagedObjectID(copied(kStore), copied(QStringLiteral("FileItem")), 42); }, true},
    {"SamePairAfterManyOtherPairs",
     [] {
         makeIDsOfOtherPairs();
         return ManagedObjectID(kStore, QStringLiteral("FileItem"), 42);
     },
     true},
    {"SamePairOnAnotherThread",
     [] {
         ManagedObjectID made;
         // The join finishes the other thread's write to made before this thread reads it, which
         // is also what makes the capture by reference valid.
         std::thread([&made] { made = ManagedObjectID(kStore, QStringLiteral("FileItem"), 42); }).join();
         return made;
     },
     true},
    {"SamePairTemporary",
     [] {
         // The flag passed as the fourth argument must not take part in the comparison: the ID
         // still has to equal one made without it.
         return ManagedObjectID(kStore, QStringLiteral("FileItem"), 42,
                                std::make_shared<std::atomic<bool>>(true));
     },
     true},
    {"OtherKey", [] { return ManagedObjectID(kStore, QStringLiteral("FileItem"), 43); }, false},
    {"OtherEntity", [] { return ManagedObjectID(kStore, QStringLiteral("Filter"), 42); }, false},
    {"OtherEntityAfterManyOtherPairs",
     [] {
         makeIDsOfOtherPairs();
         return ManagedObjectID(kStore, QStringLiteral("FileItem2"), 42);
     },
     false},
    {"OtherStore", [] { return ManagedObjectID(kOtherStore, QStringLiteral("FileItem"), 42); }, false},
    {"OtherStoreOnAnotherThread",
     [] {
         ManagedObjectID made;
         std::thread([&made] { made = ManagedObjectID(kOtherStore, QStringLiteral("FileItem"), 42); }).join();
         return made;
     },
     false},
    {"NullID", [] { return ManagedObjectID(); }, false},
};

class ObjectIDPairs : public ::testing::TestWithParam<Case> {};

// A tuple compares its members from left to right, which gives the order expected of the IDs:
// store, then entity, then key.
std::tuple<QString, QString, qint64> parts(const ManagedObjectID& id) {
    return {id.storeUUID(), id.entityName(), id.primaryKey()};
}

TEST_P(ObjectIDPairs, CompareHashAndOrderByStoreEntityAndKey) {
    const ManagedObjectID first(kStore, QStringLiteral("FileItem"), 42);
    const ManagedObjectID second = GetParam().second();
    EXPECT_EQ(first.storeUUID(), kStore);
    EXPECT_EQ(first.entityName(), QStringLiteral("FileItem"));
    EXPECT_EQ(first.uriRepresentation(),
              QStringLiteral("x-quenbrook-object://") + kStore + QStringLiteral("/FileItem/p42"));

    EXPECT_EQ(first == second, GetParam().equal);
    // Both directions are asked, since an answer that depended on which ID was made first could
    // pass one of them.
    EXPECT_EQ(second == first, GetParam().equal);
    EXPECT_EQ(first != second, !GetParam().equal);
    if (GetParam().equal) {
        EXPECT_EQ(first.hash(), second.hash());
        EXPECT_EQ(first.uriRepresentation(), second.uriRepresentation());
        EXPECT_FALSE(first < second);
        EXPECT_FALSE(second < first);
    } else if (!second.isNull()) {
        // The order is that of the parts, store first.
        EXPECT_EQ(first < second, parts(first) < parts(second));
        // Checked against the tuples. The other store's text starts with "0" and the first one's
        // with "6", so that ID comes first; within one store "FileItem" comes before "Filter"
        // because e sorts before t.
        EXPECT_EQ(second < first, parts(second) < parts(first));
        const auto parsed = ManagedObjectID::parseURI(second.uriRepresentation());
        ASSERT_TRUE(parsed.has_value());
        // The URI carries all that identity needs: an ID rebuilt from the parsed parts equals the
        // one that was written out.
        EXPECT_EQ(ManagedObjectID(parsed->storeUUID, parsed->entityName, parsed->primaryKey), second);
    } else {
        // A null ID sorts before the real one.
        EXPECT_TRUE(second < first);
        EXPECT_FALSE(first < second);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectIDPairs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
