/*
 * Checks that setting many values in one call matches setting them singly, that a save
 * announcement without snapshots still names the same objects and keys, and that text bound to an
 * SQLite statement is stored as its UTF-8 bytes. The object tests use a stack of three contexts,
 * child, ui and root, where a save passes changes one level up, so they save from the lower
 * context towards the root. Announcements are collected by observers into vectors local to the
 * test. Expected results mostly come from a twin object or a first run rather than from written
 * constants.
 */
#include "StoreTestSupport.h"

#include "CaseNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/SQLiteStatement.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <vector>

using namespace quenbrook;
using namespace quenbrook::platform;
using namespace quenbrook::test;

namespace {

const QString kValuesItem = QStringLiteral("Item");
// The attributes compared between the two objects. Neither fill nor a case sets icon or info, so
// these two take part as attributes that must stay unset.
const QStringList kItemAttributes{
    QStringLiteral("path"), QStringLiteral("name"), QStringLiteral("modDate"), QStringLiteral("flagged"),
    QStringLiteral("icon"), QStringLiteral("info"), QStringLiteral("position")};

// What the object is when its values are set.
enum class ObjectState { Stored, Inserted, Deleted };

// The pairs are applied in the order of the vector, and a key may occur more than once. The name
// becomes part of the GoogleTest test name, so it has to be unique and made of letters, digits or
// underscores.
struct SetValuesCase {
    const char* name;
    ObjectState state;
    std::vector<KeyValue> values;
};

class SetValuesTest : public ::testing::TestWithParam<SetValuesCase> {};

// The updated keys the context announced for the object, over every objects-did-change so far.
QSet<QString> announcedKeys(const std::vector<ObjectsDidChange>& events, ManagedObject* object) {
    QSet<QString> keys;
    for (const ObjectsDidChange& e : events) {
        // An event that does not mention the object adds an empty set. The union drops how often
        // and in which event a key was announced, so only the keys themselves are compared.
        keys.unite(e.changedKeys.value(object));
    }
    return keys;
}

bool announcedAsUpdated(const std::vector<ObjectsDidChange>& events, ManagedObject* object) {
    for (const ObjectsDidChange& e : events) {
        if (std::find(e.updated.begin(), e.updated.end(), object) != e.updated.end()) {
            return true;
        }
    }
    return false;
}

// An item as the cases start from: every value set.
void fill(ManagedObject* item) {
    item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
    item->setValue(QStringLiteral("name"), QStringLiteral("A"));
    // A fixed instant in UTC keeps the value independent of the time zone of the machine.
    item->setValue(QStringLiteral("modDate"), QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()));
    item->setValue(QStringLiteral("flagged"), false);
    item->setValue(QStringLiteral("position"), 1);
}

}  // namespace

