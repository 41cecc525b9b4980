#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QSet>
#include <QString>
#include <QVariant>

#include <span>
#include <utility>
#include <vector>

namespace quenbrook::platform {

// An attribute name and a value, for setting several attributes of an object at once.
using KeyValue = std::pair<QString, QVariant>;

class EntityDescription;
class ManagedObjectContext;

// The base of every entity class. An object belongs to one context and is used only on that
// context's queue (checked in debug builds). Values are read through the context, so an object
// always shows the context's view: its own pending changes, then those of each ancestor context,
// then the stored row.
//
// Attribute values are QVariants (see AttributeType); an unset value is an invalid QVariant, so a
// missing Boolean reads false and a missing integer 0 through toBool() / toInt().
class ManagedObject {
  public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const ManagedObjectID& objectID() const { return id_; }
    // objectID().primaryKey(), kept beside the identifier: a walk over a long list reads each
    // object's key without also reading its identifier elsewhere in memory.
    qint64 primaryKey() const { return primaryKey_; }
    const EntityDescription& entity() const { return *entity_; }
    const QString& entityName() const;
    // Null once the context was reset or destroyed.
    ManagedObjectContext* managedObjectContext() const { return context_; }

    QVariant value(const QString& key) const;
    // Converts to the attribute's type; an invalid QVariant unsets the value. Setting the value the
    // object already has records no change.
    void setValue(const QString& key, const QVariant& value);
    // The same as setValue for each pair in turn (a later pair sees the earlier ones), under one
    // hold of the context chain and with one change record: for setting many values together.
    void setValues(std::span<const KeyValue> values);
    // setValues for the pairs whose attribute is unset still (defaults of a new object, say).
    void setValuesWhereUnset(std::span<const KeyValue> values);

    // Relationships. To-many results are ordered by primary key.
    ManagedObject* toOne(const QString& key) const;
    void setToOne(const QString& key, ManagedObject* object);
    std::vector<ManagedObject*> toMany(const QString& key) const;
    std::vector<ManagedObjectID> toManyIDs(const QString& key) const;
    int toManyCount(const QString& key) const;
    bool toManyContains(const QString& key, const ManagedObject* object) const;
    void addToMany(const QString& key, ManagedObject* object);
    void removeFromMany(const QString& key, ManagedObject* object);

    template <typename T>
    T* toOneAs(const QString& key) const {
        return dynamic_cast<T*>(toOne(key));
    }
    template <typename T>
    std::vector<T*> toManyAs(const QString& key) const {
        std::vector<T*> out;
        for (ManagedObject* o : toMany(key)) {
            if (T* t = dynamic_cast<T*>(o)) {
                out.push_back(t);
            }
        }
        return out;
    }

    // State in this context.
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;
    bool hasChanges() const;
    // Names of the attributes and relationships this context changed and has not saved yet.
    QSet<QString> changedKeys() const;
    // Values of the attributes the object declares (relationships not included), by name.
    QVariantMap dictionaryFromAllKeys() const;

  protected:
    // Hooks for entity classes. awakeFromInsert runs once, in the context that inserted the object,
    // right after insertion (set defaults there with setValue). awakeFromFetch runs when the object
    // first appears in a context for an existing row or a change pushed from another context.
    // didTurnIntoFault runs when the context drops what it knew of the object (refresh, a merged
    // save, reset): clear caches there.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void didTurnIntoFault() {}

  private:
    friend class ManagedObjectContext;
    ManagedObjectContext* context_ = nullptr;
    const EntityDescription* entity_ = nullptr;
    ManagedObjectID id_;
    qint64 primaryKey_ = 0;
};

}  // namespace quenbrook::platform

Q_DECLARE_METATYPE(quenbrook::platform::ManagedObject*)
