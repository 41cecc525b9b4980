#pragma once

#include "capture/URLFilteringCache.h"
#include "tracking/BookmarkResolver.h"
#include "tracking/QBURLBookmarks.h"

#include <memory>

namespace quenbrook {

class FSEventsMonitor;
class QBSpotlightMonitor;
class ZMDataModel;

namespace platform {
class MoveMap;
}

// Connects the tracking sources to the stored rule rows: the monitors hear of rule changes through
// the rules notification, resolve watched folders through the bookmark layer (following the moves
// the event stream saw), the folder-access sync reads and renews the rows, and the URL capture filter
// reads its rows from the same store.
class TrackingBindings {
  public:
    TrackingBindings() = delete;

    // Resolves a stored bookmark to the folder's present path; follows `moves` (the event stream's
    // map when null).
    static BookmarkResolver bookmarkResolver(const platform::MoveMap* moves = nullptr);
    // The data model's watched-folder rows, as the folder-access sync reads and changes them.
    static std::shared_ptr<QBURLBookmarks::DataSource> folderDataSource(ZMDataModel* model);
    // The URL rule rows (types 5 to 7), read on the data model's shared child.
    static URLFilteringCache::RuleStore ruleStore(ZMDataModel* model);

    // Binds the given monitors, a new folder-access sync (installed as the data model's bookmarks and
    // answered for the tracking-settings window) and the URL capture filter to `model`. The model must
    // outlive the bindings; `unbind` drops what outlives the call.
    static std::shared_ptr<QBURLBookmarks> bindMonitorsToDataModel(ZMDataModel* model,
                                                                   FSEventsMonitor& fileSystemMonitor,
                                                                   QBSpotlightMonitor& spotlightMonitor);
    // The same with the shared monitors.
    static std::shared_ptr<QBURLBookmarks> bindMonitorsToDataModel(ZMDataModel* model);
    // Removes the data model from the URL capture filter and from `model`'s bookmarks.
    static void unbind(ZMDataModel* model);
};

}  // namespace quenbrook
