/*
 * Runs work on a context's queue and tracks what that work inserts, deletes and changes.
 * Insertions and deletions are recorded under the level's lock, then scheduleFlush sees to the
 * announcement: slices posted to the main queue, or exitQueue at the end of the outermost block on
 * another queue. announcePending turns the pending keys into objects through objectForKey, which
 * makes and registers an object on first need. Entity hooks and notifications run after the
 * level's lock is let go. Where both are needed, the level's lock is taken before the store's
 * mutex.
 */
#include "platform/store/ManagedObjectContext.h"
#include "platform/foundation/LogCategories.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ChangedKeySets.h"
#include "platform/store/ContextChain.h"
#include "platform/store/ContextState.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/GraphEditor.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/QueueChecking.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreNotifications.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StringOrdering.h"

#include <QVarLengthArray>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace quenbrook::platform {

namespace {

// Moves the changes of at most `most` objects from `from` into `into`, inserted ones first (or
// none of those, without `insertions`); true when some are left in `from`. Deletions and a reset
// go all at once with everything else: they take objects out of the other sets, which a later
// slice could not undo.
bool takePendingSlice(PendingChanges& from, std::size_t most, bool insertions, PendingChanges& into) {
    if ((insertions && from.size() <= most) || from.invalidatedAll || !from.deleted.empty()) {
        into = std::move(from);
        from = PendingChanges();
        return false;
    }
    // An object inserted and then changed is announced as inserted only, whichever slice it is in.
    for (auto it = from.updated.begin(); it != from.updated.end();) {
        it = from.inserted.contains(it.key()) ? from.updated.erase(it) : std::next(it);
    }
    // The slice takes the lowest keys left, so a batch is announced in key order across its slices.
    auto take = [&most](QSet<ObjectKey>& source, QSet<ObjectKey>& target) {
        // `most` is captured by reference and shrinks with each call, so the kinds of change share
        // one budget.
        if (most == 0 || source.isEmpty()) {
            return;
        }
        if (static_cast<std::size_t>(source.size()) <= most) {
            most -= static_cast<std::size_t>(source.size());
            target.unite(source);
            source.clear();
            return;
        }
        // Only which keys are the lowest matters here: the announcement sorts its lists.
        std::vector<ObjectKey> keys(source.cbegin(), source.cend());
        // The source holds more than `most` keys here, so the position passed is a valid element
        // and not the end.
        std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(most), keys.end());
        keys.resize(most);
        for (const ObjectKey& key : keys) {
            source.remove(key);
            target.insert(key);
        }
        most -= keys.size();
    };
    // With a budget of 100, 30 insertions and 200 updates, the slice takes the 30 insertions and
    // the 70 lowest updates; 130 updates stay behind and the result is true.
    if (insertions) {
        take(from.inserted, into.inserted);
    }
    if (most > 0 && !from.updated.isEmpty()) {
        std::vector<ObjectKey> keys;
        keys.reserve(static_cast<std::size_t>(from.updated.size()));
        for (auto it = from.updated.cbegin(); it != from.updated.cend(); ++it) {
            keys.push_back(it.key());
        }
        if (keys.size() > most) {
            // Only which keys are the lowest matters, as above.
            std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(most), keys.end());
            keys.resize(most);
        }
        for (const ObjectKey& key : keys) {
            // take moves the list of changed keys along with the object's key, so nothing about
            // this object is left for a later slice.
            into.updated.insert(key, from.updated.take(key));
        }
        most -= keys.size();
    }
    take(from.refreshed, into.refreshed);
    // Insertions held back by the caller count as left over too.
    return !from.empty();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and queues

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(
    ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    Q_ASSERT(coordinator);
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(type, std::move(coordinator), nullptr));
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(
    ConcurrencyType type, std::shared_ptr<ManagedObjectContext> parent) {
    Q_ASSERT(parent);
    // Fetched into a local first, because the call below moves `parent` away. A child thus works
    // on the same store as its parent.
    std::shared_ptr<PersistentStoreCoordinator> coordinator = parent->persistentStoreCoordinator();
    return std::shared_ptr<ManagedObjectContext>(
        new ManagedObjectContext(type, std::move(coordinator), std::move(parent)));
}

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type,
                                           std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                           std::shared_ptr<ManagedObjectContext> parent)
    : type_(type),
      coordinator_(std::move(coordinator)),
      parent_(std::move(parent)),
      state_(std::make_unique<State>()) {}

