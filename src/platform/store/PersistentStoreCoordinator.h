#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace quenbrook::platform {

// Joins a model and one open store. Top-level contexts are made on a coordinator; several may share
// it. Another file is opened through another coordinator. Thread-safe.
class PersistentStoreCoordinator {
  public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();
    PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
    PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

    const ManagedObjectModel& model() const { return *model_; }
    const std::shared_ptr<const ManagedObjectModel>& sharedModel() const { return model_; }

    // Opens (creating when missing, with mode 0600) the file as this coordinator's store. A new
    // file gets a fresh UUID and the model's version; a file of a known older version is upgraded
    // in one transaction; an unknown or newer version fails with StoreErrorIncompatibleVersion and
    // leaves the file untouched. Fails when a store is already added.
    PersistentStore* addSQLiteStore(const QString& path, const PersistentStore::Options& options = {},
                                    Error* error = nullptr);
    // A store with no file (for tests and ZMDATAMODEL_TEST); behaves like a fresh file.
    PersistentStore* addInMemoryStore(Error* error = nullptr);
    // Closes the store. Contexts on this coordinator must be done with it.
    bool removeStore(Error* error = nullptr);
    PersistentStore* store() const;
    // The same, kept alive for the caller (contexts hold it while they work).
    std::shared_ptr<PersistentStore> sharedStore() const;

    // The ID for a URI of an object of this store, or nothing: foreign store, unknown entity,
    // malformed text. Does not say whether the object exists (ManagedObjectContext does).
    std::optional<ManagedObjectID> managedObjectIDForURIRepresentation(const QString& uri) const;

  private:
    std::shared_ptr<const ManagedObjectModel> model_;
    mutable std::mutex mutex_;
    std::shared_ptr<PersistentStore> store_;
};

}  // namespace quenbrook::platform
