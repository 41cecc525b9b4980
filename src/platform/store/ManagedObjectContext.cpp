#include "platform/store/ManagedObjectContext.h"

#include "platform/store/PersistentStoreCoordinator.h"

namespace quenbrook::platform {

struct ManagedObjectContext::State {
    QString name;
};

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type,
                                                                   std::shared_ptr<PersistentStoreCoordinator> c) {
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, std::move(c), nullptr));
}
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(ConcurrencyType type,
                                                                   std::shared_ptr<ManagedObjectContext> parent) {
    auto coordinator = parent->persistentStoreCoordinator();
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(type, coordinator, std::move(parent)));
}
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, std::shared_ptr<PersistentStoreCoordinator> c,
                                           std::shared_ptr<ManagedObjectContext> parent)
    : type_(type), coordinator_(std::move(c)), parent_(std::move(parent)), state_(std::make_unique<State>()) {}
ManagedObjectContext::~ManagedObjectContext() = default;
QString ManagedObjectContext::name() const { return state_->name; }
void ManagedObjectContext::setName(const QString& name) { state_->name = name; }
void ManagedObjectContext::perform(std::function<void()> block) { block(); }
void ManagedObjectContext::performAndWait(const std::function<void()>& block) { block(); }
bool ManagedObjectContext::isOwnedByCurrentThread() const { return true; }
ManagedObject* ManagedObjectContext::insertNewObject(const QString&) { return nullptr; }
void ManagedObjectContext::deleteObject(ManagedObject*) {}
ManagedObject* ManagedObjectContext::existingObjectWithID(const ManagedObjectID&, Error*) { return nullptr; }
ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID&) const { return nullptr; }
bool ManagedObjectContext::obtainPermanentIDs(const std::vector<ManagedObject*>&, Error*) { return true; }
bool ManagedObjectContext::hasChanges() const { return false; }
std::vector<ManagedObject*> ManagedObjectContext::insertedObjects() const { return {}; }
std::vector<ManagedObject*> ManagedObjectContext::updatedObjects() const { return {}; }
std::vector<ManagedObject*> ManagedObjectContext::deletedObjects() const { return {}; }
std::vector<ManagedObject*> ManagedObjectContext::registeredObjects() const { return {}; }
std::vector<ManagedObject*> ManagedObjectContext::fetch(const FetchRequest&, Error*) { return {}; }
std::vector<ManagedObjectID> ManagedObjectContext::fetchIDs(const FetchRequest&, Error*) { return {}; }
int ManagedObjectContext::count(const FetchRequest&, Error*) { return 0; }
QVariantList ManagedObjectContext::fetchDistinctValues(const FetchRequest&, const QString&, Error*) { return {}; }
bool ManagedObjectContext::save(Error*) { return true; }
void ManagedObjectContext::mergeChangesFromContextDidSave(const Notification&) {}
void ManagedObjectContext::reset() {}
void ManagedObjectContext::refreshObject(ManagedObject*, bool) {}
void ManagedObjectContext::refreshAllObjects() {}
void ManagedObjectContext::processPendingChanges() {}

}  // namespace quenbrook::platform