ManagedObjectContext::~ManagedObjectContext() {
    // Cuts the objects loose before state_ is destroyed, so an accessor called from then on finds
    // no context instead of a dying one.
    state_->registered.forEach([](const ObjectKey&, ManagedObject* object) { object->context_ = nullptr; });
}

QString ManagedObjectContext::name() const {
    const auto lock = ContextChain::lockOwnLevel(*this);
    return state_->name;
}

void ManagedObjectContext::setName(const QString& name) {
    const auto lock = ContextChain::lockOwnLevel(*this);
    state_->name = name;
}

void ManagedObjectContext::setDidSaveCarriesSnapshots(bool carries) {
    const auto lock = ContextChain::lockOwnLevel(*this);
    state_->didSaveSnapshots = carries;
}

void ManagedObjectContext::enterQueue() {
    state_->queueLock.lock();
    // Entries nest on one thread: depth counts them, and only the outermost one records the owner.
    if (state_->depth++ == 0) {
        state_->owner.store(std::this_thread::get_id());
    }
}

void ManagedObjectContext::exitQueue() {
    // Only the outermost exit announces, so nested blocks are announced together with the block
    // around them.
    if (state_->depth == 1) {
        // Announce what the block changed while the queue is still ours.
        processPendingChanges();
    }
    // The owner is cleared while the lock is still held; done after the unlock, it could overwrite
    // the id that the next thread has just stored.
    if (--state_->depth == 0) {
        state_->owner.store(std::thread::id());
    }
    state_->queueLock.unlock();
}

