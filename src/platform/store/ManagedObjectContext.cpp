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
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace quenbrook::platform {

namespace {

// The pause of a sliced read between two slices.
constexpr std::chrono::microseconds kSliceBreak{50};

Error notFound(const QString& message) {
    return Error(QString(kStoreErrorDomain), StoreErrorObjectNotFound, message);
}

// One flat table of sort values, a row per key and a column per sort; dates become milliseconds,
// which order the same way and compare without copying date objects.
std::vector<QVariant> sortValueTable(const ContextChain& view, const EntityDescription& entity,
                                     const std::vector<qint64>& keys,
                                     const std::vector<SortDescriptor>& sorts) {
    std::vector<int> indexes;
    for (const SortDescriptor& s : sorts) {
        indexes.push_back(entity.attributeIndex(s.key));
    }
    const size_t width = indexes.size();
    std::vector<QVariant> values(keys.size() * width);
    for (size_t row = 0; row < keys.size(); ++row) {
        for (size_t column = 0; column < width; ++column) {
            if (indexes[column] < 0) {
                continue;
            }
            QVariant v = view.value(ObjectKey{entity.index(), keys[row]}, indexes[column]);
            if (v.typeId() == QMetaType::QDateTime) {
                v = QVariant(static_cast<qlonglong>(v.toDateTime().toMSecsSinceEpoch()));
            }
            values[row * width + column] = std::move(v);
        }
    }
    return values;
}

// The row order of the table under the sorts; stable, so equal rows keep their order.
std::vector<size_t> sortedRows(const std::vector<QVariant>& values,
                               const std::vector<SortDescriptor>& sorts) {
    const size_t width = sorts.size();
    std::vector<size_t> order(width == 0 ? 0 : values.size() / width);
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t column = 0; column < width; ++column) {
            const int c =
                StringOrdering::compareValues(values[a * width + column], values[b * width + column]);
            if (c != 0) {
                return sorts[column].ascending ? c < 0 : c > 0;
            }
        }
        return false;
    });
    return order;
}

// Appends the keys in [first, last) whose objects match the predicate, in that order.
void appendMatches(const ContextChain& view, const EntityDescription& entity, const Predicate& predicate,
                   std::vector<qint64>::const_iterator first, std::vector<qint64>::const_iterator last,
                   std::vector<qint64>& matches) {
    const ManagedObjectModel& model = view.model();
    ObjectKey current{entity.index(), 0};
    PersistentStore::Impl* store = view.store();
    // The predicate names objects by ID; resolve each once.
    ManagedObjectID lastID;
    std::optional<ObjectKey> lastKey;
    auto keyFor = [&](const ManagedObjectID& id) -> std::optional<ObjectKey> {
        if (!(id == lastID)) {
            lastID = id;
            lastKey = store->keyForID(id);
        }
        return lastKey;
    };
    Predicate::Accessor accessor;
    accessor.value = [&](const QString& key) {
        const int i = entity.attributeIndex(key);
        return i < 0 ? QVariant() : view.value(current, i);
    };
    accessor.toOneEquals = [&](const QString& key, const ManagedObjectID& target) {
        const int i = entity.relationshipIndex(key);
        if (i < 0) {
            return false;
        }
        const qint64 pk = view.toOne(current, i);
        if (target.isNull()) {
            return pk == 0;
        }
        const std::optional<ObjectKey> k = keyFor(target);
        return k && pk == k->pk &&
               k->entity ==
                   model.entity(entity.relationships()[static_cast<size_t>(i)].destinationEntity)->index();
    };
    accessor.toManyContains = [&](const QString& key, const ManagedObjectID& member) {
        const int i = entity.relationshipIndex(key);
        const std::optional<ObjectKey> k = keyFor(member);
        return i >= 0 && k && view.toManyContains(current, i, k->pk);
    };
    for (auto it = first; it != last; ++it) {
        current.pk = *it;
        if (predicate.evaluate(accessor)) {
            matches.push_back(*it);
        }
    }
}

// Sorts the keys (in key order on entry) by the sort descriptors.
void sortKeys(const ContextChain& view, const EntityDescription& entity,
              const std::vector<SortDescriptor>& sorts, std::vector<qint64>& keys) {
    const std::vector<size_t> order = sortedRows(sortValueTable(view, entity, keys, sorts), sorts);
    std::vector<qint64> sortedKeys;
    sortedKeys.reserve(order.size());
    for (size_t i : order) {
        sortedKeys.push_back(keys[i]);
    }
    keys = std::move(sortedKeys);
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
    for (auto& [key, object] : state_->registered) {
        object->context_ = nullptr;
    }
}

QString ManagedObjectContext::name() const {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    return state_->name;
}

void ManagedObjectContext::setName(const QString& name) {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->name = name;
}

void ManagedObjectContext::setDidSaveCarriesSnapshots(bool carries) {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->didSaveSnapshots = carries;
}

void ManagedObjectContext::enterQueue() {
    state_->queueLock.lock();
    if (state_->depth++ == 0) {
        state_->owner.store(std::this_thread::get_id());
    }
}

void ManagedObjectContext::exitQueue() {
    if (state_->depth == 1) {
        // Announce what the block changed while the queue is still ours.
        processPendingChanges();
    }
    if (--state_->depth == 0) {
        state_->owner.store(std::thread::id());
    }
    state_->queueLock.unlock();
}

