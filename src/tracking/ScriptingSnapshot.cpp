/*
 * Keeps a list of item IDs under a mutex and turns them back into items on request. A refresh
 * replaces the whole list from a query; the readers copy what they need under the lock, then look
 * the IDs up in the UI context. They answer from the last refresh, or from an empty list before
 * the first.
 */
#include "tracking/ScriptingSnapshot.h"

#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/ItemsOrder.h"
#include "tracking/QBItemsManagerSupport.h"

namespace quenbrook {

using platform::ManagedObjectContext;
using platform::ManagedObjectID;
using platform::Predicate;

ScriptingSnapshot::ScriptingSnapshot(std::function<ZMDataModel*()> dataModel)
    : dataModel_(std::move(dataModel)) {}

Predicate ScriptingSnapshot::entriesPredicate() {
    QStringList excluded{QString(platform::TypeIdentifiers::kApplicationBundle)};
    // Read on each call, so a changed setting shows at the next refresh, not in a list already
    // taken.
    if (!platform::UserDefaults::standard().get(kShowFoldersKey)) {
        excluded << QString(platform::TypeIdentifiers::kFolder);
    }
    return !Predicate::in(FileItemAttributes::uti(), excluded);
}

void ScriptingSnapshot::refresh(const QDateTime& since, unsigned limit) {
    std::vector<ManagedObjectID> ids;
    // Fills a local list with the mutex free: holding it during this wait could deadlock with a UI
    // block that needs it.
    dataModel_()->performBlockOnUIAndWait([&](ZMDataModel* model, ManagedObjectContext* moc) {
        for (const FileItem* item :
             model->itemsWithPredicate(entriesPredicate(), itemsNewestFirst(), since, limit, moc)) {
            ids.push_back(item->ManagedObject::objectID());
        }
    });
    std::lock_guard lock(mutex_);
    items_ = std::move(ids);
}

std::vector<FileItem*> ScriptingSnapshot::allItems() const {
    std::vector<ManagedObjectID> ids;
    {
        std::lock_guard lock(mutex_);
        ids = items_;
    }
    std::vector<FileItem*> items;
    dataModel_()->performBlockOnUIAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        for (const ManagedObjectID& id : ids) {
            // Items gone since the refresh are skipped, so positions can shift: with B gone from
            // A, B, C this gives A, C, while itemAtIndex(2) still finds C.
            if (FileItem* item = items_support::existingItem(moc, id)) {
                items.push_back(item);
            }
        }
    });
    return items;
}

FileItem* ScriptingSnapshot::itemAtIndex(qsizetype index) const {
    ManagedObjectID id;
    {
        std::lock_guard lock(mutex_);
        // Checked under the same lock as the read below, as a refresh in between could shorten the
        // list.
        if (index < 0 || index >= static_cast<qsizetype>(items_.size())) {
            return nullptr;
        }
        id = items_[static_cast<std::size_t>(index)];
    }
    FileItem* item = nullptr;
    dataModel_()->performBlockOnUIAndWait(
        [&](ZMDataModel*, ManagedObjectContext* moc) { item = items_support::existingItem(moc, id); });
    return item;
}

}  // namespace quenbrook
