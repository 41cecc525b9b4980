#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace quenbrook::platform {

class ContextChain;
class PersistentStoreCoordinator;
struct ChangeRecord;
struct Notification;

// A scratch pad of changes over a store or over another context (its parent).
//
// Queues. A MainQueue context belongs to the main thread. A PrivateQueue context belongs to
// whichever thread holds its lock: its own worker for perform(), or the caller of performAndWait(),
// which runs the block inline on the calling thread under the lock. Use a context and its objects
// only inside perform/performAndWait (or on the main thread for a MainQueue context).
//
// Locks are only ever taken child before parent; a child reads its ancestors' pending state under
// their locks, and its save is applied to the parent before save() returns. Only did-save merges
// are queued (by the observer, on the receiver's queue). Never block the main thread on a
// context whose blocks wait for the main thread.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
  public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    static std::shared_ptr<ManagedObjectContext> create(
        ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator);
    static std::shared_ptr<ManagedObjectContext> create(ConcurrencyType type,
                                                        std::shared_ptr<ManagedObjectContext> parent);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    // Null for a top-level context.
    const std::shared_ptr<ManagedObjectContext>& parentContext() const { return parent_; }
    // The coordinator at the top of the tree.
    const std::shared_ptr<PersistentStoreCoordinator>& persistentStoreCoordinator() const {
        return coordinator_;
    }

    // For diagnostics and the worker thread's name. Any thread.
    QString name() const;
    void setName(const QString& name);

    // perform: asynchronously on the context's queue. performAndWait: synchronously; inline when
    // the caller already owns the queue, on the calling thread under the lock for a PrivateQueue
    // context, through the main thread for a MainQueue context called elsewhere. Any thread.
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()>& block);
    // Waits until every block perform() queued on a PrivateQueue context's worker before this call
    // has run and been released, so the caller can hold the last reference; false when that took
    // longer than `timeout`. At once for a MainQueue context or on the worker itself.
    bool waitForQueuedBlocks(std::chrono::milliseconds timeout);
    // Whether the calling thread may use the context now.
    bool isOwnedByCurrentThread() const;

    // Objects.
    ManagedObject* insertNewObject(const QString& entityName);
    template <typename T>
    T* insert() {
        return dynamic_cast<T*>(insertNewObject(T::entityName()));
    }
    // Deletes the object and applies the delete rules at once (nullify, cascade).
    void deleteObject(ManagedObject* object);
    // The object for the ID as this context sees it; nothing (with StoreErrorObjectNotFound) when it
    // does not exist here, was deleted, or belongs to another store. Never creates an object.
    ManagedObject* existingObjectWithID(const ManagedObjectID& id, Error* error = nullptr);
    // existingObjectWithID for each ID under one hold of the context chain: the objects in the IDs'
    // order, leaving out the IDs that have none here.
    std::vector<ManagedObject*> existingObjectsWithIDs(const std::vector<ManagedObjectID>& ids);
    // Only an object already registered in this context, else null.
    ManagedObject* objectRegisteredForID(const ManagedObjectID& id) const;
    // Makes the IDs of inserted objects permanent now (their keys are reserved in the file).
    bool obtainPermanentIDs(const std::vector<ManagedObject*>& objects, Error* error = nullptr);
    // The same for every object inserted in this context, without making an object for each.
    bool obtainPermanentIDsForInsertedObjects(Error* error = nullptr);

    // Pending changes.
    bool hasChanges() const;
    std::vector<ManagedObject*> insertedObjects() const;
    std::vector<ManagedObject*> updatedObjects() const;
    std::vector<ManagedObject*> deletedObjects() const;
    std::vector<ManagedObject*> registeredObjects() const;

    // Fetching; results include the pending changes of this context and every ancestor.
    std::vector<ManagedObject*> fetch(const FetchRequest& request, Error* error = nullptr);
    template <typename T>
    std::vector<T*> fetchAs(const FetchRequest& request, Error* error = nullptr) {
        std::vector<T*> out;
        for (ManagedObject* o : fetch(request, error)) {
            if (T* t = dynamic_cast<T*>(o)) {
                out.push_back(t);
            }
        }
        return out;
    }
    std::vector<ManagedObjectID> fetchIDs(const FetchRequest& request, Error* error = nullptr);
    // What fetchIDs answers, with the context chain held for at most `slice` objects at a time and the
    // sort done holding no lock, so that a fetch over many objects on a worker never keeps the contexts
    // above it (and their threads) waiting long. Changes made between two slices may be seen in part,
    // as by two fetches.
    std::vector<ManagedObjectID> fetchIDsInSlices(const FetchRequest& request, size_t slice,
                                                  Error* error = nullptr);
    int count(const FetchRequest& request, Error* error = nullptr);
    // What count answers, with the context chain held for at most `slice` objects at a time, as
    // fetchIDsInSlices holds it. Changes made between two slices may be counted in part.
    int countInSlices(const FetchRequest& request, size_t slice, Error* error = nullptr);
    // The distinct values of one attribute among the matches, in result order (unset values left out).
    QVariantList fetchDistinctValues(const FetchRequest& request, const QString& key, Error* error = nullptr);

    // The values of the attributes `keys` of each object, row after row (object by object), read
    // under one hold of the context chain; the same values as reading them one by one. For
    // reading many objects at once.
    std::vector<QVariant> objectValues(const std::vector<ManagedObject*>& objects, const QStringList& keys);
    // The same for the objects with `ids`, read without making the objects: a row per ID into
    // `values`, and in `exists` whether each object exists here (a row of one that does not is left
    // unset). Both are replaced but keep their room, so a walk over slices reuses them rather than
    // take fresh memory for every slice.
    void valuesOfIDs(const std::vector<ManagedObjectID>& ids, const QStringList& keys,
                     std::vector<QVariant>* values, std::vector<char>* exists);
    // The members of the to-many relationship `key` of each object, as the primary keys of its
    // destination entity in key order, read under one hold of the context chain: object i's are
    // keys[offsets[i] .. offsets[i + 1]). The same members toManyIDs() gives, without an ID made for
    // each; an object of another context, or without that relationship, has none.
    struct ToManyKeys {
        std::vector<qint64> keys;
        std::vector<size_t> offsets;
    };
    ToManyKeys objectsToManyKeys(const std::vector<ManagedObject*>& objects, const QString& key);
    // The same for the objects with `ids`, read without making the objects; one that does not exist
    // here has none.
    ToManyKeys toManyKeysOfIDs(const std::vector<ManagedObjectID>& ids, const QString& key);

    // Saving: into the parent context (applied before this returns), or into the file as one SQLite
    // transaction for a top-level context (on disk when this returns). Without changes it does
    // nothing and succeeds. On failure nothing is applied and the changes stay pending.
    bool save(Error* error = nullptr);
    // Whether this context's did-save notifications carry the saved objects' values (on by
    // default). Without them a save does no per-object work for the notification beyond the IDs
    // and changed keys: for contexts whose did-save observers never read the values. Any thread.
    void setDidSaveCarriesSnapshots(bool carries);

    // Brings the context up to a save made elsewhere (by a context of the same store): refreshes
    // the registered objects the save touched, keeps this context's own pending changes, and drops
    // objects the save deleted (a delete wins). Call it on this context's queue.
    void mergeChangesFromContextDidSave(const Notification& didSave);

    // Drops every pending change and registered object (their pointers become invalid). The dropped
    // objects stay allocated, as faults outside any context, until the context goes.
    void reset();
    // Frees the objects earlier resets dropped. Only for a context whose callers keep no pointer to
    // an object across a reset (a context that reads values and lets go of its objects at once).
    void releaseDroppedObjects();
    // mergeChanges false: drops the object's pending changes. Either way its caches are cleared.
    void refreshObject(ManagedObject* object, bool mergeChanges);
    // Refreshes every registered object, keeping pending changes.
    void refreshAllObjects();
    // Posts the objects-did-change notification for changes made so far; also runs on its own at
    // the end of the current block (private queue) or on the next main-loop passes (main queue, a
    // slice of a large batch per pass).
    void processPendingChanges();
    // The same for at most `mostObjects` of the pending objects (all of them when deletions or a
    // reset are pending); true when some are left to announce, which a main-queue context then
    // announces on the passes that follow.
    bool processPendingChanges(std::size_t mostObjects);
    // The same for every pending change but the insertions, which the flush announces in its own
    // time (with any later change of the inserted objects); deletions or a reset take all.
    void processPendingChangesButInsertions();
    // How many objects the main queue's own flush announces per main-loop pass: the objects are
    // made and every observer looks at each (a few microseconds an object), so a slice stays a few
    // milliseconds of the pass.
    static constexpr std::size_t kFlushSlice = 500;

    // Keeps the locks of this context's levels and of the store for the calling thread while it
    // lives: the object calls the thread makes on the context meanwhile (values, inserts, links)
    // share that one hold instead of taking every lock again each. For a short run of calls on the
    // context's own queue that waits for no other thread; other threads wait for the whole run.
    // A long run should check mainThreadWaits() between its calls and let go of the hold when it
    // says so: the main thread then gets the locks before the run takes them again.
    class ChainHold {
      public:
        explicit ChainHold(const ManagedObjectContext& context);
        ~ChainHold();
        ChainHold(const ChainHold&) = delete;
        ChainHold& operator=(const ChainHold&) = delete;

      private:
        std::unique_ptr<ContextChain> chain_;
    };

    // Whether the main thread is waiting now for the lock of this context or of an ancestor. Any
    // thread; cheap.
    bool mainThreadWaits() const;

    struct State;

  private:
    friend class ManagedObject;
    friend class ContextChain;

    // The object-level operations behind ManagedObject.
    QVariant objectValue(const ManagedObject& object, const QString& key) const;
    void setObjectValue(ManagedObject& object, const QString& key, const QVariant& value);
    // With `onlyWhereUnset`, a value whose attribute is set already is left out.
    void setObjectValues(ManagedObject& object, std::span<const KeyValue> values,
                         bool onlyWhereUnset = false);
    ManagedObject* objectToOne(const ManagedObject& object, const QString& key);
    void setObjectToOne(ManagedObject& object, const QString& key, ManagedObject* target);
    std::vector<ManagedObjectID> objectToManyIDs(const ManagedObject& object, const QString& key) const;
    std::vector<ManagedObject*> objectToMany(const ManagedObject& object, const QString& key);
    bool objectToManyContains(const ManagedObject& object, const QString& key,
                              const ManagedObject* target) const;
    void changeToMany(ManagedObject& object, const QString& key, ManagedObject* target, bool add);
    enum ObjectStateFlag { StateInserted = 1, StateUpdated = 2, StateDeleted = 4 };
    int objectState(const ManagedObject& object) const;
    QSet<QString> objectChangedKeys(const ManagedObject& object) const;
    void checkQueue(const char* operation) const;

    void enterQueue();
    void exitQueue();
    void scheduleFlush();
    static void postFlushSlice(const std::weak_ptr<ManagedObjectContext>& weak);
    bool announcePending(std::size_t mostObjects, bool insertions);
    ManagedObject* objectForKey(qint64 pk, int entity, std::vector<ManagedObject*>* created);
    std::vector<ManagedObject*> objectsWithChanges(
        const std::function<bool(const ChangeRecord&)>& wanted) const;
    std::vector<qint64> fetchKeys(const FetchRequest& request, int* entityIndex, bool sorted, Error* error);
    bool saveToParent(Error* error);
    bool saveToStore(Error* error);
    // Empties the records a save wrote (those it set aside to write, or the pending ones); a large
    // set of them is freed on the context's queue.
    void releaseSavedChanges(bool aside);
    static constexpr size_t kChangesFreedAside = 1000;

    ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         std::shared_ptr<ManagedObjectContext> parent);

    ConcurrencyType type_;
    std::shared_ptr<PersistentStoreCoordinator> coordinator_;
    std::shared_ptr<ManagedObjectContext> parent_;
    std::unique_ptr<State> state_;
};

}  // namespace quenbrook::platform