void ManagedObjectContext::perform(std::function<void()> block) {
    std::shared_ptr<ManagedObjectContext> self = shared_from_this();
    if (type_ == ConcurrencyType::MainQueue) {
        DispatchQueue::main().async([self, block = std::move(block)] { block(); });
        return;
    }
    std::shared_ptr<DispatchQueue> worker;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        if (!state_->worker) {
            const QString label = state_->name.isEmpty() ? QStringLiteral("context") : state_->name;
            state_->worker =
                DispatchQueue::createSerial("com.zellmoor.quenbrook.store." + label.toStdString());
        }
        worker = state_->worker;
    }
    worker->async([self, block = std::move(block)] {
        self->enterQueue();
        block();
        self->exitQueue();
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) {
    if (type_ == ConcurrencyType::MainQueue) {
        if (DispatchQueue::isMainThread()) {
            block();
        } else {
            DispatchQueue::main().sync(block);
        }
        return;
    }
    enterQueue();
    block();
    exitQueue();
}

bool ManagedObjectContext::waitForQueuedBlocks(std::chrono::milliseconds timeout) {
    std::shared_ptr<DispatchQueue> worker;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        worker = state_->worker;
    }
    if (type_ == ConcurrencyType::MainQueue || !worker || worker->isCurrent()) {
        return true;
    }
    // The worker releases each block before it runs the next, so when this one runs, the blocks
    // before it and what they held are gone.
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> future = reached->get_future();
    worker->async([reached] { reached->set_value(); });
    return future.wait_for(timeout) == std::future_status::ready;
}

bool ManagedObjectContext::isOwnedByCurrentThread() const {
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
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        if (state_->flushScheduled || state_->pending.empty()) {
            return;
        }
        state_->flushScheduled = true;
    }
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    if (type_ == ConcurrencyType::MainQueue) {
        DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) {
                self->processPendingChanges();
            }
        });
        return;
    }
    if (isOwnedByCurrentThread()) {
        return;  // the end of the current block announces it
    }
    if (!weak.expired()) {
        perform([weak] {
            if (auto self = weak.lock()) {
                self->processPendingChanges();
            }
        });
    }
}

ManagedObject* ManagedObjectContext::objectForKey(qint64 pk, int entity,
                                                  std::vector<ManagedObject*>* created) {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    const ObjectKey key{entity, pk};
    auto it = state_->registered.find(key);
    if (it != state_->registered.end()) {
        return it->second.get();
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
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        object->id_ = store->impl().makeID(key);
    }
    ManagedObject* raw = object.get();
    state_->registered.emplace(key, std::move(object));
    if (created) {
        created->push_back(raw);
    }
    return raw;
}

void ManagedObjectContext::processPendingChanges() {
    // The announcement is only built for someone to receive: without an observer, the changed
    // objects are not made (and kept registered) just to be named in it.
    const bool announce =
        NotificationCenter::defaultCenter().hasObservers(QString(kObjectsDidChangeNotification), this);
    PendingChanges pending;
    std::vector<ManagedObject*> created;
    ObjectsDidChange info;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        pending = std::move(state_->pending);
        state_->pending = PendingChanges();
        state_->flushScheduled = false;
        if (pending.empty() || !announce) {
            return;
        }
        for (const ObjectKey& key : pending.deleted) {
            pending.inserted.erase(key);
            pending.updated.erase(key);
            pending.refreshed.erase(key);
            if (ManagedObject* o = objectForKey(key.pk, key.entity, nullptr)) {
                info.deleted.push_back(o);
            }
        }
        for (const ObjectKey& key : pending.inserted) {
            pending.updated.erase(key);
            if (ManagedObject* o = objectForKey(key.pk, key.entity, &created)) {
                info.inserted.push_back(o);
            }
        }
        for (const auto& [key, keys] : pending.updated) {
            if (ManagedObject* o = objectForKey(key.pk, key.entity, &created)) {
                info.updated.push_back(o);
                info.changedKeys.insert(o, keys.toSet());
            }
        }
        for (const ObjectKey& key : pending.refreshed) {
            auto it = state_->registered.find(key);
            if (it != state_->registered.end()) {
                info.refreshed.push_back(it->second.get());
            }
        }
        info.invalidatedAll = pending.invalidatedAll;
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    NotificationCenter::defaultCenter().post(QString(kObjectsDidChangeNotification), this,
                                             {{QString(kStoreChangesKey), QVariant::fromValue(info)}});
}

// ---------------------------------------------------------------------------------------------
// Objects

ManagedObjectContext::ChainHold::ChainHold(const ManagedObjectContext& context)
    : chain_(ContextChain::hold(context)) {}

ManagedObjectContext::ChainHold::~ChainHold() {
    ContextChain::release(std::move(chain_));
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
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        ObjectKey key;
        {
            std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
            key = store->impl().allocate(entity->index());
        }
        state_->changes[key].inserted = true;
        state_->pending.inserted.insert(key);
        object = objectForKey(key.pk, key.entity, nullptr);
    }
    scheduleFlush();
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::deleteObject(ManagedObject* object) {
    checkQueue("deleteObject");
    if (!object || object->context_ != this) {
        qCWarning(lcStore, "object store: deleteObject with an object of another context");
        return;
    }
    {
        ContextChain view(*this);
        GraphEditor editor(view, state_->changes, state_->pending);
        editor.remove(ObjectKey{object->entity_->index(), object->id_.primaryKey()});
    }
    scheduleFlush();
}