void ManagedObjectContext::perform(std::function<void()> block) {
    // The block holds this reference, so the context lives until the block has run.
    std::shared_ptr<ManagedObjectContext> self = shared_from_this();
    if (type_ == ConcurrencyType::MainQueue) {
        // No enterQueue here: for a main-queue context, being on the main thread is what counts as
        // owning it, and its changes are announced by posted slices.
        DispatchQueue::main().async([self, block = std::move(block)] { block(); });
        return;
    }
    std::shared_ptr<DispatchQueue> worker;
    {
        std::lock_guard<std::mutex> workerLock(state_->workerLock);
        worker = state_->worker;
    }
    if (!worker) {
        // The name is read under the level's lock, never while the worker's lock is held.
        QString label;
        {
            const auto lock = ContextChain::lockOwnLevel(*this);
            label = state_->name.isEmpty() ? QStringLiteral("context") : state_->name;
        }
        std::lock_guard<std::mutex> workerLock(state_->workerLock);
        // Asked again under the lock: two threads may both have found no worker above, and only
        // the first may create it, or blocks would be spread over two queues and lose their order.
        if (!state_->worker) {
            state_->worker =
                DispatchQueue::createSerial("com.zellmoor.quenbrook.store." + label.toStdString());
        }
        worker = state_->worker;
    }
    worker->async([self, block = std::move(block)] {
        // The worker takes the queue lock as well, because performAndWait runs its blocks on the
        // calling thread. The lock, not the worker, is what keeps the two apart.
        self->enterQueue();
        block();
        self->exitQueue();
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    if (type_ == ConcurrencyType::MainQueue) {
        // On the main thread the block runs in place; a sync to the queue the caller is already on
        // would wait for itself.
        if (DispatchQueue::isMainThread()) {
            block();
        } else {
            DispatchQueue::main().sync(block);
        }
        return;
    }
    // Runs on the calling thread under the queue lock and does not go through the worker, so
    // blocks queued earlier with perform may still be waiting when this one runs.
    enterQueue();
    block();
    exitQueue();
}

bool ManagedObjectContext::waitForQueuedBlocks(std::chrono::milliseconds timeout) {
    std::shared_ptr<DispatchQueue> worker;
    {
        std::lock_guard<std::mutex> workerLock(state_->workerLock);
        worker = state_->worker;
    }
    // Without a worker nothing was ever queued, and on the worker itself the marker block could
    // not run before this call returns. A main-queue context is not waited for: true says nothing
    // about its blocks.
    if (type_ == ConcurrencyType::MainQueue || !worker || worker->isCurrent()) {
        return true;
    }
    // The worker releases each block before it runs the next, so when this one runs, the blocks
    // before it and what they held are gone.
    auto reached = std::make_shared<std::promise<void>>();
    // The promise is shared with the block: after a timeout this function is gone, and the block
    // still sets it later.
    std::future<void> future = reached->get_future();
    worker->async([reached] { reached->set_value(); });
    return future.wait_for(timeout) == std::future_status::ready;
}

bool ManagedObjectContext::isOwnedByCurrentThread() const {
    // Main-queue contexts never record an owner, since their blocks do not pass through
    // enterQueue.
    if (type_ == ConcurrencyType::MainQueue) {
        return DispatchQueue::isMainThread();
    }
    return state_->owner.load() == std::this_thread::get_id();
}

void ManagedObjectContext::checkQueue(const char* operation) const {
    if (QueueChecking::isActive() && !isOwnedByCurrentThread()) {
        QueueChecking::reportViolation(
            QStringLiteral("%1 on context \"%2\" off its queue").arg(QString::fromLatin1(operation), name()));
    }
}

void ManagedObjectContext::scheduleFlush() {
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        // One scheduled flush covers whatever is added before it runs. The flag is cleared by
        // announcePending once nothing is left over.
        if (state_->flushScheduled || state_->pending.empty()) {
            return;
        }
        state_->flushScheduled = true;
    }
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    if (type_ == ConcurrencyType::MainQueue) {
        postFlushSlice(weak);
        return;
    }
    if (isOwnedByCurrentThread()) {
        return;  // the end of the current block announces it
    }
    // perform calls shared_from_this, which throws when no shared owner is left, so an expired
    // context schedules nothing.
    if (!weak.expired()) {
        perform([weak] {
            if (auto self = weak.lock()) {
                self->processPendingChanges();
            }
        });
    }
}

// Returns the registered object of the key or makes one, null without a store. New objects are
// added to `created` so that the caller can run awakeFromFetch after dropping its locks; a caller
// passing null gets no such hook run.
ManagedObject* ManagedObjectContext::objectForKey(qint64 pk, int entity,
                                                  std::vector<ManagedObject*>* created) {
    // Callers such as announcePending hold this lock already, so it has to nest.
    const auto lock = ContextChain::lockOwnLevel(*this);
    const ObjectKey key{entity, pk};
    // A key has one object per context, so callers may compare objects by pointer.
    if (ManagedObject* registered = state_->registered.find(key)) {
        return registered;
    }
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return nullptr;
    }
    const EntityDescription* description = coordinator_->model().entity(entity);
    std::unique_ptr<ManagedObject> object = description->makeObject();
    object->context_ = this;
    object->entity_ = description;
    {
        // The identifier comes from the store's own tables, hence its mutex, taken inside the
        // level's lock.
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        object->id_ = store->impl().makeID(key);
        object->primaryKey_ = key.pk;
    }
    ManagedObject* raw = object.get();
    state_->registered.insert(std::move(object));
    if (created) {
        created->push_back(raw);
    }
    return raw;
}

