#include "StoreFixtures.h"

#include <QFile>

#include <sqlite3.h>

namespace quenbrook::test {

namespace {
void exec(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
void makeStore(const QString& path, int version, int items) {
    exec(path, QStringLiteral("PRAGMA journal_mode=DELETE; CREATE TABLE metadata(key TEXT PRIMARY KEY, type TEXT NOT "
                              "NULL, value); INSERT INTO metadata VALUES('SchemaVersion','integer',%1);"
                              "CREATE TABLE FileItem(pk INTEGER PRIMARY KEY, fullpath TEXT);"
                              "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM r WHERE i<%2) "
                              "INSERT INTO FileItem(fullpath) SELECT printf('/home/user/file-%0200d', i) FROM r;")
                   .arg(version)
                   .arg(items));
}
}  // namespace

void makeLegacyStore(const QString& path, int items) {
    makeStore(path, 3, items);
}

void makeCurrentStore(const QString& path, int items) {
    makeStore(path, 4, items);
}

void makeNewerStore(const QString& path) {
    makeStore(path, 99, 1);
}

void makeForeignSQLiteFile(const QString& path) {
    exec(path, QStringLiteral("CREATE TABLE notes(x TEXT); INSERT INTO notes VALUES('hello');"));
}

}  // namespace quenbrook::test
