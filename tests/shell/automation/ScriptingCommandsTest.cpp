/*
 * Runs the script commands, element lookups, Services provider and template runner by direct
 * calls, without a bus. Most tests make items and filters in the fixture's store, run a command
 * and compare the result with the calls that the fixture recorded or the lines that LogCapture
 * collected. Lookups by index into the entries depend on a snapshot that the refresh command
 * fills, while lookups by unique ID work without it. The template tests need no store: they write
 * template files to a temporary directory and load them from there.
 */
#include "ScriptingFixture.h"

#include "model/IndexSettings.h"
#include "platform/files/NativePath.h"
#include "shell/automation/QBAddEntryScriptCommand.h"
#include "shell/automation/QBAppleScriptRunner.h"
#include "shell/automation/QBJSONEntriesCommand.h"
#include "shell/automation/QBRefreshEntriesCommand.h"
#include "shell/automation/QBServiceProvider.h"
#include "shell/automation/ScriptingElements.h"

#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::LogCapture;
using test::ScriptingFixture;
using AddPathCall = ScriptingFixture::AddPathCall;

// Joins the gtest fixture with the scripting one, which supplies the store, the makers for items
// and filters, and the lists of recorded calls. The two static helpers turn exported JSON and an
// expected range into path lists that can be compared directly.
class ScriptCommands : public ::testing::Test, public ScriptingFixture {
  protected:
    // The "fullpath" of every exported object, in order.
    static QStringList exportedPaths(const QString& json) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        // The parse error is checked here because a document that failed to parse would give an
        // empty list, which looks the same as a correct export of an empty store.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
        EXPECT_TRUE(document.isArray());
        QStringList paths;
        for (const QJsonValue& value : document.array()) {
            paths << value.toObject().value(QStringLiteral("fullpath")).toString();
        }
        return paths;
    }
    // Counts down from the newest number: itemPaths(11, 5) gives item-11 to item-7. With count
    // equal to newest + 1 the list ends at item-0.
    static QStringList itemPaths(int newest, int count) {
        QStringList paths;
        for (int i = newest; i > newest - count; --i) {
            paths << QStringLiteral("/files/item-%1.txt").arg(i);
        }
        return paths;
    }
};

// ---- add recent ------------------------------------------------------------------------------------

TEST_F(ScriptCommands, AddRecentAddsOnlyFileURLsAndReportsTheRest) {
    LogCapture log;
    // Three of the five must be refused: the https URL, the plain string, which is a path but not
    // a URL, and the file URL that names a server. The good ones stand first and last, so a
    // refusal in between must not end the loop.
    const QVariantList direct{QUrl::fromLocalFile(QStringLiteral("/home/ann/a b.txt")),
                              QUrl(QStringLiteral("https://h/etc/x")), QStringLiteral("/etc/passwd"),
                              QUrl(QStringLiteral("file://server/share/x")),
                              QUrl::fromLocalFile(QStringLiteral("/home/ann/c.txt"))};
    QBAddEntryScriptCommand(direct, {{"source", "My Ed"},
                                     {"displayPath", "~/a b.txt"},
                                     {"bundleID", "ed.desktop"},
                                     {"callbackURL", "ed://open"}})
        .performDefaultImplementation();
    // The arguments belong to the call and not to a file, so both files get the same source,
    // callback URL, display path and bundle ID.
    EXPECT_EQ(addPathCalls, (std::vector<AddPathCall>{
                                {"/home/ann/a b.txt", "My Ed", "ed://open", "~/a b.txt", "ed.desktop"},
                                {"/home/ann/c.txt", "My Ed", "ed://open", "~/a b.txt", "ed.desktop"}}));
    EXPECT_EQ(log.countContaining("Bad URL (or not a URL) passed to 'add recent' command: "), 3);
    EXPECT_TRUE(log.contains("Bad URL (or not a URL) passed to 'add recent' command: https://h/etc/x"));
    EXPECT_TRUE(log.contains("Bad URL (or not a URL) passed to 'add recent' command: /etc/passwd"));
}

