/*
 * Runs a stack of contexts over a SQLite store and checks what each level sees, what it announces
 * and what reaches the file. Edits made in the child go to the UI context on its save, from there
 * to the root, and only the root's save writes rows. Many tests therefore save level by level,
 * then read the file with plain SQL or open a second stack on it. Change announcements can come
 * later than the save that caused them, so tests empty the queue before they record and wait
 * before they count.
 */
#include "StoreTestSupport.h"

#include "CaseNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include <sched.h>
#include <sys/stat.h>

using namespace quenbrook;
using namespace quenbrook::platform;
using namespace quenbrook::test;

namespace {

const QString kItem = QStringLiteral("Item");
const QString kFilter = QStringLiteral("Filter");
const QString kRule = QStringLiteral("Rule");

// Each test gets a directory of its own. storePath() answers the same path every time, which lets
// a test close one stack and open another on the same file. The directory is a member, so it
// outlives the stacks that are locals of the test body.
class ObjectStoreTest : public ::testing::Test {
  protected:
    QString storePath() const { return dir_.filePath(QStringLiteral("store.db")); }
    QTemporaryDir dir_;
};

// Keeps the order of the objects, so comparing with a list checks the sort order of a fetch as
// well as its members.
QStringList paths(const std::vector<ManagedObject*>& objects) {
    QStringList out;
    for (ManagedObject* o : objects) {
        out << o->value(QStringLiteral("path")).toString();
    }
    return out;
}

// Collects objects-did-change notifications of one context.
class ChangeRecorder {
  public:
    // The callback captures this and writes to events, so a recorder has to stay where it was made
    // for as long as it observes.
    explicit ChangeRecorder(Context* context) {
        token_ = NotificationCenter::defaultCenter().addObserver(
            QString(kObjectsDidChangeNotification), context, nullptr,
            [this](const Notification& n) { events.push_back(ObjectsDidChange::from(n)); });
    }
    std::vector<ObjectsDidChange> events;

  private:
    // Declared after events so that it is destroyed before the vector the callback appends to.
    ObserverToken token_;
};

// The ANY / CONTAINS[d] / sort / limit fetch used by the level-by-level checks.
FetchRequest accentedInFilter(const ManagedObjectID& filter) {
    // Accents are ignored but case is not: "résumé-2" matches "resume", while "Résumé-1" fails on
    // its capital R. Matches come newest first.
    FetchRequest r(kItem,
                   Predicate::anyEqual(QStringLiteral("filters"), filter) &&
                       Predicate::contains(QStringLiteral("path"), QStringLiteral("resume"),
                                           Predicate::DiacriticInsensitive),
                   {{QStringLiteral("modDate"), false}});
    r.fetchLimit = 2;
    return r;
}

}  // namespace

// New items inserted in the private child are seen there, then one level up after each save, and
// under the same URIs after the file was reopened.
TEST_F(ObjectStoreTest, PendingChangesTravelLevelByLevel) {
    QStringList uris;
    ManagedObjectID filterID;
    {
        // The inner block ends the stack's life, so the second stack further down reads the file
        // and not anything held in memory.
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            ManagedObject* f = s.root->insertNewObject(kFilter);
            f->setValue(QStringLiteral("title"), QStringLiteral("Docs"));
            ASSERT_TRUE(s.root->save());
            filterID = f->objectID();
        });
        s.child->performAndWait([&] {
            ManagedObject* filter = s.child->existingObjectWithID(filterID);
            ASSERT_NE(filter, nullptr);
            const QDateTime base = QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
            const QStringList names{QStringLiteral("/d/Résumé-1.pdf"), QStringLiteral("/d/résumé-2.pdf"),
                                    QStringLiteral("/d/resume-3.pdf"), QStringLiteral("/d/other.pdf")};
            for (int i = 0; i < names.size(); ++i) {
                ManagedObject* item = s.child->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"), names[i]);
                // Each item is a minute younger than the one before. Of the two that match,
                // resume-3 at two minutes comes before résumé-2 at one minute, which is the order
                // expected at every level.
                item->setValue(QStringLiteral("modDate"), base.addSecs(i * 60));
                item->addToMany(QStringLiteral("filters"), filter);
            }
            const auto found = s.child->fetch(accentedInFilter(filterID));
            EXPECT_EQ(paths(found),
                      (QStringList{QStringLiteral("/d/resume-3.pdf"), QStringLiteral("/d/résumé-2.pdf")}));
            // Nothing has reached the store yet, so the objects found are still known by temporary
            // IDs.
            for (ManagedObject* o : found) {
                EXPECT_TRUE(o->objectID().isTemporaryID());
            }
            EXPECT_EQ(
                s.child->count(FetchRequest(kItem, Predicate::anyEqual(QStringLiteral("filters"), filterID))),
                4);
            // Only the item side of the relationship was set; the filter's items follow from it
            // before any save.
            EXPECT_EQ(filter->toManyCount(QStringLiteral("items")), 4);
        });
        // The UI context is the child's parent and learns of the items only when the child saves.
        EXPECT_TRUE(s.ui->fetch(FetchRequest(kItem)).empty());

        s.child->performAndWait([&] { ASSERT_TRUE(s.child->save()); });
        const auto inUI = s.ui->fetch(accentedInFilter(filterID));
        EXPECT_EQ(paths(inUI),
                  (QStringList{QStringLiteral("/d/resume-3.pdf"), QStringLiteral("/d/résumé-2.pdf")}));
        // A save moves changes up by exactly one level: the UI context has the items now, while
        // the root and the file still have none.
        s.root->performAndWait([&] { EXPECT_EQ(s.root->count(FetchRequest(kItem)), 0); });
        EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Item"), 0);

        ASSERT_TRUE(s.ui->save());
        s.root->performAndWait([&] { EXPECT_EQ(s.root->count(accentedInFilter(filterID)), 2); });
        EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Item"), 0);

        // The root has no parent, so this save is the one that writes the four rows.
        s.root->performAndWait([&] { ASSERT_TRUE(s.root->save()); });
        EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Item"), 4);
        for (ManagedObject* o : s.ui->fetch(accentedInFilter(filterID))) {
            // The UI context did not save again, yet its objects now report permanent IDs. The
            // URIs are taken at this point, because they have to name the same rows after a
            // restart.
            EXPECT_FALSE(o->objectID().isTemporaryID());
            uris << o->objectID().uriRepresentation();
        }
    }
    StoreStack reopened = StoreStack::open(storePath());
    const auto again = reopened.ui->fetch(accentedInFilter(filterID));
    QStringList urisAgain;
    for (ManagedObject* o : again) {
        urisAgain << o->objectID().uriRepresentation();
    }
    EXPECT_EQ(urisAgain, uris);
    for (const QString& uri : uris) {
        const auto id = reopened.coordinator->managedObjectIDForURIRepresentation(uri);
        // Each URI must lead back to an object through the coordinator of the new stack, not just
        // match as text.
        ASSERT_TRUE(id.has_value());
        EXPECT_NE(reopened.ui->existingObjectWithID(*id), nullptr);
    }
}

TEST_F(ObjectStoreTest, URIsAreStrictAndSurviveQUrl) {
    StoreStack s = StoreStack::open(storePath());
    ManagedObjectID id;
    s.root->performAndWait([&] {
        ManagedObject* item = s.root->insertNewObject(kItem);
        ASSERT_TRUE(s.root->save());
        id = item->objectID();
    });
    const QString uri = id.uriRepresentation();
    // The store's UUID stands where a URL has its host, and QUrl writes hosts in lower case. The
    // text comes back equal only because the URI is already in that form.
    EXPECT_EQ(QUrl(uri, QUrl::StrictMode).toString(), uri);
    EXPECT_EQ(QUrl::fromEncoded(uri.toUtf8(), QUrl::StrictMode).toEncoded(), uri.toUtf8());
    ASSERT_TRUE(s.coordinator->managedObjectIDForURIRepresentation(uri).has_value());
    EXPECT_NE(s.ui->existingObjectWithID(*s.coordinator->managedObjectIDForURIRepresentation(uri)), nullptr);

    const QString uuid = s.coordinator->store()->uuid();
    const QString prefix = QStringLiteral("x-quenbrook-object://") + uuid;
    const QString foreignUUID = QStringLiteral("00000000-0000-4000-8000-000000000000");
    // The text is matched strictly and not by URL rules, so no second spelling names the same
    // object: other case, a leading zero, a trailing slash, a query, a port or a space are all
    // refused. Key 0 is refused as well, and the twenty-digit key lies beyond what 64 bits can
    // hold.
    const QStringList rejected{
        QString(),
        QStringLiteral("x-quenbrook-object://") + foreignUUID + QStringLiteral("/Item/p1"),
        prefix.toUpper() + QStringLiteral("/Item/p1"),
        QStringLiteral("x-quenbrook-object://") + uuid.toUpper() + QStringLiteral("/Item/p1"),
        QStringLiteral("x-other-object://") + uuid + QStringLiteral("/Item/p1"),
        prefix + QStringLiteral("/Nope/p1"),
        prefix + QStringLiteral("/item/p1"),
        prefix + QStringLiteral("/Item/p0"),
        prefix + QStringLiteral("/Item/p01"),
        prefix + QStringLiteral("/Item/p-1"),
        prefix + QStringLiteral("/Item/1"),
        prefix + QStringLiteral("/Item/p1/"),
        prefix + QStringLiteral("/Item/p1?x=1"),
        prefix + QStringLiteral("/Item/p1#f"),
        prefix + QStringLiteral(":80/Item/p1"),
        prefix + QStringLiteral("/Item/p99999999999999999999"),
        prefix + QStringLiteral("/Item/p1 "),
        prefix + QStringLiteral("//Item/p1"),
    };
    for (const QString& text : rejected) {
        EXPECT_FALSE(s.coordinator->managedObjectIDForURIRepresentation(text).has_value())
            << qPrintable(text);
    }
    // Well formed but no such object: the lookup answers nothing and makes nothing.
    const auto missing =
        s.coordinator->managedObjectIDForURIRepresentation(prefix + QStringLiteral("/Item/p77"));
    ASSERT_TRUE(missing.has_value());
    // Passed to the lookup so that "not found" can be told from other failures by its code.
    Error error;
    EXPECT_EQ(s.ui->existingObjectWithID(*missing, &error), nullptr);
    EXPECT_EQ(error.code, StoreErrorObjectNotFound);
    // A failed lookup must not leave an entry behind, or a later question for the registered
    // object would find something that is not in the store.
    EXPECT_EQ(s.ui->objectRegisteredForID(*missing), nullptr);
}

// Pushing a child's save posts objects-did-change on the parent, on its queue, with the keys that
// changed.
TEST_F(ObjectStoreTest, ChildSavePostsChangesOnParent) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID itemID;
    s.root->performAndWait([&] {
        ManagedObject* item = s.root->insertNewObject(kItem);
        item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
        ASSERT_TRUE(s.root->save());
        itemID = item->objectID();
    });
    // Loaded before the child's change, so that the announcement can be compared with this very
    // pointer.
    ManagedObject* uiItem = s.ui->existingObjectWithID(itemID);
    ASSERT_NE(uiItem, nullptr);
    // Lets the work still queued on the main thread run before the recorder is attached, so the
    // first event recorded belongs to the child's save.
    spin();
    ChangeRecorder recorder(s.ui.get());
    s.child->performAndWait([&] {
        ManagedObject* item = s.child->existingObjectWithID(itemID);
        item->setValue(QStringLiteral("name"), QStringLiteral("renamed"));
        item->setValue(QStringLiteral("flagged"), true);
        ManagedObject* added = s.child->insertNewObject(kItem);
        added->setValue(QStringLiteral("path"), QStringLiteral("/b"));
        ASSERT_TRUE(s.child->save());
    });
    // The save returns before the UI context has announced anything, so the test has to run the
    // event loop until the first event is there.
    ASSERT_TRUE(spinUntil([&] { return !recorder.events.empty(); }));
    const ObjectsDidChange& change = recorder.events.front();
    ASSERT_EQ(change.updated.size(), 1u);
    EXPECT_EQ(change.updated.front(), uiItem);
    EXPECT_EQ(change.changedKeys.value(uiItem),
              (QSet<QString>{QStringLiteral("name"), QStringLiteral("flagged")}));
    ASSERT_EQ(change.inserted.size(), 1u);
    EXPECT_EQ(change.inserted.front()->value(QStringLiteral("path")).toString(), QStringLiteral("/b"));
    EXPECT_EQ(uiItem->value(QStringLiteral("name")).toString(), QStringLiteral("renamed"));
    // What the child pushed is now pending in the UI context like an edit of its own, one update
    // and one insertion, until that context saves too.
    EXPECT_TRUE(s.ui->hasChanges());
    EXPECT_EQ(s.ui->updatedObjects().size(), 1u);
    EXPECT_EQ(s.ui->insertedObjects().size(), 1u);
}

// Objects of one child save that changed the same keys share one key set on the way up; keys the
// parent changes itself, or a later save adds, before the parent announces, land on that object only.
TEST_F(ObjectStoreTest, KeysPushedUpUniteWithLaterChangesPerObject) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID aID, bID, cID;
    s.root->performAndWait([&] {
        // Going through pointers lets one loop fill the three IDs, each read after the save that
        // stored its item.
        for (ManagedObjectID* id : {&aID, &bID, &cID}) {
            ManagedObject* item = s.root->insertNewObject(kItem);
            item->setValue(QStringLiteral("path"), QStringLiteral("/x"));
            ASSERT_TRUE(s.root->save());
            *id = item->objectID();
        }
    });
    ManagedObject* a = s.ui->existingObjectWithID(aID);
    ManagedObject* b = s.ui->existingObjectWithID(bID);
    ManagedObject* c = s.ui->existingObjectWithID(cID);
    ASSERT_TRUE(a && b && c);
    spin();
    ChangeRecorder recorder(s.ui.get());
    s.child->performAndWait([&] {
        // All three objects change the same single key in one save, which is the situation in
        // which their key sets are shared.
        for (const ManagedObjectID& id : {aID, bID, cID}) {
            s.child->existingObjectWithID(id)->setValue(QStringLiteral("name"), QStringLiteral("n"));
        }
        ASSERT_TRUE(s.child->save());
    });
    // No event loop has run since the child's save, so the announcement is still to come and this
    // key has to join the one pushed up for a.
    a->setValue(QStringLiteral("flagged"), true);
    s.child->performAndWait([&] {
        s.child->existingObjectWithID(bID)->setValue(QStringLiteral("path"), QStringLiteral("/b"));
        ASSERT_TRUE(s.child->save());
    });
    ASSERT_TRUE(spinUntil([&] { return !recorder.events.empty(); }));
    spin();
    // The keys are united over all events, so the checks hold whether the changes are announced
    // together or in several events.
    QHash<ManagedObject*, QSet<QString>> keys;
    for (const ObjectsDidChange& change : recorder.events) {
        for (auto it = change.changedKeys.cbegin(); it != change.changedKeys.cend(); ++it) {
            keys[it.key()].unite(it.value());
        }
    }
    EXPECT_EQ(keys.value(a), (QSet<QString>{QStringLiteral("name"), QStringLiteral("flagged")}));
    EXPECT_EQ(keys.value(b), (QSet<QString>{QStringLiteral("name"), QStringLiteral("path")}));
    // c took part in the first save only. If adding "flagged" for a or "path" for b wrote into a
    // shared set, the extra key would show up here.
    EXPECT_EQ(keys.value(c), QSet<QString>{QStringLiteral("name")});
}

