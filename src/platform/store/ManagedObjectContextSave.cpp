// Saving: a context's changes up to its parent, or into the store.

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

namespace {

// A record that joins one already pending above: values and to-one keys overwrite, to-many changes
// add up.
void foldInto(ChangeRecord& target, const ChangeRecord& record) {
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

// One save of a child context into its parent, under the chain's locks: each record moves up
// (into the parent's pending changes), and what the parent and the did-save are to hear is noted.
class RecordsUp {
  public:
    RecordsUp(const ManagedObjectModel& model, ContextChain& view, PersistentStore::Impl& store,
              bool announce, bool withSnapshots, PendingChanges& forParent, DidSave& info)
        : model_(model),
          view_(view),
          store_(store),
          announce_(announce),
          withSnapshots_(withSnapshots),
          forParent_(forParent),
          info_(info) {}

    // Every record of `mine` goes up into `theirs`; `mine` is empty after.
    void moveAll(ChangeMap& mine, ChangeMap& theirs) {
        if (withSnapshots_) {
            touched_.reserve(mine.size());
        }
        // A batch of thousands of new objects grows neither side's tables step by step.
        theirs.reserve(theirs.size() + mine.size());
        if (announce_) {
            info_.inserted.reserve(mine.size());
        }
        for (auto it = mine.begin(); it != mine.end();) {
            const auto current = it++;
            move(mine, current, theirs);
        }
        mine.clear();
    }

    // The values of the inserted and updated objects, for the did-save.
    void addSnapshots() {
        if (!withSnapshots_) {
            return;
        }
        size_t values = 0;
        for (const auto& [key, id] : touched_) {
            values += view_.snapshotSize(key.entity);
        }
        info_.snapshots.useModel(store_.model, touched_.size(), values);
        for (const auto& [key, id] : touched_) {
            view_.snapshot(key, id, info_.snapshots);
        }
    }

  private:
    void move(ChangeMap& mine, ChangeMap::iterator current, ChangeMap& theirs) {
        const ObjectKey& key = current->first;
        ChangeRecord& record = current->second;
        if (record.inserted && record.deleted) {
            return;
        }
        if (record.deleted) {
            moveDelete(key, theirs);
            return;
        }
        const EntityDescription& entity = *model_.entity(key.entity);
        if (!record.inserted && !view_.exists(key)) {
            qCWarning(lcStore, "object store: dropped an update of %s %lld, deleted in the parent context",
                      qPrintable(entity.name()), static_cast<long long>(key.pk));
            return;
        }
        const bool inserted = record.inserted;
        QSet<QString> keys;
        if (!inserted) {
            keys = keySets_.keysOf(entity, record);
        }
        auto found = theirs.find(key);
        if (found == theirs.end()) {
            // Nothing pending above for it: the record moves up as it is, in its own node.
            theirs.insert(mine.extract(current));
        } else {
            foldInto(found->second, record);
        }
        noteChange(key, inserted, std::move(keys));
    }

    void moveDelete(const ObjectKey& key, ChangeMap& theirs) {
        if (!view_.exists(key)) {
            return;
        }
        theirs[key].deleted = true;
        forParent_.deleted.insert(key);
        if (announce_) {
            info_.deleted.push_back(store_.makeID(key));
        }
    }

    void noteChange(const ObjectKey& key, bool inserted, QSet<QString> keys) {
        if (inserted) {
            forParent_.inserted.insert(key);
        } else {
            if (!forParent_.updated.contains(key)) {
                forParent_.updated.emplace(key, ChangedKeyList(keys));
            }
        }
        if (!announce_) {
            return;
        }
        ManagedObjectID id = store_.makeID(key);
        if (inserted) {
            info_.inserted.push_back(id);
        } else {
            info_.updated.push_back(id);
            info_.changedKeys.insert(id, keys);
        }
        if (withSnapshots_) {
            touched_.emplace_back(key, std::move(id));
        }
    }

    const ManagedObjectModel& model_;
    ContextChain& view_;
    PersistentStore::Impl& store_;
    const bool announce_;
    const bool withSnapshots_;
    PendingChanges& forParent_;
    DidSave& info_;
    ChangedKeySets keySets_;
    // Objects whose values the did-save carries.
    std::vector<std::pair<ObjectKey, ManagedObjectID>> touched_;
};

}  // namespace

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
        RecordsUp up(coordinator_->model(), view, *store, announce, announce && state_->didSaveSnapshots,
                     forParent, info);
        up.moveAll(state_->changes, parent.state_->changes);
        up.addSnapshots();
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
    const bool announce =
        NotificationCenter::defaultCenter().hasObservers(QString(kContextDidSaveNotification), this);
    std::shared_ptr<PersistentStore> holder = coordinator_->sharedStore();
    if (!holder) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store."));
        }
        return false;
    }
    PersistentStore::Impl& store = holder->impl();
    PersistentStore::Impl::Written written;
    DidSave info;
    // Under the chain's locks, once the file holds `saved`: the cache follows it, the did-save is
    // made, and the records go.
    auto finish = [&](ContextChain& view, ChangeMap& saved, bool aside) {
        store.afterCommit(saved, written);
        const PersistentStore::Impl::SaveResult& result = written.result;
        if (announce) {
            const ManagedObjectModel& model = coordinator_->model();
            info.storeUUID = store.uuid;
            ChangedKeySets keySets;
            for (const ObjectKey& key : result.inserted) {
                info.inserted.push_back(store.makeID(key));
            }
            for (const ObjectKey& key : result.updated) {
                const ManagedObjectID id = store.makeID(key);
                info.updated.push_back(id);
                info.changedKeys.insert(id, keySets.keysOf(*model.entity(key.entity), saved.at(key)));
            }
            for (const ObjectKey& key : result.deleted) {
                info.deleted.push_back(store.makeID(key));
            }
        }
        releaseSavedChanges(aside);
        if (announce && state_->didSaveSnapshots) {
            size_t values = 0;
            for (const auto* keys : {&result.inserted, &result.updated}) {
                for (const ObjectKey& key : *keys) {
                    values += view.snapshotSize(key.entity);
                }
            }
            info.snapshots.useModel(store.model, result.inserted.size() + result.updated.size(), values);
            for (size_t i = 0; i < result.inserted.size(); ++i) {
                view.snapshot(result.inserted[i], info.inserted[i], info.snapshots);
            }
            for (size_t i = 0; i < result.updated.size(); ++i) {
                view.snapshot(result.updated[i], info.updated[i], info.snapshots);
            }
        }
    };
    std::unique_lock<std::recursive_mutex> fileLock(store.fileMutex, std::defer_lock);
    if (ContextChain::threadHoldsChain()) {
        // The locks this thread holds cannot be let go of during the write: all of it under them.
        ContextChain view(*this);
        fileLock.lock();
        if (!store.write(state_->changes, &written, error)) {
            return false;
        }
        finish(view, state_->changes, false);
    } else {
        // The changes go aside, where readers still find them, and the file is written without the
        // locks: the window's reads of the cache do not wait for the file. The file lock keeps what
        // the write reads of the cache (rows, key counters, metadata) as it is meanwhile.
        {
            ContextChain view(*this);
            fileLock.lock();
            state_->saving.swap(state_->changes);
        }
        const bool wrote = store.write(state_->saving, &written, error);
        fileLock.unlock();
        ContextChain view(*this);
        if (!wrote) {
            // Back where they were, beneath whatever came meanwhile.
            ChangeMap older;
            older.swap(state_->saving);
            for (auto& [key, record] : state_->changes) {
                auto found = older.find(key);
                if (found == older.end()) {
                    older.emplace(key, std::move(record));
                } else if (record.deleted) {
                    found->second.deleted = true;
                } else {
                    foldInto(found->second, record);
                }
            }
            state_->changes.swap(older);
            return false;
        }
        // Another root's write over the same store reads the cache this changes.
        fileLock.lock();
        finish(view, state_->saving, true);
    }
    if (announce) {
        NotificationCenter::defaultCenter().post(QString(kContextDidSaveNotification), this,
                                                 {{QString(kStoreChangesKey), QVariant::fromValue(info)}});
    }
    return true;
}

void ManagedObjectContext::releaseSavedChanges(bool aside) {
    ChangeMap& changes = aside ? state_->saving : state_->changes;
    if (type_ == ConcurrencyType::MainQueue || changes.size() < kChangesFreedAside) {
        changes.clear();
        return;
    }
    // A large save's records are freed on this context's queue, after the block that saved: whoever
    // waits for the save does not wait for its memory to go back too.
    auto saved = std::make_shared<ChangeMap>();
    saved->swap(changes);
    perform([saved = std::move(saved)]() mutable { saved.reset(); });
}

}  // namespace quenbrook::platform
