/*
 * Opens prepared data folders with the model and checks what the store migrations leave behind in
 * the objects, in the log and in the file's metadata. A table of cases fills a folder, then one
 * parameterized body opens a model on it, compares, saves once and reads the metadata back from
 * disk. The folder must be filled before the model is constructed, because construction itself
 * runs the migrations. Separate tests cover a launch that never saves, saves made to fail, an
 * in-memory store and the plain mapping between metadata values and install origins.
 */
#include "DataModelTestSupport.h"
#include "InMemoryDataModel.h"
#include "ModelTestSupport.h"
#include "StoreFixtures.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/QBStoreMigration.h"
#include "model/StoreModel.h"
#include "model/ZMDataModel.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreFile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

// These keys are used in both directions: planted in a prepared store to pretend that a migration
// has run, and looked up afterwards to see whether one did. They must match what the migrations
// write, letter for letter.
const QString kSourceFlag = QStringLiteral("MigrationSourceAppNameV2Completed");
const QString kScopesFlag = QStringLiteral("MigrationBuiltInFilterScopesV1Completed");
const QString kOrigin = QStringLiteral("InstallOrigin");

using Fill = std::function<void(ManagedObjectContext*)>;

// Writes a current-format store with the given content and metadata keys (besides the store's own).
void makeStore(const QString& path, const Fill& fill, const QVariantMap& metadata) {
    {
        // The inner block releases the context and the coordinator before the metadata is
        // rewritten below. A failed ASSERT in here leaves only this helper, so the calling test
        // carries on with whatever was written.
        auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
        ASSERT_NE(coordinator->addSQLiteStore(path), nullptr);
        auto context =
            ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        fill(context.get());
        ASSERT_TRUE(context->save());
    }
    // Merges into the keys the store wrote itself instead of replacing them. A key given by the
    // caller wins over an existing one of the same name, and unreadable metadata counts as an
    // empty map.
    QVariantMap meta = platform::StoreFile::readMetadata(path).value_or(QVariantMap());
    meta.insert(metadata);
    ASSERT_TRUE(platform::StoreFile::writeMetadata(path, meta));
}

// Inserts an item whose source name can sit in two places: the attribute, and a key of the same
// name inside info, which is where the migration takes it from. The caller has to save the
// context.
FileItem* item(ManagedObjectContext* context, const QString& path, const QVariant& infoName,
               const QString& sourceName = QString()) {
    FileItem* fileItem = FileItem::insertInManagedObjectContext(context);
    fileItem->setFullpath(path);
    fileItem->setSourceApplicationName(sourceName);
    // An invalid infoName means that the item gets no info map at all, which is a different case
    // from a map that holds an empty or a non-text name.
    if (infoName.isValid()) {
        fileItem->setInfo(QVariantMap{{QStringLiteral("sourceApplicationName"), infoName}});
    }
    return fileItem;
}

// Passes info on as given, so QVariant() makes a filter without info and a map makes one with
// exactly those scope keys. The caller saves.
Filter* filter(ManagedObjectContext* context, const QString& title, bool builtin, const QVariant& info) {
    Filter* f = Filter::insertInManagedObjectContext(context);
    f->setTitle(title);
    f->setBuiltinValue(builtin);
    f->setInfo(info);
    return f;
}

// One row of the table: how to prepare the folder and what must hold once the model has opened it.
// Maps and lists that are left empty check nothing, but origin is compared for every row.
struct MigrationCase {
    const char* name;
    // Builds the data folder.
    std::function<void(const QString& folder)> setup;
    // Source application name by path after opening ("<unset>" for none).
    std::map<QString, QString> names = {};
    // Scope keys by filter title after opening: "files,links" with "-" for an absent key.
    std::map<QString, QString> scopes = {};
    // The text as stored in metadata. The test compares it raw with the file and, turned into the
    // enum value, with what the model reports.
    QString origin = {};
    QStringList logged = {};
    QStringList notLogged = {};
};

// Keeps an absent key apart from a false one: includesFiles set to false with no includesLinks
// gives "0,-", not "0,0". Without that, a filter the migration left alone would look the same as
// one it had filled with false.
QString scopesOf(const Filter* f) {
    const auto show = [](const QVariant& v) {
        return v.isValid() ? QString::number(v.toBool()) : QStringLiteral("-");
    };
    return show(f->infoForKeyPath(QStringLiteral("includesFiles"))) + QLatin1Char(',') +
           show(f->infoForKeyPath(QStringLiteral("includesLinks")));
}

