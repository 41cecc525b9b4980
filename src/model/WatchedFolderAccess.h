#pragma once

#include <QString>

namespace quenbrook {

// Access to the watched folders, as the data model uses it (the item tracking implements it).
// In the program: FolderAccessOfDataModel (shell/TrackingBindings.cpp).
class WatchedFolderAccess {
  public:
    virtual ~WatchedFolderAccess() = default;

    // Starts access to every watched folder in the store and stops it for folders no longer there.
    // False when the folders need setting up again (none left, or unreachable ones were removed).
    virtual bool syncAccessWithDatabase() = 0;
    // Stops access to every folder (at quit).
    virtual void endAccessForAllURLs() = 0;
    // Whether some watched folder had no usable access after the last sync.
    virtual bool hasFailedURLs() const { return false; }
    // Whether the watched folder `path` ("~" form) had no usable access after the last sync.
    virtual bool failedForPath(const QString& path) const {
        (void)path;
        return false;
    }
};

}  // namespace quenbrook