// Two child saves of many objects before the parent announces: the parent names each object once,
// in the list its last change puts it in, every list in key order, with the keys of both saves.
TEST_F(ObjectStoreTest, ParentAnnouncesPushedSavesOnceEachInKeyOrder) {
    StoreStack s = StoreStack::open(QString());
    std::vector<ManagedObjectID> stored;
    s.root->performAndWait([&] {
        for (int i = 0; i < 40; ++i) {
            ManagedObject* item = s.root->insertNewObject(kItem);
            item->setValue(QStringLiteral("path"), QStringLiteral("/x"));
            // Taken before the save. Copies of an ID turn permanent together with the object's
            // own, so the keys read from stored later on are the ones in the file.
            stored.push_back(item->objectID());
        }
        ASSERT_TRUE(s.root->save());
    });
    // Makes an object in the UI context for every row, so the pushed changes meet objects that are
    // already registered.
    for (const ManagedObjectID& id : stored) {
        ASSERT_NE(s.ui->existingObjectWithID(id), nullptr);
    }
    spin();
    ChangeRecorder recorder(s.ui.get());
    s.child->performAndWait([&] {
        // Looks the object up again on each call and runs on the child's queue, as it is only
        // called within this performAndWait block.
        auto item = [&](size_t i) { return s.child->existingObjectWithID(stored[i]); };
        // Against key order, so that no list comes out sorted by its making.
        for (size_t i = 39; i >= 20; --i) {
            item(i)->setValue(QStringLiteral("name"), QStringLiteral("n"));
        }
        // Counts down with a signed index on purpose: an unsigned one could not fall below zero,
        // and the loop would not end.
        for (int i = 4; i >= 0; --i) {
            s.child->deleteObject(item(static_cast<size_t>(i)));
        }
        for (int i = 0; i < 10; ++i) {
            s.child->insertNewObject(kItem)->setValue(QStringLiteral("path"), QStringLiteral("/new"));
        }
        ASSERT_TRUE(s.child->save());
        // A second save on five of the twenty objects already changed. Each must still be named
        // once, with both keys.
        for (size_t i = 24; i >= 20; --i) {
            item(i)->setValue(QStringLiteral("path"), QStringLiteral("/moved"));
        }
        // Item 30 was an update in the first save and is deleted in the second, so its last change
        // has to move it from one list to the other.
        s.child->deleteObject(item(30));
        ASSERT_TRUE(s.child->save());
    });
    ASSERT_TRUE(spinUntil([&] { return !recorder.events.empty(); }));
    spin();
    // Both saves must be told in a single event; the spin before this gives a second event the
    // time to arrive if there is one.
    ASSERT_EQ(recorder.events.size(), 1u);
    const ObjectsDidChange& change = recorder.events.front();
    auto keysOf = [](const std::vector<ManagedObject*>& objects) {
        std::vector<qint64> keys;
        for (ManagedObject* o : objects) {
            keys.push_back(o->objectID().primaryKey());
        }
        return keys;
    };
    // Ranges are half open, so {0, 5} gives items 0 to 4. An empty optional differs from every
    // index, so std::nullopt skips nothing. The expected keys rise only because stored was filled
    // in the order of insertion.
    auto keysAt = [&](std::initializer_list<std::pair<size_t, size_t>> ranges, std::optional<size_t> skip) {
        std::vector<qint64> keys;
        for (const auto& [from, to] : ranges) {
            for (size_t i = from; i < to; ++i) {
                if (i != skip) {
                    keys.push_back(stored[i].primaryKey());
                }
            }
        }
        return keys;
    };
    EXPECT_EQ(keysOf(change.deleted), keysAt({{0, 5}, {30, 31}}, std::nullopt));
    // Items 20 to 39 were renamed and 30 has left the list, so nineteen keys are expected.
    EXPECT_EQ(keysOf(change.updated), keysAt({{20, 40}}, 30));
    const std::vector<qint64> inserted = keysOf(change.inserted);
    ASSERT_EQ(inserted.size(), 10u);
    // The new objects have no known keys to compare with, so their count and rising order are
    // checked instead.
    EXPECT_TRUE(std::is_sorted(inserted.begin(), inserted.end()));
    for (ManagedObject* o : change.inserted) {
        EXPECT_FALSE(change.changedKeys.contains(o));
    }
    // Items 20 to 24 changed in both saves and carry both keys, items 25 to 39 only the name, and
    // the deleted item 30 has no key set at all.
    for (size_t i = 20; i < 40; ++i) {
        ManagedObject* o = s.ui->existingObjectWithID(stored[i]);
        if (i == 30) {
            EXPECT_FALSE(change.changedKeys.contains(o));
        } else if (i < 25) {
            EXPECT_EQ(change.changedKeys.value(o),
                      (QSet<QString>{QStringLiteral("name"), QStringLiteral("path")}));
        } else {
            EXPECT_EQ(change.changedKeys.value(o), QSet<QString>{QStringLiteral("name")});
        }
    }
}

// A did-save merged into another context refreshes its objects, keeps its own pending changes and
// drops objects the save deleted.
TEST_F(ObjectStoreTest, DidSaveMergesIntoSiblingContext) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeStoreTestModel());
    ASSERT_NE(coordinator->addSQLiteStore(storePath()), nullptr);
    // Both contexts sit directly on the coordinator and neither is the other's parent, so the
    // reader learns of the writer's save only through the merge.
    auto writer = Context::create(kPrivate, coordinator);
    auto reader = Context::create(kMain, coordinator);
    ManagedObjectID keptID, changedID, goneID;
    writer->performAndWait([&] {
        for (ManagedObjectID* id : {&keptID, &changedID, &goneID}) {
            ManagedObject* o = writer->insertNewObject(kItem);
            o->setValue(QStringLiteral("path"), QStringLiteral("/x"));
            *id = o->objectID();
        }
        ASSERT_TRUE(writer->save());
    });
    ManagedObject* kept = reader->existingObjectWithID(keptID);
    // Cast to the test's own class because faultCalls, read after the merge, is a member of it.
    auto* changed = dynamic_cast<StoreItem*>(reader->existingObjectWithID(changedID));
    ManagedObject* gone = reader->existingObjectWithID(goneID);
    ASSERT_TRUE(kept && changed && gone);
    // Two edits the reader has not saved: the one on kept must survive the merge, the one on gone
    // must vanish with its object. The spin that follows lets them be announced before the
    // recorder exists.
    kept->setValue(QStringLiteral("name"), QStringLiteral("mine"));
    gone->setValue(QStringLiteral("name"), QStringLiteral("doomed"));
    spin();

    std::vector<Notification> saves;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString(kContextDidSaveNotification), writer.get(), nullptr,
        [&](const Notification& n) { saves.push_back(n); });
    writer->performAndWait([&] {
        writer->existingObjectWithID(changedID)->setValue(QStringLiteral("path"), QStringLiteral("/changed"));
        writer->deleteObject(writer->existingObjectWithID(goneID));
        ASSERT_TRUE(writer->save());
    });
    // The event loop has not run since the save, so the did-save must have been delivered while
    // the save was going on.
    ASSERT_EQ(saves.size(), 1u);
    const DidSave info = DidSave::from(saves.front());
    EXPECT_EQ(info.snapshots.value(changedID).value(QStringLiteral("path")).toString(),
              QStringLiteral("/changed"));
    EXPECT_EQ(info.deleted, std::vector<ManagedObjectID>{goneID});

    ChangeRecorder recorder(reader.get());
    reader->mergeChangesFromContextDidSave(saves.front());
    // The merge announces before it returns, which is why nothing waits here.
    ASSERT_EQ(recorder.events.size(), 1u);
    // kept is missing from the list although it has a pending edit: the writer's save did not
    // touch it, and the edit itself was announced earlier.
    EXPECT_EQ(recorder.events[0].updated, std::vector<ManagedObject*>{changed});
    EXPECT_EQ(recorder.events[0].changedKeys.value(changed), QSet<QString>{QStringLiteral("path")});
    EXPECT_EQ(recorder.events[0].deleted, std::vector<ManagedObject*>{gone});
    // One refresh turned the object into a fault once; a second call would mean that the merge
    // refreshed it twice.
    EXPECT_EQ(changed->faultCalls, 1);
    EXPECT_EQ(changed->value(QStringLiteral("path")).toString(), QStringLiteral("/changed"));
    EXPECT_EQ(kept->value(QStringLiteral("name")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(reader->existingObjectWithID(goneID), nullptr);
    // The pending edit on gone has left the list together with the object, so the save below has
    // only kept to write.
    EXPECT_EQ(reader->updatedObjects(), std::vector<ManagedObject*>{kept});
    ASSERT_TRUE(reader->save());
    // Three rows less the deleted one. A reader that still wrote its edit of gone could bring that
    // row back and make it three.
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Item"), 2);
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Item WHERE name = 'mine'"), 1);
}

// The keys announced for stored objects changed in one context: attributes set one by one and
// together, and to-many and to-one relationships on both sides.
TEST_F(ObjectStoreTest, AnnouncesEveryKindOfChangedKeyByName) {
    // All three objects are stored before the recorder starts, because an object inserted in the
    // same round would be announced without keys.
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID itemID, filterID, ruleID;
    s.root->performAndWait([&] {
        ManagedObject* item = s.root->insertNewObject(kItem);
        item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
        ManagedObject* filter = s.root->insertNewObject(kFilter);
        ManagedObject* rule = s.root->insertNewObject(kRule);
        ASSERT_TRUE(s.root->save());
        itemID = item->objectID();
        filterID = filter->objectID();
        ruleID = rule->objectID();
    });
    ManagedObject* item = s.ui->existingObjectWithID(itemID);
    ManagedObject* filter = s.ui->existingObjectWithID(filterID);
    ManagedObject* rule = s.ui->existingObjectWithID(ruleID);
    ASSERT_TRUE(item && filter && rule);
    spin();
    ChangeRecorder recorder(s.ui.get());
    item->setValue(QStringLiteral("name"), QStringLiteral("n"));
    const std::vector<KeyValue> values{{QStringLiteral("path"), QStringLiteral("/b")},
                                       {QStringLiteral("flagged"), true}};
    // Sets two attributes in one call; both names must be announced just as if they had been set
    // one after the other.
    item->setValues(values);
    item->addToMany(QStringLiteral("filters"), filter);
    rule->setToOne(QStringLiteral("filter"), filter);
    // Announces at once and on this thread, so the four kinds of change above arrive as one event.
    s.ui->processPendingChanges();
    ASSERT_EQ(recorder.events.size(), 1u);
    const ObjectsDidChange& change = recorder.events.front();
    EXPECT_EQ(change.changedKeys.value(item),
              (QSet<QString>{QStringLiteral("name"), QStringLiteral("path"), QStringLiteral("flagged"),
                             QStringLiteral("filters")}));
    // Nothing was set on the filter itself. Its two keys come from the far ends of the links made
    // on the item and on the rule.
    EXPECT_EQ(change.changedKeys.value(filter),
              (QSet<QString>{QStringLiteral("items"), QStringLiteral("rules")}));
    EXPECT_EQ(change.changedKeys.value(rule), QSet<QString>{QStringLiteral("filter")});
}

// An object inserted and filled in before the changes are announced is announced once, as inserted;
// a change after that announcement is announced as an update with its keys.
TEST_F(ObjectStoreTest, InsertedObjectIsAnnouncedAsInsertedOnly) {
    StoreStack s = StoreStack::open(QString());
    ChangeRecorder recorder(s.ui.get());
    ManagedObject* filter = s.ui->insertNewObject(kFilter);
    ManagedObject* item = s.ui->insertNewObject(kItem);
    item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
    item->setValue(QStringLiteral("name"), QStringLiteral("a"));
    item->addToMany(QStringLiteral("filters"), filter);
    s.ui->processPendingChanges();
    ASSERT_EQ(recorder.events.size(), 1u);
    // The filter and the item are both new. The item's values and its link are part of the
    // insertion, so neither the update list nor the keys mention them.
    EXPECT_EQ(recorder.events[0].inserted.size(), 2u);
    EXPECT_TRUE(recorder.events[0].updated.empty());
    EXPECT_TRUE(recorder.events[0].changedKeys.isEmpty());

    item->setValue(QStringLiteral("name"), QStringLiteral("b"));
    s.ui->processPendingChanges();
    // The item still has not been saved, but its insertion is already announced, so from here on a
    // change counts as an update.
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_TRUE(recorder.events[1].inserted.empty());
    EXPECT_EQ(recorder.events[1].updated, std::vector<ManagedObject*>{item});
    EXPECT_EQ(recorder.events[1].changedKeys.value(item), QSet<QString>{QStringLiteral("name")});
    EXPECT_EQ(item->value(QStringLiteral("name")).toString(), QStringLiteral("b"));
    EXPECT_EQ(item->value(QStringLiteral("path")).toString(), QStringLiteral("/a"));
}

// A child save of more objects than the main context announces per pass reaches its observers over
// several passes: each object once, and those changed again before their turn as inserted only. A
// deletion pending with the rest goes out with all of it at once.
TEST_F(ObjectStoreTest, LargeBatchesAreAnnouncedInSlicesEachObjectOnce) {
    StoreStack s = StoreStack::open(QString());
    ChangeRecorder recorder(s.ui.get());
    // Two full slices and ten more, so no fewer than three passes can bring them all.
    const std::size_t count = Context::kFlushSlice * 2 + 10;
    auto insertBatch = [&] {
        s.child->performAndWait([&] {
            for (std::size_t i = 0; i < count; ++i) {
                s.child->insertNewObject(kItem)->setValue(QStringLiteral("path"), QStringLiteral("/i"));
            }
            ASSERT_TRUE(s.child->save());
        });
    };
    insertBatch();
    // The pushed insertions are pending here before they are announced, and asking for them gives
    // the objects that the events must name later.
    const std::vector<ManagedObject*> batch = s.ui->insertedObjects();
    ASSERT_EQ(batch.size(), count);
    for (ManagedObject* object : batch) {
        // Changes every object while its insertion still waits for its turn; none of this may
        // appear as an update.
        object->setValue(QStringLiteral("name"), QStringLiteral("n"));
    }
    ManagedObject* changed = batch.back();
    // True means that something is left after this slice. The wait below asks again until the
    // answer is false.
    EXPECT_TRUE(s.ui->processPendingChanges(Context::kFlushSlice));
    ASSERT_TRUE(spinUntil([&] { return !s.ui->processPendingChanges(0); }));
    spin();
    // With at most kFlushSlice objects in an event, 2 * kFlushSlice + 10 objects need at least
    // three events.
    EXPECT_GE(recorder.events.size(), 3u);
    std::set<ManagedObject*> announced;
    for (const ObjectsDidChange& change : recorder.events) {
        EXPECT_LE(change.inserted.size(), Context::kFlushSlice);
        EXPECT_TRUE(change.updated.empty());
        for (ManagedObject* object : change.inserted) {
            // The second insertion of a pointer into the set answers false, so an object announced
            // twice fails here.
            EXPECT_TRUE(announced.insert(object).second);
        }
    }
    EXPECT_EQ(announced, std::set<ManagedObject*>(batch.begin(), batch.end()));

    recorder.events.clear();
    insertBatch();
    // The object comes from the first batch, whose insertion was announced, so observers know it
    // and have to be told that it is gone.
    s.ui->deleteObject(changed);
    // The same limit as before, but the waiting deletion suspends it: nothing is left, and the
    // single event holds more insertions than one slice.
    EXPECT_FALSE(s.ui->processPendingChanges(Context::kFlushSlice));
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].inserted.size(), count);
    EXPECT_EQ(recorder.events[0].deleted, std::vector<ManagedObject*>{changed});
}

