#pragma once

namespace quenbrook {

// Access to the watched folders, as the data model uses it (the item tracking implements it).
class ZMFolderAccess {
  public:
    virtual ~ZMFolderAccess() = default;

    // Starts access to every watched folder in the store and stops it for folders no longer there.
    virtual void syncAccessWithDatabase() = 0;
    // Stops access to every folder (at quit).
    virtual void endAccessForAllURLs() = 0;
};

}  // namespace quenbrook