// Setting values in one call ends exactly as setting them one by one: the same values in the
// context and in the file, the same pending keys, the same announcement.
TEST_P(SetValuesTest, EndsLikeSettingThemOneByOne) {
    const SetValuesCase& c = GetParam();
    StoreStack s = StoreStack::open(QString());
    // IDs are kept rather than pointers, because the objects are looked up again in a later block
    // and in another context.
    ManagedObjectID oneByOneID, togetherID;
    // Stored and Deleted cases need objects that have already been saved through all three
    // contexts, so that nothing is pending on them when the values are set. The Inserted case
    // makes its objects later, inside the measured block, so that their insertion is still pending
    // there.
    if (c.state != ObjectState::Inserted) {
        s.child->performAndWait([&] {
            ManagedObject* a = s.child->insertNewObject(kValuesItem);
            ManagedObject* b = s.child->insertNewObject(kValuesItem);
            fill(a);
            fill(b);
            // An ASSERT inside a lambda returns from the lambda only. The failure is recorded, but
            // the test goes on after performAndWait.
            ASSERT_TRUE(s.child->obtainPermanentIDs({a, b}));
            oneByOneID = a->objectID();
            togetherID = b->objectID();
            ASSERT_TRUE(s.child->save());
        });
        ASSERT_TRUE(s.ui->save());
        s.root->performAndWait([&] { ASSERT_TRUE(s.root->save()); });
    }

    std::vector<ObjectsDidChange> events;
    // Observing starts after the setup, so the announcements of the first inserts and saves do not
    // get into events. The callback holds events by reference, so the vector has to outlive the
    // observer.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString(kObjectsDidChangeNotification), s.child.get(), nullptr,
        [&](const Notification& n) { events.push_back(ObjectsDidChange::from(n)); });
    s.child->performAndWait([&] {
        ManagedObject* oneByOne = nullptr;
        ManagedObject* together = nullptr;
        if (c.state == ObjectState::Inserted) {
            oneByOne = s.child->insertNewObject(kValuesItem);
            together = s.child->insertNewObject(kValuesItem);
            fill(oneByOne);
            fill(together);
            ASSERT_TRUE(s.child->obtainPermanentIDs({oneByOne, together}));
            oneByOneID = oneByOne->objectID();
            togetherID = together->objectID();
        } else {
            oneByOne = s.child->existingObjectWithID(oneByOneID);
            together = s.child->existingObjectWithID(togetherID);
            ASSERT_NE(oneByOne, nullptr);
            ASSERT_NE(together, nullptr);
            // The deletion is left unsaved, so the values are set on objects whose deletion is
            // still pending.
            if (c.state == ObjectState::Deleted) {
                s.child->deleteObject(oneByOne);
                s.child->deleteObject(together);
            }
        }
        // One object takes the pairs through setValue, its twin takes the whole vector through
        // setValues. What setValue does with conversions, unknown keys and repeated keys therefore
        // defines what is expected, and the cases need no expected values of their own.
        for (const auto& [key, value] : c.values) {
            oneByOne->setValue(key, value);
        }
        together->setValues(c.values);

        for (const QString& key : kItemAttributes) {
            const QVariant expected = oneByOne->value(key);
            const QVariant got = together->value(key);
            // An unset attribute reads as an invalid QVariant. Validity is checked on its own so
            // that a difference between unset and set is reported as such for the key.
            EXPECT_EQ(got.isValid(), expected.isValid()) << qPrintable(key);
            EXPECT_EQ(got, expected) << qPrintable(key);
        }
        // The pending state is compared before the changes are processed and saved, while it still
        // shows what the setters left behind.
        EXPECT_EQ(together->changedKeys(), oneByOne->changedKeys());
        EXPECT_EQ(together->hasChanges(), oneByOne->hasChanges());
        EXPECT_EQ(together->isUpdated(), oneByOne->isUpdated());
        // This has to come before events is read, so that the changes made above have been
        // announced by then.
        s.child->processPendingChanges();
        EXPECT_EQ(announcedKeys(events, together), announcedKeys(events, oneByOne));
        EXPECT_EQ(announcedAsUpdated(events, together), announcedAsUpdated(events, oneByOne));
        ASSERT_TRUE(s.child->save());
    });
    token.remove();
    ASSERT_TRUE(s.ui->save());
    s.root->performAndWait([&] {
        ASSERT_TRUE(s.root->save());
        ManagedObject* oneByOne = s.root->existingObjectWithID(oneByOneID);
        ManagedObject* together = s.root->existingObjectWithID(togetherID);
        // Both objects must be found or both be gone. In the Deleted case there is nothing left to
        // read, so the lambda returns before the values are compared.
        ASSERT_EQ(together == nullptr, oneByOne == nullptr);
        if (!oneByOne) {
            return;
        }
        // The values are compared a second time in the root context, which they reached through
        // the saves of child and ui.
        for (const QString& key : kItemAttributes) {
            EXPECT_EQ(together->value(key), oneByOne->value(key)) << qPrintable(key);
        }
    });
}

// The cases start from the values of fill. In SomeUnchanged only name differs, as "/a" and false
// are already there. SameKeyTwice has to end at "C". BackToTheStoredValue goes from "A" to "B" and
// back, so whether name still counts as changed is decided by what setValue leaves on the twin.
// ConvertsToTheAttributeTypes gives position the string "12" and flagged the integer 1, so both
// setters have to arrive at the same converted values.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetValuesTest,
    ::testing::Values(
        SetValuesCase{"NewValues",
                      ObjectState::Stored,
                      {{QStringLiteral("name"), QStringLiteral("B")},
                       {QStringLiteral("flagged"), true},
                       {QStringLiteral("position"), 7}}},
        SetValuesCase{"SomeUnchanged",
                      ObjectState::Stored,
                      {{QStringLiteral("path"), QStringLiteral("/a")},
                       {QStringLiteral("name"), QStringLiteral("B")},
                       {QStringLiteral("flagged"), false}}},
        SetValuesCase{"NothingChanges",
                      ObjectState::Stored,
                      {{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("position"), 1}}},
        SetValuesCase{
            "SameKeyTwice",
            ObjectState::Stored,
            {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("name"), QStringLiteral("C")}}},
        SetValuesCase{
            "BackToTheStoredValue",
            ObjectState::Stored,
            {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("name"), QStringLiteral("A")}}},
        SetValuesCase{"UnsetsValues",
                      ObjectState::Stored,
                      {{QStringLiteral("name"), QVariant()}, {QStringLiteral("position"), QVariant()}}},
        SetValuesCase{"ConvertsToTheAttributeTypes",
                      ObjectState::Stored,
                      {{QStringLiteral("position"), QStringLiteral("12")}, {QStringLiteral("flagged"), 1}}},
        SetValuesCase{"SkipsUnknownKeysAndValuesThatDoNotFit",
                      ObjectState::Stored,
                      {{QStringLiteral("nothing"), 1},
                       {QStringLiteral("name"), QStringLiteral("B")},
                       {QStringLiteral("modDate"), QByteArray("not a date")}}},
        SetValuesCase{"InsertedObject",
                      ObjectState::Inserted,
                      {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("flagged"), true}}},
        SetValuesCase{
            "DeletedObject", ObjectState::Deleted, {{QStringLiteral("name"), QStringLiteral("B")}}}),
    [](const ::testing::TestParamInfo<SetValuesCase>& info) { return info.param.name; });