// A change of a stored object goes out ahead of a large batch of new ones still to be announced,
// which the slices that follow bring whole.
TEST_F(ObjectStoreTest, ChangesButInsertionsGoOutAheadOfABatch) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID storedID;
    s.root->performAndWait([&] {
        ManagedObject* item = s.root->insertNewObject(kItem);
        item->setValue(QStringLiteral("path"), QStringLiteral("/a"));
        ASSERT_TRUE(s.root->save());
        storedID = item->objectID();
    });
    ManagedObject* stored = s.ui->existingObjectWithID(storedID);
    ASSERT_NE(stored, nullptr);
    spin();
    ChangeRecorder recorder(s.ui.get());
    // More than one slice, so the insertions could not all go out in a single limited pass.
    const std::size_t count = Context::kFlushSlice * 2;
    s.child->performAndWait([&] {
        for (std::size_t i = 0; i < count; ++i) {
            s.child->insertNewObject(kItem)->setValue(QStringLiteral("path"), QStringLiteral("/i"));
        }
        ASSERT_TRUE(s.child->save());
    });
    stored->setValue(QStringLiteral("name"), QStringLiteral("n"));
    // Only the update goes out. The insertions stay pending, and the polling below has to bring
    // them.
    s.ui->processPendingChangesButInsertions();
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].updated, std::vector<ManagedObject*>{stored});
    EXPECT_TRUE(recorder.events[0].inserted.empty());
    ASSERT_TRUE(spinUntil([&] { return !s.ui->processPendingChanges(0); }));
    spin();
    std::size_t inserted = 0;
    for (const ObjectsDidChange& change : recorder.events) {
        inserted += change.inserted.size();
    }
    // The sum over all events must be the full batch, so holding the insertions back has neither
    // lost nor repeated a part of it.
    EXPECT_EQ(inserted, count);
}

// Deleting unlinks many-to-many partners, cascades to rule rows, and nullifies the rule's filter.
TEST_F(ObjectStoreTest, DeleteRules) {
    StoreStack s = StoreStack::open(storePath());
    s.root->performAndWait([&] {
        ManagedObject* item = s.root->insertNewObject(kItem);
        ManagedObject* keep = s.root->insertNewObject(kFilter);
        ManagedObject* drop = s.root->insertNewObject(kFilter);
        // Gives each filter one item link and two rules, so there are four rules and two link rows
        // before the deletions.
        for (ManagedObject* f : {keep, drop}) {
            item->addToMany(QStringLiteral("filters"), f);
            for (int i = 0; i < 2; ++i) {
                ManagedObject* rule = s.root->insertNewObject(kRule);
                rule->setToOne(QStringLiteral("filter"), f);
            }
        }
        ASSERT_TRUE(s.root->save());
        EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Filter_items"), 2);

        s.root->deleteObject(drop);
        // Read before any save: the links are undone in memory as soon as the filter is deleted.
        EXPECT_EQ(item->toMany(QStringLiteral("filters")), std::vector<ManagedObject*>{keep});
        // Deleting the filter took its two rules with it, four less two. Only the rules of the
        // kept filter remain.
        EXPECT_EQ(s.root->count(FetchRequest(kRule)), 2);
        ManagedObject* lone = keep->toMany(QStringLiteral("rules")).front();
        // The other direction: deleting a rule leaves its filter alone and only shortens that
        // filter's list.
        s.root->deleteObject(lone);
        EXPECT_EQ(keep->toManyCount(QStringLiteral("rules")), 1);
        ASSERT_TRUE(s.root->save());
    });
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Filter"), 1);
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Filter_items"), 1);
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Rule"), 1);
    // The row that is left still points at the kept filter; a rule whose filter was cleared
    // instead of deleted along with it would be counted here.
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Rule WHERE filter IS NULL"), 0);

    // A filter deleted in a child after being linked there: nothing of it reaches the file.
    s.child->performAndWait([&] {
        ManagedObject* item = s.child->fetch(FetchRequest(kItem)).front();
        ManagedObject* temp = s.child->insertNewObject(kFilter);
        item->addToMany(QStringLiteral("filters"), temp);
        // The filter was inserted and deleted within one context, so the item's list must fall
        // back to the single filter it had.
        s.child->deleteObject(temp);
        EXPECT_EQ(item->toManyCount(QStringLiteral("filters")), 1);
        ASSERT_TRUE(s.child->save());
    });
    // Both levels above the child save, so whatever remained of the temporary filter would now
    // have had its way to the file.
    ASSERT_TRUE(s.ui->save());
    s.root->performAndWait([&] { ASSERT_TRUE(s.root->save()); });
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Filter"), 1);
    EXPECT_EQ(sqlValue(storePath(), "SELECT count(*) FROM Filter_items"), 1);
}

// A key freed by a delete, or reserved by obtainPermanentIDs, is never handed out again, even
// after a restart.
TEST_F(ObjectStoreTest, KeysAreNeverReused) {
    qint64 highest = 0;
    ManagedObjectID reserved;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> filters;
            for (int i = 0; i < 3; ++i) {
                filters.push_back(s.root->insertNewObject(kFilter));
            }
            ASSERT_TRUE(s.root->save());
            // The key of the third filter, read before its row is deleted. It was the largest in
            // use, so a scheme that took the largest existing key plus one would hand it out
            // again.
            highest = filters.back()->objectID().primaryKey();
            s.root->deleteObject(filters.back());
            ASSERT_TRUE(s.root->save());
            ManagedObject* unsaved = s.root->insertNewObject(kFilter);
            EXPECT_TRUE(unsaved->objectID().isTemporaryID());
            // Copied before the permanent ID is obtained. The copy turns permanent along with the
            // object's own ID, which shows that the two share that state.
            const ManagedObjectID copy = unsaved->objectID();
            ASSERT_TRUE(s.root->obtainPermanentIDs({unsaved}));
            EXPECT_FALSE(copy.isTemporaryID());
            reserved = copy;
        });
    }
    // The object was never saved, yet its key is recorded in the file, so the reservation holds
    // after the stack is closed.
    EXPECT_EQ(sqlValue(storePath(), "SELECT max FROM primary_keys WHERE entity = 'Filter'"),
              reserved.primaryKey());
    StoreStack s = StoreStack::open(storePath());
    s.root->performAndWait([&] {
        ManagedObject* fresh = s.root->insertNewObject(kFilter);
        // A fresh stack on the same file has to start above the reserved key, although no row with
        // that key exists.
        EXPECT_GT(fresh->objectID().primaryKey(), reserved.primaryKey());
        EXPECT_GT(reserved.primaryKey(), highest);
        ASSERT_TRUE(s.root->save());
    });
}

// The IDs of every object a context inserted turn permanent at once, their keys reserved in the
// file; a parent the inserts were pushed to finds nothing left to do and makes no objects for them.
TEST_F(ObjectStoreTest, InsertedObjectsGetPermanentIDsWithoutBeingMade) {
    StoreStack s = StoreStack::open(storePath());
    std::vector<ManagedObjectID> ids;
    s.child->performAndWait([&] {
        std::vector<ManagedObject*> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(s.child->insertNewObject(kItem));
        }
        // Leaves the middle item inserted and deleted within the same context. It needs no key any
        // more, and its ID is expected to stay temporary.
        s.child->deleteObject(items[1]);
        ASSERT_TRUE(s.child->obtainPermanentIDsForInsertedObjects());
        for (ManagedObject* item : items) {
            ids.push_back(item->objectID());
        }
        EXPECT_FALSE(ids[0].isTemporaryID());
        EXPECT_TRUE(ids[1].isTemporaryID());
        EXPECT_FALSE(ids[2].isTemporaryID());
        ASSERT_TRUE(s.child->save());
    });
    // The last item holds the largest reserved key. It is in the file although only the child has
    // saved and no row has been written.
    EXPECT_EQ(sqlValue(storePath(), "SELECT max FROM primary_keys WHERE entity = 'Item'"),
              ids[2].primaryKey());
    // The IDs arrived permanent with the child's save, so the call succeeds with nothing to
    // reserve.
    ASSERT_TRUE(s.ui->obtainPermanentIDsForInsertedObjects());
    // Neither the pushed insertions nor the call for IDs has made an object in this context; the
    // lookup at the end is what makes one.
    EXPECT_TRUE(s.ui->registeredObjects().empty());
    ASSERT_TRUE(s.ui->save());
    EXPECT_NE(s.ui->existingObjectWithID(ids[2]), nullptr);
}

