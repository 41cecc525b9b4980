#pragma once

// Internal to the store: the state of one context and the change bookkeeping its collaborators share.

#include "platform/store/ChangeRecord.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreImpl.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quenbrook::platform {

class DispatchQueue;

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

inline bool isUnset(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

inline bool sameValue(const QVariant& a, const QVariant& b) {
    if (isUnset(a) || isUnset(b)) {
        return isUnset(a) == isUnset(b);
    }
    return a == b;
}

// Adds a name to a changed-key set. An empty set takes a shared one-name set instead, so marking
// many objects changed in the same relationship allocates nothing per object. (Not for attribute
// edits: objects usually get several at once, and each would copy the shared set.)
inline void addChangedKey(QSet<QString>& keys, const QString& name) {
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

}  // namespace quenbrook::platform