// A flood of bad URLs in one call costs a few log lines, not one per URL; the good ones still count.
TEST_F(ScriptCommands, AddRecentWithManyBadURLsLogsTheFirstFewAndACount) {
    LogCapture log;
    QVariantList direct;
    for (int i = 0; i < 10000; ++i) {
        direct << QUrl(QStringLiteral("https://h/%1").arg(i));
    }
    // The good URL comes after all the bad ones, so it is added only if the command goes on
    // through the list once it has stopped logging.
    direct << QUrl::fromLocalFile(QStringLiteral("/home/ann/kept.txt"));
    QBAddEntryScriptCommand(direct, {}).performDefaultImplementation();
    ASSERT_EQ(addPathCalls.size(), 1u);
    EXPECT_EQ(addPathCalls[0].path, QStringLiteral("/home/ann/kept.txt"));
    EXPECT_EQ(log.countContaining("Bad URL (or not a URL) passed to 'add recent' command: "),
              QBAddEntryScriptCommand::kBadURLsLoggedSingly);
    // The summary counts just the URLs that got no line of their own: 10000 less those logged
    // singly.
    EXPECT_TRUE(log.contains(QString(QBAddEntryScriptCommand::kMoreBadURLsFormat)
                                 .arg(10000 - QBAddEntryScriptCommand::kBadURLsLoggedSingly)));
}

// A callback URL that may not be opened, given with many files, is refused once for the call: one
// log line, and none of the files keeps it.
TEST_F(ScriptCommands, AddRecentWithARefusedCallbackURLSaysSoOnce) {
    LogCapture log;
    QVariantList direct;
    for (int i = 0; i < 2000; ++i) {
        direct << QUrl::fromLocalFile(QStringLiteral("/home/ann/file-%1.txt").arg(i));
    }
    QBAddEntryScriptCommand(direct, {{"callbackURL", "javascript:alert(1)"}}).performDefaultImplementation();
    // Refusing the callback URL does not refuse the files: all 2000 are still added, each with an
    // empty callback URL.
    ASSERT_EQ(addPathCalls.size(), 2000u);
    for (const AddPathCall& call : addPathCalls) {
        EXPECT_TRUE(call.callbackURL.isEmpty()) << call.path.toStdString();
    }
    // Counts the URL's text over the whole log, so a line per file from any other step would fail
    // here too.
    EXPECT_EQ(log.countContaining("javascript:alert(1)"), 1) << log.messages().join(u'\n').toStdString();
    // The first arg fills the lowest placeholder with the URL and the second fills the next with
    // the number of files.
    EXPECT_TRUE(log.contains(QString(QBAddEntryScriptCommand::kRefusedCallbackURLFormat)
                                 .arg(QStringLiteral("javascript:alert(1)"))
                                 .arg(2000)));
}

// The direct parameter must be a list: a single URL outside a list adds nothing and logs
// kNoURLsArray. Arguments that were not given reach addPath as null strings, which differ from
// empty ones under isNull.
TEST_F(ScriptCommands, AddRecentWithoutAListOrArgumentsAddsNothingOrAbsentValues) {
    LogCapture log;
    QBAddEntryScriptCommand(QUrl::fromLocalFile(QStringLiteral("/x")), {}).performDefaultImplementation();
    EXPECT_TRUE(addPathCalls.empty());
    EXPECT_TRUE(log.contains(QBAddEntryScriptCommand::kNoURLsArray));

    QBAddEntryScriptCommand(QVariantList{QUrl::fromLocalFile(QStringLiteral("/x"))}, {})
        .performDefaultImplementation();
    ASSERT_EQ(addPathCalls.size(), 1u);
    EXPECT_TRUE(addPathCalls[0].source.isNull());
    EXPECT_TRUE(addPathCalls[0].bundleID.isNull());
}

// ---- JSON export -----------------------------------------------------------------------------------

TEST_F(ScriptCommands, JSONExportHonoursTheLimitNewestFirst) {
    makeItems(12);
    // A positive whole number limits the export, signed or unsigned. Zero, a negative number, a
    // string such as "5" and a missing limit all give the full list of 12, as does a limit above
    // the number stored.
    const std::vector<std::pair<QVariantMap, QStringList>> cases{
        {{{"limit", 5u}}, itemPaths(11, 5)},   {{{"limit", 1}}, itemPaths(11, 1)},
        {{{"limit", 0u}}, itemPaths(11, 12)},  {{}, itemPaths(11, 12)},
        {{{"limit", 50u}}, itemPaths(11, 12)}, {{{"limit", -3}}, itemPaths(11, 12)},
        {{{"limit", "5"}}, itemPaths(11, 12)},
    };
    for (const auto& [arguments, expected] : cases) {
        const auto json = QBJSONEntriesCommand(arguments).performDefaultImplementation();
        ASSERT_TRUE(json.has_value());
        EXPECT_EQ(exportedPaths(*json), expected) << QVariant(arguments).toString().toStdString();
    }
}