ManagedObject* ManagedObjectContext::existingObjectWithID(const ManagedObjectID& id, Error* error) {
    checkQueue("existingObjectWithID");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    std::optional<ObjectKey> key;
    if (store) {
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        key = store->impl().keyForID(id);
    }
    std::vector<ManagedObject*> created;
    ManagedObject* object = nullptr;
    if (key) {
        ContextChain view(*this);
        if (view.exists(*key)) {
            object = objectForKey(key->pk, key->entity, &created);
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    if (!object && error) {
        *error = notFound(QStringLiteral("No object for %1.").arg(id.uriRepresentation()));
    }
    return object;
}

ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& id) const {
    checkQueue("objectRegisteredForID");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return nullptr;
    }
    std::optional<ObjectKey> key;
    {
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        key = store->impl().keyForID(id);
    }
    if (!key) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    auto it = state_->registered.find(*key);
    return it == state_->registered.end() ? nullptr : it->second.get();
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
        if (o && o->id_.isTemporaryID()) {
            keys.push_back(ObjectKey{o->entity_->index(), o->id_.primaryKey()});
        }
    }
    if (keys.empty()) {
        return true;
    }
    std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
    return store->impl().reserveKeys(keys, error);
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
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
    PersistentStore::Impl& impl = store->impl();
    std::vector<ObjectKey> keys;
    for (const auto& [key, record] : state_->changes) {
        if (record.inserted && !record.deleted && impl.temporary.count(key)) {
            keys.push_back(key);
        }
    }
    return keys.empty() || impl.reserveKeys(keys, error);
}

bool ManagedObjectContext::hasChanges() const {
    checkQueue("hasChanges");
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    for (const auto& [key, record] : state_->changes) {
        if (record.isChange()) {
            return true;
        }
    }
    return false;
}

std::vector<ManagedObject*> ManagedObjectContext::objectsWithChanges(
    const std::function<bool(const ChangeRecord&)>& wanted) const {
    auto* self = const_cast<ManagedObjectContext*>(this);
    std::vector<ManagedObject*> out;
    std::vector<ManagedObject*> created;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        for (const auto& [key, record] : state_->changes) {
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
    return objectsWithChanges(
        [](const ChangeRecord& r) { return !r.inserted && !r.deleted && r.isChange(); });
}

std::vector<ManagedObject*> ManagedObjectContext::deletedObjects() const {
    checkQueue("deletedObjects");
    return objectsWithChanges([](const ChangeRecord& r) { return r.deleted && !r.inserted; });
}

std::vector<ManagedObject*> ManagedObjectContext::registeredObjects() const {
    checkQueue("registeredObjects");
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    std::vector<ManagedObject*> out;
    for (const auto& [key, object] : state_->registered) {
        out.push_back(object.get());
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fetching

std::vector<qint64> ManagedObjectContext::fetchKeys(const FetchRequest& request, int* entityIndex,
                                                    bool sorted, Error* error) {
    const ManagedObjectModel& model = coordinator_->model();
    const EntityDescription* entity = model.entity(request.entityName);
    if (!entity) {
        if (error) {
            *error = notFound(QStringLiteral("Unknown entity %1.").arg(request.entityName));
        }
        return {};
    }
    *entityIndex = entity->index();
    ContextChain view(*this);
    if (!view.store()) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return {};
    }
    std::vector<qint64> candidates = view.keys(entity->index());
    std::vector<qint64> matches;
    if (request.predicate.kind() == Predicate::Kind::True) {
        matches = std::move(candidates);
    } else {
        appendMatches(view, *entity, request.predicate, candidates.begin(), candidates.end(), matches);
    }
    // Key order first, so equal sort values come out the same way every time.
    std::sort(matches.begin(), matches.end());
    if (sorted && !request.sortDescriptors.empty()) {
        sortKeys(view, *entity, request.sortDescriptors, matches);
    }
    if (request.fetchLimit > 0 && matches.size() > static_cast<size_t>(request.fetchLimit)) {
        matches.resize(static_cast<size_t>(request.fetchLimit));
    }
    return matches;
}

std::vector<ManagedObject*> ManagedObjectContext::fetch(const FetchRequest& request, Error* error) {
    checkQueue("fetch");
    int entity = -1;
    const std::vector<qint64> keys = fetchKeys(request, &entity, true, error);
    std::vector<ManagedObject*> out;
    std::vector<ManagedObject*> created;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        out.reserve(keys.size());
        for (qint64 pk : keys) {
            if (ManagedObject* o = objectForKey(pk, entity, &created)) {
                out.push_back(o);
            }
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return out;
}

std::vector<ManagedObjectID> ManagedObjectContext::fetchIDs(const FetchRequest& request, Error* error) {
    checkQueue("fetchIDs");
    int entity = -1;
    const std::vector<qint64> keys = fetchKeys(request, &entity, true, error);
    std::vector<ManagedObjectID> out;
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return out;
    }
    std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
    out.reserve(keys.size());
    for (qint64 pk : keys) {
        out.push_back(store->impl().makeID(ObjectKey{entity, pk}));
    }
    return out;
}

std::vector<ManagedObjectID> ManagedObjectContext::fetchIDsInSlices(const FetchRequest& request, size_t slice,
                                                                    Error* error) {
    checkQueue("fetchIDsInSlices");
    const EntityDescription* entity = coordinator_->model().entity(request.entityName);
    if (!entity) {
        if (error) {
            *error = notFound(QStringLiteral("Unknown entity %1.").arg(request.entityName));
        }
        return {};
    }
    const auto noStore = [error] {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return std::vector<ManagedObjectID>();
    };
    std::vector<qint64> candidates;
    {
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        candidates = view.keys(entity->index());
    }
    // Key order first, so equal sort values come out the same way every time.
    std::sort(candidates.begin(), candidates.end());
    slice = std::max<size_t>(slice, 1);
    const bool all = request.predicate.kind() == Predicate::Kind::True;
    std::vector<qint64> matches;
    std::vector<QVariant> sortValues;
    std::vector<qint64> present;
    std::vector<qint64> sliceMatches;
    for (size_t from = 0; from < candidates.size(); from += slice) {
        if (from > 0) {
            // A lock taken again at once is nearly always taken again by this thread, before a thread
            // woken by its release runs: stepping aside lets a waiting thread (the main thread reading
            // a value) have the contexts between two slices.
            std::this_thread::sleep_for(kSliceBreak);
        }
        const auto first = candidates.begin() + static_cast<std::ptrdiff_t>(from);
        const auto last =
            candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), from + slice));
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        // Objects deleted since the keys were read are left out.
        present.clear();
        std::copy_if(first, last, std::back_inserter(present), [&](qint64 pk) {
            return view.exists(ObjectKey{entity->index(), pk});
        });
        sliceMatches.clear();
        if (all) {
            sliceMatches = present;
        } else {
            appendMatches(view, *entity, request.predicate, present.begin(), present.end(), sliceMatches);
        }
        if (!request.sortDescriptors.empty()) {
            std::vector<QVariant> values =
                sortValueTable(view, *entity, sliceMatches, request.sortDescriptors);
            sortValues.insert(sortValues.end(), std::make_move_iterator(values.begin()),
                              std::make_move_iterator(values.end()));
        }
        matches.insert(matches.end(), sliceMatches.begin(), sliceMatches.end());
    }
    // Sorted here, holding no lock: the table holds copies of the values.
    if (!request.sortDescriptors.empty()) {
        const std::vector<size_t> order = sortedRows(sortValues, request.sortDescriptors);
        std::vector<qint64> sorted;
        sorted.reserve(order.size());
        for (size_t i : order) {
            sorted.push_back(matches[i]);
        }
        matches = std::move(sorted);
    }
    if (request.fetchLimit > 0 && matches.size() > static_cast<size_t>(request.fetchLimit)) {
        matches.resize(static_cast<size_t>(request.fetchLimit));
    }
    std::vector<ManagedObjectID> out;
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return noStore();
    }
    out.reserve(matches.size());
    for (size_t from = 0; from < matches.size(); from += slice) {
        if (from > 0) {
            std::this_thread::sleep_for(kSliceBreak);
        }
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        for (size_t i = from; i < std::min(matches.size(), from + slice); ++i) {
            out.push_back(store->impl().makeID(ObjectKey{entity->index(), matches[i]}));
        }
    }
    return out;
}