TEST_F(ObjectStoreTest, MetadataOnOpenAndClosedFiles) {
    // The quarter of a second is deliberate: it shows whether fractions survive the way to the
    // file and back.
    const QDateTime when = QDateTime(QDate(2023, 2, 3), QTime(4, 5, 6, 250), QTimeZone::utc());
    QString uuid;
    {
        StoreStack s = StoreStack::open(storePath());
        uuid = s.coordinator->store()->uuid();
        QVariantMap metadata = s.coordinator->store()->metadata();
        EXPECT_EQ(metadata.value(QStringLiteral("SchemaVersion")).toInt(), 2);
        metadata.insert(QStringLiteral("MigrationDone"), true);
        metadata.insert(QStringLiteral("InstallOrigin"), QStringLiteral("fresh"));
        metadata.insert(QStringLiteral("DBVersion"), when);
        // An attempt to replace the store's identity. setMetadata still succeeds, and the UUID
        // read from disk later must be the original.
        metadata.insert(QStringLiteral("StoreUUID"), QStringLiteral("not mine to change"));
        ASSERT_TRUE(s.coordinator->store()->setMetadata(metadata));
        // A list is not a value the metadata can hold, so the call is refused. The entries set
        // just before must be unharmed, as the reads below show.
        EXPECT_FALSE(s.coordinator->store()->setMetadata({{QStringLiteral("list"), QVariantList{1, 2}}}));
        // Not on disk before a save that reaches the store.
        EXPECT_FALSE(StoreFile::readMetadata(storePath())->contains(QStringLiteral("InstallOrigin")));
        s.root->performAndWait([&] {
            // Any change will do: it gives the root something to save, and the metadata goes to
            // disk with that save.
            s.root->insertNewObject(QStringLiteral("Counter"));
            ASSERT_TRUE(s.root->save());
        });
        const auto onDisk = StoreFile::readMetadata(storePath());
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(onDisk->value(QStringLiteral("InstallOrigin")).toString(), QStringLiteral("fresh"));
        // The type is checked and not only the value, since a flag that came back as a number
        // would still convert to true.
        EXPECT_EQ(onDisk->value(QStringLiteral("MigrationDone")).typeId(), QMetaType::Bool);
        EXPECT_EQ(onDisk->value(QStringLiteral("DBVersion")).toDateTime(), when);
        EXPECT_EQ(onDisk->value(QStringLiteral("StoreUUID")).toString(), uuid);
    }
    // The stack is closed by now, so the metadata is changed straight in the file, without a
    // coordinator.
    QVariantMap closed = *StoreFile::readMetadata(storePath());
    closed.insert(QStringLiteral("LegacyCreationDate"), when.addDays(-1));
    // The length is given explicitly, so the bytes are taken as they are and not as text up to a
    // terminator.
    closed.insert(QStringLiteral("Blob"), QByteArray("\x01\x02", 2));
    closed.insert(QStringLiteral("Ratio"), 0.5);
    // The schema version belongs to the store: the 99 is dropped without an error, and both
    // readers below still answer 2.
    closed.insert(QStringLiteral("SchemaVersion"), 99);
    // The map written replaces the old one, so a key that is missing from it must be gone from the
    // file afterwards.
    closed.remove(QStringLiteral("MigrationDone"));
    ASSERT_TRUE(StoreFile::writeMetadata(storePath(), closed));
    const auto back = *StoreFile::readMetadata(storePath());
    EXPECT_EQ(back.value(QStringLiteral("LegacyCreationDate")).toDateTime(), when.addDays(-1));
    EXPECT_EQ(back.value(QStringLiteral("Blob")).toByteArray(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(back.value(QStringLiteral("SchemaVersion")).toInt(), 2);
    EXPECT_FALSE(back.contains(QStringLiteral("MigrationDone")));
    EXPECT_EQ(StoreFile::schemaVersion(storePath()), 2);
    // Writing to a closed file has to leave no write-ahead log beside it.
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal")));

    // The sqlite3 tool reads it too.
    QProcess tool;
    // Runs the command line tool, which has to be installed for this test, and reads its default
    // output with a bar between the columns.
    tool.start(QStringLiteral("sqlite3"),
               {storePath(), QStringLiteral("select key, type, value from metadata order by key")});
    ASSERT_TRUE(tool.waitForFinished(10000));
    const QString out = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("StoreUUID|string|") + uuid)) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("SchemaVersion|integer|2"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("InstallOrigin|string|fresh"))) << qPrintable(out);
    // Dates are seconds since the start of 2001 in UTC. From there to 3 February 2023 are 8068
    // days, or 697075200 seconds, and 04:05:06.25 adds 14706.25.
    EXPECT_TRUE(out.contains(QStringLiteral("DBVersion|date|697089906.25"))) << qPrintable(out);
    // The masked permission bits must be zero, so neither the group nor other users can read the
    // store.
    EXPECT_EQ(QFileInfo(storePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

namespace {

// Hashes the whole content, so two equal results stand for a file that was left byte for byte as
// it was.
QByteArray fileHash(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Writes a version-1 file with two items.
void writeVersion1(const QString& path) {
    // The coordinator and the context are locals, so the file is closed when this returns, before
    // a test hashes it or opens it with a newer model.
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeStoreTestModelV1());
    ASSERT_NE(coordinator->addSQLiteStore(path), nullptr);
    auto context = Context::create(kPrivate, coordinator);
    context->performAndWait([&] {
        for (const char* p : {"/one", "/two"}) {
            context->insertNewObject(kItem)->setValue(QStringLiteral("path"), QString::fromLatin1(p));
        }
        ASSERT_TRUE(context->save());
    });
}

}  // namespace

// Each round writes a new version 1 file and opens it with a version 2 model. Whether the model
// knows version 1, and whether its step succeeds, decides between opening, a failed migration and
// a refusal.
TEST_F(ObjectStoreTest, SchemaVersions) {
    struct Case {
        const char* name;
        bool stepSucceeds;
        int modelVersion;
        bool knowsVersion1;
        long expectedCode;  // 0: opens
    };
    const Case cases[] = {
        {"upgrade from a known older version", true, 2, true, 0},
        {"failing step rolls back", false, 2, true, StoreErrorMigrationFailed},
        {"unknown older version", true, 2, false, StoreErrorIncompatibleVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.db"));
        writeVersion1(path);
        const QByteArray before = fileHash(path);
        auto model = makeStoreTestModel(c.modelVersion);
        // Asked before the model has learned of version 1, so the answer is the same in all three
        // cases. Adding the older version below is what turns it into Migratable.
        EXPECT_EQ(StoreFile::compatibility(path, *model), ModelCompatibility::Incompatible);
        if (c.knowsVersion1) {
            // The flag is copied into the lambda, since the model keeps the step and runs it
            // later, when the store is added.
            model->addOlderVersion(1, [ok = c.stepSucceeds](sqlite3* db, Error* error) {
                if (!ok) {
                    *error = Error(QStringLiteral("test"), 1, QStringLiteral("step failed"));
                    return false;
                }
                // Leaves a mark in every row, so the values read at the end show that the step
                // really ran on this file.
                return sqlite3_exec(db, "UPDATE Item SET position = 7", nullptr, nullptr, nullptr) ==
                       SQLITE_OK;
            });
            EXPECT_EQ(StoreFile::compatibility(path, *model), ModelCompatibility::Migratable);
        }
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        Error error;
        PersistentStore* store = coordinator->addSQLiteStore(path, {}, &error);
        if (c.expectedCode != 0) {
            EXPECT_EQ(store, nullptr);
            EXPECT_EQ(error.code, c.expectedCode);
            // Whether the step failed or the version was refused, the file has to say version 1
            // afterwards, so that another attempt can start from it.
            EXPECT_EQ(StoreFile::schemaVersion(path), 1);
            // Only a refusal has to leave the very same bytes. After a failed step the version is
            // checked but not the bytes.
            if (c.expectedCode == StoreErrorIncompatibleVersion) {
                EXPECT_EQ(fileHash(path), before);
            }
            continue;
        }
        ASSERT_NE(store, nullptr) << qPrintable(error.message);
        auto context = Context::create(kMain, coordinator);
        const auto items = context->fetch(FetchRequest(kItem));
        ASSERT_EQ(items.size(), 2u);
        for (ManagedObject* item : items) {
            EXPECT_EQ(item->value(QStringLiteral("position")).toInt(), 7);
        }
        EXPECT_EQ(StoreFile::schemaVersion(path), 2);
        // Opening has upgraded the file, so the question that was answered with Migratable before
        // is now answered with Compatible.
        EXPECT_EQ(StoreFile::compatibility(path, *model), ModelCompatibility::Compatible);
    }
}

TEST_F(ObjectStoreTest, NewerVersionIsRefusedAndLeftUntouched) {
    {
        // The block closes the version 3 store before its bytes are hashed, so later differences
        // can only come from the attempts to open it.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeStoreTestModel(3));
        ASSERT_NE(coordinator->addSQLiteStore(storePath()), nullptr);
    }
    const QByteArray before = fileHash(storePath());
    auto model = makeStoreTestModel(2);
    EXPECT_EQ(StoreFile::compatibility(storePath(), *model), ModelCompatibility::Incompatible);
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    Error error;
    EXPECT_EQ(coordinator->addSQLiteStore(storePath(), {}, &error), nullptr);
    // The code is the one for an unknown older version as well; the hash below shows that the
    // attempt wrote nothing.
    EXPECT_EQ(error.code, StoreErrorIncompatibleVersion);
    EXPECT_EQ(fileHash(storePath()), before);

    // Not a store at all: refused, not taken over.
    const QString foreign = dir_.filePath(QStringLiteral("foreign.db"));
    sqlite3* db = nullptr;
    sqlite3_open(foreign.toUtf8().constData(), &db);
    // One table of its own makes this a valid SQLite database that is not a store, which is
    // another case than an empty or missing file.
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    auto other = std::make_shared<PersistentStoreCoordinator>(model);
    EXPECT_EQ(other->addSQLiteStore(foreign, {}, &error), nullptr);
    // A foreign database fails as an open error and not as a version conflict, since it has no
    // store version to compare.
    EXPECT_EQ(error.code, StoreErrorOpenFailed);
    EXPECT_FALSE(StoreFile::readMetadata(foreign).has_value());
}

// Four saved items and changes pending in the UI context are counted with one predicate after
// another. Fetches have to judge the pending values, so some counts differ from what the file
// alone would give.
TEST_F(ObjectStoreTest, PredicatesMatchInMemoryValues) {
    StoreStack s = StoreStack::open(QString());
    const QDateTime t0 = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    ManagedObjectID docs, rule;
    s.root->performAndWait([&] {
        ManagedObject* f = s.root->insertNewObject(kFilter);
        ManagedObject* r = s.root->insertNewObject(kRule);
        r->setToOne(QStringLiteral("filter"), f);
        struct Row {
            const char* path;
            const char* name;
            int hours;
            bool inDocs;
        };
        const Row rows[] = {{"/Users/a/Café.txt", "Café", 1, true},
                            {"/users/b/cafe.txt", "", 2, false},
                            {"/Users/c/CAFÉ.md", nullptr, 3, true},
                            {"/tmp/x", "x", 4, false}};
        for (const Row& row : rows) {
            ManagedObject* item = s.root->insertNewObject(kItem);
            item->setValue(QStringLiteral("path"), QString::fromUtf8(row.path));
            // Tells a missing name from an empty one: nullptr leaves the attribute unset, while ""
            // stores an empty string. The cases for nil depend on that difference.
            if (row.name) {
                item->setValue(QStringLiteral("name"), QString::fromUtf8(row.name));
            }
            item->setValue(QStringLiteral("modDate"), t0.addSecs(row.hours * 3600));
            if (row.inDocs) {
                item->addToMany(QStringLiteral("filters"), f);
            }
        }
        docs = f->objectID();
        rule = r->objectID();
        ASSERT_TRUE(s.root->save());
    });
    // Pending in the UI context: one more item and a changed path.
    ManagedObject* extra = s.ui->insertNewObject(kItem);
    extra->setValue(QStringLiteral("path"), QStringLiteral("/Users/d/cafe"));
    extra->setValue(QStringLiteral("modDate"), t0.addSecs(5 * 3600));
    // Changes the path of the fourth item in memory only. Its row still says /tmp/x, so the two
    // cases on the old and the new path show that the pending value wins.
    s.ui->fetch(FetchRequest(kItem, Predicate::equal(QStringLiteral("path"), QStringLiteral("/tmp/x"))))
        .front()
        ->setValue(QStringLiteral("path"), QStringLiteral("/tmp/moved"));

    const QString P = QStringLiteral("path");
    const QString N = QStringLiteral("name");
    struct Case {
        const char* text;
        Predicate predicate;
        int count;
    };
    // The counts are over five items. "cafe" ignoring accents alone finds /users/b/cafe.txt and
    // /Users/d/cafe; ignoring case too adds Café.txt and CAFÉ.md. NOT IN counts the two unset
    // names and the empty one, where plain SQL would drop the nulls. The date comparison is
    // strict, so the item at exactly three hours is out and those at four and five are in.
    const Case cases[] = {
        {"BEGINSWITH case-sensitive", Predicate::beginsWith(P, QStringLiteral("/Users/")), 3},
        {"BEGINSWITH[c]", Predicate::beginsWith(P, QStringLiteral("/users/"), Predicate::CaseInsensitive), 4},
        {"CONTAINS[d]", Predicate::contains(P, QStringLiteral("cafe"), Predicate::DiacriticInsensitive), 2},
        {"CONTAINS[cd]",
         Predicate::contains(P, QStringLiteral("cafe"),
                             Predicate::CaseInsensitive | Predicate::DiacriticInsensitive),
         4},
        {"== nil", Predicate::equal(N, QVariant()), 2},
        {"== nil OR == empty", Predicate::equal(N, QVariant()) || Predicate::equal(N, QString()), 3},
        {"IN", Predicate::in(N, QStringList{QStringLiteral("x"), QStringLiteral("Café")}), 2},
        {"NOT IN", !Predicate::in(N, QStringList{QStringLiteral("x"), QStringLiteral("Café")}), 3},
        {"> date", Predicate::greater(QStringLiteral("modDate"), t0.addSecs(3 * 3600)), 2},
        {"ANY filters == docs", Predicate::anyEqual(QStringLiteral("filters"), docs), 2},
        {"NOT ANY filters == docs", !Predicate::anyEqual(QStringLiteral("filters"), docs), 3},
        {"pending change seen", Predicate::equal(P, QStringLiteral("/tmp/moved")), 1},
        {"old value gone", Predicate::equal(P, QStringLiteral("/tmp/x")), 0},
        {"AND",
         Predicate::anyEqual(QStringLiteral("filters"), docs) &&
             Predicate::contains(P, QStringLiteral("É"), Predicate::None),
         1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.ui->count(FetchRequest(kItem, c.predicate)), c.count)
            << c.text << ": " << qPrintable(c.predicate.description());
    }
    EXPECT_EQ(s.ui->count(FetchRequest(kRule, Predicate::toOneEqual(QStringLiteral("filter"), docs))), 1);
    // A null ID asks for rules without a filter, and the only rule has one.
    EXPECT_EQ(
        s.ui->count(FetchRequest(kRule, Predicate::toOneEqual(QStringLiteral("filter"), ManagedObjectID()))),
        0);
    EXPECT_EQ(s.ui->fetchIDs(FetchRequest(kRule)).front(), rule);

    FetchRequest sorted(kItem, {}, {{QStringLiteral("modDate"), false}});
    // The pending item at five hours and the changed one at four are the newest two, so the limit
    // has to be applied after the pending objects are merged in.
    sorted.fetchLimit = 2;
    EXPECT_EQ(paths(s.ui->fetch(sorted)),
              (QStringList{QStringLiteral("/Users/d/cafe"), QStringLiteral("/tmp/moved")}));
    // Five items give three names: the two unset ones add no entry of their own beside the empty
    // string.
    const QVariantList names = s.ui->fetchDistinctValues(FetchRequest(kItem, {}, {{N, true}}), N);
    EXPECT_EQ(names, (QVariantList{QString(), QStringLiteral("Café"), QStringLiteral("x")}));
}

// A fetch for the members of one filter answers what a walk over every item answers, at every level,
// with links made and undone, items deleted and inserted, and a filter that exists only in the child.
// An OR of the one operand asks the same and is answered by the walk.
TEST_F(ObjectStoreTest, MembersOfAFilterAreFoundAsByAWalkOverEveryItem) {
    StoreStack s = StoreStack::open(storePath());
    const QDateTime t0(QDate(2024, 3, 1), QTime(8, 0), QTimeZone::utc());
    std::vector<ManagedObjectID> items;
    ManagedObjectID a;
    ManagedObjectID b;
    s.root->performAndWait([&] {
        ManagedObject* fa = s.root->insertNewObject(kFilter);
        ManagedObject* fb = s.root->insertNewObject(kFilter);
        for (int i = 0; i < 8; ++i) {
            ManagedObject* item = s.root->insertNewObject(kItem);
            item->setValue(QStringLiteral("path"), QStringLiteral("/d/item-%1").arg(i));
            // Multiplying by 5 modulo 8 gives each item a different minute out of the order of
            // insertion: 0, 5, 2, 7, 4, 1, 6, 3. No two dates tie, so two ways of fetching cannot
            // differ just by their order among equals.
            item->setValue(QStringLiteral("modDate"), t0.addSecs((i * 5 % 8) * 60));
            // Filter A gets items 0 to 3 and filter B items 0, 2, 4 and 6, so items 0 and 2 are in
            // both and 5 and 7 in neither.
            if (i < 4) {
                item->addToMany(QStringLiteral("filters"), fa);
            }
            if (i % 2 == 0) {
                item->addToMany(QStringLiteral("filters"), fb);
            }
        }
        ASSERT_TRUE(s.root->save());
        a = fa->objectID();
        b = fb->objectID();
        // Sorted by path, which puts item-0 to item-7 at the positions 0 to 7 that the lambdas
        // below index with.
        for (ManagedObject* item : s.root->fetch(FetchRequest(kItem, {}, {{QStringLiteral("path"), true}}))) {
            items.push_back(item->objectID());
        }
    });
    ASSERT_EQ(items.size(), 8u);

    // Pending in the UI context: item 0 leaves A, item 4 joins it, item 2 is deleted, a new item joins A.
    auto inUI = [&](int i) { return s.ui->existingObjectWithID(items[static_cast<size_t>(i)]); };
    ManagedObject* uiA = s.ui->existingObjectWithID(a);
    inUI(0)->removeFromMany(QStringLiteral("filters"), uiA);
    inUI(4)->addToMany(QStringLiteral("filters"), uiA);
    s.ui->deleteObject(inUI(2));
    ManagedObject* added = s.ui->insertNewObject(kItem);
    added->setValue(QStringLiteral("path"), QStringLiteral("/d/added"));
    // Half a minute lies between two of the stored dates, so the new item ties with none of them.
    added->setValue(QStringLiteral("modDate"), t0.addSecs(30));
    added->addToMany(QStringLiteral("filters"), uiA);
    QCoreApplication::processEvents();

    // Pending in the child, over those: item 5 joins A, item 4 leaves it again, item 3 is deleted, and a
    // filter of its own holds items 6 and the new one.
    ManagedObjectID c;
    s.child->performAndWait([&] {
        auto inChild = [&](int i) { return s.child->existingObjectWithID(items[static_cast<size_t>(i)]); };
        ManagedObject* childA = s.child->existingObjectWithID(a);
        inChild(5)->addToMany(QStringLiteral("filters"), childA);
        inChild(4)->removeFromMany(QStringLiteral("filters"), childA);
        s.child->deleteObject(inChild(3));
        ManagedObject* fc = s.child->insertNewObject(kFilter);
        inChild(6)->addToMany(QStringLiteral("filters"), fc);
        // The child finds the UI context's unsaved item by its ID, so a member of C exists in no
        // row at all, just as C itself does not.
        s.child->existingObjectWithID(added->objectID())->addToMany(QStringLiteral("filters"), fc);
        c = fc->objectID();
    });

    struct Case {
        const char* text;
        Context* context;
        ManagedObjectID filter;
        int members;  // -1: not counted (an ID of another entity matches by its number alone)
    };
    // In the UI context A has items 1, 3, 4 and the new one, and B has lost item 2. In the child A
    // has items 1, 5 and the new one, after 4 and 3 left.
    const Case cases[] = {
        {"A, saved", s.root.get(), a, 4},
        {"B, saved", s.root.get(), b, 4},
        {"A, UI", s.ui.get(), a, 4},
        {"B, UI", s.ui.get(), b, 3},
        {"A, child", s.child.get(), a, 3},
        {"B, child", s.child.get(), b, 3},
        {"C, child", s.child.get(), c, 2},
        {"no filter", s.ui.get(), ManagedObjectID(), 0},
        {"an item, not a filter", s.ui.get(), items[1], -1},
    };
    for (const Case& k : cases) {
        const Predicate member = Predicate::anyEqual(QStringLiteral("filters"), k.filter);
        // Three minutes and later holds for items 1, 3, 4, 6 and 7, so the second pair combines
        // membership with a condition that cuts members off.
        const Predicate recent = Predicate::greaterOrEqual(QStringLiteral("modDate"), t0.addSecs(3 * 60));
        // Each pair asks one question in two forms. Wrapping the operands in an OR of one changes
        // how the fetch is answered and must not change the result.
        const std::pair<Predicate, Predicate> asked[] = {
            {member, Predicate::any({member})},
            {member && recent, Predicate::any({member}) && Predicate::any({recent})},
        };
        k.context->performAndWait([&] {
            for (const auto& [narrowed, walked] : asked) {
                FetchRequest request(kItem, narrowed, {{QStringLiteral("modDate"), false}});
                FetchRequest walk(kItem, walked, {{QStringLiteral("modDate"), false}});
                EXPECT_EQ(k.context->fetchIDs(request), k.context->fetchIDs(walk)) << k.text;
                // The limit has to cut both results at the same place, so members must be sorted
                // before they are counted off.
                request.fetchLimit = 2;
                walk.fetchLimit = 2;
                EXPECT_EQ(k.context->fetchIDs(request), k.context->fetchIDs(walk)) << k.text << ", limit 2";
            }
            if (k.members >= 0) {
                EXPECT_EQ(k.context->count(FetchRequest(kItem, member)), k.members) << k.text;
            }
        });
    }
}

TEST_F(ObjectStoreTest, ValuesRoundTripThroughTheFile) {
    const QVariantMap info{
        {QStringLiteral("callback"), QStringLiteral("app://x")},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("n"), 3}}},
        {QStringLiteral("when"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 678), QTimeZone::utc())},
        {QStringLiteral("ok"), true}};
    // Large enough that a value cut short on its way through the file would show.
    const QByteArray icon(100000, '\x7f');
    // Lies before 2001, so it is stored as a negative number. The year 2000 has 366 days, or
    // 31622400 seconds, and one millisecond more gives the -31622400001 expected from the file.
    const QDateTime date(QDate(1999, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc());
    ManagedObjectID id;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            ManagedObject* item = s.root->insertNewObject(kItem);
            item->setValue(QStringLiteral("info"), info);
            item->setValue(QStringLiteral("icon"), icon);
            item->setValue(QStringLiteral("modDate"), date);
            // A text holding a number is converted to the attribute's type, so 12 comes back as an
            // integer.
            item->setValue(QStringLiteral("position"), QStringLiteral("12"));
            item->setValue(QStringLiteral("position"), 1LL << 40);  // out of range: ignored
            item->setValue(QStringLiteral("flagged"), false);
            ASSERT_TRUE(s.root->save());
            id = item->objectID();
        });
    }
    StoreStack s = StoreStack::open(storePath());
    ManagedObject* item = s.ui->existingObjectWithID(id);
    ASSERT_NE(item, nullptr);
    const QVariantMap back = item->value(QStringLiteral("info")).toMap();
    EXPECT_EQ(back.value(QStringLiteral("callback")).toString(), QStringLiteral("app://x"));
    EXPECT_EQ(back.value(QStringLiteral("nested")).toMap().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(back.value(QStringLiteral("when")).toDateTime(),
              info.value(QStringLiteral("when")).toDateTime());
    EXPECT_EQ(back.value(QStringLiteral("ok")).toBool(), true);
    // Compares every byte and the length, not just whether a value is there.
    EXPECT_EQ(item->value(QStringLiteral("icon")).toByteArray(), icon);
    EXPECT_EQ(item->value(QStringLiteral("modDate")).toDateTime(), date);
    EXPECT_EQ(item->value(QStringLiteral("position")).toInt(), 12);
    // The stored false has to come back as a Bool. Were it taken for an unset value it would still
    // convert to false, and only the type shows the difference.
    EXPECT_EQ(item->value(QStringLiteral("flagged")).typeId(), QMetaType::Bool);
    // Never set, so it must read as no value and not as an empty string.
    EXPECT_FALSE(item->value(QStringLiteral("name")).isValid());
    EXPECT_EQ(item->dictionaryFromAllKeys().value(QStringLiteral("position")).toInt(), 12);
    // Seconds since 2001-01-01 UTC in the file.
    EXPECT_EQ(sqlValue(storePath(), "SELECT CAST(ROUND(modDate * 1000) AS INTEGER) FROM Item"),
              -31622400001LL);
}