// Creates the folder too, since callers pass the path straight on to code that opens the file. The
// name has to be the one the model opens, or the prepared content would go unnoticed.
QString storeIn(const QString& folder) {
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("Quenbrook-v4.db"));
}

// Building the table touches no disk. The setup functions capture nothing and get their folder
// when their case runs, so each case works in its own temporary home.
std::vector<MigrationCase> cases() {
    return {
        {"LegacyImportMovesSourceNamesOutOfInfo",
         [](const QString& folder) {
             // Only a legacy store exists here, so it has to be imported before there is any name
             // to move; its three items give the count in the log line. The origin comes with the
             // import, which is why no backfill may be logged.
             QDir().mkpath(folder);
             test::makeLegacyStore(QDir(folder).filePath(QStringLiteral("Quenbrook.db")), 3);
         },
         {{"/home/user/file-00001.txt", "App 1"}, {"/home/user/file-00003.txt", "App 3"}},
         {},
         "upgradedFromV3",
         {"Migrated sourceApplicationName for 3 file items", "Completed sourceApplicationName V2 migration",
          "Completed built-in filter scope V1 migration"},
         {"[Migration] installOrigin backfilled=2"}},
        {"ItemsThatHaveNamesAreLeftAlone",
         [](const QString& folder) {
             // Item /a has different names in the two places and the attribute must win; /b has no
             // info. As nothing is moved, no count is logged, yet the migration still reports
             // completion. The origin already given keeps the backfill quiet.
             makeStore(storeIn(folder),
                       [](ManagedObjectContext* c) {
                           item(c, "/a", QStringLiteral("Other"), QStringLiteral("Editor"));
                           item(c, "/b", QVariant(), QStringLiteral("Viewer"));
                       },
                       {{kOrigin, QStringLiteral("fresh")}});
         },
         {{"/a", "Editor"}, {"/b", "Viewer"}},
         {},
         "fresh",
         {"Completed sourceApplicationName V2 migration"},
         {"Migrated sourceApplicationName for", "[Migration] installOrigin backfilled="}},
        {"EmptyOrNonTextNamesStayUnset",
         [](const QString& folder) {
             makeStore(storeIn(folder),
                       [](ManagedObjectContext* c) {
                           item(c, "/empty", QStringLiteral(""));
                           // This value and the list below could both be converted, as QVariant
                           // gives "42" for the number and "App" for a list of one string. They
                           // must stay unset all the same: the type decides, not whether a
                           // conversion would work.
                           item(c, "/number", 42);
                           item(c, "/list", QStringList{QStringLiteral("App")});
                           // An attribute that is empty but not null counts as missing, so the
                           // name in info fills it. This is the one item behind the count of 1 in
                           // the log.
                           item(c, "/blank-attribute", QStringLiteral("Browser"), QStringLiteral(""));
                       },
                       {{kOrigin, QStringLiteral("fresh")}});
         },
         {{"/empty", "<unset>"},
          {"/number", "<unset>"},
          {"/list", "<unset>"},
          {"/blank-attribute", "Browser"}},
         {},
         "fresh",
         {"Migrated sourceApplicationName for 1 file items"}},
        {"BuiltInFiltersGetTheirMissingScopes",
         [](const QString& folder) {
             makeStore(storeIn(folder),
                       [](ManagedObjectContext* c) {
                           // The key that is present keeps its false and only the absent one is
                           // added, so "0,-" becomes "0,0".
                           filter(c, "DOCUMENTS_FILTER", true,
                                  QVariantMap{{QStringLiteral("includesFiles"), false}});
                           // With no info at all both keys are added. This filter and the one
                           // above make up the 2 in the log line.
                           filter(c, "FLAGGED_FILTER", true, QVariant());
                           // Both keys are there already, so this filter is neither changed nor
                           // counted.
                           filter(c, "IMAGES_FILTER", true,
                                  QVariantMap{{QStringLiteral("includesFiles"), true},
                                              {QStringLiteral("includesLinks"), true}});
                           // Built-in, but its title only contains part of a known one. It must
                           // keep its absent keys, so titles are not matched by a fragment.
                           filter(c, "My FLAGGED", true, QVariant());
                       },
                       {{kOrigin, QStringLiteral("fresh")}});
             // A user filter that happens to carry a built-in title is not touched.
             auto coordinator = std::make_shared<platform::PersistentStoreCoordinator>(StoreModel::shared());
             // A second coordinator opens the file after makeStore has let go of it. It and its
             // context are locals of this setup, so they end before the model opens the same
             // store.
             coordinator->addSQLiteStore(QDir(folder).filePath(QStringLiteral("Quenbrook-v4.db")));
             auto c =
                 ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
             filter(c.get(), "FLAGGED_FILTER", false, QVariant());
             c->save();
         },
         {},
         {{"DOCUMENTS_FILTER", "0,0"},
          {"FLAGGED_FILTER builtin", "1,1"},
          {"FLAGGED_FILTER user", "-,-"},
          {"IMAGES_FILTER", "1,1"},
          {"My FLAGGED", "-,-"}},
         "fresh",
         {"Migrated scope metadata for 2 built-in filters", "Completed built-in filter scope V1 migration"}},
        {"OriginOfAnOlderStoreIsInferredFromTheLegacyBackup",
         [](const QString& folder) {
             // The store has no origin key, so the origin is worked out from the files beside it.
             // The number in the log is the enum value: 2 is written as upgradedFromV3 and 1 as
             // fresh.
             makeStore(storeIn(folder), [](ManagedObjectContext*) {}, {});
             test::makeLegacyStore(QDir(folder).filePath(QStringLiteral("Quenbrook-v3-backup.db")), 1);
         },
         {},
         {},
         "upgradedFromV3",
         {"[Migration] installOrigin backfilled=2"}},
        {"OriginOfAnOlderStoreWithoutLegacyFilesIsFresh",
         [](const QString& folder) {
             // An origin text that is not recognized is treated like a missing one and gets
             // overwritten. With no legacy file in the folder the answer is fresh.
             makeStore(storeIn(folder), [](ManagedObjectContext*) {},
                       {{kOrigin, QStringLiteral("sideloaded")}});
         },
         {},
         {},
         "fresh",
         {"[Migration] installOrigin backfilled=1"}},
        {"FlagsAlreadySetRunNothing",
         [](const QString& folder) {
             // The name sits only in info, so the migration would move it if it ran. That it stays
             // unset shows that a flag in the metadata is enough to skip the work.
             makeStore(
                 storeIn(folder), [](ManagedObjectContext* c) { item(c, "/x", QStringLiteral("Late")); },
                 {{kOrigin, QStringLiteral("upgradedFromV3")}, {kSourceFlag, true}, {kScopesFlag, true}});
         },
         {{"/x", "<unset>"}},
         {},
         "upgradedFromV3",
         {},
         {"Completed sourceApplicationName V2 migration", "Completed built-in filter scope V1 migration"}},
    };
}

