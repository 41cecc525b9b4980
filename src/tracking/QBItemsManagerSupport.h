#pragma once

#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Prefetch.h"
#include "platform/store/ManagedObjectContext.h"

#include <vector>

// Small steps the items manager and its upkeep collaborators share.
namespace quenbrook::items_support {

// Objects read per hold of the context chain by the fetches over every item (the list's and the
// upkeep's), so that the contexts above, the UI context among them, never wait long for one.
inline constexpr size_t kFetchSlice = 1024;

// Asks every list to refetch.
inline void postRefreshNotification() {
    platform::NotificationCenter::defaultCenter().post(
        QString(ZMDataModel::kItemsListShouldRefreshNotification));
}

// The item behind the identifier in `moc`, or null when it is gone.
inline FileItem* existingItem(platform::ManagedObjectContext* moc, const platform::ManagedObjectID& id) {
    return dynamic_cast<FileItem*>(moc->existingObjectWithID(id));
}

inline std::vector<FileItem*> asFileItems(const std::vector<platform::ManagedObject*>& objects) {
    std::vector<FileItem*> items;
    items.reserve(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        platform::prefetchAhead(objects, i);
        if (auto* item = dynamic_cast<FileItem*>(objects[i])) {
            items.push_back(item);
        }
    }
    return items;
}

}  // namespace quenbrook::items_support
