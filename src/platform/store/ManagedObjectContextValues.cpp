// The object-level operations behind ManagedObject: values, to-one and to-many links, state.

#include "platform/foundation/LogCategories.h"
#include "platform/store/ManagedObjectContext.h"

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

// ---------------------------------------------------------------------------------------------
// Object-level operations

namespace {

ObjectKey keyOf(const ManagedObject& object) {
    return ObjectKey{object.entity().index(), object.primaryKey()};
}

// The attributes `keys` of the rows read one after another: their indexes looked up again only when
// a row's entity differs from the last one's.
class RowReader {
  public:
    // The view and the key list are kept by reference, so both have to outlive the reader.
    RowReader(const ContextChain& view, const QStringList& keys) : view_(view), keys_(keys) {}

    // Fills `row` (one value per key; a key the entity lacks stays unset) from the object's records.
    void read(const EntityDescription& entity, const ContextChain::Records& records, QVariant* row) {
        // Entities are compared by address. The first row misses because entity_ starts null, and
        // rows ordered A, A, B, A look the keys up three times, so rows grouped by entity cost
        // less.
        if (&entity != entity_) {
            entity_ = &entity;
            indexes_.clear();
            for (const QString& key : keys_) {
                indexes_.push_back(entity.attributeIndex(key));
            }
        }
        // indexes_ has one entry per key in key order, so k is both the key's place and the
        // column. If the first of two keys is unknown, indexes_ might be {-1, 4}: row[0] keeps
        // what the caller put there and row[1] is filled.
        for (size_t k = 0; k < indexes_.size(); ++k) {
            if (indexes_[k] >= 0) {
                row[k] = view_.value(records, indexes_[k]);
            }
        }
    }

  private:
    const ContextChain& view_;
    const QStringList& keys_;
    const EntityDescription* entity_ = nullptr;
    std::vector<int> indexes_;
};

// The store's key of each ID, nullopt for one of another store or entity.
std::vector<std::optional<ObjectKey>> keysOfIDs(const PersistentStore::Impl& store,
                                                const std::vector<ManagedObjectID>& ids) {
    // The result runs parallel to `ids`: a foreign ID takes up a place as nullopt, so callers can
    // use one index for both lists.
    std::vector<std::optional<ObjectKey>> keys;
    keys.reserve(ids.size());
    for (const ManagedObjectID& id : ids) {
        keys.push_back(store.keyForID(id));
    }
    return keys;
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

// Returns one flat list, row by row: the value of object o for key k sits at o * width + k. With 3
// objects and 2 keys, the last object's second key is at 2 * 2 + 1 = 5.
std::vector<QVariant> ManagedObjectContext::objectValues(const std::vector<ManagedObject*>& objects,
                                                         const QStringList& keys) {
    checkQueue("values");
    const auto width = static_cast<size_t>(keys.size());
    std::vector<QVariant> out(objects.size() * width);
    ContextChain view(*this);
    RowReader reader(view, keys);
    for (size_t o = 0; o < objects.size(); ++o) {
        ManagedObject* object = objects[o];
        QVariant* row = out.data() + o * width;
        // The view starts from this context, so an object of another context is asked for its
        // values itself, key by key. A null object still takes a row, of empty values, which keeps
        // the rows matched to `objects`.
        if (!object || object->context_ != this) {
            for (size_t k = 0; k < width; ++k) {
                row[k] = object ? object->value(keys[static_cast<qsizetype>(k)]) : QVariant();
            }
            continue;
        }
        reader.read(object->entity(), view.records(keyOf(*object)), row);
    }
    return out;
}

// Lays the values out as objectValues() does, but goes from IDs straight to records, with no
// ManagedObject involved. `exists` tells a missing object from one whose attributes are merely
// unset, since empty values alone could mean either.
void ManagedObjectContext::valuesOfIDs(const std::vector<ManagedObjectID>& ids, const QStringList& keys,
                                       std::vector<QVariant>* values, std::vector<char>* exists) {
    checkQueue("values");
    const auto width = static_cast<size_t>(keys.size());
    // Both outputs are replaced and sized before the store is looked at, so the early return below
    // still leaves them usable: 3 IDs and 2 keys give 6 empty values and 3 zeros.
    values->assign(ids.size() * width, QVariant());
    QVariant* out = values->data();
    exists->assign(ids.size(), 0);
    // The shared pointer is held to the end of the function, which keeps the store alive while its
    // implementation is used.
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        return;
    }
    const std::vector<std::optional<ObjectKey>> objectKeys = keysOfIDs(store->impl(), ids);
    ContextChain view(*this);
    RowReader reader(view, keys);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!objectKeys[i]) {
            continue;
        }
        const ContextChain::Records records = view.records(*objectKeys[i]);
        if (!view.exists(records)) {
            continue;
        }
        (*exists)[i] = 1;
        reader.read(*coordinator_->model().entity(objectKeys[i]->entity), records, out + i * width);
    }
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
    // `coerced` is assigned even when the conversion fails, so callers must go by the returned
    // index and not by the value.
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