// Whether each on-demand attribute holds a value is read with the row, for every combination of
// them: none, either or both, an empty value, and one large enough to lie on overflow pages.
TEST_F(ObjectStoreTest, OnDemandValuesReadBackWhicheverAreSet) {
    const QVariantMap info{{QStringLiteral("callback"), QStringLiteral("app://x")}};
    // Four icons with two infos each make eight rows. The empty byte array is a value that is set,
    // and must not be mistaken for none.
    const QVariant icons[] = {QVariant(), QVariant(QByteArray("icon")), QVariant(QByteArray("")),
                              QVariant(QByteArray(20000, '\x5a'))};
    const QVariant infos[] = {QVariant(), QVariant(info)};
    // Reduces a value to a text that keeps "none" apart from zero bytes. Large arrays are compared
    // by size and qHash, which gives equal results for equal bytes within one process.
    auto describe = [](const QVariant& v) {
        if (!v.isValid()) {
            return QStringLiteral("none");
        }
        if (v.typeId() == QMetaType::QByteArray) {
            return QStringLiteral("bytes %1 %2").arg(v.toByteArray().size()).arg(qHash(v.toByteArray()));
        }
        return v.toMap().value(QStringLiteral("callback")).toString();
    };
    std::vector<ManagedObjectID> ids;
    std::vector<QString> expected;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> items;
            for (const QVariant& icon : icons) {
                for (const QVariant& i : infos) {
                    ManagedObject* item = s.root->insertNewObject(kItem);
                    item->setValue(QStringLiteral("name"), QStringLiteral("item %1").arg(items.size()));
                    item->setValue(QStringLiteral("icon"), icon);
                    item->setValue(QStringLiteral("info"), i);
                    items.push_back(item);
                    expected.push_back(describe(icon) + u'|' + describe(i));
                }
            }
            ASSERT_TRUE(s.root->save());
            for (ManagedObject* item : items) {
                ids.push_back(item->objectID());
            }
        });
    }
    // The first stack is gone, so the values below can only come from the file.
    StoreStack s = StoreStack::open(storePath());
    for (size_t k = 0; k < ids.size(); ++k) {
        ManagedObject* item = s.ui->existingObjectWithID(ids[k]);
        ASSERT_NE(item, nullptr) << k;
        EXPECT_EQ(item->value(QStringLiteral("name")).toString(), QStringLiteral("item %1").arg(k));
        EXPECT_EQ(describe(item->value(QStringLiteral("icon"))) + u'|' +
                      describe(item->value(QStringLiteral("info"))),
                  expected[k])
            << k;
    }
}

// An entity with more on-demand attributes than one flags column holds: each set one, in every place
// among them, reads back as set, and no other.
TEST_F(ObjectStoreTest, ManyOnDemandAttributesReadBackEachInItsPlace) {
    constexpr int kBlobs = 40;
    auto model = std::make_shared<ManagedObjectModel>();
    EntityDescription& wide = model->addEntity<StoreCounter>(QStringLiteral("Wide"));
    for (int b = 0; b < kBlobs; ++b) {
        wide.addAttribute(QStringLiteral("b%1").arg(b), AttributeType::Binary);
        // Puts a plain text attribute after b20, so an on-demand attribute's place among its own
        // kind differs from its place among all attributes in the second half.
        if (b == kBlobs / 2) {
            wide.addAttribute(QStringLiteral("name"), AttributeType::String);
        }
    }
    model->setVersion(1);
    // Both stacks of this test open with this one finished model, so the table is read with the
    // layout it was written with.
    model->finalize();
    // Row k holds blob k alone; one more row holds them all.
    auto holds = [](int row, int b) { return row == kBlobs || row == b; };
    std::vector<ManagedObjectID> ids;
    {
        StoreStack s = StoreStack::open(storePath(), model);
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> rows;
            for (int row = 0; row <= kBlobs; ++row) {
                ManagedObject* o = s.root->insertNewObject(QStringLiteral("Wide"));
                o->setValue(QStringLiteral("name"), QStringLiteral("row %1").arg(row));
                for (int b = 0; b < kBlobs; ++b) {
                    if (holds(row, b)) {
                        // No two pairs of row and attribute give the same number: row 3 holds 303
                        // in b3, and the full row 40 holds 4000 to 4039. A value read from a
                        // neighbouring place would therefore show.
                        o->setValue(QStringLiteral("b%1").arg(b), QByteArray::number(row * 100 + b));
                    }
                }
                rows.push_back(o);
            }
            ASSERT_TRUE(s.root->save());
            for (ManagedObject* o : rows) {
                ids.push_back(o->objectID());
            }
        });
    }
    StoreStack s = StoreStack::open(storePath(), model);
    for (int row = 0; row <= kBlobs; ++row) {
        ManagedObject* o = s.ui->existingObjectWithID(ids[static_cast<size_t>(row)]);
        ASSERT_NE(o, nullptr) << row;
        EXPECT_EQ(o->value(QStringLiteral("name")).toString(), QStringLiteral("row %1").arg(row));
        for (int b = 0; b < kBlobs; ++b) {
            const QVariant value = o->value(QStringLiteral("b%1").arg(b));
            if (holds(row, b)) {
                EXPECT_EQ(value.toByteArray(), QByteArray::number(row * 100 + b)) << row << " " << b;
            } else {
                // Each of the first 40 rows has 39 attributes that must read as unset, which
                // catches a flag taken for its neighbour's.
                EXPECT_FALSE(value.isValid()) << row << " " << b;
            }
        }
    }
}

