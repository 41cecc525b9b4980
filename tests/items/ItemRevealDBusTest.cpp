// The item action handler's reveal, through the real workspace, against a fake file manager on the
// test's own session bus (run under dbus-run-session).
#include "items/ActionMenu.h"
#include "items/QBItemActionsHandler.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using platform::Workspace;

namespace {

// Plays the file manager on the bus. The class info sets the D-Bus interface name that the slots
// are exported under, and since the object is registered with ExportScriptableSlots, only slots
// marked Q_SCRIPTABLE can be called from outside.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    // One entry for each ShowItems call, holding that call's whole URI list, so the size counts
    // calls and not files.
    QList<QStringList> calls;

  public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
    // Answered in order after every call the same sender made before.
    Q_SCRIPTABLE int CallCount() { return static_cast<int>(calls.size()); }
};

class ItemRevealOverDBus : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion here skips the test body but not TearDown, which is why TearDown
        // checks connection for null.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        // Nothing may open a folder for real if the file manager were not reached.
        Workspace::setURLOpenerForTesting([this](const QUrl& url, QString*) {
            folderOpens.append(url);
            return true;
        });
        // A named connection apart from sessionBus(), so that the fake owns its service as a
        // separate peer on the bus.
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("item-file-manager")));
        ASSERT_TRUE(connection->isConnected());
        // The object is exported before the service name is claimed, so a caller that finds the
        // name also finds the object behind it.
        ASSERT_TRUE(connection->registerObject(QString(Workspace::kFileManagerPath), &fileManager,
                                               QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(connection->registerService(QString(Workspace::kFileManagerService)));

        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = data.filePath(QStringLiteral("store"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
    }
    void TearDown() override {
        // The handle is dropped before disconnectFromBus, because Qt keeps a named connection open
        // while a QDBusConnection still refers to it.
        model.reset();
        if (connection) {
            connection->unregisterService(QString(Workspace::kFileManagerService));
            connection->unregisterObject(QString(Workspace::kFileManagerPath));
            connection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("item-file-manager"));
        }
        // Replaces the opener that captured this fixture, which must not be called once the
        // fixture is gone.
        Workspace::setURLOpenerForTesting({});
    }

    // The name may contain folders, which are created first. The file is closed when the QFile
    // goes out of scope.
    QString writeFile(const QString& name) {
        const QString path = files.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    QTemporaryDir data;
    QTemporaryDir files;
    RecordingFileManager fileManager;
    QList<QUrl> folderOpens;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<ZMDataModel> model;
};

TEST_F(ItemRevealOverDBus, TwoFilesRevealInOneShowItemsCall) {
    // Two different folders show that one call can span folders. The space and the accented letter
    // exercise the URI encoding: é is C3 A9 in UTF-8 and so becomes %C3%A9.
    const QString first = writeFile(QStringLiteral("one folder/a b.txt"));
    const QString second = writeFile(QStringLiteral("other/é.txt"));
    QBItemActionsHandler::Services services;  // the program's own reveal
    services.dataModel = model.get();
    QBItemActionsHandler handler(services);
    ActionMenuEntry entry;
    entry.action = ItemAction::ShowInFinder;
    entry.representedPaths = {first, second};
    handler.perform(entry);

    // qWaitFor runs the event loop, which the fake's slots need because they run on this same
    // thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.calls.isEmpty(); }, 10000));
    // A second call from the program's connection would reach the fake before this question does.
    QDBusMessage question = QDBusMessage::createMethodCall(
        QString(Workspace::kFileManagerService), QString(Workspace::kFileManagerPath),
        QString(Workspace::kFileManagerInterface), QStringLiteral("CallCount"));
    // Asked asynchronously, since a blocking call would hold up the very thread that has to answer
    // it.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(question);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    ASSERT_FALSE(pending.isError()) << pending.error().message().toStdString();
    ASSERT_EQ(fileManager.calls.size(), 1);
    // The URIs must come in the order of representedPaths.
    EXPECT_EQ(
        fileManager.calls.front(),
        (QStringList{QStringLiteral("file://") + files.path() + QStringLiteral("/one%20folder/a%20b.txt"),
                     QStringLiteral("file://") + files.path() + QStringLiteral("/other/%C3%A9.txt")}));
    // The reveal went through the file manager alone, without opening a folder by URL as well.
    EXPECT_TRUE(folderOpens.isEmpty());
}

}  // namespace

#include "ItemRevealDBusTest.moc"
