/*
 * Builds database files for tests: stores of the previous and the current generation, stores whose
 * version number is out of range, and an SQLite file that is no store. The four store builders
 * share one routine that takes a model for the tables and a separate version for the metadata, so
 * the two can be made to disagree. Rows go in through plain SQL, without opening a data model,
 * which would be free to change the file. Errors are not reported to the caller, so a test learns
 * of a failed build only from what it then finds in the file.
 */
#include "StoreFixtures.h"

#include "model/StoreModel.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreSchema.h"

#include <QFile>
#include <QUuid>

#include <sqlite3.h>

namespace quenbrook::test {

using platform::AttributeType;
using platform::DeleteRule;

// Describes the earlier schema in full instead of deriving it from the current model, so changes
// to the current one leave these fixtures alone. All entities use the plain ManagedObject class,
// since only the layout matters here.
std::shared_ptr<const platform::ManagedObjectModel> previousGenerationModel() {
    auto model = std::make_shared<platform::ManagedObjectModel>();
    // Each relationship names its target entity and the inverse on that side, so renaming one
    // means changing both ends: "filters" here pairs with "fileItems" on Filter.
    model->addEntity<platform::ManagedObject>(QStringLiteral("FileItem"))
        .addAttribute(QStringLiteral("bookmark"), AttributeType::Binary)
        .addAttribute(QStringLiteral("bundleID"), AttributeType::String)
        .addAttribute(QStringLiteral("color"), AttributeType::Binary)
        .addAttribute(QStringLiteral("extension"), AttributeType::String)
        .addAttribute(QStringLiteral("favoritePosition"), AttributeType::Int32)
        .addAttribute(QStringLiteral("filename"), AttributeType::String)
        .addAttribute(QStringLiteral("flagged"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("folder"), AttributeType::String)
        .addAttribute(QStringLiteral("fullpath"), AttributeType::String)
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("isFavorite"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("modDate"), AttributeType::Date)
        .addAttribute(QStringLiteral("openTags"), AttributeType::String)
        .addAttribute(QStringLiteral("sortFileName"), AttributeType::String)
        .addAttribute(QStringLiteral("uti"), AttributeType::String)
        .addToMany(QStringLiteral("filters"), QStringLiteral("Filter"), QStringLiteral("fileItems"));
    // Only the attributes cascade: deleting a filter takes them along, while data types and file
    // items, which can belong to several filters, are declared without that rule.
    model->addEntity<platform::ManagedObject>(QStringLiteral("Filter"))
        .addAttribute(QStringLiteral("active"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("builtin"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("flagged"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("iconName"), AttributeType::String)
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("position"), AttributeType::Int32)
        .addAttribute(QStringLiteral("title"), AttributeType::String)
        .addToMany(QStringLiteral("attributes"), QStringLiteral("FilterAttribute"), QStringLiteral("filter"),
                   DeleteRule::Cascade)
        .addToMany(QStringLiteral("dataTypes"), QStringLiteral("DataType"), QStringLiteral("filters"))
        .addToMany(QStringLiteral("fileItems"), QStringLiteral("FileItem"), QStringLiteral("filters"));
    // The to-one end of a filter's attributes: each row belongs to at most one filter.
    model->addEntity<platform::ManagedObject>(QStringLiteral("FilterAttribute"))
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("type"), AttributeType::Int32)
        .addAttribute(QStringLiteral("value"), AttributeType::String)
        .addToOne(QStringLiteral("filter"), QStringLiteral("Filter"), QStringLiteral("attributes"));
    // Mirrors Filter: its own attributes cascade, the shared link to filters does not.
    model->addEntity<platform::ManagedObject>(QStringLiteral("DataType"))
        .addAttribute(QStringLiteral("builtin"), AttributeType::Boolean)
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("title"), AttributeType::String)
        .addToMany(QStringLiteral("attributes"), QStringLiteral("DataTypeAttribute"),
                   QStringLiteral("dataType"), DeleteRule::Cascade)
        .addToMany(QStringLiteral("filters"), QStringLiteral("Filter"), QStringLiteral("dataTypes"));
    model->addEntity<platform::ManagedObject>(QStringLiteral("DataTypeAttribute"))
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("type"), AttributeType::Int32)
        .addAttribute(QStringLiteral("value"), AttributeType::String)
        .addToOne(QStringLiteral("dataType"), QStringLiteral("DataType"), QStringLiteral("attributes"));
    // Stands alone, without relationships to the other entities.
    model->addEntity<platform::ManagedObject>(QStringLiteral("IndexSettings"))
        .addAttribute(QStringLiteral("bookmark"), AttributeType::Binary)
        .addAttribute(QStringLiteral("info"), AttributeType::Transformable)
        .addAttribute(QStringLiteral("type"), AttributeType::Int32)
        .addAttribute(QStringLiteral("value"), AttributeType::String);
    // The version is set before finalize(), which closes the description; add entities and
    // attributes above this point.
    model->setVersion(StoreModel::kPreviousGenerationVersion);
    model->finalize();
    return model;
}

namespace {

// Writes the schema, the metadata and `items` rows with plain SQL, the way the store lays them out.
void makeStore(const QString& path, const platform::ManagedObjectModel& model, int version, int items,
               bool infoWithSourceName) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    platform::Error error;
    // Done before BEGIN, because SQLite cannot switch to or from write-ahead logging inside a
    // transaction. With a rollback journal the finished store is a single file.
    platform::StoreSchema::exec(db, QStringLiteral("PRAGMA journal_mode=DELETE"), &error);
    // One transaction around everything, so a large number of rows costs one commit instead of one
    // per insert.
    platform::StoreSchema::exec(db, QStringLiteral("BEGIN"), &error);
    platform::StoreSchema::createOrExtendSchema(db, model, &error);
    // The version comes from the parameter and not from the model, which is how a store can claim
    // a version that its tables do not match. The UUID is new for every store.
    platform::StoreSchema::writeMetadata(
        db,
        {{QStringLiteral("StoreUUID"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
         {QStringLiteral("SchemaVersion"), version}},
        &error);
    // Counts from 1, because i is also the primary key; with items at 0 the tables stay empty.
    for (int i = 1; i <= items; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO FileItem(pk, fullpath, filename, sortFileName, folder, info) "
                           "VALUES(?, ?, ?, ?, '/home/user', ?)",
                           -1, &st, nullptr);
        // Padded to five digits, so 7 gives file-00007.txt and sorting by name matches the numeric
        // order up to 99999.
        const QByteArray name = QStringLiteral("file-%1.txt").arg(i, 5, 10, QLatin1Char('0')).toUtf8();
        // The directory has to agree with the folder written as a literal in the SQL above.
        const QByteArray full = "/home/user/" + name;
        // With the flag set, row 3 carries the name "App 3"; otherwise an empty map goes through
        // the same encoder.
        const QByteArray info = platform::StoreSchema::encodeTransformable(
            infoWithSourceName
                ? QVariantMap{{QStringLiteral("sourceApplicationName"), QStringLiteral("App %1").arg(i)}}
                : QVariantMap());
        sqlite3_bind_int64(st, 1, i);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how
        // long these local byte arrays live. The name is bound twice, as file name and as sort
        // name.
        sqlite3_bind_text(st, 2, full.constData(), full.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 5, info.constData(), info.size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        // The statement is prepared anew for each row and must be finalized each time, since
        // sqlite3_close refuses a connection with open statements.
        sqlite3_finalize(st);
    }
    // Records the highest key used, which equals the number of rows because the keys run from 1
    // without gaps. It has to follow any change to the numbering above.
    platform::StoreSchema::exec(
        db,
        QStringLiteral("INSERT OR REPLACE INTO primary_keys(entity, max) VALUES('FileItem', %1)").arg(items),
        &error);
    platform::StoreSchema::exec(db, QStringLiteral("COMMIT"), &error);
    sqlite3_close(db);
}

}  // namespace

// Previous tables with the matching version, and a source application name in every row's info.
void makeLegacyStore(const QString& path, int items) {
    makeStore(path, *previousGenerationModel(), StoreModel::kPreviousGenerationVersion, items, true);
}

// Today's shared model and version, so the tables and the recorded number agree; the info maps are
// empty.
void makeCurrentStore(const QString& path, int items) {
    makeStore(path, *StoreModel::shared(), StoreModel::kCurrentVersion, items, false);
}

// One below the previous generation's number, on that generation's tables, so only the recorded
// version sets it apart. Two rows give it some content.
void makeUnknownOldStore(const QString& path) {
    makeStore(path, *previousGenerationModel(), StoreModel::kPreviousGenerationVersion - 1, 2, false);
}

// One above the current version, on the current tables, as a later release might leave behind.
void makeNewerStore(const QString& path) {
    makeStore(path, *StoreModel::shared(), StoreModel::kCurrentVersion + 1, 1, false);
}

// A valid database with one unrelated table and none of the store's tables or metadata, so it can
// be told apart only by its contents and not by its file format.
void makeForeignSQLiteFile(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    sqlite3_exec(db, "CREATE TABLE notes(x TEXT); INSERT INTO notes VALUES('hello');", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
}

}  // namespace quenbrook::test