// Converts the value, compares it with what the chain shows and records only a difference, at this
// context's own level. The change record takes the value and pending.updated the key.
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
        // The comparison uses the converted value, not the one passed in. A missing object or an
        // equal value returns before operator[] below could create a change record, so there is
        // nothing to flush.
        if (!view.exists(k) || sameValue(view.value(k, i), coerced)) {
            return;
        }
        state_->changes[k].attributes[i] = coerced;
        // An object inserted since the last announcement is announced as inserted, without keys.
        if (!state_->pending.inserted.contains(k)) {
            state_->pending.updated[k].insertAttribute(i, key);
        }
    }
    scheduleFlush();
}

// Does the work of setObjectValue() for several values with one view and at most one flush:
// converts them, sorts their places by attribute index, then writes those that differ. A value
// that cannot be converted is skipped with a warning and the others still go in.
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
    // For attribute indexes 5, 2, 5 the order grows as {0}, {1, 0}, {1, 0, 2}. The test is a
    // strict >, so the second 5 stops behind the first; with >= the values of one attribute would
    // be applied in reverse.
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
        // Both pointers stay null until a value differs, so a batch that changes nothing leaves no
        // empty change record and no empty entry in pending.updated.
        ChangedKeyList* changedKeys = nullptr;
        // An object inserted since the last announcement is announced as inserted, without keys.
        const bool announcedAsInserted = state_->pending.inserted.contains(k);
        for (qsizetype n = 0; n < coerced.size(); ++n) {
            Coerced& c = coerced[order[n]];
            // The record made here below, when the object had none at this level, is read first.
            const auto written =
                record ? record->attributes.find(c.index) : IndexMap<QVariant>::const_iterator();
            // Suppose the attribute holds 1 and the batch sets 2, then 1. The 2 is written; the 1
            // is then compared with the 2 in the record, not with the old 1, so it is written too
            // and the record ends with 1.
            const bool changedHere = record && written != record->attributes.end();
            const QVariant current = changedHere ? written->second : view.value(records, c.index);
            // With onlyWhereUnset, a value written earlier in the batch counts as well: for an
            // unset attribute given 3 and then 4, the 3 stays and the 4 is skipped.
            if ((onlyWhereUnset && !isUnset(current)) || sameValue(current, c.value)) {
                continue;
            }
            if (!record) {
                record = &state_->changes[k];
                // An upper bound for the rest of the batch: with 5 values and the first difference
                // at n = 2, room for 3 more is reserved.
                record->attributes.reserve(record->attributes.size() +
                                           static_cast<size_t>(coerced.size() - n));
            }
            record->attributes.set(c.index, std::move(c.value));
            if (!announcedAsInserted) {
                if (!changedKeys) {
                    changedKeys = &state_->pending.updated[k];
                }
                changedKeys->insertAttribute(c.index, *c.key);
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
        // A key of 0 stands for no link, so 0 cannot serve as a primary key; ManagedObjectID's
        // parser refuses p0 as well.
        if (const qint64 pk = view.toOne(keyOf(object), i)) {
            const int dest =
                coordinator_->model()
                    .entity(object.entity().relationships()[static_cast<size_t>(i)].destinationEntity)
                    ->index();
            target = objectForKey(pk, dest, &created);
        }
    }
    // awakeFromFetch() is called on the objects collected in `created` only after the view is gone
    // and the lookup is complete, so the hook does not run in the middle of it.
    for (ManagedObject* o : created) {
        o->awakeFromFetch();
    }
    return target;
}

// Sets the link, or clears it when `target` is null. The target must belong to this context and
// its entity name must equal the relationship's destination exactly; otherwise a warning is logged
// and nothing changes.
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