TEST(StringOrderingTest, CodePointOrder) {
    // These two separate code point order from the order of UTF-16 units. The second is stored as
    // a surrogate pair starting with 0xD83D, which is less than 0xFF5E, though its code point is
    // greater.
    const QString bmpHigh = QString(QChar(0xFF5E));           // FULLWIDTH TILDE
    const QString astral = QString::fromUcs4(U"\U0001F600");  // above the basic plane
    struct Case {
        QString a;
        QString b;
        int expected;
    };
    const Case cases[] = {
        {QStringLiteral("a"), QStringLiteral("b"), -1},
        {QStringLiteral("B"), QStringLiteral("a"), -1},
        {QStringLiteral("ab"), QStringLiteral("a"), 1},
        {QStringLiteral("é"), QStringLiteral("z"), 1},
        {bmpHigh, astral, -1},
        {astral, bmpHigh, 1},
        {QString(), QString(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringOrdering::compare(c.a, c.b), c.expected);
        // UTF-8 bytes sort in code point order, so the encoded texts serve as a second witness for
        // the sign.
        EXPECT_EQ(StringOrdering::compare(c.a, c.b) < 0, c.a.toUtf8() < c.b.toUtf8());
    }
    // The first difference at every place of a long shared beginning, and one string the beginning of
    // the other, each way round: the order of the first differing code point, then the shorter first.
    const QString shared = QStringLiteral("/home/someone/Documents/Projects/");
    const QString tails[] = {
        QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B"), bmpHigh, astral, QString()};
    // The cut runs from nothing shared to the whole text, both included, so the first difference
    // falls at every offset of the beginning. A comparison that works in blocks meets it at each
    // position within a block.
    for (qsizetype cut = 0; cut <= shared.size(); ++cut) {
        for (const QString& x : tails) {
            for (const QString& y : tails) {
                const QString a = shared.left(cut) + x;
                const QString b = shared.left(cut) + y;
                // The code points decide, and a text that is the beginning of the other comes
                // first. The result has to be exactly -1, 0 or 1 and not just have the right sign.
                const int expected = a.toUcs4() < b.toUcs4() ? -1 : (b.toUcs4() < a.toUcs4() ? 1 : 0);
                EXPECT_EQ(StringOrdering::compare(a, b), expected)
                    << a.toStdString() << " / " << b.toStdString();
            }
        }
    }
    EXPECT_EQ(StringOrdering::diacriticFolded(QStringLiteral("Crème Brûlée")),
              QStringLiteral("Creme Brulee"));
}

// The entity hooks run where the entity classes expect them, and reset drops everything it had.
TEST_F(ObjectStoreTest, HooksRefreshAndReset) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID id;
    s.root->performAndWait([&] {
        auto* item = dynamic_cast<StoreItem*>(s.root->insertNewObject(kItem));
        ASSERT_NE(item, nullptr);
        // A new object is told of its insertion only. The object that the UI context makes for the
        // same row below is told of the fetch only.
        EXPECT_EQ(item->awakeFromInsertCalls, 1);
        EXPECT_EQ(item->awakeFromFetchCalls, 0);
        ASSERT_TRUE(s.root->save());
        id = item->objectID();
    });
    auto* fetched = s.ui->fetchAs<StoreItem>(FetchRequest(kItem)).front();
    EXPECT_EQ(fetched->awakeFromInsertCalls, 0);
    EXPECT_EQ(fetched->awakeFromFetchCalls, 1);
    EXPECT_EQ(s.ui->fetchAs<StoreItem>(FetchRequest(kItem)).front(), fetched);  // one object per ID
    // The second fetch returned the object that was already there, so it must not be awakened
    // again.
    EXPECT_EQ(fetched->awakeFromFetchCalls, 1);

    fetched->setValue(QStringLiteral("name"), QStringLiteral("edited"));
    // With true the refresh puts the pending edit back over the fresh values; with false, below,
    // it throws the edit away. Since the name was never saved, nothing is left of it then.
    s.ui->refreshObject(fetched, true);
    EXPECT_EQ(fetched->value(QStringLiteral("name")).toString(), QStringLiteral("edited"));
    s.ui->refreshObject(fetched, false);
    EXPECT_FALSE(fetched->value(QStringLiteral("name")).isValid());
    EXPECT_FALSE(s.ui->hasChanges());
    // One call for each of the two refreshes, whether or not the edit was kept.
    EXPECT_EQ(fetched->faultCalls, 2);
    spin();

    ChangeRecorder recorder(s.ui.get());
    s.ui->insertNewObject(kFilter);
    s.ui->reset();
    // The insertion made just before the reset may or may not have an event of its own, so only
    // the last event is looked at.
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_TRUE(recorder.events.back().invalidatedAll);
    // The old object outlives the reset without a context. Reading it answers no value and does
    // not reach the store.
    EXPECT_EQ(fetched->managedObjectContext(), nullptr);
    EXPECT_FALSE(fetched->value(QStringLiteral("path")).isValid());
    EXPECT_FALSE(s.ui->hasChanges());
    EXPECT_TRUE(s.ui->registeredObjects().empty());
    // The same ID gives a new object. The old one is still allocated, so its address cannot have
    // been used again and the pointers must differ.
    EXPECT_NE(s.ui->existingObjectWithID(id), fetched);
}

// Objects a reset dropped stay allocated (a stale pointer reads a fault) until they are released;
// after the release the context reads the same values through new objects.
TEST_F(ObjectStoreTest, ReleasingDroppedObjectsFreesThemAndLaterReadsStillWork) {
    StoreStack s = StoreStack::open(QString());
    s.root->performAndWait([&] {
        for (int i = 0; i < 3; ++i) {
            s.root->insertNewObject(kItem)->setValue(QStringLiteral("name"), QStringLiteral("n%1").arg(i));
        }
        ASSERT_TRUE(s.root->save());
    });
    // The root's own objects are counted here as well, so the checks look at the difference of
    // three and not at an absolute number.
    const int before = StoreItem::alive.load();
    const auto names = [&] {
        QStringList result;
        for (StoreItem* item : s.ui->fetchAs<StoreItem>(FetchRequest(kItem))) {
            result << item->value(QStringLiteral("name")).toString();
        }
        // The fetch asks for no order, so the names are sorted before they are compared.
        result.sort();
        return result;
    };
    const QStringList expected{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2")};
    // Repeated so that each round starts from a context that has already dropped and released its
    // objects once.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(names(), expected) << round;
        EXPECT_EQ(StoreItem::alive.load(), before + 3) << round;
        s.ui->reset();
        // The reset alone frees nothing: pointers held by others stay readable until the release
        // that follows.
        EXPECT_EQ(StoreItem::alive.load(), before + 3) << round;
        s.ui->releaseDroppedObjects();
        // The count falls by exactly the three that were dropped, so the objects of the root are
        // left alone.
        EXPECT_EQ(StoreItem::alive.load(), before) << round;
    }
    s.ui->releaseDroppedObjects();  // nothing dropped since: nothing happens
    EXPECT_EQ(StoreItem::alive.load(), before);
}

// Copies of a did-save share its snapshots; a later entry for an ID replaces the earlier one, and
// adding to one copy after a lookup never changes what another copy reads.
TEST(SavedSnapshotsTest, LookupsReplacementAndSharing) {
    const ManagedObjectID a(QStringLiteral("u"), QStringLiteral("Item"), 1);
    const ManagedObjectID b(QStringLiteral("u"), QStringLiteral("Item"), 2);
    const auto one = [](const char* path) {
        return SavedSnapshots::Values{{QStringLiteral("path"), QString::fromLatin1(path)}};
    };
    SavedSnapshots first;
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(first.value(a).isEmpty());
    first.insert(a, one("/old"));
    // The second entry for the same ID wins, and the size below counts the ID once.
    first.insert(a, one("/new"));
    SavedSnapshots second = first;
    // This lookup has to come before the insertion that follows: it shows that adding to a set
    // that was already read works and still leaves the other copy alone.
    EXPECT_EQ(second.value(a), (QVariantMap{{QStringLiteral("path"), QStringLiteral("/new")}}));
    second.insert(b, one("/b"));

    // The table refers to the two sets and does not copy them, so the checks read the very objects
    // that were changed.
    const struct {
        const SavedSnapshots& snapshots;
        qsizetype size;
        bool hasB;
    } cases[] = {{first, 1, false}, {second, 2, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.snapshots.size(), c.size);
        EXPECT_EQ(c.snapshots.contains(b), c.hasB);
        EXPECT_EQ(c.snapshots.value(a).value(QStringLiteral("path")).toString(), QStringLiteral("/new"));
        EXPECT_FALSE(c.snapshots.contains(ManagedObjectID(QStringLiteral("u"), QStringLiteral("Item"), 3)));
    }
}

namespace {

// Reading many objects at once gives what reading them one by one gives: stored rows, edits
// pending in the context and in its parent, new objects, objects of another entity and keys
// an entity does not have. Read by ID, the rows are the same, without any object made, and an
// object deleted in the context, or one of another store, is told apart.
TEST_F(ObjectStoreTest, ValuesOfManyObjectsMatchOneByOneReads) {
    StoreStack s = StoreStack::open(QString());
    ManagedObjectID storedID;
    ManagedObjectID parentEditedID;
    ManagedObjectID goneID;
    ManagedObjectID untouchedID;
    s.root->performAndWait([&] {
        // Saved one at a time, so that each ID is taken from an object that is already stored.
        for (ManagedObjectID* id : {&goneID, &untouchedID}) {
            ManagedObject* object = s.root->insertNewObject(kItem);
            object->setValue(QStringLiteral("path"),
                             id == &goneID ? QStringLiteral("/gone") : QStringLiteral("/untouched"));
            ASSERT_TRUE(s.root->save());
            *id = object->objectID();
        }
        ManagedObject* stored = s.root->insertNewObject(kItem);
        stored->setValue(QStringLiteral("path"), QStringLiteral("/stored"));
        stored->setValue(QStringLiteral("name"), QStringLiteral("stored"));
        ManagedObject* edited = s.root->insertNewObject(kItem);
        edited->setValue(QStringLiteral("path"), QStringLiteral("/edited"));
        ASSERT_TRUE(s.root->save());
        storedID = stored->objectID();
        parentEditedID = edited->objectID();
    });
    // Left unsaved in the parent, so a read in the child has to go past the row and find the name
    // one level up.
    s.ui->existingObjectWithID(parentEditedID)->setValue(QStringLiteral("name"), QStringLiteral("in parent"));
    s.child->performAndWait([&] {
        ManagedObject* filter = s.child->insertNewObject(kFilter);
        filter->setValue(QStringLiteral("title"), QStringLiteral("Docs"));
        ManagedObject* added = s.child->insertNewObject(kItem);
        added->setValue(QStringLiteral("path"), QStringLiteral("/added"));
        ManagedObject* stored = s.child->existingObjectWithID(storedID);
        stored->setValue(QStringLiteral("name"), QStringLiteral("in child"));
        // One object for each source of values: edited here, edited in the parent, of another
        // entity and not yet saved, and a new item.
        const std::vector<ManagedObject*> objects{stored, s.child->existingObjectWithID(parentEditedID),
                                                  filter, added};
        const QStringList keys{QStringLiteral("path"), QStringLiteral("name"), QStringLiteral("title")};
        // The answer is one flat list, object after object, with a value for each key: the value
        // for object o and key k stands at o * 3 + k.
        const std::vector<QVariant> values = s.child->objectValues(objects, keys);
        ASSERT_EQ(values.size(), objects.size() * 3);
        for (size_t o = 0; o < objects.size(); ++o) {
            for (qsizetype k = 0; k < keys.size(); ++k) {
                const QVariant& bulk = values[o * 3 + static_cast<size_t>(k)];
                // Reading a key the entity does not have is avoided here; the bulk read has to
                // answer such places with an invalid value.
                const QVariant single = objects[o]->entity().attributeIndex(keys[k]) < 0
                                            ? QVariant()
                                            : objects[o]->value(keys[k]);
                EXPECT_EQ(bulk, single) << "object " << o << " key " << keys[k].toStdString();
            }
        }
        // Fixed places guard against both ways of reading being wrong alike: 1 is the name of the
        // first object, 4 that of the second, 8 the filter's title and 9 the path of the new item.
        EXPECT_EQ(values[1].toString(), QStringLiteral("in child"));
        EXPECT_EQ(values[4].toString(), QStringLiteral("in parent"));
        EXPECT_EQ(values[8].toString(), QStringLiteral("Docs"));
        EXPECT_EQ(values[9].toString(), QStringLiteral("/added"));

        // Deleted in the child only. The row is still in the store, so the read by ID has to look
        // at the child's pending deletions before it answers.
        s.child->deleteObject(s.child->existingObjectWithID(goneID));
        const size_t registered = s.child->registeredObjects().size();
        std::vector<ManagedObjectID> ids;
        for (const ManagedObject* object : objects) {
            ids.push_back(object->objectID());
        }
        // Adds the deleted item, one that has no object in this context, and an ID from a store
        // nobody opened.
        ids.insert(ids.end(), {goneID, untouchedID, ManagedObjectID(QStringLiteral("u"), kItem, 3)});
        std::vector<char> exists;
        std::vector<QVariant> byID;
        s.child->valuesOfIDs(ids, keys, &byID, &exists);
        EXPECT_EQ(exists, (std::vector<char>{1, 1, 1, 1, 0, 1, 0}));
        ASSERT_EQ(byID.size(), ids.size() * 3);
        // The first four IDs belong to the objects read before, so their twelve values have to be
        // the same again.
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(byID[i], values[i]) << i;
        }
        EXPECT_FALSE(byID[4 * 3].isValid());
        EXPECT_EQ(byID[5 * 3].toString(), QStringLiteral("/untouched"));
        // The untouched item was read without being registered, so the number of objects has not
        // moved.
        EXPECT_EQ(s.child->registeredObjects().size(), registered);

        // Read again into the same room, the gone one first: its row holds nothing of the last read.
        s.child->valuesOfIDs({goneID, storedID}, keys, &byID, &exists);
        EXPECT_EQ(exists, (std::vector<char>{0, 1}));
        ASSERT_EQ(byID.size(), 2u * 3);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_FALSE(byID[k].isValid()) << k;
            EXPECT_EQ(byID[3 + k], values[k]) << k;
        }
    });
}

}  // namespace

// Texts read from the file share storage where they repeat (within a row, or down a column); each
// object still reads its own values, and a change to one leaves the others as they were.
TEST_F(ObjectStoreTest, RepeatedTextsReadBackPerObject) {
    constexpr int kCount = 600;
    // "path" is mostly distinct (its sharing gives up); "name" repeats a few values, equals the
    // path on every seventh item, and is empty or missing on some.
    auto pathOf = [](int i) { return QStringLiteral("/home/user/file-%1.txt").arg(i); };
    auto nameOf = [&](int i) -> QVariant {
        // The order of these tests matters: item 77 is a multiple of both 7 and 11 and takes its
        // path as its name. Item 1 is caught by none of them and is called "kind-1".
        if (i % 7 == 0) {
            return pathOf(i);
        }
        if (i % 11 == 0) {
            return QVariant();
        }
        if (i % 13 == 0) {
            return QString(QLatin1String(""));
        }
        return QStringLiteral("kind-%1").arg(i % 3);
    };
    std::vector<ManagedObjectID> ids;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            for (int i = 0; i < kCount; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"), pathOf(i));
                const QVariant name = nameOf(i);
                if (name.isValid()) {
                    item->setValue(QStringLiteral("name"), name);
                }
            }
            ASSERT_TRUE(s.root->save());
            for (ManagedObject* o : s.root->registeredObjects()) {
                ids.push_back(o->objectID());
            }
        });
    }
    // The registered objects come in no promised order. Sorting by key gives back the order of
    // insertion, so position i belongs to item i.
    std::sort(ids.begin(), ids.end(), [](const ManagedObjectID& a, const ManagedObjectID& b) {
        return a.primaryKey() < b.primaryKey();
    });
    ASSERT_EQ(ids.size(), static_cast<size_t>(kCount));
    StoreStack s = StoreStack::open(storePath());
    for (int i = 0; i < kCount; ++i) {
        ManagedObject* item = s.ui->existingObjectWithID(ids[static_cast<size_t>(i)]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->value(QStringLiteral("path")).toString(), pathOf(i)) << i;
        const QVariant expected = nameOf(i);
        const QVariant name = item->value(QStringLiteral("name"));
        // Checked besides the text, because a missing name and an empty one both convert to an
        // empty text.
        EXPECT_EQ(name.isValid(), expected.isValid()) << i;
        EXPECT_EQ(name.toString(), expected.toString()) << i;
    }
    ManagedObject* first = s.ui->existingObjectWithID(ids[1]);
    // Items 1 and 4 both read "kind-1" from the file, so they are the ones likely to share
    // storage. Writing into shared characters would rename item 4 as well.
    first->setValue(QStringLiteral("name"), QStringLiteral("renamed"));
    ASSERT_TRUE(s.ui->save());
    EXPECT_EQ(s.ui->existingObjectWithID(ids[2])->value(QStringLiteral("name")).toString(),
              nameOf(2).toString());
    EXPECT_EQ(s.ui->existingObjectWithID(ids[4])->value(QStringLiteral("name")).toString(),
              nameOf(4).toString());
}