// The export must hold an item exactly as its own encoder writes it, changed by nothing but the
// indentation inside the array.
TEST_F(ScriptCommands, JSONExportWritesEachItemInItsJSONForm) {
    std::vector<FileItem*> items = makeItems(3);
    items[2]->setSourceApplicationName(QStringLiteral("My Ed"));
    ASSERT_TRUE(ui->save());
    // With three items, limit 1 leaves the newest, items[2], which is the one whose source
    // application was set above.
    const auto json = QBJSONEntriesCommand({{"limit", 1u}}).performDefaultImplementation();
    ASSERT_TRUE(json.has_value());
    // The item's text is moved two spaces to the right: replace indents each line after the first,
    // and prepend indents the first. The brackets then stand on lines of their own.
    const QByteArray expected =
        "[\n" + items[2]->encode().toJson(FileItem::jsonFormat()).replace("\n", "\n  ").prepend("  ") + "\n]";
    EXPECT_EQ(json->toUtf8(), expected);
    // Spells out the form the item has inside the array: a space on both sides of the colon and
    // each slash in the path written with a backslash before it.
    EXPECT_TRUE(json->contains(QStringLiteral("\"fullpath\" : \"\\/files\\/item-2.txt\"")))
        << json->toStdString();
}

// A script can tell the two cases apart: an empty store gives a valid "[]"-like array, while a
// missing store gives no value and an error text.
TEST_F(ScriptCommands, JSONExportOfAnEmptyStoreIsAnEmptyArrayAndWithoutAStoreAFailure) {
    const auto json = QBJSONEntriesCommand({{"limit", 5u}}).performDefaultImplementation();
    ASSERT_TRUE(json.has_value());
    EXPECT_TRUE(exportedPaths(*json).isEmpty());

    // A callback that answers null stands for an application without a store.
    ScriptingServices::shared().dataModel = [] { return nullptr; };
    QString error;
    EXPECT_FALSE(QBJSONEntriesCommand().performDefaultImplementation(&error).has_value());
    EXPECT_EQ(error, QBJSONEntriesCommand::kExportFailed);
}

// ---- elements --------------------------------------------------------------------------------------

TEST_F(ScriptCommands, LookupsByUniqueIDAnswerOnlyStoredObjectsOfTheEntityAsked) {
    std::vector<FileItem*> items = makeItems(3);
    Filter* filter = makeFilter(QStringLiteral("Docs"), 1, {items[0]});
    // A stored row that is neither an item nor a filter. Its ID is valid in this store, so a
    // lookup has to check the entity as well as the ID.
    auto* rule = dynamic_cast<IndexSettings*>(IndexSettings::insertInManagedObjectContext(ui.get()));
    ASSERT_NE(rule, nullptr);
    rule->setTypeValue(IndexSettingsTypeExcludedPath);
    rule->setValue(QStringLiteral("/tmp"));
    FileItem* gone = FileItem::insertInManagedObjectContext(ui.get());
    ASSERT_TRUE(ui->save());
    // The ID is taken after the save and before the deletion, so it is the ID of a row that really
    // was stored, and the deleted object need not be touched again.
    const QString goneID = gone->identifier();
    ui->deleteObject(gone);
    ASSERT_TRUE(ui->save());

    QString otherStore = items[1]->identifier();
    const auto parts = platform::ManagedObjectID::parseURI(otherStore);
    ASSERT_TRUE(parts.has_value());
    // Changes just the store part of a good ID, so the rest still matches items[1] and only the
    // store can be the reason for refusing it.
    otherStore.replace(parts->storeUUID, QStringLiteral("00000000-0000-4000-8000-000000000000"));

    const QString ruleID = rule->objectID().uriRepresentation();
    struct Case {
        const char* name;
        QString id;
        // One column serves both keys because a lookup by ID under "selectedEntries" does not ask
        // whether the item is selected; this test selects nothing and still expects the item.
        platform::ManagedObject* entry;  // under "entries" and "selectedEntries"
        platform::ManagedObject* inFilters;
    };
    const std::vector<Case> cases{
        {"item", items[1]->identifier(), items[1], nullptr},
        {"item with spaces around", " " + items[2]->identifier() + "\n", items[2], nullptr},
        {"filter", filter->identifier(), nullptr, filter},
        {"rule row", ruleID, nullptr, nullptr},
        {"deleted item", goneID, nullptr, nullptr},
        {"other store", otherStore, nullptr, nullptr},
        {"file URL", QUrl::fromLocalFile("/files/item-1.txt").toString(), nullptr, nullptr},
        {"empty", QString(), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptingElements::valueInEntriesWithUniqueID(c.id), c.entry) << c.name;
        EXPECT_EQ(ScriptingElements::valueInSelectedEntriesWithUniqueID(c.id), c.entry) << c.name;
        EXPECT_EQ(ScriptingElements::valueInFiltersWithUniqueID(c.id), c.inFilters) << c.name;
        EXPECT_EQ(ScriptingElements::valueWithUniqueID(c.id, "entries"), c.entry) << c.name;
        EXPECT_EQ(ScriptingElements::valueWithUniqueID(c.id, "filters"), c.inFilters) << c.name;
        // "rules" is not a key that scripts can use, so even the rule's own ID finds nothing under
        // it.
        EXPECT_EQ(ScriptingElements::valueWithUniqueID(c.id, "rules"), nullptr) << c.name;
    }
}

