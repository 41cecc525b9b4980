#include "platform/store/ManagedObjectContext.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/QueueChecking.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreNotifications.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StringOrdering.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace quenbrook::platform {

namespace {

// Changes not yet announced through objects-did-change.
struct PendingChanges {
    std::set<ObjectKey> inserted;
    std::set<ObjectKey> deleted;
    std::set<ObjectKey> refreshed;
    std::map<ObjectKey, QSet<QString>> updated;
    bool invalidatedAll = false;

    bool empty() const {
        return inserted.empty() && deleted.empty() && refreshed.empty() && updated.empty() && !invalidatedAll;
    }
    void absorb(PendingChanges&& other) {
        inserted.merge(other.inserted);
        deleted.merge(other.deleted);
        refreshed.merge(other.refreshed);
        // Moves the nodes of keys not here yet; only keys on both sides are united.
        updated.merge(other.updated);
        for (auto& [key, keys] : other.updated) {
            updated[key].unite(keys);
        }
        invalidatedAll = invalidatedAll || other.invalidatedAll;
    }
};

bool isUnset(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

bool sameValue(const QVariant& a, const QVariant& b) {
    if (isUnset(a) || isUnset(b)) {
        return isUnset(a) == isUnset(b);
    }
    return a == b;
}

// Adds a name to a changed-key set. An empty set takes a shared one-name set instead, so marking
// many objects changed in the same relationship allocates nothing per object. (Not for attribute
// edits: objects usually get several at once, and each would copy the shared set.)
void addChangedKey(QSet<QString>& keys, const QString& name) {
    if (keys.isEmpty()) {
        thread_local QHash<QString, QSet<QString>> singles;
        auto it = singles.constFind(name);
        if (it == singles.constEnd()) {
            it = singles.insert(name, QSet<QString>{name});
        }
        keys = it.value();
    } else if (!keys.contains(name)) {
        keys.insert(name);
    }
}

Error notFound(const QString& message) {
    return Error(QString::fromLatin1(kStoreErrorDomain), StoreErrorObjectNotFound, message);
}

}  // namespace

struct ManagedObjectContext::State {
    mutable std::recursive_mutex mutex;  // guards everything below except the queue fields
    QString name;
    ChangeMap changes;
    std::unordered_map<ObjectKey, std::unique_ptr<ManagedObject>, ObjectKeyHash> registered;
    // Objects dropped by reset(): kept until the context goes, so stale pointers read nothing
    // instead of freed memory.
    std::vector<std::unique_ptr<ManagedObject>> detached;
    PendingChanges pending;
    bool flushScheduled = false;
    std::shared_ptr<DispatchQueue> worker;

    // The queue of a private context: whoever holds queueLock runs its work.
    std::recursive_mutex queueLock;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

// The view of one context: its pending changes, then each ancestor's, then the stored rows. Holds
// the locks of every level (child before parent, the store last) while it lives.
class ContextChain {
  public:
    explicit ContextChain(const ManagedObjectContext& context) : model_(context.coordinator_->model()) {
        // A chain is built for every object-level call; size it once.
        size_t depth = 0;
        for (const ManagedObjectContext* c = &context; c; c = c->parent_.get()) {
            ++depth;
        }
        locks_.reserve(depth);
        levels_.reserve(depth);
        for (const ManagedObjectContext* c = &context; c; c = c->parent_.get()) {
            locks_.emplace_back(c->state_->mutex);
            levels_.push_back(&c->state_->changes);
        }
        storeHolder_ = context.coordinator_->sharedStore();
        if (storeHolder_) {
            store_ = &storeHolder_->impl();
            storeLock_ = std::unique_lock<std::recursive_mutex>(store_->mutex);
        }
    }

    // Start lookups at the parent of the first context (the view a save pushes into).
    void skipFirstLevel() { first_ = 1; }

    PersistentStore::Impl* store() const { return store_; }
    const ManagedObjectModel& model() const { return model_; }

