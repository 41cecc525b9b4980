/*
 * Builds fetch requests and inserts objects for entity classes, and reads and writes the free-form
 * `info` dictionary of a managed object. The protected helpers take the entity's name as an
 * argument; the `EntityClass` template supplies it from its `Named` parameter and forwards to
 * them. The three public class operations defined here throw, since the base class stands for no
 * entity. Parameters are checked before a request is built or the context is used.
 */
#include "model/ZMManagedObject.h"

#include "model/InternalInconsistency.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QStringList>

namespace quenbrook {

using platform::FetchRequest;
using platform::Predicate;

namespace {

[[noreturn]] void shouldBeOverridden() {
    throw InternalInconsistency(QStringLiteral("Should be overridden"));
}

}  // namespace

QString ZMManagedObject::entityName() {
    shouldBeOverridden();
}

ZMManagedObject* ZMManagedObject::insertInManagedObjectContext(platform::ManagedObjectContext*) {
    shouldBeOverridden();
}

const platform::EntityDescription* ZMManagedObject::entityInManagedObjectContext(
    platform::ManagedObjectContext*) {
    shouldBeOverridden();
}

QVariant ZMManagedObject::infoForKeyPath(const QString& keyPath) const {
    QVariant current = value(QString(kInfoKey));
    // Each step must find a map to look into: "a.b" reads info["a"], then "b" in that map. A value
    // on the way that is not a map ends the walk with an invalid result. An empty path is one step
    // with an empty key, so it does not return the whole dictionary.
    for (const QString& step : keyPath.split(QLatin1Char('.'))) {
        if (current.typeId() != QMetaType::QVariantMap) {
            return {};
        }
        // This local map keeps the data behind `it` alive while `current` is overwritten below.
        const QVariantMap map = current.toMap();
        const auto it = map.constFind(step);
        if (it == map.constEnd()) {
            return {};
        }
        current = *it;
    }
    return current;
}

void ZMManagedObject::setInfo(const QVariant& newValue, const QString& forKey) {
    const QString infoKey = QString(kInfoKey);
    const QVariant current = value(infoKey);
    // An unset `info`, or one that is not a map, starts from an empty map. `forKey` is a single
    // top-level key; dots in it are not split as `infoForKeyPath` does.
    QVariantMap copy = current.typeId() == QMetaType::QVariantMap ? current.toMap() : QVariantMap();
    if (newValue.isValid()) {
        copy.insert(forKey, newValue);
    } else {
        copy.remove(forKey);
    }
    // Removing the last key stores an empty map rather than unsetting the attribute.
    setValue(infoKey, copy);
}

FetchRequest ZMManagedObject::requestAll(const QString& entity) {
    return FetchRequest(entity);
}

FetchRequest ZMManagedObject::requestAllWithPredicate(const QString& entity, const Predicate& predicate) {
    return FetchRequest(entity, predicate);
}

FetchRequest ZMManagedObject::requestAllSortedBy(const QString& entity, const QString& sortField,
                                                 bool ascending) {
    InternalInconsistency::requireParameter(!sortField.isEmpty(), "sortField");
    return FetchRequest(entity, {}, {{sortField, ascending}});
}

FetchRequest ZMManagedObject::requestAllSortedBy(const QString& entity, const QString& sortField,
                                                 bool ascending, const Predicate& withPredicate) {
    InternalInconsistency::requireParameter(!sortField.isEmpty(), "sortField");
    return FetchRequest(entity, withPredicate, {{sortField, ascending}});
}

FetchRequest ZMManagedObject::requestAllWhere(const QString& entity, const QString& property,
                                              const QVariant& isEqualTo) {
    InternalInconsistency::requireParameter(!property.isEmpty(), "property");
    return FetchRequest(entity, Predicate::equal(property, isEqualTo));
}

platform::ManagedObject* ZMManagedObject::insert(const QString& entity, platform::ManagedObjectContext* moc) {
    InternalInconsistency::requireParameter(moc != nullptr, "moc_");
    return moc->insertNewObject(entity);
}

const platform::EntityDescription* ZMManagedObject::entityIn(const QString& entity,
                                                             platform::ManagedObjectContext* moc) {
    InternalInconsistency::requireParameter(moc != nullptr, "moc_");
    // The description comes from the model of the context's coordinator, so the context needs one
    // by now.
    return moc->persistentStoreCoordinator()->model().entity(entity);
}

}  // namespace quenbrook
