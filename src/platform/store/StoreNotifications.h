#pragma once

#include "platform/store/ManagedObjectID.h"
#include "platform/store/SavedSnapshots.h"

#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <vector>

namespace quenbrook::platform {

class ManagedObject;
struct Notification;

// Names of the notifications a context posts through NotificationCenter::defaultCenter(). The
// notification's object is the ManagedObjectContext; the details travel in the user info under
// kStoreChangesKey and are read back with ObjectsDidChange::from / DidSave::from.
inline constexpr QLatin1StringView kObjectsDidChangeNotification{
    "ManagedObjectContextObjectsDidChangeNotification"};
inline constexpr QLatin1StringView kContextDidSaveNotification{"ManagedObjectContextDidSaveNotification"};
inline constexpr QLatin1StringView kStoreChangesKey{"changes"};

// Objects-did-change: posted on the context's queue after changes made in the context itself
// (at the end of the current block, or on the next main-loop pass for a main-queue context), after
// a child's save was pushed into it, after a merged did-save, and after reset (invalidatedAll).
// The objects are the context's own; use them on its queue only.
struct ObjectsDidChange {
    std::vector<ManagedObject*> inserted;
    std::vector<ManagedObject*> updated;
    std::vector<ManagedObject*> deleted;
    std::vector<ManagedObject*> refreshed;
    // For each updated object, the attribute and relationship names that changed in this event.
    QHash<ManagedObject*, QSet<QString>> changedKeys;
    bool invalidatedAll = false;

    static ObjectsDidChange from(const Notification& notification);
};

// Did-save: posted on the saving context's queue after a save (into its parent, or into the file).
// It holds IDs and copies of values, never live objects, so any queue may keep and merge it.
struct DidSave {
    QString storeUUID;
    std::vector<ManagedObjectID> inserted;
    std::vector<ManagedObjectID> updated;
    std::vector<ManagedObjectID> deleted;
    QHash<ManagedObjectID, QSet<QString>> changedKeys;
    // Attribute values of inserted and updated objects after the save, by name (binary and
    // transformable values only when they were loaded or changed); to-one targets as ManagedObjectID.
    // Empty when the context was told not to carry them (setDidSaveCarriesSnapshots).
    SavedSnapshots snapshots;

    static DidSave from(const Notification& notification);
};

}  // namespace quenbrook::platform

Q_DECLARE_METATYPE(quenbrook::platform::ObjectsDidChange)
Q_DECLARE_METATYPE(quenbrook::platform::DidSave)
