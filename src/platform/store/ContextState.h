#pragma once

// Internal to the store: the state of one context and the change bookkeeping its collaborators share.

#include "platform/store/ChangeRecord.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/PersistentStoreImpl.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class DispatchQueue;

// The keys one object changed since the last announcement. Nearly all are the object's own
// attributes and relationships: those are noted as bits of their indexes, which costs no
// allocation, no string compare and no reference count, and they are only spelled out as names
// when an announcement is made. Other names, and the key sets a save passes up (shared until they
// grow), are kept by name.
class ChangedKeyList {
  public:
    ChangedKeyList() = default;
    explicit ChangedKeyList(const QSet<QString>& keys) : names_(keys) {}

    void insertAttribute(int index, const QString& name) { insertIndexed(attributeBits_, index, name); }
    void insertRelationship(int index, const QString& name) { insertIndexed(relationshipBits_, index, name); }
    void unite(const QSet<QString>& keys) {
        if (names_.isEmpty()) {
            names_ = keys;
        } else {
            names_.unite(keys);
        }
    }
    void unite(const ChangedKeyList& other) {
        attributeBits_ |= other.attributeBits_;
        relationshipBits_ |= other.relationshipBits_;
        unite(other.names_);
    }
    // The names, those of the indexes read from the object's entity.
    QSet<QString> toSet(const EntityDescription& entity) const {
        if (attributeBits_ == 0 && relationshipBits_ == 0) {
            return names_;
        }
        QSet<QString> set = names_;
        addNames(&set, attributeBits_, entity.attributes());
        addNames(&set, relationshipBits_, entity.relationships());
        return set;
    }

  private:
    static constexpr int kIndexBits = 64;

    void insertIndexed(quint64& bits, int index, const QString& name) {
        if (index >= 0 && index < kIndexBits) {
            bits |= quint64(1) << index;
        } else {
            names_.insert(name);
        }
    }
    template <typename Description>
    static void addNames(QSet<QString>* set, quint64 bits, const std::vector<Description>& descriptions) {
        for (; bits != 0; bits &= bits - 1) {
            set->insert(descriptions[static_cast<size_t>(std::countr_zero(bits))].name);
        }
    }

    quint64 attributeBits_ = 0;
    quint64 relationshipBits_ = 0;
    QSet<QString> names_;
};

// Changes not yet announced through objects-did-change. A large save puts thousands of keys in
// here at every level it passes, so the sets are hashed, without a node per key; whoever announces
// them takes them in key order (sortedKeys).
struct PendingChanges {
    QSet<ObjectKey> inserted;
    QSet<ObjectKey> deleted;
    QSet<ObjectKey> refreshed;
    QHash<ObjectKey, ChangedKeyList> updated;
    bool invalidatedAll = false;

    bool empty() const {
        return inserted.isEmpty() && deleted.isEmpty() && refreshed.isEmpty() && updated.isEmpty() &&
               !invalidatedAll;
    }
    std::size_t size() const {
        return static_cast<std::size_t>(inserted.size() + deleted.size() + refreshed.size() + updated.size());
    }
    void absorb(PendingChanges&& other) {
        if (empty()) {
            *this = std::move(other);
            return;
        }
        unite(inserted, other.inserted);
        unite(deleted, other.deleted);
        unite(refreshed, other.refreshed);
        updated.reserve(updated.size() + other.updated.size());
        for (auto it = other.updated.begin(); it != other.updated.end(); ++it) {
            auto found = updated.find(it.key());
            if (found == updated.end()) {
                updated.emplace(it.key(), std::move(it.value()));
            } else {
                found->unite(it.value());
            }
        }
        invalidatedAll = invalidatedAll || other.invalidatedAll;
    }

    // The keys of a set, sorted.
    static std::vector<ObjectKey> sortedKeys(const QSet<ObjectKey>& keys) {
        std::vector<ObjectKey> sorted(keys.begin(), keys.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

  private:
    // The larger set takes the smaller one's keys.
    static void unite(QSet<ObjectKey>& mine, QSet<ObjectKey>& theirs) {
        if (mine.size() < theirs.size()) {
            mine.swap(theirs);
        }
        mine.reserve(mine.size() + theirs.size());
        for (const ObjectKey& key : std::as_const(theirs)) {
            mine.insert(key);
        }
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

struct ManagedObjectContext::State {
    mutable std::recursive_mutex mutex;  // guards everything below except the queue fields
    // How many times the main thread is waiting for `mutex` now (0 or 1): a thread holding the
    // chain over many objects lets go early when it sees one, so the window is not kept waiting.
    std::atomic<int> mainThreadWaiting{0};
    QString name;
    ChangeMap changes;
    // A root's changes while its save writes them to the file outside the locks: read beneath
    // `changes`, above the stored rows, until the save is in the store's cache.
    ChangeMap saving;
    ObjectRegistry registered;
    // Objects dropped by reset(): kept until the context goes, so stale pointers read nothing
    // instead of freed memory.
    std::vector<std::unique_ptr<ManagedObject>> detached;
    PendingChanges pending;
    bool flushScheduled = false;
    bool didSaveSnapshots = true;
    // Made by the first perform(), under its own lock rather than the level's: the main thread queues
    // work on a private context without waiting for a worker that holds a chain through it.
    std::shared_ptr<DispatchQueue> worker;
    std::mutex workerLock;

    // The queue of a private context: whoever holds queueLock runs its work.
    std::recursive_mutex queueLock;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

}  // namespace quenbrook::platform
