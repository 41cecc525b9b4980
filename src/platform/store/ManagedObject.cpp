/*
 * Passes each read, write and state query of an object on to its context, which holds the values
 * and the changes; the object itself keeps only its identity. Once context_ is null, reads give
 * empty results and writes do nothing, so an object whose context is gone can still be asked.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"

namespace quenbrook::platform {

const QString& ManagedObject::entityName() const {
    // Reads entity_ without asking the context; entity_ must be set, as objectForKey does when it
    // makes the object.
    return entity_->name();
}

QVariant ManagedObject::value(const QString& key) const {
    return context_ ? context_->objectValue(*this, key) : QVariant();
}

void ManagedObject::setValue(const QString& key, const QVariant& value) {
    if (context_) {
        context_->setObjectValue(*this, key, value);
    }
}

void ManagedObject::setValues(std::span<const KeyValue> values) {
    if (context_ && !values.empty()) {
        context_->setObjectValues(*this, values);
    }
}

void ManagedObject::setValuesWhereUnset(std::span<const KeyValue> values) {
    if (context_ && !values.empty()) {
        // The last argument limits the write to attributes that are still unset.
        context_->setObjectValues(*this, values, true);
    }
}

ManagedObject* ManagedObject::toOne(const QString& key) const {
    return context_ ? context_->objectToOne(*this, key) : nullptr;
}

void ManagedObject::setToOne(const QString& key, ManagedObject* object) {
    if (context_) {
        context_->setObjectToOne(*this, key, object);
    }
}

std::vector<ManagedObject*> ManagedObject::toMany(const QString& key) const {
    return context_ ? context_->objectToMany(*this, key) : std::vector<ManagedObject*>();
}

std::vector<ManagedObjectID> ManagedObject::toManyIDs(const QString& key) const {
    return context_ ? context_->objectToManyIDs(*this, key) : std::vector<ManagedObjectID>();
}

int ManagedObject::toManyCount(const QString& key) const {
    // Builds the whole list of identifiers to count it, so the cost grows with the number of
    // links.
    return static_cast<int>(toManyIDs(key).size());
}

bool ManagedObject::toManyContains(const QString& key, const ManagedObject* object) const {
    return context_ && context_->objectToManyContains(*this, key, object);
}

void ManagedObject::addToMany(const QString& key, ManagedObject* object) {
    if (context_) {
        context_->changeToMany(*this, key, object, true);
    }
}

void ManagedObject::removeFromMany(const QString& key, ManagedObject* object) {
    if (context_) {
        context_->changeToMany(*this, key, object, false);
    }
}

bool ManagedObject::isInserted() const {
    return context_ && (context_->objectState(*this) & ManagedObjectContext::StateInserted);
}

bool ManagedObject::isUpdated() const {
    return context_ && (context_->objectState(*this) & ManagedObjectContext::StateUpdated);
}

bool ManagedObject::isDeleted() const {
    return context_ && (context_->objectState(*this) & ManagedObjectContext::StateDeleted);
}

bool ManagedObject::hasChanges() const {
    // Any state bit counts, so a deleted object has changes too.
    return context_ && context_->objectState(*this) != 0;
}

QSet<QString> ManagedObject::changedKeys() const {
    return context_ ? context_->objectChangedKeys(*this) : QSet<QString>();
}

QVariantMap ManagedObject::dictionaryFromAllKeys() const {
    QVariantMap map;
    if (!context_) {
        return map;
    }
    // Each attribute gets an entry, an unset one with an invalid QVariant, so a key in the map
    // does not mean that a value was set.
    for (const AttributeDescription& a : entity_->attributes()) {
        map.insert(a.name, value(a.name));
    }
    return map;
}

}  // namespace quenbrook::platform