// Each key has its own order: "entries" is newest first from the snapshot, "selectedEntries" keeps
// the order of the selection, and "filters" lists the active filters by their sort position. An
// index outside the list, or an unknown key, gives null.
TEST_F(ScriptCommands, ElementsByIndexFollowTheirLists) {
    std::vector<FileItem*> items = makeItems(4);
    // The filters are made in the opposite order to their positions, so a list in order of
    // creation would fail below.
    Filter* second = makeFilter(QStringLiteral("B"), 2, {});
    Filter* first = makeFilter(QStringLiteral("A"), 1, {});
    Filter* inactive = makeFilter(QStringLiteral("Off"), 3, {});
    // The inactive filter takes no index, so index 2 under "filters" is past the end although
    // three filters are stored.
    inactive->setActiveValue(false);
    ASSERT_TRUE(ui->save());
    selection = {items[1], items[3]};

    // The items snapshot is empty until a refresh.
    EXPECT_EQ(ScriptingElements::valueAtIndex(0, "entries"), nullptr);
    // The command with no filters still refreshes the items manager once, and that fills the
    // snapshot the cases below read.
    QBRefreshEntriesCommand().performDefaultImplementation();
    EXPECT_EQ(calls, QStringList{"refreshForAppleScript"});

    struct Case {
        qsizetype index;
        const char* key;
        platform::ManagedObject* expected;
    };
    const std::vector<Case> cases{
        {0, "entries", items[3]},         {3, "entries", items[0]},
        {4, "entries", nullptr},          {-1, "entries", nullptr},
        {0, "selectedEntries", items[1]}, {1, "selectedEntries", items[3]},
        {2, "selectedEntries", nullptr},  {0, "filters", first},
        {1, "filters", second},           {2, "filters", nullptr},
        {0, "favorites", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptingElements::valueAtIndex(c.index, c.key), c.expected) << c.key << " " << c.index;
    }
    EXPECT_EQ(ScriptingElements::filters(), (std::vector<Filter*>{first, second}));
    // The index in a specifier is the zero-based place in the filter list, not the position given
    // to makeFilter, which was 1.
    EXPECT_EQ(first->objectSpecifier().index, 0);

    for (const char* key : {"entries", "selectedEntries", "filters"}) {
        EXPECT_TRUE(ScriptingElements::delegateHandlesKey(key)) << key;
    }
    // Keys must match exactly: a capital letter, a singular form or an empty key is not handled.
    for (const char* key : {"Entries", "entry", "favorites", ""}) {
        EXPECT_FALSE(ScriptingElements::delegateHandlesKey(key)) << key;
    }
}