// Every kind of value a row reads from the file comes back as it was saved, whichever part of a
// large table read it: texts that repeat in runs down a column (a folder, a kind) or now and then,
// texts that never repeat, beyond ASCII, empty or missing; a path in its row's folder; flags, numbers
// and dates, set or not.
TEST_F(ObjectStoreTest, EachKindOfValueReadsBackFromAFileReadInParts) {
    constexpr int kItems = 8000;
    // Forty items in a row share a folder and then the next folder begins. Items that are
    // multiples of 19 carry characters outside Latin-1, which need a wider form than their
    // neighbours do.
    auto pathOf = [](int i) -> QVariant {
        if (i % 23 == 0) {
            return QVariant();
        }
        if (i % 19 == 0) {
            return QStringLiteral("/home/user/R\u00e9sum\u00e9s-%1/\u65e5\u672c-%2.txt").arg(i / 40).arg(i);
        }
        return QStringLiteral("/home/user/folder-%1/file-%2.txt").arg(i / 40).arg(i);
    };
    // Mixes the kinds of name within each run: multiples of 7 that reach the end equal the folder
    // of their own path. Item 7 is named "/home/user/folder-0", while its neighbour item 8 is
    // "kind-0".
    auto nameOf = [](int i) -> QVariant {
        if (i % 11 == 0) {
            return QVariant();
        }
        if (i % 13 == 0) {
            return QString(QLatin1String(""));
        }
        if (i % 17 == 0) {
            return QStringLiteral("caf\u00e9 %1").arg(i % 5);
        }
        // Runs of ten, and a value that comes back after others.
        return i % 7 == 0 ? QStringLiteral("/home/user/folder-%1").arg(i / 40)
                          : QStringLiteral("kind-%1").arg((i / 10) % 4);
    };
    auto flaggedOf = [](int i) { return i % 5 == 0 ? QVariant() : QVariant(i % 2 == 0); };
    // Odd items are negative, so the sign has to survive as well as the number.
    auto positionOf = [](int i) { return i % 9 == 0 ? QVariant() : QVariant(i % 2 ? -i : i); };
    // Multiples of 4 get a time before 1970, with odd milliseconds among them, and the others one
    // in the year 2020, so stored dates lie on both sides of 2001.
    auto dateOf = [](int i) {
        return i % 6 == 0 ? QVariant()
                          : QVariant(QDateTime::fromMSecsSinceEpoch(
                                (i % 4 ? 1600000000000LL : -86400001LL) + i, QTimeZone::utc()));
    };
    // Compares type, null state, text and time zone offset together, so a value that merely
    // converts to the right text does not pass. Dates are written in milliseconds, which keeps the
    // fraction.
    auto describe = [](const QVariant& v) {
        return QStringLiteral("%1:%2:%3:%4")
            .arg(QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "none"))
            .arg(v.isNull() ? 1 : 0)
            .arg(v.typeId() == QMetaType::QDateTime ? QString::number(v.toDateTime().toMSecsSinceEpoch())
                                                    : v.toString())
            .arg(v.typeId() == QMetaType::QDateTime ? v.toDateTime().offsetFromUtc() : -1);
    };
    const QStringList keys{QStringLiteral("path"), QStringLiteral("name"), QStringLiteral("flagged"),
                           QStringLiteral("position"), QStringLiteral("modDate")};
    auto expectedOf = [&](int i) {
        return QStringList{describe(pathOf(i)), describe(nameOf(i)), describe(flaggedOf(i)),
                           describe(positionOf(i)), describe(dateOf(i))}
            .join(u'|');
    };
    std::vector<ManagedObjectID> ids;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> items;
            for (int i = 0; i < kItems; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                const QVariant values[] = {pathOf(i), nameOf(i), flaggedOf(i), positionOf(i), dateOf(i)};
                for (qsizetype k = 0; k < keys.size(); ++k) {
                    // Leaves the attribute untouched where the item has no value, so what is read
                    // back is a value that was never set.
                    if (values[k].isValid()) {
                        item->setValue(keys[k], values[k]);
                    }
                }
                items.push_back(item);
            }
            ASSERT_TRUE(s.root->save());
            for (ManagedObject* item : items) {
                ids.push_back(item->objectID());
            }
        });
    }
    StoreStack s = StoreStack::open(storePath());
    int wrong = 0;
    for (int i = 0; i < kItems; ++i) {
        // The items are read one by one from a second stack, which did not take part in writing
        // them.
        ManagedObject* item = s.ui->existingObjectWithID(ids[static_cast<size_t>(i)]);
        ASSERT_NE(item, nullptr) << i;
        QStringList read;
        for (const QString& key : keys) {
            read << describe(item->value(key));
        }
        const QString expected = expectedOf(i);
        // Counts every mismatch but prints only the first three, so one broken column does not
        // flood the output with thousands of lines.
        if (read.join(u'|') != expected && wrong++ < 3) {
            ADD_FAILURE() << "item " << i << ": " << read.join(u'|').toStdString() << " instead of "
                          << expected.toStdString();
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A large table is read in parts side by side when the file opens; every row comes back once, with
// its values, its on-demand attributes, its links and its to-one target, whichever part read it:
// keys with a wide gap (a part with no rows) and a few missing here and there.
TEST_F(ObjectStoreTest, ALargeFileReadsBackWhole) {
    constexpr int kItems = 12000;
    constexpr int kRules = 9000;
    // Leaves out the 4000 items from 3000 to 6999, and from the rest those with remainder 5 modulo
    // 997, such as 5, 1002 and 1999.
    auto kept = [](int i) { return (i < 3000 || i >= 7000) && i % 997 != 5; };
    auto describe = [](ManagedObject* item) {
        QStringList filters;
        // An item has at most one filter here, so the joined keys do not depend on the order of
        // the links.
        for (const ManagedObjectID& id : item->toManyIDs(QStringLiteral("filters"))) {
            filters << QString::number(id.primaryKey());
        }
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(item->value(QStringLiteral("path")).toString(),
                 item->value(QStringLiteral("name")).toString(),
                 item->value(QStringLiteral("modDate")).toDateTime().toString(Qt::ISODate),
                 QString::number(item->value(QStringLiteral("position")).toInt()),
                 QString::fromLatin1(item->value(QStringLiteral("icon")).toByteArray()), filters.join(u','));
    };
    std::vector<QString> expected;
    std::vector<ManagedObjectID> ids;
    std::vector<ManagedObjectID> ruleIDs;
    std::vector<qint64> ruleFilters;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> filters;
            for (int f = 0; f < 3; ++f) {
                filters.push_back(s.root->insertNewObject(kFilter));
                filters.back()->setValue(QStringLiteral("title"), QStringLiteral("filter %1").arg(f));
            }
            std::vector<ManagedObject*> items;
            for (int i = 0; i < kItems; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"),
                               QStringLiteral("/home/user/folder-%1/file-%2.txt").arg(i % 40).arg(i));
                item->setValue(QStringLiteral("name"), QStringLiteral("kind-%1").arg(i % 3));
                item->setValue(QStringLiteral("modDate"),
                               QDateTime::fromSecsSinceEpoch(1600000000 + i, QTimeZone::utc()));
                item->setValue(QStringLiteral("position"), i);
                if (i % 5 == 0) {
                    item->setValue(QStringLiteral("icon"), QByteArray("icon-") + QByteArray::number(i));
                }
                // Every seventh item has no link, so rows with and without links lie side by side
                // in each part.
                if (i % 7 != 0) {
                    item->addToMany(QStringLiteral("filters"), filters[static_cast<size_t>(i % 3)]);
                }
                items.push_back(item);
            }
            for (int r = 0; r < kRules; ++r) {
                ManagedObject* rule = s.root->insertNewObject(kRule);
                rule->setValue(QStringLiteral("value"), QStringLiteral("rule %1").arg(r));
                rule->setToOne(QStringLiteral("filter"), filters[static_cast<size_t>(r % 3)]);
            }
            ASSERT_TRUE(s.root->save());
            // Deletes after a first save. The keys were handed out and stay unused, which is what
            // makes the gaps in the table.
            for (int i = 0; i < kItems; ++i) {
                if (!kept(i)) {
                    s.root->deleteObject(items[static_cast<size_t>(i)]);
                }
            }
            ASSERT_TRUE(s.root->save());
            // The expected texts are taken from the writing context after its last save, so the
            // test compares what was saved with what is read.
            for (int i = 0; i < kItems; ++i) {
                if (kept(i)) {
                    ids.push_back(items[static_cast<size_t>(i)]->objectID());
                    expected.push_back(describe(items[static_cast<size_t>(i)]));
                }
            }
            for (ManagedObject* o : s.root->fetch(FetchRequest(kRule))) {
                ruleIDs.push_back(o->objectID());
                ruleFilters.push_back(o->toOne(QStringLiteral("filter"))->objectID().primaryKey());
            }
        });
    }
    ASSERT_EQ(ruleIDs.size(), static_cast<size_t>(kRules));

    StoreStack s = StoreStack::open(storePath());
    // Counts the rows before they are looked up by ID: a row that was read twice would not be
    // noticed by the lookups alone.
    EXPECT_EQ(s.ui->fetch(FetchRequest(kItem)).size(), ids.size());
    int wrongItems = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        ManagedObject* item = s.ui->existingObjectWithID(ids[i]);
        // A missing object becomes a text of its own, so it is reported as a mismatch and the loop
        // goes on.
        const QString read = item ? describe(item) : QStringLiteral("missing");
        if (read != expected[i] && wrongItems++ == 0) {
            ADD_FAILURE() << "key " << ids[i].primaryKey() << ": " << read.toStdString() << " instead of "
                          << expected[i].toStdString();
        }
    }
    EXPECT_EQ(wrongItems, 0);
    int wrongRules = 0;
    for (size_t r = 0; r < ruleIDs.size(); ++r) {
        ManagedObject* rule = s.ui->existingObjectWithID(ruleIDs[r]);
        ManagedObject* filter = rule ? rule->toOne(QStringLiteral("filter")) : nullptr;
        // Counts one for a missing rule, a missing target or a wrong one, since the condition adds
        // 0 or 1.
        wrongRules += !filter || filter->objectID().primaryKey() != ruleFilters[r];
    }
    EXPECT_EQ(wrongRules, 0);
    for (ManagedObject* filter : s.ui->fetch(FetchRequest(kFilter))) {
        // The rules were dealt out in turn over three filters, so each must list 3000. This reads
        // the links from the other side than the loop above.
        EXPECT_EQ(filter->toManyIDs(QStringLiteral("rules")).size(), static_cast<size_t>(kRules / 3));
    }
}

// On a busy machine the threads that read a large file's parts beside the store's connection get
// their turns late, or lose them in the middle of a part, and that connection reads their parts too.
// With every thread of the open on one core, each open still has every row once, with its values and
// links, and the last connection to close still tidies the file's write-ahead log.
TEST_F(ObjectStoreTest, ALargeFileReadsBackWholeWhenItsReadersShareOneCore) {
    constexpr int kItems = 12000;
    auto pathOf = [](int i) { return QStringLiteral("/home/user/folder-%1/file-%2.txt").arg(i % 40).arg(i); };
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> filters;
            for (int f = 0; f < 3; ++f) {
                filters.push_back(s.root->insertNewObject(kFilter));
                filters.back()->setValue(QStringLiteral("title"), QStringLiteral("filter %1").arg(f));
            }
            for (int i = 0; i < kItems; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"), pathOf(i));
                item->setValue(QStringLiteral("position"), i);
                if (i % 5 == 0) {
                    item->setValue(QStringLiteral("icon"), QByteArray("icon-") + QByteArray::number(i));
                }
                if (i % 7 != 0) {
                    item->addToMany(QStringLiteral("filters"), filters[static_cast<size_t>(i % 3)]);
                }
            }
            ASSERT_TRUE(s.root->save());
        });
    }

    // Threads started from here on inherit the one core.
    cpu_set_t cores;
    // Remembers the cores this thread may use, for the guard below. The 0 stands for the calling
    // thread.
    ASSERT_EQ(sched_getaffinity(0, sizeof cores, &cores), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core that is allowed rather than core 0, which a container or a test runner
    // may have excluded.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cores)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // Runs on every way out, including an ASSERT that returns early. Without it the tests that
    // follow in this process would stay on the one core.
    const auto restore = qScopeGuard([&cores] { sched_setaffinity(0, sizeof cores, &cores); });

    // Which reader gets its turn first differs from open to open, so the same file is opened five
    // times. Each stack is closed at the end of its round.
    for (int round = 0; round < 5; ++round) {
        StoreStack s = StoreStack::open(storePath());
        const std::vector<ManagedObject*> items = s.ui->fetch(FetchRequest(kItem));
        ASSERT_EQ(items.size(), static_cast<size_t>(kItems)) << "round " << round;
        // The positions are numbered without gaps when written, so 12000 distinct ones among 12000
        // objects mean that no row was lost and none came twice.
        std::set<int> seen;
        int wrong = 0;
        for (ManagedObject* item : items) {
            const int i = item->value(QStringLiteral("position")).toInt();
            seen.insert(i);
            const QByteArray icon = i % 5 == 0 ? QByteArray("icon-") + QByteArray::number(i) : QByteArray();
            const size_t links = i % 7 != 0 ? 1 : 0;
            // Adds one for an item with any difference in its path, icon or number of links; an
            // item without an icon has to give an empty array.
            wrong += item->value(QStringLiteral("path")).toString() != pathOf(i) ||
                     item->value(QStringLiteral("icon")).toByteArray() != icon ||
                     item->toManyIDs(QStringLiteral("filters")).size() != links;
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(kItems)) << "round " << round;
        EXPECT_EQ(wrong, 0) << "round " << round;
    }
    // Asked when all five stacks are closed. A reading connection left open would keep the log
    // file from being removed.
    EXPECT_FALSE(QFileInfo::exists(storePath() + QStringLiteral("-wal")));
}