// Values set only where nothing is set yet: set values stay, unset ones take the value, and a later
// pair of the same key sees the earlier one.
TEST(SetValuesWhereUnsetTest, LeavesSetValuesAlone) {
    StoreStack s = StoreStack::open(QString());
    s.child->performAndWait([&] {
        ManagedObject* item = s.child->insertNewObject(kValuesItem);
        // Here name is set to an invalid QVariant, which must count as unset just like an
        // attribute that was never touched.
        const std::vector<KeyValue> first{{QStringLiteral("path"), QStringLiteral("/a")},
                                          {QStringLiteral("name"), QVariant()}};
        item->setValues(first);
        const std::vector<KeyValue> defaults{{QStringLiteral("path"), QStringLiteral("/b")},
                                             {QStringLiteral("name"), QStringLiteral("N")},
                                             {QStringLiteral("position"), 3},
                                             {QStringLiteral("position"), 4},
                                             {QStringLiteral("flagged"), QVariant()}};
        // path keeps "/a" because it was set before. position takes 3 from the first pair, so the
        // second pair finds it set and 4 is passed over. The invalid value for flagged leaves it
        // unset.
        item->setValuesWhereUnset(defaults);
        EXPECT_EQ(item->value(QStringLiteral("path")), QVariant(QStringLiteral("/a")));
        EXPECT_EQ(item->value(QStringLiteral("name")), QVariant(QStringLiteral("N")));
        EXPECT_EQ(item->value(QStringLiteral("position")), QVariant(3));
        EXPECT_FALSE(item->value(QStringLiteral("flagged")).isValid());
    });
}

namespace {

enum class SnapshotSavingLevel { Child, UI, Root };

struct SnapshotOptionCase {
    const char* name;
    SnapshotSavingLevel level;
};

class DidSaveWithoutSnapshotsTest : public ::testing::TestWithParam<SnapshotOptionCase> {};

// Work for a kMain context runs directly on the calling thread, so call this from the main thread.
// Work for other contexts goes through performAndWait. In both cases it has finished on return,
// which lets callers capture their locals by reference.
void runInContext(const ContextPtr& context, const std::function<void()>& work) {
    if (context->concurrencyType() == kMain) {
        work();
    } else {
        context->performAndWait(work);
    }
}

}  // namespace

// A context told not to carry values announces the same inserted, updated and changed keys, with
// no values beside them.
TEST_P(DidSaveWithoutSnapshotsTest, AnnouncesTheSameObjectsAndKeys) {
    StoreStack s = StoreStack::open(QString());
    const ContextPtr saving = GetParam().level == SnapshotSavingLevel::Child ? s.child
                              : GetParam().level == SnapshotSavingLevel::UI  ? s.ui
                                                                             : s.root;
    ManagedObjectID storedID;
    runInContext(saving, [&] {
        ManagedObject* item = saving->insertNewObject(kValuesItem);
        fill(item);
        ASSERT_TRUE(saving->obtainPermanentIDs({item}));
        storedID = item->objectID();
    });
    // Saves from the chosen context up to the one without a parent, so the item is stored at every
    // level above it. The change made to it below is then an update and not part of an insert.
    for (ContextPtr c = saving; c; c = c->parentContext()) {
        runInContext(c, [&] { ASSERT_TRUE(c->save()); });
    }

    std::vector<DidSave> saves;
    // Registered after the setup saves and for the saving context, so that saves holds just the
    // two announcements made in the loop below.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString(kContextDidSaveNotification), saving.get(), nullptr,
        [&](const Notification& n) { saves.push_back(DidSave::from(n)); });
    // The run with snapshots comes first and serves as the baseline in saves[0]; the run without
    // them is saves[1]. The name goes to "B" and then to "C", because writing "B" again would give
    // the second save no new value to announce.
    for (const bool carries : {true, false}) {
        saving->setDidSaveCarriesSnapshots(carries);
        runInContext(saving, [&] {
            saving->existingObjectWithID(storedID)->setValue(
                QStringLiteral("name"), carries ? QStringLiteral("B") : QStringLiteral("C"));
            saving->insertNewObject(kValuesItem)->setValue(QStringLiteral("path"), QStringLiteral("/new"));
            ASSERT_TRUE(saving->save());
        });
    }
    token.remove();
    // This must be fatal, since both elements are taken by index next.
    ASSERT_EQ(saves.size(), 2u);
    const DidSave& with = saves[0];
    const DidSave& without = saves[1];
    // One snapshot for the updated item and one for the newly inserted one.
    EXPECT_EQ(with.snapshots.size(), 2);
    EXPECT_TRUE(without.snapshots.isEmpty());
    EXPECT_EQ(without.storeUUID, with.storeUUID);
    EXPECT_EQ(without.updated, with.updated);
    // Each run inserts a new object, so the inserted objects differ between the two saves and only
    // their number can be compared. The updated item is the same one in both.
    EXPECT_EQ(without.inserted.size(), 1u);
    EXPECT_EQ(without.changedKeys, with.changedKeys);
    EXPECT_EQ(without.changedKeys.value(storedID), QSet<QString>{QStringLiteral("name")});
}