// A batch of thousands of objects is announced a slice per main-loop pass: its observers' work
// then does not hold the window for the whole batch at once. A flush left unfinished posts itself
// again, behind whatever came meanwhile.
void ManagedObjectContext::postFlushSlice(const std::weak_ptr<ManagedObjectContext>& weak) {
    DispatchQueue::main().async([weak] {
        // The weak pointer lets a context go while a slice is posted. As long as slices are left
        // flushScheduled stays true, so scheduleFlush does not start a second chain beside this
        // one.
        if (auto self = weak.lock(); self && self->processPendingChanges(kFlushSlice)) {
            postFlushSlice(weak);
        }
    });
}

void ManagedObjectContext::processPendingChanges() {
    // A limit this high takes everything in one piece, so nothing is left to report.
    processPendingChanges(std::numeric_limits<std::size_t>::max());
}

bool ManagedObjectContext::processPendingChanges(std::size_t mostObjects) {
    return announcePending(mostObjects, true);
}

void ManagedObjectContext::processPendingChangesButInsertions() {
    // The insertions stay pending and go out with a later flush.
    announcePending(std::numeric_limits<std::size_t>::max(), false);
}

// Takes up to mostObjects changes out of the pending set and posts them as one notification; true
// when some are left. The key sets are turned into object lists under the level's lock, the hooks
// and the post follow without it.
bool ManagedObjectContext::announcePending(std::size_t mostObjects, bool insertions) {
    // The announcement is only built for someone to receive: without an observer, the changed
    // objects are not made (and kept registered) just to be named in it.
    const bool announce =
        NotificationCenter::defaultCenter().hasObservers(QString(kObjectsDidChangeNotification), this);
    PendingChanges pending;
    std::vector<ManagedObject*> created;
    ObjectsDidChange info;
    bool more = false;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        // Without an observer the limit is the whole set and insertions are included, so
        // everything pending is dropped in one step and `more` is false.
        more = announce ? takePendingSlice(state_->pending, mostObjects, insertions, pending)
                        : takePendingSlice(state_->pending, state_->pending.size(), true, pending);
        if (!more) {
            // Whoever adds changes from now on schedules the next flush.
            state_->flushScheduled = false;
        } else if (!state_->flushScheduled && type_ == ConcurrencyType::MainQueue) {
            // The rest goes out on the passes that follow, whoever asked for this slice.
            state_->flushScheduled = true;
            postFlushSlice(weak_from_this());
        }
        if (pending.empty() || !announce) {
            return more;
        }
        // Each list in key order.
        for (const ObjectKey& key : PendingChanges::sortedKeys(pending.deleted)) {
            // Deletion wins over the other lists, and insertion over update below. An object
            // inserted, changed and deleted before the flush is named under deleted alone.
            pending.inserted.remove(key);
            pending.updated.remove(key);
            pending.refreshed.remove(key);
            // Passing null keeps awakeFromFetch from running on an object made only to be named as
            // deleted.
            if (ManagedObject* o = objectForKey(key.pk, key.entity, nullptr)) {
                info.deleted.push_back(o);
            }
        }
        for (const ObjectKey& key : PendingChanges::sortedKeys(pending.inserted)) {
            pending.updated.remove(key);
            if (ManagedObject* o = objectForKey(key.pk, key.entity, &created)) {
                info.inserted.push_back(o);
            }
        }
        // Points at the key lists instead of copying them. That holds because pending.updated is
        // not changed again after this, only read.
        std::vector<std::pair<ObjectKey, const ChangedKeyList*>> updated;
        updated.reserve(static_cast<size_t>(pending.updated.size()));
        for (auto it = pending.updated.cbegin(); it != pending.updated.cend(); ++it) {
            updated.emplace_back(it.key(), &it.value());
        }
        std::sort(updated.begin(), updated.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [key, keys] : updated) {
            if (ManagedObject* o = objectForKey(key.pk, key.entity, &created)) {
                info.updated.push_back(o);
                info.changedKeys.insert(o, keys->toSet(o->entity()));
            }
        }
        for (const ObjectKey& key : PendingChanges::sortedKeys(pending.refreshed)) {
            // Only objects already registered are named: one that was never made here has nothing
            // to refresh.
            if (ManagedObject* object = state_->registered.find(key)) {
                info.refreshed.push_back(object);
            }
        }
        info.invalidatedAll = pending.invalidatedAll;
    }
    // The hooks run before the post, so observers meet objects that are awake. Both run without
    // the level's lock, which other threads would otherwise wait for as long as this outside code
    // took.
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    NotificationCenter::defaultCenter().post(QString(kObjectsDidChangeNotification), this,
                                             {{QString(kStoreChangesKey), QVariant::fromValue(info)}});
    return more;
}