std::vector<ManagedObject*> ManagedObjectContext::existingObjectsWithIDs(
    const std::vector<ManagedObjectID>& ids) {
    checkQueue("existingObjectsWithIDs");
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return {};
    }
    std::vector<std::optional<ObjectKey>> keys;
    keys.reserve(ids.size());
    {
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        for (const ManagedObjectID& id : ids) {
            keys.push_back(store->impl().keyForID(id));
        }
    }
    // Existence is decided under the chain; the objects are made holding only this context, as a
    // fetch makes them, so the contexts above are not kept waiting while thousands are made.
    std::vector<ObjectKey> existing;
    existing.reserve(ids.size());
    {
        ContextChain view(*this);
        for (const std::optional<ObjectKey>& key : keys) {
            if (key && view.exists(*key)) {
                existing.push_back(*key);
            }
        }
    }
    std::vector<ManagedObject*> out;
    std::vector<ManagedObject*> created;
    out.reserve(existing.size());
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        for (const ObjectKey& key : existing) {
            if (ManagedObject* object = objectForKey(key.pk, key.entity, &created)) {
                out.push_back(object);
            }
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return out;
}

int ManagedObjectContext::count(const FetchRequest& request, Error* error) {
    checkQueue("count");
    int entity = -1;
    return static_cast<int>(fetchKeys(request, &entity, false, error).size());
}

