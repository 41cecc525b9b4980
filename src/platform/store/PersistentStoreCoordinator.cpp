#include "platform/store/PersistentStoreCoordinator.h"

namespace quenbrook::platform {

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : model_(std::move(model)) {}
PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

PersistentStore* PersistentStoreCoordinator::addSQLiteStore(const QString&, const PersistentStore::Options&,
                                                            Error*) {
    return nullptr;  // not yet
}
PersistentStore* PersistentStoreCoordinator::addInMemoryStore(Error*) { return nullptr; }
bool PersistentStoreCoordinator::removeStore(Error*) { return true; }
PersistentStore* PersistentStoreCoordinator::store() const { return store_.get(); }
std::optional<ManagedObjectID> PersistentStoreCoordinator::managedObjectIDForURIRepresentation(const QString&) const {
    return std::nullopt;
}

}  // namespace quenbrook::platform
