// Fetching: the keys a request matches, in its order, as objects or IDs.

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

namespace quenbrook::platform {

namespace {

// How many keys ahead a walk over the registry asks for the slot it will read.
constexpr size_t kRegistryLookAhead = 8;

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

// The table as plain integers when every value in it is unset or a whole number (dates are
// milliseconds by now), which is how the values compare then: unset before any number, numbers by
// value. Nullopt when any value is of another kind.
struct IntegerTable {
    std::vector<qint64> numbers;
    std::vector<unsigned char> set;
};
std::optional<IntegerTable> integerTable(const std::vector<QVariant>& values) {
    IntegerTable table;
    table.numbers.resize(values.size());
    table.set.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const QVariant& v = values[i];
        if (!v.isValid() || v.isNull()) {
            continue;
        }
        switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Short:
            case QMetaType::UShort:
                table.numbers[i] = v.toLongLong();
                table.set[i] = 1;
                break;
            default:
                return std::nullopt;
        }
    }
    return table;
}

// The row order of the table under the sorts; stable, so equal rows keep their order.
std::vector<size_t> sortedRows(const std::vector<QVariant>& values,
                               const std::vector<SortDescriptor>& sorts) {
    const size_t width = sorts.size();
    std::vector<size_t> order(width == 0 ? 0 : values.size() / width);
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Dates and numbers, the usual sorts, compare as integers rather than value by value.
    if (const std::optional<IntegerTable> table = integerTable(values)) {
        const qint64* numbers = table->numbers.data();
        const unsigned char* set = table->set.data();
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            for (size_t column = 0; column < width; ++column) {
                const size_t x = a * width + column;
                const size_t y = b * width + column;
                int c = 0;
                if (set[x] != set[y]) {
                    c = set[x] < set[y] ? -1 : 1;
                } else if (set[x]) {
                    c = numbers[x] < numbers[y] ? -1 : (numbers[y] < numbers[x] ? 1 : 0);
                }
                if (c != 0) {
                    return sorts[column].ascending ? c < 0 : c > 0;
                }
            }
            return false;
        });
        return order;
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

// The only keys that can match a predicate that asks for one object among the members of a to-many
// relationship (alone, or as an operand of an AND): that object's members on the inverse side, read
// through the chain (both sides of a link change together at every level and in the store), in key
// order and present. Nullopt when the predicate has no such part or the relationship no to-many
// inverse: then every key of the entity is a candidate.
std::optional<std::vector<qint64>> membersNamedBy(const ContextChain& view, const EntityDescription& entity,
                                                  const Predicate& predicate) {
    const Predicate* named = nullptr;
    if (predicate.kind() == Predicate::Kind::AnyEqual) {
        named = &predicate;
    } else if (predicate.kind() == Predicate::Kind::And) {
        for (const Predicate& operand : predicate.operands()) {
            if (operand.kind() == Predicate::Kind::AnyEqual) {
                named = &operand;
                break;
            }
        }
    }
    if (!named) {
        return std::nullopt;
    }
    const int relationship = entity.relationshipIndex(named->key());
    if (relationship < 0 || !entity.relationships()[static_cast<size_t>(relationship)].toMany) {
        return std::nullopt;
    }
    const RelationshipDescription& r = entity.relationships()[static_cast<size_t>(relationship)];
    const EntityDescription* destination = view.model().entity(r.destinationEntity);
    const int inverse = destination ? destination->relationshipIndex(r.inverseName) : -1;
    if (inverse < 0 || !destination->relationships()[static_cast<size_t>(inverse)].toMany ||
        view.model().entity(destination->relationships()[static_cast<size_t>(inverse)].destinationEntity) !=
            &entity) {
        return std::nullopt;
    }
    const std::optional<ObjectKey> object = view.store()->keyForID(named->objectID());
    if (!object) {
        return std::vector<qint64>();  // an object the store does not know is nobody's member
    }
    if (object->entity != destination->index()) {
        return std::nullopt;
    }
    std::vector<qint64> members = view.toManyMembers(*object, inverse);
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](qint64 pk) {
                                     return !view.exists(ObjectKey{entity.index(), pk});
                                 }),
                  members.end());
    std::sort(members.begin(), members.end());
    return members;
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