    const ChangeRecord* find(size_t level, const ObjectKey& key) const {
        const ChangeMap& map = *levels_[level];
        auto it = map.find(key);
        return it == map.end() ? nullptr : &it->second;
    }

    bool exists(const ObjectKey& key) const {
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted) {
                    return false;
                }
                if (r->inserted) {
                    return true;
                }
            }
        }
        return store_ && store_->exists(key);
    }

    QVariant value(const ObjectKey& key, int attribute) const {
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted) {
                    return QVariant();
                }
                auto it = r->attributes.find(attribute);
                if (it != r->attributes.end()) {
                    return it->second;
                }
                if (r->inserted) {
                    return QVariant();
                }
            }
        }
        return store_ ? store_->value(key, attribute) : QVariant();
    }

    bool isLoaded(const ObjectKey& key, int attribute) const {
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted || r->inserted || r->attributes.count(attribute)) {
                    return true;
                }
            }
        }
        return !store_ || store_->isLoaded(key, attribute);
    }

    qint64 toOne(const ObjectKey& key, int relationship) const {
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted) {
                    return 0;
                }
                auto it = r->toOne.find(relationship);
                if (it != r->toOne.end()) {
                    return it->second;
                }
                if (r->inserted) {
                    return 0;
                }
            }
        }
        return store_ ? store_->toOne(key, relationship) : 0;
    }

    bool toManyContains(const ObjectKey& key, int relationship, qint64 member) const {
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted) {
                    return false;
                }
                auto it = r->toMany.find(relationship);
                if (it != r->toMany.end()) {
                    if (it->second.added.count(member)) {
                        return true;
                    }
                    if (it->second.removed.count(member)) {
                        return false;
                    }
                }
                if (r->inserted) {
                    return false;
                }
            }
        }
        if (!store_) {
            return false;
        }
        const auto* set = store_->toMany(key, relationship);
        return set && set->count(member) > 0;
    }

    std::vector<qint64> toManyMembers(const ObjectKey& key, int relationship) const {
        std::vector<const ChangeRecord*> records;
        bool reachedStore = true;
        for (size_t l = first_; l < levels_.size(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                records.push_back(r);
                if (r->inserted) {
                    reachedStore = false;
                    break;
                }
            }
        }
        std::unordered_set<qint64> members;
        if (reachedStore && store_) {
            if (const auto* set = store_->toMany(key, relationship)) {
                members = *set;
            }
        }
        for (auto it = records.rbegin(); it != records.rend(); ++it) {
            if ((*it)->deleted) {
                return {};
            }
            auto delta = (*it)->toMany.find(relationship);
            if (delta == (*it)->toMany.end()) {
                continue;
            }
            for (qint64 pk : delta->second.removed) {
                members.erase(pk);
            }
            for (qint64 pk : delta->second.added) {
                members.insert(pk);
            }
        }
        const EntityDescription* entity = model_.entity(key.entity);
        const int dest =
            model_.entity(entity->relationships()[static_cast<size_t>(relationship)].destinationEntity)
                ->index();
        std::vector<qint64> out;
        out.reserve(members.size());
        for (qint64 pk : members) {
            if (exists(ObjectKey{dest, pk})) {
                out.push_back(pk);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Keys of the entity visible in this view, in no particular order.
    std::vector<qint64> keys(int entity) const {
        std::vector<qint64> candidates;
        if (store_) {
            store_->appendKeys(entity, candidates);
        }
        bool added = false;
        for (size_t l = first_; l < levels_.size(); ++l) {
            for (const auto& [key, record] : *levels_[l]) {
                if (key.entity == entity && record.inserted && !record.deleted) {
                    candidates.push_back(key.pk);
                    added = true;
                }
            }
        }
        if (added) {
            // An object inserted at two levels (pushed up, not yet saved) is listed once.
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        }
        std::vector<qint64> out;
        out.reserve(candidates.size());
        for (qint64 pk : candidates) {
            if (exists(ObjectKey{entity, pk})) {
                out.push_back(pk);
            }
        }
        return out;
    }

    // Values after a save, for the did-save notification.
    void snapshot(const ObjectKey& key, SavedSnapshots::Values& values) const {
        values.clear();
        const EntityDescription* entity = model_.entity(key.entity);
        for (size_t i = 0; i < entity->attributes().size(); ++i) {
            if (!isLoaded(key, static_cast<int>(i))) {
                continue;
            }
            QVariant v = value(key, static_cast<int>(i));
            if (!isUnset(v)) {
                values.emplace_back(entity->attributes()[i].name, std::move(v));
            }
        }
        for (size_t i = 0; i < entity->relationships().size(); ++i) {
            const RelationshipDescription& r = entity->relationships()[i];
            if (r.toMany || !store_) {
                continue;
            }
            if (const qint64 target = toOne(key, static_cast<int>(i))) {
                values.emplace_back(r.name, QVariant::fromValue(store_->makeID(ObjectKey{
                                                model_.entity(r.destinationEntity)->index(), target})));
            }
        }
    }

  private:
    const ManagedObjectModel& model_;
    std::vector<std::unique_lock<std::recursive_mutex>> locks_;
    std::vector<const ChangeMap*> levels_;
    std::shared_ptr<PersistentStore> storeHolder_;
    PersistentStore::Impl* store_ = nullptr;
    std::unique_lock<std::recursive_mutex> storeLock_;
    size_t first_ = 0;
};

namespace {

QSet<QString> keysOf(const EntityDescription& entity, const ChangeRecord& record) {
    QSet<QString> keys;
    for (const auto& [i, v] : record.attributes) {
        keys.insert(entity.attributes()[static_cast<size_t>(i)].name);
    }
    for (const auto& [i, v] : record.toOne) {
        keys.insert(entity.relationships()[static_cast<size_t>(i)].name);
    }
    for (const auto& [i, v] : record.toMany) {
        keys.insert(entity.relationships()[static_cast<size_t>(i)].name);
    }
    return keys;
}

// The changed-key sets of one save. Records that changed the same keys get one shared set, so a
// save of many alike records builds a handful of sets instead of one per record.
class ChangedKeySets {
  public:
    QSet<QString> keysOf(const EntityDescription& entity, const ChangeRecord& record) {
        signature_.clear();
        signature_.push_back(entity.index());
        for (const auto& [i, v] : record.attributes) {
            signature_.push_back(i);
        }
        signature_.push_back(-1);
        for (const auto& [i, v] : record.toOne) {
            signature_.push_back(i);
        }
        signature_.push_back(-1);
        for (const auto& [i, v] : record.toMany) {
            signature_.push_back(i);
        }
        auto it = sets_.find(signature_);
        if (it == sets_.end()) {
            it = sets_.emplace(signature_, quenbrook::platform::keysOf(entity, record)).first;
        }
        return it->second;
    }

  private:
    std::vector<int> signature_;
    std::map<std::vector<int>, QSet<QString>> sets_;
};

// Relationship edits on the changes of one context, keeping both sides in step.
class GraphEditor {
  public:
    GraphEditor(const ContextChain& view, ChangeMap& changes, PendingChanges& pending)
        : view_(view), model_(view.model()), changes_(changes), pending_(pending) {}

    int inverseIndex(const ObjectKey& key, int relationship) const {
        const RelationshipDescription& r = relationshipOf(key, relationship);
        return model_.entity(r.destinationEntity)->relationshipIndex(r.inverseName);
    }
    const RelationshipDescription& relationshipOf(const ObjectKey& key, int relationship) const {
        return model_.entity(key.entity)->relationships()[static_cast<size_t>(relationship)];
    }
    int destinationEntity(const ObjectKey& key, int relationship) const {
        return model_.entity(relationshipOf(key, relationship).destinationEntity)->index();
    }

    void setSide(const ObjectKey& a, int relationship, qint64 b, bool add) {
        const RelationshipDescription& r = relationshipOf(a, relationship);
        ChangeRecord& record = changes_[a];
        if (!r.toMany) {
            if (add) {
                record.toOne[relationship] = b;
            } else if (view_.toOne(a, relationship) == b) {
                record.toOne[relationship] = 0;
            }
        } else if (add) {
            record.toMany[relationship].add(b);
        } else {
            record.toMany[relationship].remove(b);
        }
        addChangedKey(pending_.updated[a], r.name);
    }

    void unlink(const ObjectKey& x, int relationship, qint64 y) {
        const ObjectKey yKey{destinationEntity(x, relationship), y};
        setSide(x, relationship, y, false);
        setSide(yKey, inverseIndex(x, relationship), x.pk, false);
    }

    void link(const ObjectKey& x, int relationship, qint64 y) {
        const RelationshipDescription& r = relationshipOf(x, relationship);
        const ObjectKey yKey{destinationEntity(x, relationship), y};
        const int inverse = inverseIndex(x, relationship);
        const RelationshipDescription& inv = relationshipOf(yKey, inverse);
        if (!r.toMany) {
            const qint64 old = view_.toOne(x, relationship);
            if (old == y) {
                return;
            }
            if (old) {
                unlink(x, relationship, old);
            }
        } else if (view_.toManyContains(x, relationship, y)) {
            return;
        }
        if (!inv.toMany) {
            const qint64 oldInverse = view_.toOne(yKey, inverse);
            if (oldInverse && oldInverse != x.pk) {
                unlink(yKey, inverse, oldInverse);
            }
        }
        setSide(x, relationship, y, true);
        setSide(yKey, inverse, x.pk, true);
    }

    // Deletes the object, nullifying or cascading through its relationships.
    void remove(const ObjectKey& start) {
        std::vector<ObjectKey> work{start};
        while (!work.empty()) {
            const ObjectKey key = work.back();
            work.pop_back();
            if (!view_.exists(key)) {
                continue;
            }
            const EntityDescription* entity = model_.entity(key.entity);
            for (size_t i = 0; i < entity->relationships().size(); ++i) {
                const RelationshipDescription& r = entity->relationships()[i];
                const int ri = static_cast<int>(i);
                std::vector<qint64> members;
                if (r.toMany) {
                    members = view_.toManyMembers(key, ri);
                } else if (const qint64 target = view_.toOne(key, ri)) {
                    members.push_back(target);
                }
                for (qint64 m : members) {
                    unlink(key, ri, m);
                    if (r.deleteRule == DeleteRule::Cascade) {
                        work.push_back(ObjectKey{destinationEntity(key, ri), m});
                    }
                }
            }
            changes_[key].deleted = true;
            pending_.deleted.insert(key);
        }
    }

  private:
    const ContextChain& view_;
    const ManagedObjectModel& model_;
    ChangeMap& changes_;
    PendingChanges& pending_;
};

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
    PendingChanges pending;
    std::vector<ManagedObject*> created;
    ObjectsDidChange info;
    {
        std::lock_guard<std::recursive_mutex> lock(state_->mutex);
        pending = std::move(state_->pending);
        state_->pending = PendingChanges();
        state_->flushScheduled = false;
        if (pending.empty()) {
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
                info.changedKeys.insert(o, keys);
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
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kObjectsDidChangeNotification), this,
        {{QString::fromLatin1(kStoreChangesKey), QVariant::fromValue(info)}});
}

// ---------------------------------------------------------------------------------------------
// Objects

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
    checkQueue("insertNewObject");
    const EntityDescription* entity = coordinator_->model().entity(entityName);
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!entity || !store) {
        qWarning("object store: cannot insert %s (%s)", qPrintable(entityName),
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
        qWarning("object store: deleteObject with an object of another context");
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
            *error =
                Error(QString::fromLatin1(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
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
            *error =
                Error(QString::fromLatin1(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return {};
    }
    std::vector<qint64> candidates = view.keys(entity->index());
    std::vector<qint64> matches;
    if (request.predicate.kind() == Predicate::Kind::True) {
        matches = std::move(candidates);
    } else {
        ObjectKey current{entity->index(), 0};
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
            const int i = entity->attributeIndex(key);
            return i < 0 ? QVariant() : view.value(current, i);
        };
        accessor.toOneEquals = [&](const QString& key, const ManagedObjectID& target) {
            const int i = entity->relationshipIndex(key);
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
                       model.entity(entity->relationships()[static_cast<size_t>(i)].destinationEntity)
                           ->index();
        };
        accessor.toManyContains = [&](const QString& key, const ManagedObjectID& member) {
            const int i = entity->relationshipIndex(key);
            const std::optional<ObjectKey> k = keyFor(member);
            return i >= 0 && k && view.toManyContains(current, i, k->pk);
        };
        for (qint64 pk : candidates) {
            current.pk = pk;
            if (request.predicate.evaluate(accessor)) {
                matches.push_back(pk);
            }
        }
    }
    // Key order first, so equal sort values come out the same way every time.
    std::sort(matches.begin(), matches.end());
    if (sorted && !request.sortDescriptors.empty()) {
        std::vector<int> indexes;
        for (const SortDescriptor& s : request.sortDescriptors) {
            indexes.push_back(entity->attributeIndex(s.key));
        }
        // One flat table of sort values; dates become milliseconds, which order the same way and
        // compare without copying date objects.
        const size_t width = indexes.size();
        std::vector<QVariant> values(matches.size() * width);
        for (size_t row = 0; row < matches.size(); ++row) {
            for (size_t column = 0; column < width; ++column) {
                if (indexes[column] < 0) {
                    continue;
                }
                QVariant v = view.value(ObjectKey{entity->index(), matches[row]}, indexes[column]);
                if (v.typeId() == QMetaType::QDateTime) {
                    v = QVariant(static_cast<qlonglong>(v.toDateTime().toMSecsSinceEpoch()));
                }
                values[row * width + column] = std::move(v);
            }
        }
        std::vector<size_t> order(matches.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        const auto& sorts = request.sortDescriptors;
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
        std::vector<qint64> sortedKeys;
        sortedKeys.reserve(order.size());
        for (size_t i : order) {
            sortedKeys.push_back(matches[i]);
        }
        matches = std::move(sortedKeys);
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
    const bool announce = NotificationCenter::defaultCenter().hasObservers(
        QString::fromLatin1(kContextDidSaveNotification), this);
    DidSave info;
    PendingChanges forParent;
    {
        ContextChain view(*this);  // locks this context, then every ancestor, then the store
        view.skipFirstLevel();
        PersistentStore::Impl* store = view.store();
        if (!store) {
            if (error) {
                *error = Error(QString::fromLatin1(kStoreErrorDomain), StoreErrorNoStore,
                               QStringLiteral("No store."));
            }
            return false;
        }
        info.storeUUID = store->uuid;
        ChangeMap& mine = state_->changes;
        ChangeMap& theirs = parent.state_->changes;
        ChangedKeySets keySets;
        std::vector<std::pair<ObjectKey, ManagedObjectID>> touched;
        for (auto& [key, record] : mine) {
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
                qWarning("object store: dropped an update of %s %lld, deleted in the parent context",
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
                // Nothing pending above for it: the record moves up as it is.
                theirs.emplace(key, std::move(record));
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
                forParent.updated.try_emplace(key, keys);
            }
            if (announce) {
                ManagedObjectID id = store->makeID(key);
                if (inserted) {
                    info.inserted.push_back(id);
                } else {
                    info.updated.push_back(id);
                    info.changedKeys.insert(id, keys);
                }
                touched.emplace_back(key, std::move(id));
            }
        }
        mine.clear();
        if (announce) {
            info.snapshots.reserve(touched.size());
            SavedSnapshots::Values values;
            for (const auto& [key, id] : touched) {
                view.snapshot(key, values);
                info.snapshots.insert(id, values);
            }
        }
        std::lock_guard<std::recursive_mutex> parentLock(parent.state_->mutex);
        parent.state_->pending.absorb(std::move(forParent));
    }
    parent.scheduleFlush();
    if (announce) {
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kContextDidSaveNotification), this,
            {{QString::fromLatin1(kStoreChangesKey), QVariant::fromValue(info)}});
    }
    return true;
}

bool ManagedObjectContext::saveToStore(Error* error) {
    const ManagedObjectModel& model = coordinator_->model();
    const bool announce = NotificationCenter::defaultCenter().hasObservers(
        QString::fromLatin1(kContextDidSaveNotification), this);
    DidSave info;
    {
        ContextChain view(*this);
        PersistentStore::Impl* store = view.store();
        if (!store) {
            if (error) {
                *error = Error(QString::fromLatin1(kStoreErrorDomain), StoreErrorNoStore,
                               QStringLiteral("No store."));
            }
            return false;
        }
        PersistentStore::Impl::SaveResult result;
        if (!store->save(state_->changes, &result, error)) {
            return false;
        }
        if (!announce) {
            state_->changes.clear();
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
            state_->changes.clear();
            info.snapshots.reserve(result.inserted.size() + result.updated.size());
            SavedSnapshots::Values values;
            for (size_t i = 0; i < result.inserted.size(); ++i) {
                view.snapshot(result.inserted[i], values);
                info.snapshots.insert(info.inserted[i], values);
            }
            for (size_t i = 0; i < result.updated.size(); ++i) {
                view.snapshot(result.updated[i], values);
                info.snapshots.insert(info.updated[i], values);
            }
        }
    }
    if (announce) {
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kContextDidSaveNotification), this,
            {{QString::fromLatin1(kStoreChangesKey), QVariant::fromValue(info)}});
    }
    return true;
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
        qWarning("object store: %s has no attribute %s", qPrintable(object.entityName()), qPrintable(key));
        return QVariant();
    }
    ContextChain view(*this);
    return view.value(keyOf(object), i);
}

void ManagedObjectContext::setObjectValue(ManagedObject& object, const QString& key, const QVariant& value) {
    checkQueue("setValue");
    const AttributeDescription* attribute = object.entity().attribute(key);
    if (!attribute) {
        qWarning("object store: %s has no attribute %s", qPrintable(object.entityName()), qPrintable(key));
        return;
    }
    bool ok = false;
    const QVariant coerced = StoreSchema::coerce(attribute->type, value, &ok);
    if (!ok) {
        qWarning("object store: a %s cannot go into %s.%s", value.typeName(), qPrintable(object.entityName()),
                 qPrintable(key));
        return;
    }
    const int i = object.entity().attributeIndex(key);
    const ObjectKey k = keyOf(object);
    {
        ContextChain view(*this);
        if (!view.exists(k) || sameValue(view.value(k, i), coerced)) {
            return;
        }
        state_->changes[k].attributes[i] = coerced;
        state_->pending.updated[k].insert(key);
    }
    scheduleFlush();
}

ManagedObject* ManagedObjectContext::objectToOne(const ManagedObject& object, const QString& key) {
    checkQueue("toOne");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || object.entity().relationships()[static_cast<size_t>(i)].toMany) {
        qWarning("object store: %s has no to-one relationship %s", qPrintable(object.entityName()),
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
        qWarning("object store: %s has no to-one relationship %s", qPrintable(object.entityName()),
                 qPrintable(key));
        return;
    }
    const RelationshipDescription& r = object.entity().relationships()[static_cast<size_t>(i)];
    if (target && (target->context_ != this || target->entityName() != r.destinationEntity)) {
        qWarning("object store: %s.%s cannot point at that object", qPrintable(object.entityName()),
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
        qWarning("object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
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
        qWarning("object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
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
        qWarning("object store: %s has no to-many relationship %s", qPrintable(object.entityName()),
                 qPrintable(key));
        return;
    }
    const RelationshipDescription& r = object.entity().relationships()[static_cast<size_t>(i)];
    if (!target || target->context_ != this || target->entityName() != r.destinationEntity) {
        qWarning("object store: %s.%s cannot hold that object", qPrintable(object.entityName()),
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
