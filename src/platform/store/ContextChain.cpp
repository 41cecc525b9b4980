#include "platform/store/ContextChain.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/store/ContextState.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

namespace quenbrook::platform {

namespace {

// The entry as the first of the object's records (nearest level first) that decides it gives it;
// nullopt when none does and the store row holds it.
template <typename Records, typename Value>
std::optional<const Value*> decidingEntry(const Records& records, IndexMap<Value> ChangeRecord::*entries,
                                          size_t index) {
    for (const ChangeRecord* r : records) {
        if (auto entry = decidedEntry(*r, entries, static_cast<int>(index))) {
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The chain the thread holds and its context (ManagedObjectContext::ChainHold).
thread_local const ContextChain* tHeldChain = nullptr;
thread_local const ManagedObjectContext* tHeldContext = nullptr;
// How many chains the thread holds now.
thread_local int tChainsHeld = 0;

bool onMainThread() {
    thread_local const bool main = DispatchQueue::isMainThread();
    return main;
}

// After the main thread had to wait for a lock, other threads leave it the locks for this long: it
// usually reads on (a paint reads row after row), and each wait would cost it a wake-up.
constexpr std::chrono::nanoseconds kMainThreadTurn = std::chrono::milliseconds(4);
// The longest another thread stands back for the main thread before taking its locks anyway.
constexpr std::chrono::nanoseconds kGiveWayAtMost = std::chrono::milliseconds(8);
// When the main thread last got a lock it had waited for (steady clock), 0 for never.
std::atomic<std::int64_t> gMainThreadWaitedAt{0};

std::int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool inMainThreadTurn(std::int64_t now) {
    const std::int64_t waited = gMainThreadWaitedAt.load(std::memory_order_relaxed);
    return waited != 0 && now - waited < kMainThreadTurn.count();
}

void lockLevel(ManagedObjectContext::State& state, bool main) {
    if (!main || state.mutex.try_lock()) {
        if (!main) {
            state.mutex.lock();
        }
        return;
    }
    state.mainThreadWaiting.fetch_add(1, std::memory_order_relaxed);
    state.mutex.lock();
    gMainThreadWaitedAt.store(steadyNow(), std::memory_order_relaxed);
    state.mainThreadWaiting.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

bool ContextChain::threadHoldsChain() {
    return tChainsHeld > 0 || tHeldContext != nullptr;
}

std::unique_lock<std::recursive_mutex> ContextChain::lockOwnLevel(const ManagedObjectContext& context) {
    lockLevel(*context.state_, onMainThread());
    return std::unique_lock<std::recursive_mutex>(context.state_->mutex, std::adopt_lock);
}

bool ContextChain::mainThreadWaits(const ManagedObjectContext& context) {
    for (const ManagedObjectContext* c = &context; c; c = c->parent_.get()) {
        if (c->state_->mainThreadWaiting.load(std::memory_order_relaxed) > 0) {
            return true;
        }
    }
    return false;
}

// A lock released and taken again at once by the same thread is usually taken again before the
// waiting thread even wakes: a thread that holds no chain yet lets the waiting main thread in first,
// and leaves it its turn.
void ContextChain::giveWayToMainThread(const ManagedObjectContext& context) {
    if (tChainsHeld > 0) {
        return;
    }
    std::int64_t now = steadyNow();
    if (!inMainThreadTurn(now) && !mainThreadWaits(context)) {
        return;
    }
    const std::int64_t until = now + kGiveWayAtMost.count();
    while (now < until && (mainThreadWaits(context) || inMainThreadTurn(now))) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        now = steadyNow();
    }
}

ContextChain::ContextChain(const ManagedObjectContext& context) : model_(context.coordinator_->model()) {
    if (tHeldContext == &context) {
        // The holder has the locks and keeps the store.
        levels_ = tHeldChain->levels_;
        depth_ = tHeldChain->depth_;
        store_ = tHeldChain->store_;
        return;
    }
    const bool main = onMainThread();
    if (!main) {
        giveWayToMainThread(context);
    }
    ++tChainsHeld;
    for (const ManagedObjectContext* c = &context; c; c = c->parent_.get()) {
        lockLevel(*c->state_, main);
        locks_.push_back(&c->state_->mutex);
        ownLevels_.push_back(&c->state_->changes);
        if (!c->state_->saving.empty()) {
            ownLevels_.push_back(&c->state_->saving);
        }
    }
    levels_ = ownLevels_.constData();
    depth_ = static_cast<size_t>(ownLevels_.size());
    storeHolder_ = context.coordinator_->sharedStore();
    if (storeHolder_) {
        store_ = &storeHolder_->impl();
        storeLock_ = std::unique_lock<std::recursive_mutex>(store_->mutex);
    }
}

ContextChain::~ContextChain() {
    if (storeLock_.owns_lock()) {
        storeLock_.unlock();
    }
    for (qsizetype i = locks_.size(); i > 0; --i) {
        locks_[i - 1]->unlock();
    }
    if (!locks_.isEmpty()) {
        --tChainsHeld;
    }
}

std::unique_ptr<ContextChain> ContextChain::hold(const ManagedObjectContext& context) {
    if (tHeldContext) {
        return nullptr;
    }
    auto chain = std::make_unique<ContextChain>(context);
    tHeldChain = chain.get();
    tHeldContext = &context;
    return chain;
}

void ContextChain::release(std::unique_ptr<ContextChain> chain) {
    if (chain && tHeldChain == chain.get()) {
        tHeldChain = nullptr;
        tHeldContext = nullptr;
    }
}

std::vector<qint64> ContextChain::toManyMembers(const ObjectKey& key, int relationship) const {
    std::vector<const ChangeRecord*> records;
    bool reachedStore = true;
    for (size_t l = first_; l < depth(); ++l) {
        if (const ChangeRecord* r = find(l, key)) {
            records.push_back(r);
            if (r->inserted) {
                reachedStore = false;
                break;
            }
        }
    }
    LinkSet members;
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
        model_.entity(entity->relationships()[static_cast<size_t>(relationship)].destinationEntity)->index();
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

std::vector<qint64> ContextChain::keys(int entity) const {
    const std::vector<qint64> candidates = candidateKeys(entity);
    std::vector<qint64> out;
    out.reserve(candidates.size());
    for (qint64 pk : candidates) {
        if (exists(ObjectKey{entity, pk})) {
            out.push_back(pk);
        }
    }
    return out;
}

std::vector<qint64> ContextChain::candidateKeys(int entity) const {
    std::vector<qint64> candidates;
    if (store_) {
        store_->appendKeys(entity, candidates);
    }
    bool added = false;
    for (size_t l = first_; l < depth(); ++l) {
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
    return candidates;
}

size_t ContextChain::snapshotSize(int entity) const {
    const EntityDescription* e = model_.entity(entity);
    return e->attributes().size() + e->relationships().size();
}

void ContextChain::snapshot(const ObjectKey& key, const ManagedObjectID& id, SavedSnapshots& out) const {
    out.beginObject(id, key.entity);
    // The object's record at each level, nearest first, down to the one that inserted or deleted it;
    // each value then comes from the first of them that decides it, as value() and toOne() read.
    QVarLengthArray<const ChangeRecord*, 4> records;
    bool reachesStore = true;
    for (size_t l = first_; l < depth(); ++l) {
        if (const ChangeRecord* r = find(l, key)) {
            records.append(r);
            if (r->deleted || r->inserted) {
                reachesStore = false;
                break;
            }
        }
    }
    const StoreRow* row = reachesStore && store_ ? store_->row(key) : nullptr;
    const EntityDescription* entity = model_.entity(key.entity);
    const size_t attributes = entity->attributes().size();
    for (size_t i = 0; i < attributes; ++i) {
        std::optional<const QVariant*> entry = decidingEntry(records, &ChangeRecord::attributes, i);
        const QVariant* v = entry ? *entry : nullptr;
        QVariant stored;
        if (!entry && row && !row->isUnloaded(i)) {
            stored = row->attribute(i);
            v = &stored;
        }
        if (v && !isUnset(*v)) {
            out.addValue(i, QVariant(*v));
        }
    }
    if (!store_) {
        return;
    }
    for (size_t i = 0; i < entity->relationships().size(); ++i) {
        const RelationshipDescription& rel = entity->relationships()[i];
        if (rel.toMany) {
            continue;
        }
        std::optional<const qint64*> entry = decidingEntry(records, &ChangeRecord::toOne, i);
        qint64 target = entry ? (*entry ? **entry : 0) : (row ? row->toOne(i) : 0);
        if (target) {
            out.addValue(attributes + i, QVariant::fromValue(store_->makeID(ObjectKey{
                                             model_.entity(rel.destinationEntity)->index(), target})));
        }
    }
}

}  // namespace quenbrook::platform
