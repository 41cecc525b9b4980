#include "platform/store/ManagedObject.h"

#include "platform/store/EntityDescription.h"

namespace quenbrook::platform {

const QString& ManagedObject::entityName() const { return entity_->name(); }
QVariant ManagedObject::value(const QString&) const { return {}; }
void ManagedObject::setValue(const QString&, const QVariant&) {}
ManagedObject* ManagedObject::toOne(const QString&) const { return nullptr; }
void ManagedObject::setToOne(const QString&, ManagedObject*) {}
std::vector<ManagedObject*> ManagedObject::toMany(const QString&) const { return {}; }
std::vector<ManagedObjectID> ManagedObject::toManyIDs(const QString&) const { return {}; }
int ManagedObject::toManyCount(const QString&) const { return 0; }
bool ManagedObject::toManyContains(const QString&, const ManagedObject*) const { return false; }
void ManagedObject::addToMany(const QString&, ManagedObject*) {}
void ManagedObject::removeFromMany(const QString&, ManagedObject*) {}
bool ManagedObject::isInserted() const { return false; }
bool ManagedObject::isUpdated() const { return false; }
bool ManagedObject::isDeleted() const { return false; }
bool ManagedObject::hasChanges() const { return false; }
QSet<QString> ManagedObject::changedKeys() const { return {}; }
QVariantMap ManagedObject::dictionaryFromAllKeys() const { return {}; }

}  // namespace quenbrook::platform
