#pragma once

#include "platform/store/SortDescriptor.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quenbrook {

class FileItem;
class Filter;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// What scripts, URL commands and the Services method need of the index processor, the items manager
// and the data model. The application binds the real objects at launch; tests bind fakes. A hook left
// unbound makes its caller log and do nothing. Main thread.
struct ScriptingServices {
    // ---- index processor ----
    // One explicit add; null strings are absent values.
    std::function<void(const QString& path, const QString& source, const QString& callbackURL,
                       const QString& displayPath, const QString& bundleID)>
        addPath;
    std::function<void(const QStringList& paths)> addPaths;

    // ---- items manager ----
    std::function<void()> refreshForAppleScript;
    std::function<std::vector<FileItem*>()> allItemsForAppleScript;
    // Null when the index is not below the snapshot's count.
    std::function<FileItem*(qsizetype index)> itemForAppleScriptAtIndex;
    std::function<std::vector<FileItem*>()> selectedItems;
    std::function<void()> removeAllItems;
    // Newest first by modification date.
    std::function<std::vector<platform::SortDescriptor>()> dateSortDescriptors;

    // ---- data model ----
    std::function<ZMDataModel*()> dataModel;
    // All stored items (no predicate, no "since" date) in that order, at most `limit` (0: no limit),
    // as objects of `moc`; runs on the queue of `moc`.
    std::function<std::vector<FileItem*>(const std::vector<platform::SortDescriptor>& sort, unsigned limit,
                                         platform::ManagedObjectContext* moc)>
        itemsSortedWithLimit;
    // The active filters in position order, objects of `moc` (the UI context).
    std::function<std::vector<Filter*>(platform::ManagedObjectContext* moc)> activeFilters;

    // The process-wide bindings.
    static ScriptingServices& shared();
    // Logs that `hook` is not bound; answers false then.
    static bool isBound(bool bound, const char* hook);
};

}  // namespace quenbrook
