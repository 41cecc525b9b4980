// Another context's saved changes merged in, and the context reset or refreshed.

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

// Turns the saved IDs into this store's keys, notes them in the pending changes under this
// context's own lock, then faults the updated objects and processes the notes before returning.
// Updates and deletes are noted only for objects registered here; inserts are noted for every key.
void ManagedObjectContext::mergeChangesFromContextDidSave(const Notification& didSave) {
    checkQueue("mergeChangesFromContextDidSave");
    // A save posts its notification with the saving context as the object, so a context that hears
    // its own save stops here.
    if (didSave.object == this) {
        return;
    }
    const DidSave info = DidSave::from(didSave);
    std::shared_ptr<PersistentStore> store = coordinator_->sharedStore();
    // Keys mean something only within one store, so a save into a store with another UUID is
    // ignored.
    if (!store || info.storeUUID != store->uuid()) {
        return;
    }
    // The keys are worked out first, holding no lock (the IDs name them without the store's state):
    // a large save's merge keeps only this context locked, and that only while it notes the keys.
    PersistentStore::Impl& impl = store->impl();
    const auto keysOf = [&impl](const std::vector<ManagedObjectID>& ids) {
        std::vector<ObjectKey> keys;
        keys.reserve(ids.size());
        for (const ManagedObjectID& id : ids) {
            // An ID that gives no key is skipped, so the result can be shorter than the input.
            if (const std::optional<ObjectKey> key = impl.keyForID(id)) {
                keys.push_back(*key);
            }
        }
        return keys;
    };
    const std::vector<ObjectKey> deleted = keysOf(info.deleted);
    const std::vector<ObjectKey> inserted = keysOf(info.inserted);
    // The pointers lead into info.updated, which must stay unchanged until the loop below has
    // looked up the changed keys by ID.
    std::vector<std::pair<ObjectKey, const ManagedObjectID*>> updated;
    updated.reserve(info.updated.size());
    for (const ManagedObjectID& id : info.updated) {
        if (const std::optional<ObjectKey> key = impl.keyForID(id)) {
            updated.emplace_back(*key, &id);
        }
    }
    std::vector<ManagedObject*> refreshed;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        for (const ObjectKey& key : deleted) {
            // A delete wins over what this context still has pending for the object.
            state_->changes.erase(key);
            if (state_->registered.contains(key)) {
                state_->pending.deleted.insert(key);
            }
        }
        for (const auto& [key, id] : updated) {
            ManagedObject* object = state_->registered.find(key);
            if (!object) {
                continue;
            }
            // Key sets add up: if one merge names "a" and a second names "b" before the notes are
            // processed, both are kept. This context's own unsaved record for the object is left
            // alone.
            state_->pending.updated[key].unite(info.changedKeys.value(*id));
            state_->pending.refreshed.insert(key);
            refreshed.push_back(object);
        }
        for (const ObjectKey& key : inserted) {
            state_->pending.inserted.insert(key);
        }
    }
    // Runs after the lock's scope has closed, so the objects' callbacks are not called under it.
    for (ManagedObject* o : refreshed) {
        o->didTurnIntoFault();
    }
    processPendingChanges();
}

void ManagedObjectContext::reset() {
    checkQueue("reset");
    std::vector<ManagedObject*> dropped;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        state_->changes.clear();
        for (std::unique_ptr<ManagedObject>& object : state_->registered.takeAll()) {
            dropped.push_back(object.get());
            // Ownership moves to the detached list, so pointers still held elsewhere stay valid
            // until releaseDroppedObjects.
            state_->detached.push_back(std::move(object));
        }
        // Earlier notes are thrown away, so the flag has to be set after this assignment.
        state_->pending = PendingChanges();
        state_->pending.invalidatedAll = true;
    }
    for (ManagedObject* o : dropped) {
        o->didTurnIntoFault();
        // Cleared only after the callback, which still finds the context set; from then on
        // refreshObject ignores the object.
        o->context_ = nullptr;
    }
    processPendingChanges();
}

// Ends the life of objects dropped by reset; pointers to them dangle afterwards. The list is
// swapped out under the lock, and the objects are destroyed when the function returns, with that
// lock released.
void ManagedObjectContext::releaseDroppedObjects() {
    checkQueue("releaseDroppedObjects");
    std::vector<std::unique_ptr<ManagedObject>> dropped;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        dropped.swap(state_->detached);
    }
}

// With mergeChanges the unsaved changes stay; without it the object's record is dropped, a pending
// delete included.
void ManagedObjectContext::refreshObject(ManagedObject* object, bool mergeChanges) {
    checkQueue("refreshObject");
    if (!object || object->context_ != this) {
        return;
    }
    const ObjectKey key{object->entity_->index(), object->id_.primaryKey()};
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        if (!mergeChanges) {
            auto it = state_->changes.find(key);
            // An inserted object's record is kept even when changes are to be discarded, since its
            // values have not been saved anywhere else yet.
            if (it != state_->changes.end() && !it->second.inserted) {
                state_->changes.erase(it);
            }
        }
        state_->pending.refreshed.insert(key);
    }
    object->didTurnIntoFault();
    scheduleFlush();
}

// Acts on each registered object as refreshObject does with mergeChanges true: unsaved changes
// stay.
void ManagedObjectContext::refreshAllObjects() {
    checkQueue("refreshAllObjects");
    std::vector<ManagedObject*> objects;
    {
        const auto lock = ContextChain::lockOwnLevel(*this);
        objects.reserve(state_->registered.size());
        state_->registered.forEach([&](const ObjectKey& key, ManagedObject* object) {
            // Collected first and called later, so a callback cannot disturb the walk over the
            // registry.
            objects.push_back(object);
            state_->pending.refreshed.insert(key);
        });
    }
    for (ManagedObject* o : objects) {
        o->didTurnIntoFault();
    }
    scheduleFlush();
}

}  // namespace quenbrook::platform