// Packs the members of all objects into one list: those of object i run from keys[offsets[i]] up
// to, not including, keys[offsets[i + 1]]. Objects with members {7, 9}, none and {4} give keys 7,
// 9, 4 and offsets 0, 2, 2, 3.
ManagedObjectContext::ToManyKeys ManagedObjectContext::objectsToManyKeys(
    const std::vector<ManagedObject*>& objects, const QString& key) {
    checkQueue("toManyKeys");
    ToManyKeys out;
    out.offsets.reserve(objects.size() + 1);
    out.offsets.push_back(0);
    ContextChain view(*this);
    const EntityDescription* entity = nullptr;
    int relationship = -1;
    for (const ManagedObject* object : objects) {
        if (object && object->context_ == this && view.store()) {
            // As in RowReader, the lookup is repeated only when the entity changes. A missing or
            // to-one relationship is remembered as -1, so objects of that entity get no members,
            // and no warning is logged.
            if (&object->entity() != entity) {
                entity = &object->entity();
                const int i = entity->relationshipIndex(key);
                relationship = i >= 0 && entity->relationships()[static_cast<size_t>(i)].toMany ? i : -1;
            }
            if (relationship >= 0) {
                const std::vector<qint64> members = view.toManyMembers(keyOf(*object), relationship);
                out.keys.insert(out.keys.end(), members.begin(), members.end());
            }
        }
        // Pushed outside the conditions above, so a null, foreign or unsuitable object gets an
        // empty range and the offsets stay one longer than `objects`.
        out.offsets.push_back(out.keys.size());
    }
    return out;
}

// Gives the same packed form as objectsToManyKeys(), starting from IDs. An ID the store has no key
// for, or whose object does not exist in the view, gets an empty range.
ManagedObjectContext::ToManyKeys ManagedObjectContext::toManyKeysOfIDs(
    const std::vector<ManagedObjectID>& ids, const QString& key) {
    checkQueue("toManyKeys");
    ToManyKeys out;
    out.offsets.reserve(ids.size() + 1);
    out.offsets.push_back(0);
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    if (!store) {
        out.offsets.resize(ids.size() + 1, 0);
        return out;
    }
    const std::vector<std::optional<ObjectKey>> objectKeys = keysOfIDs(store->impl(), ids);
    ContextChain view(*this);
    int entity = -1;
    int relationship = -1;
    for (const std::optional<ObjectKey>& objectKey : objectKeys) {
        if (objectKey && view.exists(*objectKey)) {
            if (objectKey->entity != entity) {
                entity = objectKey->entity;
                const EntityDescription& description = *coordinator_->model().entity(entity);
                const int i = description.relationshipIndex(key);
                relationship = i >= 0 && description.relationships()[static_cast<size_t>(i)].toMany ? i : -1;
            }
            if (relationship >= 0) {
                const std::vector<qint64> members = view.toManyMembers(*objectKey, relationship);
                out.keys.insert(out.keys.end(), members.begin(), members.end());
            }
        }
        out.offsets.push_back(out.keys.size());
    }
    return out;
}

// Resolves the member keys to objects. Keys for which objectForKey() returns null are left out, so
// the result can be shorter than that of objectToManyIDs().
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

// Answers without a warning: a wrong key, a null target or a target of another entity is simply
// not a member.
bool ManagedObjectContext::objectToManyContains(const ManagedObject& object, const QString& key,
                                                const ManagedObject* target) const {
    checkQueue("toManyContains");
    const int i = object.entity().relationshipIndex(key);
    if (i < 0 || !target || !object.entity().relationships()[static_cast<size_t>(i)].toMany ||
        target->entityName() != object.entity().relationships()[static_cast<size_t>(i)].destinationEntity) {
        return false;
    }
    ContextChain view(*this);
    // Being linked is not enough; the target must also exist in the view, so a deleted object does
    // not count as a member.
    return view.toManyContains(keyOf(object), i, target->objectID().primaryKey()) &&
           view.exists(keyOf(*target));
}

// The shared body of adding and removing, with the same checks for both. Removing first tests
// membership, so an object outside the relationship causes no edit.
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

// Reports on this context's own level, not on the whole chain: a change held by another level does
// not show here. 0 means no change of its own.
int ManagedObjectContext::objectState(const ManagedObject& object) const {
    checkQueue("state");
    const auto lock = ContextChain::lockOwnLevel(*this);
    auto it = state_->changes.find(keyOf(object));
    if (it == state_->changes.end() || !it->second.isChange()) {
        return 0;
    }
    const ChangeRecord& r = it->second;
    // Deletion is tested first, so an object both inserted and deleted at this level is reported
    // as deleted.
    if (r.deleted) {
        return StateDeleted;
    }
    return r.inserted ? StateInserted : StateUpdated;
}

// Like objectState(), looks at this context's own records alone; an object without a record has an
// empty set.
QSet<QString> ManagedObjectContext::objectChangedKeys(const ManagedObject& object) const {
    checkQueue("changedKeys");
    const auto lock = ContextChain::lockOwnLevel(*this);
    auto it = state_->changes.find(keyOf(object));
    return it == state_->changes.end() ? QSet<QString>() : keysOf(object.entity(), it->second);
}

}  // namespace quenbrook::platform
