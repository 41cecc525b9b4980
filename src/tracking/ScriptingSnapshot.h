#pragma once

#include "platform/store/ManagedObjectID.h"
#include "platform/store/Predicate.h"

#include <QDateTime>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <vector>

namespace quenbrook {

class FileItem;
class ZMDataModel;

// The items scripts see: a snapshot of the stored items, newest first, taken when a script asks for
// the list, held by identity so a deleted item is never handed out. Any thread; the items are looked
// up on the UI context.
class ScriptingSnapshot {
  public:
    explicit ScriptingSnapshot(std::function<ZMDataModel*()> dataModel);

    // Applications never; folders only while "Show Folders" is on.
    static platform::Predicate entriesPredicate();
    // Takes the snapshot: the items since `since`, at most `limit` of them (0: all).
    void refresh(const QDateTime& since, unsigned limit);
    std::vector<FileItem*> allItems() const;
    // Null when the index is outside the snapshot or the item is gone.
    FileItem* itemAtIndex(qsizetype index) const;

  private:
    std::function<ZMDataModel*()> dataModel_;
    mutable std::mutex mutex_;
    std::vector<platform::ManagedObjectID> items_;
};

}  // namespace quenbrook
