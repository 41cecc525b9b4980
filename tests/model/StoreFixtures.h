#pragma once

#include "platform/store/ManagedObjectModel.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace quenbrook::test {

// Store files as earlier and later versions of the program wrote them, made with frozen copies of
// their schemas (never with the current model, so a change there cannot change the fixtures).

// The previous generation's schema (version 3).
std::shared_ptr<const platform::ManagedObjectModel> previousGenerationModel();

// A store of the previous generation with `items` file items; every item's info carries
// "sourceApplicationName" = "App <n>".
void makeLegacyStore(const QString& path, int items);
// A store of the current schema version with `items` file items.
void makeCurrentStore(const QString& path, int items);
// A store of a schema version this program never knew (older than any it can upgrade).
void makeUnknownOldStore(const QString& path);
// A store written by a newer version of the program than this one.
void makeNewerStore(const QString& path);
// A SQLite file that is not a store at all.
void makeForeignSQLiteFile(const QString& path);

}  // namespace quenbrook::test