// Saves of thousands of rows (new rows, values changed in place, attributes that come and go) leave
// the cached rows as the file has them.
TEST_F(ObjectStoreTest, LargeSavesLeaveTheCacheAsTheFile) {
    constexpr int kItems = 3000;
    auto describe = [](ManagedObject* item) {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(item->value(QStringLiteral("path")).toString(),
                 item->value(QStringLiteral("name")).toString(),
                 item->value(QStringLiteral("position")).isValid()
                     ? QString::number(item->value(QStringLiteral("position")).toInt())
                     : QStringLiteral("none"),
                 QString::fromLatin1(item->value(QStringLiteral("icon")).toByteArray()));
    };
    std::vector<ManagedObjectID> ids;
    std::vector<QString> cached;
    {
        StoreStack s = StoreStack::open(storePath());
        s.root->performAndWait([&] {
            std::vector<ManagedObject*> items;
            for (int i = 0; i < kItems; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"), QStringLiteral("/data/%1").arg(i));
                item->setValue(QStringLiteral("name"), QStringLiteral("first"));
                item->setValue(QStringLiteral("position"), i);
                items.push_back(item);
            }
            ASSERT_TRUE(s.root->save());
            // Every item changes one attribute: a third get a new text in place of the old, a
            // third gain an icon, and a third lose their position. The cached rows have to follow
            // all three.
            for (int i = 0; i < kItems; ++i) {
                ManagedObject* item = items[static_cast<size_t>(i)];
                switch (i % 3) {
                    case 0:
                        item->setValue(QStringLiteral("name"), QStringLiteral("second"));
                        break;
                    case 1:
                        item->setValue(QStringLiteral("icon"), QByteArray("icon-") + QByteArray::number(i));
                        break;
                    default:
                        // An invalid value clears the attribute, so it must read as unset
                        // afterwards and not as 0.
                        item->setValue(QStringLiteral("position"), QVariant());
                        break;
                }
            }
            // These rows go out in the same save as the changes, with only a path set, so the one
            // save both adds rows and rewrites others.
            for (int i = kItems; i < kItems + 500; ++i) {
                ManagedObject* item = s.root->insertNewObject(kItem);
                item->setValue(QStringLiteral("path"), QStringLiteral("/data/%1").arg(i));
                items.push_back(item);
            }
            ASSERT_TRUE(s.root->save());
            for (ManagedObject* item : items) {
                ids.push_back(item->objectID());
            }
        });
        // Read through another context, from the cache.
        s.child->performAndWait([&] {
            // The child made none of these objects itself, so it has to ask the levels above,
            // which answer from the rows held after the save.
            for (const ManagedObjectID& id : ids) {
                ManagedObject* item = s.child->existingObjectWithID(id);
                cached.push_back(item ? describe(item) : QStringLiteral("missing"));
            }
        });
    }
    StoreStack s = StoreStack::open(storePath());
    int wrong = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        ManagedObject* item = s.ui->existingObjectWithID(ids[i]);
        const QString read = item ? describe(item) : QStringLiteral("missing");
        // Both texts come from reading, so this only shows that memory and file agree. The three
        // fixed texts at the end show that they agree on the right values.
        if (read != cached[i] && wrong++ == 0) {
            ADD_FAILURE() << "key " << ids[i].primaryKey() << ": cached " << cached[i].toStdString()
                          << ", file " << read.toStdString();
        }
    }
    EXPECT_EQ(wrong, 0);
    // Items 0, 1 and 2 stand for the three kinds of change: 0 was renamed, 1 gained its icon, and
    // 2 lost its position.
    EXPECT_EQ(cached[0], QStringLiteral("/data/0|second|0|"));
    EXPECT_EQ(cached[1], QStringLiteral("/data/1|first|1|icon-1"));
    EXPECT_EQ(cached[2], QStringLiteral("/data/2|first|none|"));
}

namespace {

// Which level of the tree saves: into the UI context, into the root, or into the file.
enum class SavingLevel { Child, UI, Root };

// Picks the context whose did-save is observed, so the same scenario runs once for each level of
// the stack.
struct SnapshotCase {
    const char* name;
    SavingLevel level;
};

// Parameterized tests need a fixture that carries the parameter, so this one brings its own
// directory and path like the one above.
class SavedSnapshotValuesTest : public ::testing::TestWithParam<SnapshotCase> {
  protected:
    QString storePath() const { return dir_.filePath(QStringLiteral("store.db")); }
    QTemporaryDir dir_;
};

// The UI context belongs to the main thread, where the tests run, so its work is called directly.
// The other contexts run it on their own queue while the caller waits.
void inContext(const ContextPtr& context, const std::function<void()>& work) {
    if (context->concurrencyType() == kMain) {
        work();
    } else {
        context->performAndWait(work);
    }
}

// Saves `from`, then each level above it, down into the file.
void saveThrough(const ContextPtr& from) {
    for (ContextPtr c = from; c; c = c->parentContext()) {
        // The root has no parent, which ends the loop after the save into the file. A failed
        // ASSERT leaves only the lambda, so the levels above still try to save.
        inContext(c, [&] { ASSERT_TRUE(c->save()); });
    }
}

}  // namespace

// A did-save's snapshots hold each saved object's values as they were right after that save (its
// own changes over those pending in the levels above and the stored row, unset values left out,
// to-one targets as IDs), however the contexts and the file change before an observer reads them.
TEST_P(SavedSnapshotValuesTest, ReadLaterGivesTheValuesOfTheSave) {
    StoreStack s = StoreStack::open(storePath());
    const ContextPtr saving = GetParam().level == SavingLevel::Child ? s.child
                              : GetParam().level == SavingLevel::UI  ? s.ui
                                                                     : s.root;
    // Null when the root is the one that saves; the scenario then has no edit pending above, and
    // the stored name is expected instead.
    const ContextPtr above = saving->parentContext();

    ManagedObjectID itemID, filterID;
    inContext(s.child, [&] {
        ManagedObject* item = s.child->insertNewObject(kItem);
        item->setValue(QStringLiteral("path"), QStringLiteral("/stored"));
        item->setValue(QStringLiteral("name"), QStringLiteral("stored name"));
        item->setValue(QStringLiteral("position"), 3);
        ManagedObject* filter = s.child->insertNewObject(kFilter);
        filter->setValue(QStringLiteral("title"), QStringLiteral("F"));
        // Makes the IDs permanent before the first save, so that the same two IDs can be looked up
        // in whichever context saves later.
        ASSERT_TRUE(s.child->obtainPermanentIDs({item, filter}));
        itemID = item->objectID();
        filterID = filter->objectID();
    });
    saveThrough(s.child);
    if (above) {
        // Pending one level up, not saved: the snapshot reads it through the levels.
        inContext(above, [&] {
            above->existingObjectWithID(itemID)->setValue(QStringLiteral("name"), QStringLiteral("above"));
        });
    }

    std::vector<Notification> saves;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        QString(kContextDidSaveNotification), saving.get(), nullptr,
        [&](const Notification& n) { saves.push_back(n); });
    inContext(saving, [&] {
        // The item exists in the file by now, so this is an update: one value replaced, one added
        // and one cleared, while the name is left to the levels above.
        ManagedObject* item = saving->existingObjectWithID(itemID);
        item->setValue(QStringLiteral("path"), QStringLiteral("/saved"));
        item->setValue(QStringLiteral("flagged"), true);
        item->setValue(QStringLiteral("position"), QVariant());
        ManagedObject* added = saving->insertNewObject(kItem);
        added->setValue(QStringLiteral("path"), QStringLiteral("/new"));
        ManagedObject* rule = saving->insertNewObject(kRule);
        rule->setValue(QStringLiteral("value"), QStringLiteral("r"));
        rule->setToOne(QStringLiteral("filter"), saving->existingObjectWithID(filterID));
        ASSERT_TRUE(saving->save());
    });
    // Ends the observation before the later saves, so that saves holds only the one under test.
    token.remove();
    ASSERT_EQ(saves.size(), 1u);

    // Everything changes afterwards, down to the file.
    inContext(saving, [&] {
        // Overwrites the three values a late reader could pick up by mistake. The snapshot is
        // decoded only after these have reached the file.
        ManagedObject* item = saving->existingObjectWithID(itemID);
        item->setValue(QStringLiteral("path"), QStringLiteral("/later"));
        item->setValue(QStringLiteral("name"), QStringLiteral("later"));
        item->setValue(QStringLiteral("position"), 9);
    });
    saveThrough(saving);

    const DidSave info = DidSave::from(saves.front());
    // The filter is saved too: the new rule joined its rules.
    EXPECT_EQ(info.snapshots.size(), 4);
    // The filter's own change was the rule that joined it, yet its snapshot has the title alone:
    // to-many links are not part of the values.
    EXPECT_EQ(info.snapshots.value(filterID), (QVariantMap{{QStringLiteral("title"), QStringLiteral("F")}}));
    const QString name = above ? QStringLiteral("above") : QStringLiteral("stored name");
    // The position is missing because it was cleared in that save, and the name comes from above
    // or from the row, since the saving context did not touch it.
    EXPECT_EQ(info.snapshots.value(itemID), (QVariantMap{{QStringLiteral("path"), QStringLiteral("/saved")},
                                                         {QStringLiteral("name"), name},
                                                         {QStringLiteral("flagged"), true}}));
    ASSERT_EQ(info.inserted.size(), 2u);
    QList<QVariantMap> inserted;
    for (const ManagedObjectID& id : info.inserted) {
        inserted.append(info.snapshots.value(id));
    }
    const QVariantMap rule{{QStringLiteral("value"), QStringLiteral("r")},
                           {QStringLiteral("filter"), QVariant::fromValue(filterID)}};
    const QVariantMap added{{QStringLiteral("path"), QStringLiteral("/new")}};
    // The order of the two inserted IDs is not assumed. Only the rule has a filter, so that key
    // tells which is which.
    const bool ruleFirst = inserted[0].contains(QStringLiteral("filter"));
    EXPECT_EQ(inserted[ruleFirst ? 0 : 1].value(QStringLiteral("value")),
              rule.value(QStringLiteral("value")));
    // The target is compared as an ID after it is taken out of the variant.
    EXPECT_EQ(inserted[ruleFirst ? 0 : 1].value(QStringLiteral("filter")).value<ManagedObjectID>(), filterID);
    EXPECT_EQ(inserted[ruleFirst ? 0 : 1].size(), rule.size());
    EXPECT_EQ(inserted[ruleFirst ? 1 : 0], added);
}

INSTANTIATE_TEST_SUITE_P(Levels, SavedSnapshotValuesTest,
                         ::testing::Values(SnapshotCase{"ChildIntoUI", SavingLevel::Child},
                                           SnapshotCase{"UIIntoRoot", SavingLevel::UI},
                                           SnapshotCase{"RootIntoFile", SavingLevel::Root}),
                         [](const ::testing::TestParamInfo<SnapshotCase>& info) { return info.param.name; });

// A parent context nobody observes is told of its child's save like any other, but makes no objects
// just to announce the change: only reading them does.
struct UnobservedParentCase {
    const char* name;
    bool root;  // the UI context is told of the child's save; the root of the UI context's
};

// Neither case attaches an observer to the told context, which is the condition under test. Adding
// a recorder here would allow objects to be made and defeat the check.
class UnobservedParentTest : public ::testing::TestWithParam<UnobservedParentCase> {};

TEST_P(UnobservedParentTest, MakesObjectsOnlyWhenTheyAreRead) {
    StoreStack s = StoreStack::open(QString());
    // Refers to the pointer inside the stack, so it is valid only as long as s is.
    const ContextPtr& told = GetParam().root ? s.root : s.ui;
    // The child's save reaches the UI context, or the root when the UI context saves too; the
    // told context then announces it to nobody.
    auto saveUpToTheToldContext = [&] {
        if (GetParam().root) {
            ASSERT_TRUE(s.ui->save());
        }
        spin();
        bool drained = false;
        // Queued after whatever the save left for this context, so once it has run, the work
        // queued before it is done. The check for registered objects would otherwise come too
        // early to mean anything.
        told->perform([&] { drained = true; });
        ASSERT_TRUE(spinUntil([&] { return drained; }));
    };
    ManagedObjectID storedID;
    s.child->performAndWait([&] {
        ManagedObject* item = s.child->insertNewObject(kItem);
        item->setValue(QStringLiteral("path"), QStringLiteral("/stored"));
        ASSERT_TRUE(s.child->save());
        storedID = item->objectID();
    });
    // The first item passes through on its own, so the second round brings the told context an
    // update of a known row together with an insertion.
    saveUpToTheToldContext();
    ManagedObjectID addedID;
    s.child->performAndWait([&] {
        s.child->existingObjectWithID(storedID)->setValue(QStringLiteral("name"), QStringLiteral("renamed"));
        ManagedObject* added = s.child->insertNewObject(kItem);
        added->setValue(QStringLiteral("path"), QStringLiteral("/added"));
        ASSERT_TRUE(s.child->save());
        addedID = added->objectID();
    });
    saveUpToTheToldContext();

    told->performAndWait([&] {
        // Two saves have arrived and no object was made. This has to be asked before the lookups,
        // which register what they find.
        EXPECT_TRUE(told->registeredObjects().empty());
        ManagedObject* stored = told->existingObjectWithID(storedID);
        ManagedObject* added = told->existingObjectWithID(addedID);
        ASSERT_TRUE(stored && added);
        EXPECT_EQ(stored->value(QStringLiteral("path")).toString(), QStringLiteral("/stored"));
        // The rename was taken in without an object to hold it and still has to show when the
        // object is made.
        EXPECT_EQ(stored->value(QStringLiteral("name")).toString(), QStringLiteral("renamed"));
        EXPECT_EQ(added->value(QStringLiteral("path")).toString(), QStringLiteral("/added"));
        // One object for each of the two lookups and none besides.
        EXPECT_EQ(told->registeredObjects().size(), 2u);
        // The told context has not saved itself, so what it was handed stays pending, and reading
        // it does not settle it.
        EXPECT_TRUE(told->hasChanges());
    });
}

INSTANTIATE_TEST_SUITE_P(Levels, UnobservedParentTest,
                         ::testing::Values(UnobservedParentCase{"UIAfterTheChildSaves", false},
                                           UnobservedParentCase{"RootAfterTheUISaves", true}),
                         [](const ::testing::TestParamInfo<UnobservedParentCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // case names are written without spaces and can be used as they are.
                             return info.param.name;
                         });