QVariantList ManagedObjectContext::fetchDistinctValues(const FetchRequest& request, const QString& key,
                                                       Error* error) {
    checkQueue("fetchDistinctValues");
    int entity = -1;
    const std::vector<qint64> keys = fetchKeys(request, &entity, true, error);
    QVariantList out;
    if (entity < 0) {
        return out;
    }
    const int attribute = coordinator_->model().entity(entity)->attributeIndex(key);
    if (attribute < 0) {
        return out;
    }
    auto less = [](const QVariant& a, const QVariant& b) { return StringOrdering::compareValues(a, b) < 0; };
    std::set<QVariant, decltype(less)> seen(less);
    ContextChain view(*this);
    for (qint64 pk : keys) {
        const QVariant v = view.value(ObjectKey{entity, pk}, attribute);
        if (!isUnset(v) && seen.insert(v).second) {
            out.append(v);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Saving and merging

bool ManagedObjectContext::save(Error* error) {
    checkQueue("save");
    processPendingChanges();
    if (!hasChanges()) {
        return true;
    }
    return parent_ ? saveToParent(error) : saveToStore(error);
}

bool ManagedObjectContext::saveToParent(Error* error) {
    ManagedObjectContext& parent = *parent_;
    const ManagedObjectModel& model = coordinator_->model();
    // The did-save details (IDs, changed keys, snapshots) are only built for someone to receive.
    const bool announce =
        NotificationCenter::defaultCenter().hasObservers(QString(kContextDidSaveNotification), this);
    DidSave info;
    PendingChanges forParent;
    {
        ContextChain view(*this);  // locks this context, then every ancestor, then the store
        view.skipFirstLevel();
        PersistentStore::Impl* store = view.store();
        if (!store) {
            if (error) {
                *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
            }
            return false;
        }
        info.storeUUID = store->uuid;
        ChangeMap& mine = state_->changes;
        ChangeMap& theirs = parent.state_->changes;
        ChangedKeySets keySets;
        // Objects whose values the did-save carries.
        const bool withSnapshots = announce && state_->didSaveSnapshots;
        std::vector<std::pair<ObjectKey, ManagedObjectID>> touched;
        if (withSnapshots) {
            touched.reserve(mine.size());
        }
        for (auto it = mine.begin(); it != mine.end();) {
            const auto current = it++;
            const ObjectKey& key = current->first;
            ChangeRecord& record = current->second;
            if (record.inserted && record.deleted) {
                continue;
            }
            const EntityDescription& entity = *model.entity(key.entity);
            if (record.deleted) {
                if (!view.exists(key)) {
                    continue;
                }
                theirs[key].deleted = true;
                forParent.deleted.insert(key);
                if (announce) {
                    info.deleted.push_back(store->makeID(key));
                }
                continue;
            }
            if (!record.inserted && !view.exists(key)) {
                qCWarning(lcStore,
                          "object store: dropped an update of %s %lld, deleted in the parent context",
                          qPrintable(entity.name()), static_cast<long long>(key.pk));
                continue;
            }
            const bool inserted = record.inserted;
            QSet<QString> keys;
            if (!inserted) {
                keys = keySets.keysOf(entity, record);
            }
            auto found = theirs.find(key);
            if (found == theirs.end()) {
                // Nothing pending above for it: the record moves up as it is, in its own node.
                theirs.insert(mine.extract(current));
            } else {
                ChangeRecord& target = found->second;
                target.inserted = target.inserted || record.inserted;
                for (const auto& [i, v] : record.attributes) {
                    target.attributes[i] = v;
                }
                for (const auto& [i, pk] : record.toOne) {
                    target.toOne[i] = pk;
                }
                for (const auto& [i, delta] : record.toMany) {
                    ToManyDelta& d = target.toMany[i];
                    for (qint64 pk : delta.removed) {
                        d.remove(pk);
                    }
                    for (qint64 pk : delta.added) {
                        d.add(pk);
                    }
                }
            }
            if (inserted) {
                forParent.inserted.insert(key);
            } else {
                forParent.updated.try_emplace(key, ChangedKeyList(keys));
            }
            if (announce) {
                ManagedObjectID id = store->makeID(key);
                if (inserted) {
                    info.inserted.push_back(id);
                } else {
                    info.updated.push_back(id);
                    info.changedKeys.insert(id, keys);
                }
                if (withSnapshots) {
                    touched.emplace_back(key, std::move(id));
                }
            }
        }
        mine.clear();
        if (withSnapshots) {
            size_t values = 0;
            for (const auto& [key, id] : touched) {
                values += view.snapshotSize(key.entity);
            }
            info.snapshots.useModel(store->model, touched.size(), values);
            for (const auto& [key, id] : touched) {
                view.snapshot(key, id, info.snapshots);
            }
        }
        std::lock_guard<std::recursive_mutex> parentLock(parent.state_->mutex);
        parent.state_->pending.absorb(std::move(forParent));
    }
    parent.scheduleFlush();
    if (announce) {
        NotificationCenter::defaultCenter().post(QString(kContextDidSaveNotification), this,
                                                 {{QString(kStoreChangesKey), QVariant::fromValue(info)}});
    }
    return true;
}

bool ManagedObjectContext::saveToStore(Error* error) {
    const ManagedObjectModel& model = coordinator_->model();
    const bool announce =
        NotificationCenter::defaultCenter().hasObservers(QString(kContextDidSaveNotification), this);
    DidSave info;
    {
        ContextChain view(*this);
        PersistentStore::Impl* store = view.store();
        if (!store) {
            if (error) {
                *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
            }
            return false;
        }
        PersistentStore::Impl::SaveResult result;
        if (!store->save(state_->changes, &result, error)) {
            return false;
        }
        if (!announce) {
            releaseSavedChanges();
        } else {
            info.storeUUID = store->uuid;
            ChangedKeySets keySets;
            for (const ObjectKey& key : result.inserted) {
                info.inserted.push_back(store->makeID(key));
            }
            for (const ObjectKey& key : result.updated) {
                const ManagedObjectID id = store->makeID(key);
                info.updated.push_back(id);
                info.changedKeys.insert(id,
                                        keySets.keysOf(*model.entity(key.entity), state_->changes.at(key)));
            }
            for (const ObjectKey& key : result.deleted) {
                info.deleted.push_back(store->makeID(key));
            }
            releaseSavedChanges();
            if (state_->didSaveSnapshots) {
                size_t values = 0;
                for (const auto* keys : {&result.inserted, &result.updated}) {
                    for (const ObjectKey& key : *keys) {
                        values += view.snapshotSize(key.entity);
                    }
                }
                info.snapshots.useModel(store->model, result.inserted.size() + result.updated.size(), values);
                for (size_t i = 0; i < result.inserted.size(); ++i) {
                    view.snapshot(result.inserted[i], info.inserted[i], info.snapshots);
                }
                for (size_t i = 0; i < result.updated.size(); ++i) {
                    view.snapshot(result.updated[i], info.updated[i], info.snapshots);
                }
            }
        }
    }
    if (announce) {
        NotificationCenter::defaultCenter().post(QString(kContextDidSaveNotification), this,
                                                 {{QString(kStoreChangesKey), QVariant::fromValue(info)}});
    }
    return true;
}

void ManagedObjectContext::releaseSavedChanges() {
    if (type_ == ConcurrencyType::MainQueue || state_->changes.size() < kChangesFreedAside) {
        state_->changes.clear();
        return;
    }
    // A large save's records are freed on this context's queue, after the block that saved: whoever
    // waits for the save does not wait for its memory to go back too.
    auto saved = std::make_shared<ChangeMap>();
    saved->swap(state_->changes);
    perform([saved = std::move(saved)]() mutable { saved.reset(); });
}

void ManagedObjectContext::mergeChangesFromContextDidSave(const Notification& didSave) {
    checkQueue("mergeChangesFromContextDidSave");
    if (didSave.object == this) {
        return;
    }
    const DidSave info = DidSave::from(didSave);
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store || info.storeUUID != store->uuid()) {
        return;
    }
    std::vector<ManagedObject*> refreshed;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        std::lock_guard<std::recursive_mutex> storeLock(store->impl().mutex);
        PersistentStore::Impl& impl = store->impl();
        for (const ManagedObjectID& id : info.deleted) {
            const std::optional<ObjectKey> key = impl.keyForID(id);
            if (!key) {
                continue;
            }
            // A delete wins over what this context still has pending for the object.
            state_->changes.erase(*key);
            if (state_->registered.count(*key)) {
                state_->pending.deleted.insert(*key);
            }
        }
        for (const ManagedObjectID& id : info.updated) {
            const std::optional<ObjectKey> key = impl.keyForID(id);
            if (!key) {
                continue;
            }
            auto it = state_->registered.find(*key);
            if (it == state_->registered.end()) {
                continue;
            }
            state_->pending.updated[*key].unite(info.changedKeys.value(id));
            state_->pending.refreshed.insert(*key);
            refreshed.push_back(it->second.get());
        }
        for (const ManagedObjectID& id : info.inserted) {
            if (const std::optional<ObjectKey> key = impl.keyForID(id)) {
                state_->pending.inserted.insert(*key);
            }
        }
    }
    for (ManagedObject* o : refreshed) {
        o->didTurnIntoFault();
    }
    processPendingChanges();
}

void ManagedObjectContext::reset() {
    checkQueue("reset");
    std::vector<ManagedObject*> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        state_->changes.clear();
        for (auto& [key, object] : state_->registered) {
            dropped.push_back(object.get());
            state_->detached.push_back(std::move(object));
        }
        state_->registered.clear();
        state_->pending = PendingChanges();
        state_->pending.invalidatedAll = true;
    }
    for (ManagedObject* o : dropped) {
        o->didTurnIntoFault();
        o->context_ = nullptr;
    }
    processPendingChanges();
}