// The command refreshes the items manager first and then lets each given filter cache its entries,
// so the caches are built from refreshed items. A filter that was not given keeps an empty cache.
TEST_F(ScriptCommands, RefreshOfTwoFiltersCachesBothAfterTheItemsManager) {
    std::vector<FileItem*> items = makeItems(5);
    Filter* a = makeFilter(QStringLiteral("A"), 1, {items[0], items[4], items[2]});
    Filter* b = makeFilter(QStringLiteral("B"), 2, {items[1]});
    Filter* untouched = makeFilter(QStringLiteral("C"), 3, {items[3]});
    std::vector<size_t> cachedWhenManagerRefreshed;
    ScriptingServices::shared().refreshForAppleScript = [&] {
        // Notes both cache sizes at the moment the manager is refreshed. Looking after the command
        // could not show which of the two steps came first.
        cachedWhenManagerRefreshed = {a->entries().size(), b->entries().size()};
    };
    QBRefreshEntriesCommand({a, b}).performDefaultImplementation();
    EXPECT_EQ(cachedWhenManagerRefreshed, (std::vector<size_t>{0, 0}));
    // The filter got its items in the order 0, 4, 2 and caches them newest first, as 4, 2, 0.
    EXPECT_EQ(a->entries(), (std::vector<FileItem*>{items[4], items[2], items[0]}));
    EXPECT_EQ(b->entries(), std::vector<FileItem*>{items[1]});
    EXPECT_TRUE(untouched->entries().empty());

    const QVariantMap properties = ScriptingElements::propertiesOfFilter(*a);
    EXPECT_EQ(properties.value("id").toString(), a->identifier());
    EXPECT_EQ(properties.value("index").toInt(), 0);
    // The entries appear in a filter's properties as identifiers, in the order of the cache, and
    // not as nested items.
    EXPECT_EQ(properties.value("entries").toStringList(),
              (QStringList{items[4]->identifier(), items[2]->identifier(), items[0]->identifier()}));
}

// ---- Services --------------------------------------------------------------------------------------

TEST_F(ScriptCommands, ServicesAcceptFileURLsAndAbsolutePathsOnly) {
    // A list is taken whole or not at all: one bad entry refuses the good ones beside it, unlike
    // "add recent". An accepted list makes a single addPaths call, and an empty list is accepted
    // without a call, so its added value is empty.
    struct Case {
        QStringList entries;
        bool accepted;
        std::vector<QStringList> added;
    };
    // A file URL may name no host or localhost, and its scheme may be in capitals. Another host, a
    // query, a relative path, a null character or a raw space in a URL is refused, while a plain
    // absolute path may contain spaces.
    const std::vector<Case> cases{
        {{"file:///home/ann/a%20b.txt", "file:///home/ann/c.txt"},
         true,
         {{"/home/ann/a b.txt", "/home/ann/c.txt"}}},
        {{"/home/ann/plain path.txt"}, true, {{"/home/ann/plain path.txt"}}},
        {{"file://localhost/x", "FILE:///y"}, true, {{"/x", "/y"}}},
        {{}, true, {}},
        {{"https://h/etc/x"}, false, {}},
        {{"file:///ok", "https://h/etc/x"}, false, {}},
        {{"file://h/etc/x"}, false, {}},
        {{"file:relative"}, false, {}},
        {{"file:///x?query"}, false, {}},
        {{"relative/path"}, false, {}},
        {{""}, false, {}},
        {{"file:///x%00y"}, false, {}},
        {{QStringLiteral("/x") + QChar(0)}, false, {}},
        {{"file:///a b"}, false, {}},
    };
    QBServiceProvider provider;
    for (const Case& c : cases) {
        addPathsCalls.clear();
        QString error;
        EXPECT_EQ(provider.addToQuenbrookService(c.entries, QString(), &error), c.accepted)
            << c.entries.join(' ').toStdString();
        EXPECT_EQ(addPathsCalls, c.added) << c.entries.join(' ').toStdString();
        // The error text must be set exactly when the entries are refused, since a caller may show
        // it.
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.entries.join(' ').toStdString();
    }
}

// A file manager hands a file whose name is not UTF-8 over as a file URL with the name's bytes
// percent-encoded: the path keeps those bytes, and so still names the file.
TEST(ServiceProviderPaths, AFileURLKeepsTheBytesOfANameThatIsNotUtf8) {
    const std::optional<QString> path =
        QBServiceProvider::pathOfFileURL(QUrl(QStringLiteral("file:///home/ann/bad-%FF%FE-name%20x.txt")));
    ASSERT_TRUE(path);
    // Compares the bytes that go to the file system, because bytes FF and FE are not valid UTF-8
    // and have no ordinary character to compare. The valid pair C3 A9 below decodes to one plain
    // letter.
    EXPECT_EQ(platform::encodePath(*path), QByteArray("/home/ann/bad-\xFF\xFE-name x.txt"));
    EXPECT_EQ(QBServiceProvider::pathOfFileURL(QUrl(QStringLiteral("file:///home/ann/caf%C3%A9.txt"))),
              QStringLiteral("/home/ann/caf\u00E9.txt"));
}

// ---- template runner -------------------------------------------------------------------------------

