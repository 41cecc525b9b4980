#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/EntityDescription.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct sqlite3;

namespace quenbrook::platform {

// How a store file relates to a model.
enum class ModelCompatibility {
    Compatible,    // written with this model's schema version
    Migratable,    // written with a known older version; it is upgraded when the store is added
    Incompatible,  // unknown, newer, or not a store of ours
};

// The entities of a store and its schema version. Assemble it, call finalize(), then share it as
// std::shared_ptr<const ManagedObjectModel>; a finalised model never changes.
class ManagedObjectModel {
  public:
    // Runs inside the transaction that upgrades a file of an older version, after the tables and
    // columns of the current model were added (new columns read as NULL). It may read and change
    // rows with plain SQL on `db`; answer false (with an error) to roll the whole upgrade back.
    using MigrationStep = std::function<bool(sqlite3* db, Error* error)>;

    ManagedObjectModel() = default;
    ManagedObjectModel(const ManagedObjectModel&) = delete;
    ManagedObjectModel& operator=(const ManagedObjectModel&) = delete;

    // `factory` makes an object of the entity's class (a ManagedObject subclass).
    EntityDescription& addEntity(const QString& name, EntityDescription::Factory factory);
    template <typename T>
    EntityDescription& addEntity(const QString& name) {
        return addEntity(name, [] { return std::make_unique<T>(); });
    }

    // The schema version written as "SchemaVersion" into every store of this model.
    void setVersion(int version) { version_ = version; }
    int version() const { return version_; }

    // A known older version: a file written with it is upgraded by running its step, then the steps
    // of every later known version, in ascending order, all in one transaction.
    void addOlderVersion(int version, MigrationStep step);
    std::vector<int> olderVersions() const;

    // Checks names, destinations and inverses (each inverse must name this relationship back).
    bool finalize(Error* error = nullptr);
    bool isFinalized() const { return finalized_; }

    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const EntityDescription* entity(const QString& name) const;
    const EntityDescription* entity(int index) const;

    ModelCompatibility compatibility(int schemaVersion) const;
    // From a store's metadata ("SchemaVersion"); a map without a version is Incompatible.
    ModelCompatibility compatibilityWithStoreMetadata(const QVariantMap& metadata) const;

  private:
    friend class PersistentStore;
    const std::map<int, MigrationStep>& migrationSteps() const { return steps_; }

    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::map<int, MigrationStep> steps_;
    int version_ = 1;
    bool finalized_ = false;
};

}  // namespace quenbrook::platform