void ManagedObjectContext::releaseDroppedObjects() {
    checkQueue("releaseDroppedObjects");
    std::vector<std::unique_ptr<ManagedObject>> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        dropped.swap(state_->detached);
    }
}

void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges) {
    checkQueue("refreshObject");
    if (!object || object->context_ != this) {
        return;
    }
    const ObjectKey key{object->entity_->index(), object->id_.primaryKey()};
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        if (!mergeChanges) {
            auto it = state_->changes.find(key);
            if (it != state_->changes.end() && !it->second.inserted) {
                state_->changes.erase(it);
            }
        }
        state_->pending.refreshed.insert(key);
    }
    object->didTurnIntoFault();
    scheduleFlush();
}

void ManagedObjectContext::refreshAllObjects() {
    checkQueue("refreshAllObjects");
    std::vector<ManagedObject*> objects;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        for (auto& [key, object] : state_->registered) {
            objects.push_back(object.get());
            state_->pending.refreshed.insert(key);
        }
    }
    for (ManagedObject* o : objects) {
        o->didTurnIntoFault();
    }
    scheduleFlush();
}

// ---------------------------------------------------------------------------------------------
// Object-level operations

namespace {

ObjectKey keyOf(const ManagedObject& object) {
    return ObjectKey{object.entity().index(), object.objectID().primaryKey()};
}

}  // namespace

