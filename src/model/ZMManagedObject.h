#pragma once

#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"

#include <QString>
#include <QVariant>

namespace quenbrook {

// The base of every entity class: the entity's name, inserting, its description, the fetch-request
// builders every query is made with, and key-path access to the free-form `info` dictionary.
//
// The class operations are static; each generated entity base class declares its own, so a call on
// an entity class (`Filter::requestAll()`) builds a request for that entity. Called on this class
// they fail with "Should be overridden".
class ZMManagedObject : public platform::ManagedObject {
  public:
    static constexpr QLatin1StringView kInfoKey{"info"};

    static QString entityName();
    static ZMManagedObject* insertInManagedObjectContext(platform::ManagedObjectContext* moc);
    static const platform::EntityDescription* entityInManagedObjectContext(
        platform::ManagedObjectContext* moc);

    // The value at "info.<keyPath>"; nothing when `info` or any step of the path is missing.
    QVariant infoForKeyPath(const QString& keyPath) const;
    // Replaces `info` with a copy in which `key` holds `value` (an invalid value removes the key),
    // so the change is a change of the attribute that the context records and saves.
    void setInfo(const QVariant& value, const QString& forKey);

    // A text as the generated accessors store it: unset values stay distinguishable from empty.
    static QVariant stringValue(const QString& text) { return text.isNull() ? QVariant() : QVariant(text); }

  protected:
    // The builders behind the entity classes' class operations.
    static platform::FetchRequest requestAll(const QString& entity);
    static platform::FetchRequest requestAllWithPredicate(const QString& entity,
                                                          const platform::Predicate& predicate);
    static platform::FetchRequest requestAllSortedBy(const QString& entity, const QString& sortField,
                                                     bool ascending);
    static platform::FetchRequest requestAllSortedBy(const QString& entity, const QString& sortField,
                                                     bool ascending,
                                                     const platform::Predicate& withPredicate);
    // "%K = %@"; an invalid value matches objects whose attribute is unset.
    static platform::FetchRequest requestAllWhere(const QString& entity, const QString& property,
                                                  const QVariant& isEqualTo);
    // The inserted object, after checking the context.
    static platform::ManagedObject* insert(const QString& entity, platform::ManagedObjectContext* moc);
    static const platform::EntityDescription* entityIn(const QString& entity,
                                                       platform::ManagedObjectContext* moc);
};

// The class operations of one entity, for its generated base class: `Entity` is the hand-written
// class that inserts make, `Named` the class that knows the entity's name.
template <typename Entity, typename Named>
class EntityClass : public ZMManagedObject {
  public:
    static Entity* insertInManagedObjectContext(platform::ManagedObjectContext* moc) {
        return dynamic_cast<Entity*>(insert(Named::entityName(), moc));
    }
    static const platform::EntityDescription* entityInManagedObjectContext(
        platform::ManagedObjectContext* moc) {
        return entityIn(Named::entityName(), moc);
    }
    static platform::FetchRequest requestAll() { return ZMManagedObject::requestAll(Named::entityName()); }
    static platform::FetchRequest requestAllWithPredicate(const platform::Predicate& predicate) {
        return ZMManagedObject::requestAllWithPredicate(Named::entityName(), predicate);
    }
    static platform::FetchRequest requestAllSortedBy(const QString& sortField, bool ascending) {
        return ZMManagedObject::requestAllSortedBy(Named::entityName(), sortField, ascending);
    }
    static platform::FetchRequest requestAllSortedBy(const QString& sortField, bool ascending,
                                                     const platform::Predicate& withPredicate) {
        return ZMManagedObject::requestAllSortedBy(Named::entityName(), sortField, ascending, withPredicate);
    }
    static platform::FetchRequest requestAllWhere(const QString& property, const QVariant& isEqualTo) {
        return ZMManagedObject::requestAllWhere(Named::entityName(), property, isEqualTo);
    }
};

}  // namespace quenbrook