class DataMigrations : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(DataMigrations, RunOnceAndRecordTheirFlagsWithTheNextSave) {
    const MigrationCase& c = GetParam();
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    c.setup(folder);
    const QString storePath = QDir(folder).filePath(QStringLiteral("Quenbrook-v4.db"));

    // Has to start before the model is constructed, since the lines it looks for are written
    // during construction.
    test::LogCapture log;
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    auto model = std::make_unique<ZMDataModel>(configuration);
    ZMDataModel::ContextPtr ui = model->uiContext();
    ASSERT_NE(ui, nullptr);

    for (const auto& [path, expected] : c.names) {
        const auto found =
            ui->fetchAs<FileItem>(FileItem::requestAllWhere(FileItemAttributes::fullpath(), path));
        // A fatal check, because front() below needs at least one result; more than one would mean
        // that an item had been duplicated.
        ASSERT_EQ(found.size(), 1u) << path.toStdString();
        const QString name = found.front()->sourceApplicationName();
        // Only a null name is shown as <unset>. An empty string left in the attribute would
        // therefore fail against that expectation.
        EXPECT_EQ(name.isNull() ? QStringLiteral("<unset>") : name, expected) << path.toStdString();
        // Items made by item() are given no type, so this is the value an item has when none was
        // set.
        EXPECT_EQ(found.front()->itemType(), QStringLiteral("file"));
    }
    for (const auto& [label, expected] : c.scopes) {
        // A label can end in a word that tells two filters with one title apart: "FLAGGED_FILTER
        // user" is fetched as FLAGGED_FILTER. A title starting with "My" contains a space itself
        // and is used whole.
        const QString title = label.section(QLatin1Char(' '), 0, 0) == QLatin1String("My")
                                  ? label
                                  : label.section(QLatin1Char(' '), 0, 0);
        std::vector<Filter*> filters =
            ui->fetchAs<Filter>(Filter::requestAllWhere(FilterAttributes::title(), title));
        if (label.endsWith(QLatin1String(" builtin")) || label.endsWith(QLatin1String(" user"))) {
            const bool builtin = label.endsWith(QLatin1String(" builtin"));
            // Drops the namesake of the other kind, so that one of the two FLAGGED_FILTER rows
            // remains for the size check.
            std::erase_if(filters, [&](Filter* f) { return f->builtinValue() != builtin; });
        }
        ASSERT_EQ(filters.size(), 1u) << label.toStdString();
        EXPECT_EQ(scopesOf(filters.front()), expected) << label.toStdString();
    }
    EXPECT_EQ(model->installOrigin(), QBStoreMigration::installOriginFromMetadata({{kOrigin, c.origin}}));
    for (const QString& line : c.logged) {
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    }
    for (const QString& prefix : c.notLogged) {
        EXPECT_TRUE(log.matching(prefix).isEmpty()) << prefix.toStdString();
    }

