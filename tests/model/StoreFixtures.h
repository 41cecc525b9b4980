#pragma once

#include <QString>

namespace quenbrook::test {

// Store files as earlier and later versions of the program wrote them.
// A store of the previous generation's schema with `items` file items in it.
void makeLegacyStore(const QString& path, int items);
// A store of the current schema with `items` file items in it.
void makeCurrentStore(const QString& path, int items);
// A store written by a newer version of the program than this one.
void makeNewerStore(const QString& path);
// A SQLite file that is not a store at all.
void makeForeignSQLiteFile(const QString& path);

}  // namespace quenbrook::test
