/*
 * Filters a context's change notifications down to one entity and passes the matches to a handler.
 * The constructor registers with the default notification center, and each note is split by
 * ofEntity into inserted, updated and deleted lists before the handler runs. The registration is
 * tied to the token in observer_.
 */
#include "items/ManagedObjectChangeObserver.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreNotifications.h"

namespace quenbrook {

using platform::ManagedObject;

namespace {
// Keeps the given order and skips null objects. An object with an empty entity name never matches,
// even when `name` is empty too.
ManagedObjectChangeObserver::Objects ofEntity(const std::vector<ManagedObject*>& objects,
                                              const QString& name) {
    ManagedObjectChangeObserver::Objects kept;
    for (ManagedObject* object : objects) {
        if (object && !object->entityName().isEmpty() && object->entityName() == name) {
            kept.push_back(object);
        }
    }
    return kept;
}
}  // namespace

ManagedObjectChangeObserver::ManagedObjectChangeObserver(const platform::ManagedObjectContext* context,
                                                         QString entityName, Handler handler) {
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kObjectsDidChangeNotification), context, nullptr,
        [entityName = std::move(entityName),
         handler = std::move(handler)](const platform::Notification& note) {
            const auto changes = platform::ObjectsDidChange::from(note);
            const auto inserted = ofEntity(changes.inserted, entityName);
            const auto updated = ofEntity(changes.updated, entityName);
            const auto deleted = ofEntity(changes.deleted, entityName);
            // Refreshed objects are not looked at.
            if (inserted.empty() && updated.empty() && deleted.empty() && !changes.invalidatedAll) {
                return;
            }
            // With invalidatedAll set the handler runs even when all three lists are empty, so it
            // must not expect an object.
            handler(inserted, updated, deleted, changes.invalidatedAll);
        });
}

ManagedObjectChangeObserver::~ManagedObjectChangeObserver() = default;

}  // namespace quenbrook
