/*
 * Builds the store's object model and keeps one copy for the program. make() adds the entities and
 * the version steps first and finalises last, logging a failure and returning null. shared() calls
 * it on first use and hands out that result from then on.
 */
#include "model/StoreModel.h"

#include "kit/logging/Log.h"
#include "model/generated/GeneratedModel.h"
#include "platform/store/StoreSchema.h"

#include <sqlite3.h>

namespace quenbrook {

std::shared_ptr<const platform::ManagedObjectModel> StoreModel::make() {
    auto model = std::make_shared<platform::ManagedObjectModel>();
    GeneratedModel::addEntities(*model);
    model->setVersion(kCurrentVersion);
    model->addOlderVersion(kPreviousGenerationVersion, [](sqlite3* db, platform::Error* error) {
        // Items of the previous generation were all files; the column is new and reads NULL.
        return platform::StoreSchema::exec(
            db, QStringLiteral("UPDATE \"FileItem\" SET \"itemType\" = 'file' WHERE \"itemType\" IS NULL"),
            error);
    });
    platform::Error error;
    if (!model->finalize(&error)) {
        QB_LOG_ERROR(QStringLiteral("model could not be built: %1").arg(error.message));
        return nullptr;
    }
    return model;
}

std::shared_ptr<const platform::ManagedObjectModel> StoreModel::shared() {
    // A failed build is kept as well: null stays the answer and make() is not tried again from
    // here.
    static const std::shared_ptr<const platform::ManagedObjectModel> model = make();
    return model;
}

}  // namespace quenbrook
