/*
 * Both readers unpack the payload under kStoreChangesKey; when the entry is absent or of another
 * type, they return a default-constructed, empty value.
 */
#include "platform/store/StoreNotifications.h"

#include "platform/foundation/NotificationCenter.h"

namespace quenbrook::platform {

ObjectsDidChange ObjectsDidChange::from(const Notification& notification) {
    return notification.userInfo.value(QString(kStoreChangesKey)).value<ObjectsDidChange>();
}

DidSave DidSave::from(const Notification& notification) {
    return notification.userInfo.value(QString(kStoreChangesKey)).value<DidSave>();
}

}  // namespace quenbrook::platform