QVariant ManagedObjectContext::objectValue(const ManagedObject& object, const QString& key) const {
    checkQueue("value");
    const int i = object.entity().attributeIndex(key);
    if (i < 0) {
        qCWarning(lcStore, "object store: %s has no attribute %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return QVariant();
    }
    ContextChain view(*this);
    return view.value(keyOf(object), i);
}

std::vector<QVariant> ManagedObjectContext::objectValues(const std::vector<ManagedObject*>& objects,
                                                         const QStringList& keys) {
    checkQueue("values");
    std::vector<QVariant> out(objects.size() * static_cast<size_t>(keys.size()));
    ContextChain view(*this);
    const EntityDescription* entity = nullptr;
    std::vector<int> indexes;
    size_t cell = 0;
    for (ManagedObject* object : objects) {
        if (!object || object->context_ != this) {
            for (const QString& key : keys) {
                out[cell++] = object ? object->value(key) : QVariant();
            }
            continue;
        }
        if (&object->entity() != entity) {
            entity = &object->entity();
            indexes.clear();
            for (const QString& key : keys) {
                indexes.push_back(entity->attributeIndex(key));
            }
        }
        const ContextChain::Records records = view.records(keyOf(*object));
        for (int i : indexes) {
            if (i >= 0) {
                out[cell] = view.value(records, i);
            }
            ++cell;
        }
    }
    return out;
}

namespace {

// The index of the attribute `key` and the value converted to its type; -1, with a warning, when
// the entity has no such attribute or the value cannot go into it.
int coercedAttribute(const ManagedObject& object, const QString& key, const QVariant& value,
                     QVariant* coerced) {
    const int index = object.entity().attributeIndex(key);
    if (index < 0) {
        qCWarning(lcStore, "object store: %s has no attribute %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return -1;
    }
    bool ok = false;
    *coerced = StoreSchema::coerce(object.entity().attributes()[static_cast<size_t>(index)].type, value, &ok);
    if (!ok) {
        qCWarning(lcStore, "object store: a %s cannot go into %s.%s", value.typeName(),
                  qPrintable(object.entityName()), qPrintable(key));
        return -1;
    }
    return index;
}

}  // namespace

void ManagedObjectContext::setObjectValue(ManagedObject& object, const QString& key, const QVariant& value) {
    checkQueue("setValue");
    QVariant coerced;
    const int i = coercedAttribute(object, key, value, &coerced);
    if (i < 0) {
        return;
    }
    const ObjectKey k = keyOf(object);
    {
        ContextChain view(*this);
        if (!view.exists(k) || sameValue(view.value(k, i), coerced)) {
            return;
        }
        state_->changes[k].attributes[i] = coerced;
        // An object inserted since the last announcement is announced as inserted, without keys.
        if (!state_->pending.inserted.count(k)) {
            state_->pending.updated[k].insert(key);
        }
    }
    scheduleFlush();
}

void ManagedObjectContext::setObjectValues(ManagedObject& object, std::span<const KeyValue> values,
                                           bool onlyWhereUnset) {
    checkQueue("setValues");
    struct Coerced {
        int index;
        const QString* key;
        QVariant value;
    };
    QVarLengthArray<Coerced, 16> coerced;
    for (const auto& [key, value] : values) {
        QVariant v;
        if (const int i = coercedAttribute(object, key, value, &v); i >= 0) {
            coerced.append(Coerced{i, &key, std::move(v)});
        }
    }
    // Taken in attribute order, the record takes each value at its end; values of one attribute
    // keep their order, so each is still compared with what the one before it left. A handful of
    // values: their places sorted by insertion.
    QVarLengthArray<qsizetype, 16> order;
    for (qsizetype i = 0; i < coerced.size(); ++i) {
        qsizetype j = order.size();
        order.append(i);
        for (; j > 0 && coerced[order[j - 1]].index > coerced[i].index; --j) {
            order[j] = order[j - 1];
        }
        order[j] = i;
    }
    const ObjectKey k = keyOf(object);
    bool changed = false;
    {
        ContextChain view(*this);
        const ContextChain::Records records = view.records(k);
        if (!view.exists(records)) {
            return;
        }
        // Found or made at the first value that changes; each value is compared with what the
        // values before it left, as setting them one by one would.
        ChangeRecord* record = nullptr;
        ChangedKeyList* changedKeys = nullptr;
        // An object inserted since the last announcement is announced as inserted, without keys.
        const bool announcedAsInserted = state_->pending.inserted.count(k) > 0;
        for (qsizetype n = 0; n < coerced.size(); ++n) {
            Coerced& c = coerced[order[n]];
            // The record made here below, when the object had none at this level, is read first.
            const auto written =
                record ? record->attributes.find(c.index) : IndexMap<QVariant>::const_iterator();
            const bool changedHere = record && written != record->attributes.end();
            const QVariant current = changedHere ? written->second : view.value(records, c.index);
            if ((onlyWhereUnset && !isUnset(current)) || sameValue(current, c.value)) {
                continue;
            }
            if (!record) {
                record = &state_->changes[k];
                record->attributes.reserve(record->attributes.size() +
                                           static_cast<size_t>(coerced.size() - n));
            }
            record->attributes.set(c.index, std::move(c.value));
            if (!announcedAsInserted) {
                if (!changedKeys) {
                    changedKeys = &state_->pending.updated[k];
                }
                changedKeys->insert(*c.key);
            }
            changed = true;
        }
    }
    if (changed) {
        scheduleFlush();
    }
}

ManagedObject* ManagedObjectContext::objectToOne(const ManagedObject& object, const QString& key) {
    checkQueue("toOne");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qCWarning(lcStore, "object store: %s has no to-one relationship %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return nullptr;
    }
    std::vector<ManagedObject*> created;
    ManagedObject* target = nullptr;
    {
        ContextChain view(*this);
        if (const qint64 pk = view.toOne(keyOf(object), i)) {
            const int dest =
                coordinator_->model()
                    .entity(object.entity().relationships()[static_cast<size_t>(i)].destinationEntity)
                    ->index();
            target = objectForKey(pk, dest, &created);
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return target;
}

void ManagedObjectContext::setObjectToOne(ManagedObject& object, const QString& key, ManagedObject* target) {
    checkQueue("setToOne");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qCWarning(lcStore, "object store: %s has no to-one relationship %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return;
    }
    const RelationshipDescription& r = object.entity().relationships()[static_cast<size_t>(i)];
    if (target && (target->context_ != this || target->entityName() != r.destinationEntity)) {
        qCWarning(lcStore, "object store: %s.%s cannot point at that object", qPrintable(object.entityName()),
                  qPrintable(key));
        return;
    }
    {
        ContextChain view(*this);
        const ObjectKey k = keyOf(object);
        if (!view.exists(k) || (target && !view.exists(keyOf(*target)))) {
            return;
        }
        GraphEditor editor(view, state_->changes, state_->pending);
        if (target) {
            editor.link(k, i, target->objectID().primaryKey());
        } else if (const qint64 old = view.toOne(k, i)) {
            editor.unlink(k, i, old);
        }
    }
    scheduleFlush();
}

std::vector<ManagedObjectID> ManagedObjectContext::objectToManyIDs(const ManagedObject& object,
                                                                   const QString& key) const {
    checkQueue("toManyIDs");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || !object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qCWarning(lcStore, "object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return {};
    }
    ContextChain view(*this);
    std::vector<ManagedObjectID> out;
    if (!view.store()) {
        return out;
    }
    const int dest = coordinator_->model()
                         .entity(object.entity().relationships()[static_cast<size_t>(i)].destinationEntity)
                         ->index();
    for (qint64 pk : view.toManyMembers(keyOf(object), i)) {
        out.push_back(view.store()->makeID(ObjectKey{dest, pk}));
    }
    return out;
}

std::vector<ManagedObject*> ManagedObjectContext::objectToMany(const ManagedObject& object,
                                                               const QString& key) {
    checkQueue("toMany");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || !object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qCWarning(lcStore, "object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return {};
    }
    const int dest = coordinator_->model()
                         .entity(object.entity().relationships()[static_cast<size_t>(i)].destinationEntity)
                         ->index();
    std::vector<ManagedObject*> out;
    std::vector<ManagedObject*> created;
    {
        ContextChain view(*this);
        for (qint64 pk : view.toManyMembers(keyOf(object), i)) {
            if (ManagedObject* o = objectForKey(pk, dest, &created)) {
                out.push_back(o);
            }
        }
    }
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return out;
}

bool ManagedObjectContext::objectToManyContains(const ManagedObject& object, const QString& key,
                                                const ManagedObject* target) const {
    checkQueue("toManyContains");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || !target || !object.entity().relationships()[static_cast<size_t>(i)].toMany ||
        target->entityName() != object.entity().relationships()[static_cast<size_t>(i)].destinationEntity) {
        return false;
    }
    ContextChain view(*this);
    return view.toManyContains(keyOf(object), i, target->objectID().primaryKey()) &&
           view.exists(keyOf(*target));
}

void ManagedObjectContext::changeToMany(ManagedObject& object, const QString& key, ManagedObject* target,
                                        bool add) {
    checkQueue(add ? "addToMany" : "removeFromMany");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || !object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qCWarning(lcStore, "object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
                  qPrintable(key));
        return;
    }
    const RelationshipDescription& r = object.entity().relationships()[static_cast<size_t>(i)];
    if (!target || target->context_ != this || target->entityName() != r.destinationEntity) {
        qCWarning(lcStore, "object store: %s.%s cannot hold that object", qPrintable(object.entityName()),
                  qPrintable(key));
        return;
    }
    {
        ContextChain view(*this);
        const ObjectKey k = keyOf(object);
        if (!view.exists(k) || !view.exists(keyOf(*target))) {
            return;
        }
        GraphEditor editor(view, state_->changes, state_->pending);
        const qint64 pk = target->objectID().primaryKey();
        if (add) {
            editor.link(k, i, pk);
        } else if (view.toManyContains(k, i, pk)) {
            editor.unlink(k, i, pk);
        }
    }
    scheduleFlush();
}

int ManagedObjectContext::objectState(const ManagedObject& object) const {
    checkQueue("state");
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    auto it = state_->changes.find(keyOf(object));
    if (it == state_->changes.end() || !it->second.isChange()) {
        return 0;
    }
    const ChangeRecord& r = it->second;
    if (r.deleted) {
        return StateDeleted;
    }
    return r.inserted ? StateInserted : StateUpdated;
}

QSet<QString> ManagedObjectContext::objectChangedKeys(const ManagedObject& object) const {
    checkQueue("changedKeys");
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    auto it = state_->changes.find(keyOf(object));
    return it == state_->changes.end() ? QSet<QString>() : keysOf(object.entity(), it->second);
}

}  // namespace quenbrook::platform
