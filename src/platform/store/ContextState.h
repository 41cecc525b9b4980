#pragma once

// Internal to the store: the state of one context and the change bookkeeping its collaborators share.

#include "platform/store/ChangeRecord.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/PersistentStoreImpl.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quenbrook::platform {

class DispatchQueue;

// The names of the keys one object changed since the last announcement. Objects change a handful
// of keys, so the names sit in the map's own node: recording them allocates nothing. A list made
// from a save's shared key set keeps that set until a key is added, so passing a save's changes up
// copies no names.
class ChangedKeyList {
  public:
    ChangedKeyList() = default;
    explicit ChangedKeyList(const QSet<QString>& keys) : shared_(keys) {}

    void insert(const QString& key) {
        spell();
        if (!keys_.contains(key)) {
            keys_.append(key);
        }
    }
    void unite(const QSet<QString>& keys) {
        if (isEmpty()) {
            shared_ = keys;
            return;
        }
        for (const QString& key : keys) {
            insert(key);
        }
    }
    void unite(const ChangedKeyList& other) {
        if (isEmpty()) {
            *this = other;
            return;
        }
        if (!other.shared_.isEmpty()) {
            unite(other.shared_);
        }
        for (const QString& key : other.keys_) {
            insert(key);
        }
    }
    QSet<QString> toSet() const {
        if (keys_.isEmpty()) {
            return shared_;
        }
        QSet<QString> set(keys_.begin(), keys_.end());
        return shared_.isEmpty() ? set : set.unite(shared_);
    }

  private:
    bool isEmpty() const { return keys_.isEmpty() && shared_.isEmpty(); }
    // Before the first key of its own: the shared set's names become the list's.
    void spell() {
        if (shared_.isEmpty()) {
            return;
        }
        const QSet<QString> keys = std::exchange(shared_, QSet<QString>());
        for (const QString& key : keys) {
            if (!keys_.contains(key)) {
                keys_.append(key);
            }
        }
    }

    QVarLengthArray<QString, 8> keys_;
    QSet<QString> shared_;
};

// Changes not yet announced through objects-did-change.
struct PendingChanges {
    std::set<ObjectKey> inserted;
    std::set<ObjectKey> deleted;
    std::set<ObjectKey> refreshed;
    std::map<ObjectKey, ChangedKeyList> updated;
    bool invalidatedAll = false;

    bool empty() const {
        return inserted.empty() && deleted.empty() && refreshed.empty() && updated.empty() && !invalidatedAll;
    }
    std::size_t size() const { return inserted.size() + deleted.size() + refreshed.size() + updated.size(); }
    void absorb(PendingChanges&& other) {
        // Most often nothing is pending here: a large batch's sets are taken whole, not node by node.
        if (inserted.empty()) {
            inserted.swap(other.inserted);
        }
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
    std::shared_ptr<DispatchQueue> worker;

    // The queue of a private context: whoever holds queueLock runs its work.
    std::recursive_mutex queueLock;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

}  // namespace quenbrook::platform