// ---------------------------------------------------------------------------------------------
// Objects

ManagedObjectContext::ChainHold::ChainHold(const ManagedObjectContext& context)
    : chain_(ContextChain::hold(context)) {}

ManagedObjectContext::ChainHold::~ChainHold() {
    // The hold is handed back when the object leaves its scope, on early returns as well.
    ContextChain::release(std::move(chain_));
}

bool ManagedObjectContext::mainThreadWaits() const {
    return ContextChain::mainThreadWaits(*this);
}

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
    checkQueue("insertNewObject");
    const EntityDescription* entity = coordinator_->model().entity(entityName);
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!entity || !store) {
        qCWarning(lcStore, "object store: cannot insert %s (%s)", qPrintable(entityName),
                  entity ? "no store" : "unknown entity");
        return nullptr;
    }
    ManagedObject* object = nullptr;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        ObjectKey key;
        {
            std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
            key = store->impl().allocate(entity->index());
        }
        // The record and the pending entry are made under one hold of the lock, so another thread
        // sees both or neither.
        state_->changes[key].inserted = true;
        state_->pending.inserted.insert(key);
        object = objectForKey(key.pk, key.entity, nullptr);
    }
    // On the context's own queue this only arranges a later announcement, at the end of the block
    // or on a later main-loop pass. Values set by awakeFromInsert below are therefore in place
    // when observers hear of the object.
    scheduleFlush();
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::deleteObject(ManagedObject* object) {
    checkQueue("deleteObject");
    // Another context's object is refused: the deletion would be recorded here, while the object
    // goes on showing its own context's view.
    if (!object || object->context_ != this) {
        qCWarning(lcStore, "object store: deleteObject with an object of another context");
        return;
    }
    {
        // The editor keeps a reference to the view, so the view is declared first and outlives it.
        // Both end with this scope, before the flush is scheduled.
        ContextChain view(*this);
        GraphEditor editor(view, state_->changes, state_->pending);
        editor.remove(ObjectKey{object->entity_->index(), object->id_.primaryKey()});
    }
    scheduleFlush();
}

ManagedObject* ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id, Error* error) {
    checkQueue("existingObjectWithID");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    const std::optional<ObjectKey> key = store ? store->impl().keyForID(id) : std::nullopt;
    std::vector<ManagedObject*> created;
    ManagedObject* object = nullptr;
    if (key) {
        ContextChain view(*this);
        // Asks the whole chain and not the registry: an object deleted here but not yet saved may
        // still be registered, and must not be returned.
        if (view.exists(*key)) {
            object = objectForKey(key->pk, key->entity, &created);
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    if (!object && error) {
        *error = Error(QString(kStoreErrorDomain), StoreErrorObjectNotFound,
                       QStringLiteral("No object for %1.").arg(id.uriRepresentation()));
    }
    return object;
}

// A plain look-up: it makes no object, runs no hook and does not ask whether the object still
// exists. Null may only mean that this context has not met it yet.
ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    checkQueue("objectRegisteredForID");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return nullptr;
    }
    const std::optional<ObjectKey> key = store->impl().keyForID(id);
    if (!key) {
        return nullptr;
    }
    const auto lock = ContextChain::lockOwnLevel(*this);
    return state_->registered.find(*key);
}

