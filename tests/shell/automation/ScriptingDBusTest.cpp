// Runs on a private session bus (dbus label): the scripting and Services interfaces beside the
// single-instance interface, called by another connection and by gdbus.
#include "ScriptingFixture.h"

#include "kit/SharedConstants.h"
#include "model/IndexSettings.h"
#include "platform/desktop/SingleInstance.h"
#include "shell/automation/ScriptingDBusAdaptor.h"
#include "shell/automation/ServicesDBusAdaptor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using platform::SingleInstance;

// Sets up the application's side of the bus in this process and calls it in two ways: from a
// second connection through call and script, and from a gdbus child process. Both kinds of request
// are answered on this thread, so the helpers keep the event loop running while they wait. The
// services behind the interfaces are the recorders and the store of ScriptingFixture.
class ScriptingBus : public ::testing::Test, public test::ScriptingFixture {
  protected:
    void SetUp() override {
        // This process must own the service name, or the calls below would reach another owner. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(instance.claim({}), SingleInstance::Role::Primary);
        // Both adaptors attach to the instance, so their interfaces answer at the same object path
        // as its own.
        scripting = new ScriptingDBusAdaptor(&instance);
        services = new ServicesDBusAdaptor(&instance);
        // A connection of its own, with a name, makes the calls pass through the bus daemon as
        // those of another program do. TearDown needs the same name to close it.
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("scripting-test-client")));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        // The session bus connection is shared by the whole process and outlives this fixture, so
        // the object and the name are released here for the next test to claim Primary again.
        QDBusConnection::sessionBus().unregisterObject(QString(SingleInstance::kObjectPath));
        QDBusConnection::sessionBus().interface()->unregisterService(QString(SingleInstance::kServiceName));
        // The connection closes once its last handle is gone, so this one is dropped before the
        // name is disconnected.
        client.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("scripting-test-client"));
    }

    // A call through the bus daemon from another connection; the main loop keeps running meanwhile,
    // since the interface answers on the main thread.
    QDBusMessage call(QLatin1StringView interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString(SingleInstance::kServiceName),
                                           QString(SingleInstance::kObjectPath), QString(interface), method);
        message.setArguments(arguments);
        return client->call(message, QDBus::BlockWithGui, 20000);
    }
    QDBusMessage script(const QString& method, const QVariantList& arguments = {}) {
        return call(ScriptingDBusAdaptor::kInterface, method, arguments);
    }

    // A reply carries a list of maps as a QDBusArgument that still has to be unpacked with >>. An
    // error reply gives an empty list, so a test that expects certain elements fails on the
    // comparison and does not read a missing argument.
    static QList<QVariantMap> elements(const QDBusMessage& reply) {
        QList<QVariantMap> list;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            qvariant_cast<QDBusArgument>(reply.arguments().at(0)) >> list;
        }
        return list;
    }
    // The same for a reply with a single map: after an error the map is empty and a value read
    // from it is an invalid QVariant.
    static QVariantMap element(const QDBusMessage& reply) {
        QVariantMap map;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            qvariant_cast<QDBusArgument>(reply.arguments().at(0)) >> map;
        }
        return map;
    }
    static QStringList ids(const QList<QVariantMap>& list) {
        QStringList out;
        for (const QVariantMap& map : list) {
            out << map.value("id").toString();
        }
        return out;
    }
    // Keeps the order of the items given, so a comparison with ids checks the order as well as the
    // members.
    static QStringList itemIDs(const std::vector<FileItem*>& items) {
        QStringList out;
        for (const FileItem* item : items) {
            out << item->identifier();
        }
        return out;
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // `gdbus call` as a script would write it.
    Run gdbus(const QString& method, const QStringList& arguments,
              QLatin1StringView interface = ScriptingDBusAdaptor::kInterface) {
        QProcess process;
        process.start(
            QStringLiteral("gdbus"),
            QStringList{"call", "--session", "--dest", SingleInstance::kServiceName, "--object-path",
                        SingleInstance::kObjectPath, "--method", QString(interface) + "." + method} +
                arguments);
        // The child process calls back into this one, so the wait must run the event loop. A
        // blocking wait for the process would keep the interface from answering until the time ran
        // out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    SingleInstance instance;
    ScriptingDBusAdaptor* scripting = nullptr;
    ServicesDBusAdaptor* services = nullptr;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(ScriptingBus, BothInterfacesLiveBesideTheSingleInstanceOne) {
    // Introspect belongs to the standard D-Bus interface, so the interface name is passed in place
    // of the scripting one.
    const Run introspection =
        gdbus("Introspect", {}, QLatin1StringView("org.freedesktop.DBus.Introspectable"));
    ASSERT_EQ(introspection.exitCode, 0) << introspection.err.toStdString();
    for (const char* name : {"com.zellmoor.Quenbrook.Application", "com.zellmoor.Quenbrook.Scripting",
                             "com.zellmoor.Quenbrook.Services"}) {
        // gdbus prints the XML as a quoted string, in which the inner quotes may carry a
        // backslash, so either spelling is accepted.
        EXPECT_TRUE(introspection.out.contains(QStringLiteral("interface name=\\\"%1\\\"").arg(name)) ||
                    introspection.out.contains(QStringLiteral("interface name=\"%1\"").arg(name)))
            << name;
    }
    // The instance's own Open method must still work with the two adaptors attached, and one call
    // must give one signal.
    QSignalSpy opened(&instance, &SingleInstance::openRequested);
    EXPECT_EQ(call(SingleInstance::kInterface, "Open", {QStringList{"file:///x"}}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ScriptingBus, JSONExportForLimitFiveGivesTheFiveNewest) {
    makeItems(12);
    const QDBusMessage reply = script("JSONEntries", {5u});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QJsonArray array = QJsonDocument::fromJson(reply.arguments().at(0).toString().toUtf8()).array();
    QStringList paths;
    for (const QJsonValue& value : array) {
        paths << value.toObject().value("fullpath").toString();
    }
    EXPECT_EQ(paths, (QStringList{"/files/item-11.txt", "/files/item-10.txt", "/files/item-9.txt",
                                  "/files/item-8.txt", "/files/item-7.txt"}));
    // A limit of 0 means no limit, so all 12 items come back.
    EXPECT_EQ(QJsonDocument::fromJson(script("JSONEntries", {0u}).arguments().at(0).toString().toUtf8())
                  .array()
                  .size(),
              12);

    const Run viaGdbus = gdbus("JSONEntries", {"5"});
    ASSERT_EQ(viaGdbus.exitCode, 0) << viaGdbus.err.toStdString();
    // With item-11 as the newest, item-7 is the fifth and last one exported, and item-6 is the
    // first one left out.
    EXPECT_TRUE(viaGdbus.out.contains("item-7.txt"));
    EXPECT_FALSE(viaGdbus.out.contains("item-6.txt"));
}

// A lookup by ID reads the store and works at once, while a lookup by index or a count reads the
// snapshot and finds nothing until Refresh has run.
TEST_F(ScriptingBus, EntriesByIDAndAfterARefreshByIndex) {
    std::vector<FileItem*> items = makeItems(4);
    const QVariantMap byID = element(script("ElementByID", {"entries", items[2]->identifier()}));
    EXPECT_EQ(byID.value("id").toString(), items[2]->identifier());
    EXPECT_EQ(byID.value("fullpath").toString(), "/files/item-2.txt");
    EXPECT_EQ(byID.value("name").toString(), items[2]->displayName());

    // No snapshot before the refresh.
    EXPECT_EQ(script("ElementAtIndex", {"entries", 0u}).errorName(), kDBusErrorNoSuchElement);
    EXPECT_EQ(script("Count", {"entries"}).arguments().value(0).toUInt(), 0u);
    ASSERT_EQ(script("Refresh").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(calls, QStringList{"refreshForAppleScript"});
    EXPECT_EQ(element(script("ElementAtIndex", {"entries", 0u})).value("id").toString(),
              items[3]->identifier());
    EXPECT_EQ(element(script("ElementAtIndex", {"entries", 3u})).value("id").toString(),
              items[0]->identifier());
    // With four items the last index is 3. An index past the end is answered with an error, not
    // with an empty map.
    EXPECT_EQ(script("ElementAtIndex", {"entries", 4u}).errorName(), kDBusErrorNoSuchElement);
    EXPECT_EQ(script("Count", {"entries"}).arguments().value(0).toUInt(), 4u);
    EXPECT_EQ(ids(elements(script("Elements", {"entries"}))),
              itemIDs({items[3], items[2], items[1], items[0]}));

    // The selection is read when the call comes in, so it needs no second Refresh.
    selection = {items[1]};
    EXPECT_EQ(ids(elements(script("Elements", {"selectedEntries"}))), itemIDs({items[1]}));
    EXPECT_EQ(element(script("ElementAtIndex", {"selectedEntries", 0u})).value("id").toString(),
              items[1]->identifier());
    // items[0] is not selected and is still found: a lookup by ID under this key does not check
    // the selection.
    EXPECT_EQ(
        element(script("ElementByID", {"selectedEntries", items[0]->identifier()})).value("id").toString(),
        items[0]->identifier());

    // The newest item, item-3, has index 0, so index 1 is item-2.
    const Run viaGdbus = gdbus("ElementAtIndex", {"entries", "1"});
    ASSERT_EQ(viaGdbus.exitCode, 0) << viaGdbus.err.toStdString();
    EXPECT_TRUE(viaGdbus.out.contains("/files/item-2.txt")) << viaGdbus.out.toStdString();
}

// Two kinds of refusal: a known key with an ID that does not fit gives "no such element", and an
// unknown key gives "invalid argument", even when the ID itself names a stored row.
TEST_F(ScriptingBus, LookupsOfAnotherEntityOrUnknownKeyAreRefused) {
    std::vector<FileItem*> items = makeItems(2);
    Filter* filter = makeFilter("Docs", 1, {items[0]});
    auto* rule = dynamic_cast<IndexSettings*>(IndexSettings::insertInManagedObjectContext(ui.get()));
    rule->setTypeValue(IndexSettingsTypeWatchedFolder);
    rule->setValue("~/Documents");
    ASSERT_TRUE(ui->save());
    const QString ruleID = rule->objectID().uriRepresentation();

    const std::vector<std::tuple<QString, QString, QString>> cases{
        {"entries", ruleID, kDBusErrorNoSuchElement},
        {"entries", filter->identifier(), kDBusErrorNoSuchElement},
        {"selectedEntries", ruleID, kDBusErrorNoSuchElement},
        {"filters", ruleID, kDBusErrorNoSuchElement},
        {"filters", items[0]->identifier(), kDBusErrorNoSuchElement},
        {"entries", "not an ID", kDBusErrorNoSuchElement},
        {"rules", ruleID, kDBusErrorInvalidArgument},
    };
    for (const auto& [key, id, errorName] : cases) {
        EXPECT_EQ(script("ElementByID", {key, id}).errorName(), errorName)
            << key.toStdString() << " " << id.toStdString();
    }
    // Methods that take a filter's ID check the entity too, so an item's ID or a rule's ID is
    // refused here.
    EXPECT_EQ(script("FilterEntries", {items[0]->identifier()}).errorName(), kDBusErrorNoSuchElement);
    EXPECT_EQ(script("RefreshFilters", {QStringList{ruleID}}).errorName(), kDBusErrorNoSuchElement);
    // A refused RefreshFilters must stop before the items manager is refreshed, so nothing at all
    // was recorded in this test.
    EXPECT_TRUE(calls.isEmpty()) << calls.join(',').toStdString();

    const Run viaGdbus = gdbus("ElementByID", {"entries", ruleID});
    // gdbus turns an error reply into a non-zero exit code and writes the error's name to standard
    // error, which is how a shell script would notice the refusal.
    EXPECT_NE(viaGdbus.exitCode, 0);
    EXPECT_TRUE(viaGdbus.err.contains(kDBusErrorNoSuchElement)) << viaGdbus.err.toStdString();
}

// Entries of a filter come from its cache, which stays empty until that filter is refreshed by ID
// or by index. The test refreshes one filter at a time to show that the other is left alone.
TEST_F(ScriptingBus, FiltersWithTheEntriesTheyCachedForScripts) {
    std::vector<FileItem*> items = makeItems(3);
    Filter* docs = makeFilter("Docs", 1, {items[0], items[2]});
    Filter* pics = makeFilter("Pics", 2, {items[1]});

    QList<QVariantMap> filters = elements(script("Elements", {"filters"}));
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[0].value("id").toString(), docs->identifier());
    EXPECT_EQ(filters[0].value("title").toString(), "Docs");
    // The index is the place in the list, counted from 0, so Pics, made with position 2, has index
    // 1.
    EXPECT_EQ(filters[1].value("index").toInt(), 1);
    EXPECT_TRUE(filters[0].value("entries").toStringList().isEmpty());

    ASSERT_EQ(script("RefreshFilters", {QStringList{docs->identifier()}}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(ids(elements(script("FilterEntries", {docs->identifier()}))), itemIDs({items[2], items[0]}));
    // Pics is at index 1 and has not been refreshed yet. Its list is empty although one item
    // belongs to it.
    EXPECT_TRUE(elements(script("FilterEntriesAtIndex", {1u})).isEmpty());
    // The list is wrapped as QList<uint> so that it is sent as an array of unsigned integers,
    // which a list of variants would not be.
    ASSERT_EQ(script("RefreshFiltersAtIndices", {QVariant::fromValue(QList<uint>{1u})}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(ids(elements(script("FilterEntriesAtIndex", {1u}))), itemIDs({items[1]}));
    // Two filters have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(script("RefreshFiltersAtIndices", {QVariant::fromValue(QList<uint>{2u})}).errorName(),
              kDBusErrorNoSuchElement);

    EXPECT_EQ(element(script("ElementByID", {"filters", pics->identifier()})).value("title").toString(),
              "Pics");
    // The list is fetched again because the earlier one is a copy made before the caches were
    // filled.
    filters = elements(script("Elements", {"filters"}));
    EXPECT_EQ(filters[0].value("entries").toStringList(), itemIDs({items[2], items[0]}));
    EXPECT_EQ(element(script("ElementAtIndex", {"filters", 1u})).value("id").toString(), pics->identifier());
    // One refresh of the items manager for each of the two calls that succeeded. The refused index
    // 2 added none.
    EXPECT_EQ(calls, (QStringList{"refreshForAppleScript", "refreshForAppleScript"}));

    // As the README writes them.
    const Run refresh = gdbus("RefreshFiltersAtIndices", {"[0, 1]"});
    ASSERT_EQ(refresh.exitCode, 0) << refresh.err.toStdString();
    const Run cached = gdbus("FilterEntriesAtIndex", {"0"});
    ASSERT_EQ(cached.exitCode, 0) << cached.err.toStdString();
    EXPECT_TRUE(cached.out.contains("/files/item-2.txt")) << cached.out.toStdString();
    const Run count = gdbus("Count", {"filters"});
    // gdbus prints a reply as a tuple with the type written out, so a count of two reads "(uint32
    // 2,)".
    EXPECT_EQ(count.out.trimmed(), "(uint32 2,)");
}

// AddRecent takes each entry by itself: good ones are added even when the call as a whole is
// answered with an error. The argument map applies to the files that were added.
TEST_F(ScriptingBus, AddRecentPassesFileURLsWithTheirArguments) {
    const QVariantMap arguments{{"source", "My Ed"}, {"bundleID", "ed.desktop"}};
    // The valid entry is added; the answer is an error that names each refused one.
    const QDBusMessage mixed =
        script("AddRecent", {QStringList{"file:///home/ann/a%20b.txt", "https://h/etc/x", "/etc/passwd"},
                             QVariant::fromValue(arguments)});
    ASSERT_EQ(mixed.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(mixed.errorName(), kDBusErrorInvalidArgument);
    // The message gives both counts, quotes the refused entries in their order, and says that the
    // rest went in, so a caller need not send the good ones again.
    EXPECT_EQ(mixed.errorMessage(),
              "Refused 2 of 3 entries (not a file URL): \"https://h/etc/x\", "
              "\"/etc/passwd\"; the others were added");
    EXPECT_EQ(addPathCalls, (std::vector<AddPathCall>{{"/home/ann/a b.txt", "My Ed", {}, {}, "ed.desktop"}}));

    // In gdbus notation the angle brackets mark a variant, which the values of the argument map
    // must be.
    const Run viaGdbus = gdbus("AddRecent", {"['file:///tmp/x.txt']", "{'source': <'Term'>}"});
    ASSERT_EQ(viaGdbus.exitCode, 0) << viaGdbus.err.toStdString();
    ASSERT_EQ(addPathCalls.size(), 2u);
    EXPECT_EQ(addPathCalls[1], (AddPathCall{"/tmp/x.txt", "Term", {}, {}, {}}));
}

// Unlike AddRecent, this method takes plain absolute paths and refuses the whole list for one bad
// entry.
TEST_F(ScriptingBus, TheServicesMethodRefusesAnythingButFileURLsAndAbsolutePaths) {
    const std::vector<std::pair<QStringList, bool>> cases{
        {{"https://h/etc/x"}, false},
        {{"file://h/etc/x"}, false},
        {{"etc/x"}, false},
        {{"/home/ann/ok.txt", "ftp://h/x"}, false},
        {{"file:///home/ann/a%20b.txt", "/home/ann/c.txt"}, true},
    };
    for (const auto& [entries, accepted] : cases) {
        // The inner braces make the string list the one argument of the call, not a separate
        // argument for each entry.
        const QDBusMessage reply = call(ServicesDBusAdaptor::kInterface, "AddToQuenbrookService", {entries});
        EXPECT_EQ(reply.type() == QDBusMessage::ReplyMessage, accepted) << entries.join(' ').toStdString();
        if (!accepted) {
            EXPECT_EQ(reply.errorName(), kDBusErrorInvalidArgument);
        }
    }
    // The recorded calls are not cleared between the cases, so this one entry also shows that the
    // refused lists added nothing, not even "/home/ann/ok.txt".
    EXPECT_EQ(addPathsCalls, (std::vector<QStringList>{{"/home/ann/a b.txt", "/home/ann/c.txt"}}));

    const Run viaGdbus =
        gdbus("AddToQuenbrookService", {"['https://h/etc/x']"}, ServicesDBusAdaptor::kInterface);
    EXPECT_NE(viaGdbus.exitCode, 0);
    // The error text names the refused entry, so a user of gdbus can see which one it was.
    EXPECT_TRUE(viaGdbus.err.contains("https://h/etc/x")) << viaGdbus.err.toStdString();
    EXPECT_EQ(addPathsCalls.size(), 1u);
}

}  // namespace
}  // namespace quenbrook