    // The flags and the origin reach the file with the next save that writes the store.
    FileItem::insertInManagedObjectContext(ui.get())->setFullpath(QStringLiteral("/next"));
    bool saved = false;
    model->saveContextToPersistentStore(ui, [&] { saved = true; });
    ASSERT_TRUE(test::waitUntil([&] { return saved; }));
    // The model goes before the file is read, and the metadata below comes from disk, not from the
    // store object in memory. So a flag that was set but never written would be noticed here.
    model.reset();
    const QVariantMap meta = platform::StoreFile::readMetadata(storePath).value_or(QVariantMap());
    EXPECT_TRUE(meta.value(kSourceFlag).toBool());
    EXPECT_TRUE(meta.value(kScopesFlag).toBool());
    EXPECT_EQ(meta.value(kOrigin).toString(), c.origin);
}

// The case name becomes part of the test name, so googletest needs it to be unique and free of
// spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Cases, DataMigrations, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A store without a save that reaches it keeps its flags only in memory; the next launch runs the
// migrations again, and they change nothing the second time.
TEST(DataMigrationsRetry, UnsavedFlagsMeanTheMigrationsRunAgain) {
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    makeStore(storeIn(folder), [](ManagedObjectContext* c) { item(c, "/r", QStringLiteral("Reader")); },
              {{kOrigin, QStringLiteral("fresh")}});
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    {
        // The first launch. The model leaves this block without any save being requested by the
        // test.
        test::LogCapture log;
        ZMDataModel model(configuration);
        EXPECT_TRUE(log.contains(QStringLiteral("Migrated sourceApplicationName for 1 file items")));
    }
    test::LogCapture log;
    ZMDataModel model(configuration);
    EXPECT_TRUE(log.contains(QStringLiteral("Completed sourceApplicationName V2 migration")));
    // The first launch did write the moved name, as the second finds nothing left to move and the
    // name is in place. Only the flag was lost, so a repeated run costs time but changes no data.
    EXPECT_TRUE(log.matching(QStringLiteral("Migrated sourceApplicationName")).isEmpty());
    const auto items = model.uiContext()->fetchAs<FileItem>(FileItem::requestAll());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front()->sourceApplicationName(), QStringLiteral("Reader"));
}