bool ManagedObjectContext::obtainPermanentIDs(const std::vector<ManagedObject*>& objects, Error* error) {
    checkQueue("obtainPermanentIDs");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return false;
    }
    std::vector<ObjectKey> keys;
    for (ManagedObject* o : objects) {
        // Null entries and objects with permanent identifiers are skipped; when no keys remain the
        // call succeeds without touching the file.
        if (o && o->id_.isTemporaryID()) {
            keys.push_back(ObjectKey{o->entity_->index(), o->id_.primaryKey()});
        }
    }
    return keys.empty() || store->impl().reserveKeys(keys, error);
}

bool ManagedObjectContext::obtainPermanentIDsForInsertedObjects(Error* error) {
    checkQueue("obtainPermanentIDs");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return false;
    }
    PersistentStore::Impl& impl = store->impl();
    std::vector<ObjectKey> keys;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        std::lock_guard<std::recursive_mutex> storeLock(impl.mutex);
        // Works from the change records, so no objects have to be made just to read their
        // identifiers.
        for (const auto& [key, record] : state_->changes) {
            // An object inserted and deleted again needs no lasting key, and one that is no longer
            // temporary has its key already.
            if (record.inserted && !record.deleted && impl.temporary.count(key)) {
                keys.push_back(key);
            }
        }
    }
    // The file is written holding neither lock: the store's readers do not wait for it.
    return keys.empty() || impl.reserveKeys(keys, error);
}

bool ManagedObjectContext::hasChanges() const {
    checkQueue("hasChanges");
    const auto lock = ContextChain::lockOwnLevel(*this);
    for (const auto& [key, record] : state_->changes) {
        // A record may be present without changing anything, so a map that is not empty proves
        // nothing yet.
        if (record.isChange()) {
            return true;
        }
    }
    return false;
}

std::vector<ManagedObject*> ManagedObjectContext::objectsWithChanges(
    const std::function<bool(const ChangeRecord&)>& wanted) const {
    // Changed keys may have no object here yet, and making one adds to the registry. That alters
    // no value, so the query stays const for its callers.
    auto* self = const_cast<ManagedObjectContext*>(this);
    std::vector<ManagedObject*> out;
    std::vector<ManagedObject*> created;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        for (const auto& [key, record] : state_->changes) {
            // `wanted` runs under the level's lock and should only look at the record.
            if (wanted(record)) {
                out.push_back(self->objectForKey(key.pk, key.entity, &created));
            }
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return out;
}

std::vector<ManagedObject*> ManagedObjectContext::insertedObjects() const {
    checkQueue("insertedObjects");
    return objectsWithChanges([](const ChangeRecord& r) { return r.inserted && !r.deleted; });
}

std::vector<ManagedObject*> ManagedObjectContext::updatedObjects() const {
    checkQueue("updatedObjects");
    // The three lists do not overlap: an inserted object with changed values counts as inserted,
    // not as updated.
    return objectsWithChanges(
        [](const ChangeRecord& r) { return !r.inserted && !r.deleted && r.isChange(); });
}

std::vector<ManagedObject*> ManagedObjectContext::deletedObjects() const {
    checkQueue("deletedObjects");
    // An object inserted and deleted since the last save is in none of the three lists, as the
    // store never had it.
    return objectsWithChanges([](const ChangeRecord& r) { return r.deleted && !r.inserted; });
}

std::vector<ManagedObject*> ManagedObjectContext::registeredObjects() const {
    checkQueue("registeredObjects");
    const auto lock = ContextChain::lockOwnLevel(*this);
    std::vector<ManagedObject*> out;
    out.reserve(state_->registered.size());
    // The pointers remain the context's own; the list only borrows them, and it includes objects
    // without changes.
    state_->registered.forEach([&out](const ObjectKey&, ManagedObject* object) { out.push_back(object); });
    return out;
}

}  // namespace quenbrook::platform
