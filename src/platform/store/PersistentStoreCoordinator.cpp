/*
 * Keeps at most one open store beside its model, with mutex_ guarding the store pointer. Adding a
 * store checks the preconditions, lets PersistentStore::Impl::open() do the work and wraps the
 * result; a failed open leaves the coordinator empty, so adding can be tried again. Plain pointers
 * handed out are borrowed, while sharedStore() shares ownership and so outlasts removeStore().
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include "platform/store/PersistentStoreImpl.h"
#include "platform/store/StoreError.h"

namespace quenbrook::platform {

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

PersistentStore* PersistentStoreCoordinator::addSQLiteStore(const QString& path,
                                                            const PersistentStore::Options& options,
                                                            Error* error) {
    // Held through the whole open, so of two threads adding at once the second waits and is then
    // refused.
    std::lock_guard<std::mutex> lock(mutex_);
    if (store_) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                           QStringLiteral("The coordinator already has a store."));
        }
        return nullptr;
    }
    if (!model_ || !model_->isFinalized()) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                           QStringLiteral("The model is not finalised."));
        }
        return nullptr;
    }
    // An empty path is how Impl stands for a store in memory, so it is refused here rather than
    // passed on.
    if (path.isEmpty()) {
        if (error) {
            *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                           QStringLiteral("No store path given."));
        }
        return nullptr;
    }
    std::unique_ptr<PersistentStore::Impl> impl = PersistentStore::Impl::open(model_, path, options, error);
    if (!impl) {
        return nullptr;
    }
    // The constructor is private and this class is its friend, which std::make_shared is not.
    store_.reset(new PersistentStore(std::move(impl)));
    return store_.get();
}

PersistentStore* PersistentStoreCoordinator::addInMemoryStore(Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (store_ || !model_ || !model_->isFinalized()) {
        if (error) {
            *error =
                Error(QString(kStoreErrorDomain), StoreErrorOpenFailed,
                      QStringLiteral("The coordinator already has a store or the model is not finalised."));
        }
        return nullptr;
    }
    // The empty path asks for a store in memory, with default options.
    std::unique_ptr<PersistentStore::Impl> impl = PersistentStore::Impl::open(model_, QString(), {}, error);
    if (!impl) {
        return nullptr;
    }
    store_.reset(new PersistentStore(std::move(impl)));
    return store_.get();
}

bool PersistentStoreCoordinator::removeStore(Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!store_) {
        if (error) {
            *error =
                Error(QString(kStoreErrorDomain), StoreErrorNoStore, QStringLiteral("No store to remove."));
        }
        return false;
    }
    // Drops only the coordinator's reference: the store is destroyed now if no one else holds it,
    // otherwise when the last sharedStore() holder lets go. Another store can be added straight
    // away.
    store_.reset();
    return true;
}

PersistentStore* PersistentStoreCoordinator::store() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_.get();
}

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::sharedStore() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_;
}

std::optional<ManagedObjectID> PersistentStoreCoordinator::managedObjectIDForURIRepresentation(
    const QString& uri) const {
    const std::optional<ManagedObjectID::URIParts> parts = ManagedObjectID::parseURI(uri);
    if (!parts) {
        return std::nullopt;
    }
    std::shared_ptr<PersistentStore> store = sharedStore();
    // The store is tested first: one exists only if the model was there when it was added, so
    // model_ can be used after it.
    if (!store || parts->storeUUID != store->uuid() || !model_->entity(parts->entityName)) {
        return std::nullopt;
    }
    PersistentStore::Impl& impl = store->impl();
    // makeID() needs this mutex held. The shared pointer above is declared before the lock, so the
    // mutex outlives it even if removeStore() runs meanwhile.
    std::lock_guard<std::recursive_mutex> lock(impl.mutex);
    return impl.makeID(ObjectKey{model_->entity(parts->entityName)->index(), parts->primaryKey});
}

}  // namespace quenbrook::platform