TEST(DataMigrationsFailure, AFailedSaveIsLoggedAndLeavesTheFlagUnset) {
    test::TempHome home;
    const QString folder = home.filePath(QStringLiteral(".local/share/Quenbrook"));
    ZMDataModel::Configuration configuration;
    configuration.dataDirectory = folder;
    configuration.inMemory = false;
    ZMDataModel model(configuration);
    auto coordinator = model.persistentStoreCoordinator();
    {
        // Opening the empty store has already completed both migrations. These rows come in later
        // through a separate context, one for each migration, so that each has something to change
        // and save.
        auto c = ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        item(c.get(), "/s", QStringLiteral("Mail"));
        filter(c.get(), "AUDIO_FILTER", true, QVariant());
        ASSERT_TRUE(c->save());
    }
    // The context argument is ignored, so every save that asks the interceptor fails.
    model.setSaveInterceptorForTesting([](const ManagedObjectContext*) { return test::injectedSaveError(); });
    platform::PersistentStore* store = coordinator->store();
    // The flags set at opening would make the call below skip its work, so both are taken out of
    // the metadata first.
    QVariantMap meta = store->metadata();
    meta.remove(kSourceFlag);
    meta.remove(kScopesFlag);
    store->setMetadata(meta);

    test::LogCapture log;
    model.runDataMigrationsForStore(store);
    // One failure from each migration: the first one failing must not keep the second from being
    // tried.
    EXPECT_EQ(log.matching(QStringLiteral("Failed to save migration: ")).size(), 1);
    EXPECT_EQ(log.matching(QStringLiteral("Failed to save built-in filter scope migration: ")).size(), 1);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Failed sourceApplicationName V2 migration; will retry on next launch")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Failed built-in filter scope V1 migration; will retry on next launch")));
    // The absent flags are what makes the retry promised in the log happen at the next launch.
    EXPECT_FALSE(store->metadata().contains(kSourceFlag));
    EXPECT_FALSE(store->metadata().contains(kScopesFlag));
}

TEST(DataMigrationsInMemory, RunWithoutInferringAnOrigin) {
    test::TempHome home;
    // A legacy store is put in the folder on purpose. An in-memory model must neither derive an
    // origin from it nor create a store file next to it, though it still runs both migrations.
    test::makeLegacyStore(home.filePath(QStringLiteral("Quenbrook.db")), 1);
    const auto model = test::makeInMemoryDataModel(home.path());
    const QVariantMap meta = model->persistentStoreCoordinator()->store()->metadata();
    EXPECT_TRUE(meta.value(kSourceFlag).toBool());
    EXPECT_TRUE(meta.value(kScopesFlag).toBool());
    EXPECT_FALSE(meta.contains(kOrigin));
    EXPECT_EQ(model->installOrigin(), QBInstallOriginUnknown);
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("Quenbrook-v4.db"))));
}

TEST(InstallOrigin, MetadataValues) {
    // Reading is strict: the text must match in case as well, and a number, an unknown text or a
    // missing key all give the unknown origin.
    const std::vector<std::pair<QVariant, QBInstallOrigin>> reads{
        {QStringLiteral("fresh"), QBInstallOriginFresh},
        {QStringLiteral("upgradedFromV3"), QBInstallOriginUpgradedFromV3},
        {QStringLiteral("Fresh"), QBInstallOriginUnknown},
        {QStringLiteral("anything"), QBInstallOriginUnknown},
        {1, QBInstallOriginUnknown},
        {QVariant(), QBInstallOriginUnknown},
    };
    for (const auto& [value, origin] : reads) {
        QVariantMap meta{{QStringLiteral("Other"), 1}};
        // An invalid value stands for a missing key, so nothing is inserted for it.
        if (value.isValid()) {
            meta.insert(kOrigin, value);
        }
        EXPECT_EQ(QBStoreMigration::installOriginFromMetadata(meta), origin)
            << value.toString().toStdString();
    }
    const QVariantMap start{{kOrigin, QStringLiteral("fresh")}, {QStringLiteral("Other"), 1}};
    // Writing goes by number: 0 removes the key, 1 and 2 set it to fresh and upgradedFromV3, and
    // an undefined number such as 7 leaves the map as it was. Other keys survive in each case.
    EXPECT_EQ(QBStoreMigration::metadata(start, 0), (QVariantMap{{QStringLiteral("Other"), 1}}));
    EXPECT_EQ(QBStoreMigration::metadata(start, 2).value(kOrigin), QStringLiteral("upgradedFromV3"));
    EXPECT_EQ(QBStoreMigration::metadata({}, 1), (QVariantMap{{kOrigin, QStringLiteral("fresh")}}));
    EXPECT_EQ(QBStoreMigration::metadata(start, 7), start);
}

}  // namespace