class TemplateRunner : public ::testing::Test {
  protected:
    // The ASSERT here ends just this helper and not the calling test. The file is closed when it
    // goes out of scope, so a runner loaded afterwards reads the full text.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(bundle.filePath(name + ".applescriptTemplate"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir bundle;
};

TEST_F(TemplateRunner, LoadsTemplatesAndRefusesWhatCannotBeRead) {
    write("greet", "tell application \"@1@\" to open \"@2@\"");
    // The bytes FF and FE never occur in UTF-8, so the file can be opened but its text cannot be
    // decoded.
    write("broken", QByteArray("\xff\xfe bad", 6));
    // A directory with a template's name exists and yet cannot be read as a file, which is a
    // different failure from "missing".
    QDir(bundle.path()).mkdir("folder.applescriptTemplate");

    const auto runner = QBAppleScriptRunner::initWithAppleScriptNamed("greet", bundle.path());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->scriptTemplate(), "tell application \"@1@\" to open \"@2@\"");

    for (const char* name : {"missing", "broken", "folder"}) {
        LogCapture log;
        EXPECT_EQ(QBAppleScriptRunner::initWithAppleScriptNamed(name, bundle.path()), nullptr) << name;
        // Compares just the start of the line, with the full path of the template, because the
        // reason after it differs from case to case.
        EXPECT_TRUE(
            log.containsPrefix(QStringLiteral("Error loading script %1: ")
                                   .arg(bundle.filePath(QString::fromLatin1(name) + ".applescriptTemplate"))))
            << name << log.messages().join('\n').toStdString();
    }
    // Without a directory the runner looks in its default place, which does not have the template
    // written for this test.
    EXPECT_EQ(QBAppleScriptRunner::initWithAppleScriptNamed("greet"), nullptr);
}

// Parameter n replaces @n@ wherever it occurs, one parameter after another over the text as filled
// so far. A placeholder without a parameter stays as it is, and @1@ does not match inside @10@
// because the closing sign is part of the placeholder.
TEST_F(TemplateRunner, FillsPlaceholdersInOrderOverTheWholeText) {
    write("chain", "a=@1@ b=@2@ j=@10@ again=@1@ none=@3@");
    const auto runner = QBAppleScriptRunner::initWithAppleScriptNamed("chain", bundle.path());
    ASSERT_NE(runner, nullptr);
    const std::vector<std::pair<QStringList, QString>> cases{
        {{}, "a=@1@ b=@2@ j=@10@ again=@1@ none=@3@"},
        {{"x"}, "a=x b=@2@ j=@10@ again=x none=@3@"},
        // The first parameter brings the placeholder of the second, which is filled in turn.
        {{"<@2@>", "y"}, "a=<y> b=y j=@10@ again=<y> none=@3@"},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "a=1 b=2 j=ten again=1 none=3"},
    };
    for (const auto& [parameters, expected] : cases) {
        EXPECT_EQ(runner->filledScript(parameters), expected) << parameters.join(',').toStdString();
    }
}

// Running a script fails in two steps: the call returns false with the error information already
// set, and the failure block follows later from the event loop.
TEST_F(TemplateRunner, RunningReportsThatAppleScriptIsNotAvailableThroughTheFailurePath) {
    write("run", "return \"@1@\"");
    const auto runner = QBAppleScriptRunner::initWithAppleScriptNamed("run", bundle.path());
    ASSERT_NE(runner, nullptr);
    QBAppleScriptRunner* failedWith = nullptr;
    bool succeeded = false;
    // Both blocks write to locals of this test, so the wait below must see the failure block run
    // before the test returns.
    runner->setSuccessBlock([&](QBAppleScriptRunner*) { succeeded = true; });
    runner->setFailureBlock([&](QBAppleScriptRunner* r) { failedWith = r; });

    EXPECT_FALSE(runner->executeWithParameters({"x"}));
    EXPECT_EQ(runner->errorInfo().value(QBAppleScriptRunner::kErrorMessageKey).toString(),
              QBAppleScriptRunner::kNotAvailableMessage);
    EXPECT_FALSE(runner->result().isValid());
    // The block comes later, on the main queue.
    EXPECT_EQ(failedWith, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failedWith != nullptr; }, 5000));
    EXPECT_EQ(failedWith, runner.get());
    // Checked after the wait, so a success block that ran in the meantime would be noticed too.
    EXPECT_FALSE(succeeded);
}

}  // namespace
}  // namespace quenbrook
