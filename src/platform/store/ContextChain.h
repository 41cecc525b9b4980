#pragma once

// Internal to the store: the layered view a context reads through.

#include "platform/store/ChangeRecord.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/SavedSnapshots.h"

#include <QVarLengthArray>
#include <QVariant>

#include <memory>
#include <mutex>
#include <vector>

namespace quenbrook::platform {

class ManagedObjectContext;

// The view of one context: its pending changes, then each ancestor's (a root's being saved beneath
// its own), then the stored rows. Holds the locks of every level (child before parent, the store
// last) while it lives.
class ContextChain {
  public:
    // Takes the locks of every level, unless the calling thread holds a chain of the same context
    // (ManagedObjectContext::ChainHold): then it reads through that one's levels and locks nothing.
    explicit ContextChain(const ManagedObjectContext& context);
    ~ContextChain();
    ContextChain(const ContextChain&) = delete;
    ContextChain& operator=(const ContextChain&) = delete;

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
        for (size_t l = first_; l < depth(); ++l) {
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
        for (size_t l = first_; l < depth(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (auto entry = decidedEntry(*r, &ChangeRecord::attributes, attribute)) {
                    return *entry ? **entry : QVariant();
                }
            }
        }
        return store_ ? store_->value(key, attribute) : QVariant();
    }

    // One object's records, nearest level first, down to the one that inserted or deleted it, and
    // whether the store's row holds the values they leave open: found once to read several values.
    struct Records {
        ObjectKey key;
        QVarLengthArray<const ChangeRecord*, 4> levels;
        bool reachesStore = true;
    };
    Records records(const ObjectKey& key) const {
        Records out{key, {}, true};
        for (size_t l = first_; l < depth(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                out.levels.append(r);
                if (r->deleted || r->inserted) {
                    out.reachesStore = false;
                    break;
                }
            }
        }
        return out;
    }
    // What exists() and value() give for the object of these records.
    bool exists(const Records& records) const {
        if (!records.reachesStore) {
            return !records.levels.back()->deleted;
        }
        return store_ && store_->exists(records.key);
    }
    QVariant value(const Records& records, int attribute) const {
        for (const ChangeRecord* r : records.levels) {
            if (auto entry = decidedEntry(*r, &ChangeRecord::attributes, attribute)) {
                return *entry ? **entry : QVariant();
            }
        }
        return records.reachesStore && store_ ? store_->value(records.key, attribute) : QVariant();
    }

    bool isLoaded(const ObjectKey& key, int attribute) const {
        for (size_t l = first_; l < depth(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (r->deleted || r->inserted || r->attributes.count(attribute)) {
                    return true;
                }
            }
        }
        return !store_ || store_->isLoaded(key, attribute);
    }

    qint64 toOne(const ObjectKey& key, int relationship) const {
        for (size_t l = first_; l < depth(); ++l) {
            if (const ChangeRecord* r = find(l, key)) {
                if (auto entry = decidedEntry(*r, &ChangeRecord::toOne, relationship)) {
                    return *entry ? **entry : 0;
                }
            }
        }
        return store_ ? store_->toOne(key, relationship) : 0;
    }

    bool toManyContains(const ObjectKey& key, int relationship, qint64 member) const {
        for (size_t l = first_; l < depth(); ++l) {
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

    std::vector<qint64> toManyMembers(const ObjectKey& key, int relationship) const;

    // Keys of the entity visible in this view, in no particular order.
    std::vector<qint64> keys(int entity) const;
    // The keys keys() picks from, each once: the store's and those inserted at a level, deleted ones
    // among them (a reader that asks exists() of each later, a slice at a time, holds the chain only
    // for the copy).
    std::vector<qint64> candidateKeys(int entity) const;

    // Values after a save, for the did-save notification: what value() and toOne() read, leaving
    // out unset values and on-demand attributes not loaded yet.
    void snapshot(const ObjectKey& key, const ManagedObjectID& id, SavedSnapshots& out) const;
    // The most values snapshot() adds for an object of the entity.
    size_t snapshotSize(int entity) const;

    // The chain the calling thread holds for `context` from now until release(); nothing when the
    // thread holds one already (the calls made meanwhile use that one).
    static std::unique_ptr<ContextChain> hold(const ManagedObjectContext& context);
    // Ends the calling thread's hold of `chain`, one hold() made.
    static void release(std::unique_ptr<ContextChain> chain);

    // Whether the calling thread holds the locks of a chain now.
    static bool threadHoldsChain();

    // Whether the main thread is waiting now for the lock of one of the context's levels.
    static bool mainThreadWaits(const ManagedObjectContext& context);
    // The lock of the context's own level alone, taken as a chain takes it: the main thread waiting
    // for it is seen by mainThreadWaits(), so a long hold elsewhere lets go for it.
    static std::unique_lock<std::recursive_mutex> lockOwnLevel(const ManagedObjectContext& context);

  private:
    static void giveWayToMainThread(const ManagedObjectContext& context);

    size_t depth() const { return depth_; }

    const ManagedObjectModel& model_;
    // A chain is built for every object-level call: the levels of a usual tree fit inline.
    QVarLengthArray<std::recursive_mutex*, 6> locks_;  // held, child first
    QVarLengthArray<const ChangeMap*, 6> ownLevels_;
    // The levels read: this chain's own, or those of the chain the thread holds.
    const ChangeMap* const* levels_ = nullptr;
    size_t depth_ = 0;
    std::shared_ptr<PersistentStore> storeHolder_;
    PersistentStore::Impl* store_ = nullptr;
    std::unique_lock<std::recursive_mutex> storeLock_;
    size_t first_ = 0;
};

}  // namespace quenbrook::platform