// The keys of one slice of `candidates` (`slice` keys from `from`) whose objects the view still holds:
// objects deleted since the keys were read are left out.
void keysStillPresent(const ContextChain& view, int entity, const std::vector<qint64>& candidates,
                      size_t from, size_t slice, std::vector<qint64>& present) {
    const auto first = candidates.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last =
        candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), from + slice));
    present.clear();
    std::copy_if(first, last, std::back_inserter(present), [&](qint64 pk) {
        return view.exists(ObjectKey{entity, pk});
    });
}

}  // namespace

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
    std::optional<std::vector<qint64>> members = membersNamedBy(view, *entity, request.predicate);
    std::vector<qint64> candidates = members ? std::move(*members) : view.keys(entity->index());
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
        const auto lock = ContextChain::lockOwnLevel(*this);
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
    // Only the keys are copied under this chain: whether each object still exists is asked slice by
    // slice below.
    std::vector<qint64> candidates;
    {
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        candidates = view.candidateKeys(entity->index());
    }
    // Key order first, so equal sort values come out the same way every time.
    std::sort(candidates.begin(), candidates.end());
    slice = std::max<size_t>(slice, 1);
    const bool all = request.predicate.kind() == Predicate::Kind::True;
    const bool sorted = !request.sortDescriptors.empty();
    std::vector<qint64> matches;
    std::vector<QVariant> sortValues;
    std::vector<qint64> present;
    std::vector<qint64> sliceMatches;
    // Without a sort the IDs come in key order: each slice's are made under its own chain, which
    // holds the store.
    std::vector<ManagedObjectID> out;
    // Room for every candidate at once: grown slice by slice, the IDs and tables were copied into
    // fresh memory over and over.
    if (sorted) {
        matches.reserve(candidates.size());
        sortValues.reserve(candidates.size() * request.sortDescriptors.size());
    } else {
        out.reserve(candidates.size());
    }
    for (size_t from = 0; from < candidates.size(); from += slice) {
        // No pause between two slices: a lock taken again at once is nearly always taken again by this
        // thread before a thread woken by its release runs, but the next slice's chain first lets a
        // main thread that waits for these contexts in (ContextChain gives way to it), and a pause
        // for nobody cost every slice a tenth of a millisecond.
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        keysStillPresent(view, entity->index(), candidates, from, slice, present);
        sliceMatches.clear();
        if (all) {
            sliceMatches = present;
        } else {
            appendMatches(view, *entity, request.predicate, present.begin(), present.end(), sliceMatches);
        }
        if (!sorted) {
            for (const qint64 pk : sliceMatches) {
                out.push_back(view.store()->makeID(ObjectKey{entity->index(), pk}));
            }
            continue;
        }
        std::vector<QVariant> values = sortValueTable(view, *entity, sliceMatches, request.sortDescriptors);
        sortValues.insert(sortValues.end(), std::make_move_iterator(values.begin()),
                          std::make_move_iterator(values.end()));
        matches.insert(matches.end(), sliceMatches.begin(), sliceMatches.end());
    }
    if (!sorted) {
        if (request.fetchLimit > 0 && out.size() > static_cast<size_t>(request.fetchLimit)) {
            out.resize(static_cast<size_t>(request.fetchLimit));
        }
        return out;
    }
    // Sorted here, holding no lock: the table holds copies of the values.
    {
        const std::vector<size_t> order = sortedRows(sortValues, request.sortDescriptors);
        std::vector<qint64> inOrder;
        inOrder.reserve(order.size());
        for (size_t i : order) {
            inOrder.push_back(matches[i]);
        }
        matches = std::move(inOrder);
    }
    if (request.fetchLimit > 0 && matches.size() > static_cast<size_t>(request.fetchLimit)) {
        matches.resize(static_cast<size_t>(request.fetchLimit));
    }
    // The IDs are made a slice at a time, each under a chain of its own, as above.
    out.reserve(matches.size());
    for (size_t from = 0; from < matches.size(); from += slice) {
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        for (size_t i = from; i < std::min(matches.size(), from + slice); ++i) {
            out.push_back(view.store()->makeID(ObjectKey{entity->index(), matches[i]}));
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
    for (const ManagedObjectID& id : ids) {
        keys.push_back(store->impl().keyForID(id));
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
        const auto lock = ContextChain::lockOwnLevel(*this);
        for (size_t i = 0; i < existing.size(); ++i) {
            if (i + kRegistryLookAhead < existing.size()) {
                state_->registered.prefetch(existing[i + kRegistryLookAhead]);
            }
            const ObjectKey& key = existing[i];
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

int ManagedObjectContext::countInSlices(const FetchRequest& request, size_t slice, Error* error) {
    checkQueue("countInSlices");
    const EntityDescription* entity = coordinator_->model().entity(request.entityName);
    if (!entity) {
        if (error) {
            *error = notFound(QStringLiteral("Unknown entity %1.").arg(request.entityName));
        }
        return 0;
    }
    const auto noStore = [error] {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return 0;
    };
    std::vector<qint64> candidates;
    {
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        candidates = view.candidateKeys(entity->index());
    }
    slice = std::max<size_t>(slice, 1);
    const bool all = request.predicate.kind() == Predicate::Kind::True;
    size_t matched = 0;
    std::vector<qint64> present;
    std::vector<qint64> sliceMatches;
    for (size_t from = 0; from < candidates.size(); from += slice) {
        ContextChain view(*this);
        if (!view.store()) {
            return noStore();
        }
        keysStillPresent(view, entity->index(), candidates, from, slice, present);
        if (all) {
            matched += present.size();
            continue;
        }
        sliceMatches.clear();
        appendMatches(view, *entity, request.predicate, present.begin(), present.end(), sliceMatches);
        matched += sliceMatches.size();
    }
    if (request.fetchLimit > 0 && matched > static_cast<size_t>(request.fetchLimit)) {
        matched = static_cast<size_t>(request.fetchLimit);
    }
    return static_cast<int>(matched);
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

}  // namespace quenbrook::platform
