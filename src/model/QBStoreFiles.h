#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook {

// Placeholder until the object store's model type is available.
struct StoreModel {};

// The store-layer operations the preparation needs on a closed store file.
class QBStoreFiles {
public:
    QBStoreFiles() = delete;

    // The metadata of a store file, opened read-only.
    static std::optional<QVariantMap> readMetadata(const QString& path, platform::Error* error);
    // Replaces the metadata of a closed store file (rollback journal, so nothing stays in a side file).
    static bool writeMetadata(const QString& path, const QVariantMap& metadata, platform::Error* error);
    // Whether the model reads a store with this metadata as it is, or after a known migration step.
    static bool canOpen(const StoreModel& model, const QVariantMap& metadata);
    // Opens the file with the model on its own (migrating it when it is older), counts the objects of
    // every entity and closes it again.
    static bool migrateAndValidate(const QString& path, const StoreModel& model, platform::Error* error);
};

}  // namespace quenbrook