INSTANTIATE_TEST_SUITE_P(Levels, DidSaveWithoutSnapshotsTest,
                         ::testing::Values(SnapshotOptionCase{"ChildIntoUI", SnapshotSavingLevel::Child},
                                           SnapshotOptionCase{"UIIntoRoot", SnapshotSavingLevel::UI},
                                           SnapshotOptionCase{"RootIntoFile", SnapshotSavingLevel::Root}),
                         [](const ::testing::TestParamInfo<SnapshotOptionCase>& info) {
                             return info.param.name;
                         });

namespace {

struct TextCase {
    const char* name;
    QString text;
};

class BoundTextTest : public ::testing::TestWithParam<TextCase> {};

// The bytes SQLite holds for the text bound to a one-column insert, after a longer text was bound
// to the same parameter and stepped first (the buffer is reused).
QByteArray storedBytes(const QString& text) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(v)", nullptr, nullptr, nullptr);
    QByteArray out;
    {
        SQLiteStatement insert(db, QStringLiteral("INSERT INTO t(v) VALUES(?)"));
        // The 300 characters go into row 1 and the text under test into row 2, which is the row
        // read back. If anything of the longer text were left in a reused buffer and counted in,
        // it would show in the bytes of row 2.
        insert.bindText(1, QString(300, QLatin1Char('x')));
        insert.step();
        // SQLite rejects a new binding on a statement that has been stepped and not reset.
        insert.reset();
        insert.bindText(1, text);
        insert.step();
        // typeof shows that the value was stored as text and not as a blob or NULL, and the cast
        // to BLOB gives its bytes as they are, including those after a zero byte.
        SQLiteStatement read(db, QStringLiteral("SELECT typeof(v), CAST(v AS BLOB) FROM t WHERE rowid = 2"));
        if (read.step() == SQLITE_ROW) {
            // For "plain" this gives "text:plain". If no row comes back, out stays empty and
            // cannot equal an expected value, since those start with "text:".
            out = read.text(0).toUtf8() + ':' + read.blob(1);
        }
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

// A bound text is stored as text with the bytes QString::toUtf8 gives, lone surrogates included.
TEST_P(BoundTextTest, IsStoredAsItsUtf8) {
    const QString& text = GetParam().text;
    EXPECT_EQ(storedBytes(text), QByteArray("text:") + text.toUtf8());
}

// The character in OutsideTheBasicPlane takes two QChars but four UTF-8 bytes, so the length in
// QChars cannot serve as the byte length. The high surrogate at the end has no following unit to
// pair with. In EmbeddedNul all three bytes must arrive; a length counted up to the first zero
// would store only the "a".
INSTANTIATE_TEST_SUITE_P(
    Texts, BoundTextTest,
    ::testing::Values(TextCase{"Ascii", QStringLiteral("plain")},
                      TextCase{"Empty", QString(QLatin1String(""))},
                      TextCase{"Accented", QStringLiteral("Résumé – naïve")},
                      TextCase{"OutsideTheBasicPlane", QString::fromUtf8("party \xF0\x9F\x8E\x89")},
                      TextCase{"LoneHighSurrogateAtTheEnd", QStringLiteral("ab") + QChar(0xD83D)},
                      TextCase{"LoneLowSurrogate", QStringLiteral("a") + QChar(0xDE00) + QStringLiteral("b")},
                      TextCase{"EmbeddedNul", QStringLiteral("a") + QChar(0) + QStringLiteral("b")}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });
