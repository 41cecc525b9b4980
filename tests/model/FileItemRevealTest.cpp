// Revealing items through org.freedesktop.FileManager1, against a fake file manager on the test's
// own session bus (run under dbus-run-session).
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using platform::Workspace;

namespace {

// Plays the desktop's file manager. The class info supplies the D-Bus interface name; without it
// Qt derives one from the class name, and a call addressed to the standard interface would not
// reach ShowItems.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QList<QStringList> calls;

  public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        // One entry per call, so a single call with several addresses still counts as one.
        calls.append(uris);
    }
};

TEST(FileItemReveal, SelectsFileItemsAndIgnoresWebItems) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    QList<QUrl> opened;
    // Records anything that is opened instead of revealed; the list must still be empty at the
    // end.
    Workspace::setURLOpenerForTesting([&opened](const QUrl& url, QString*) {
        opened.append(url);
        return true;
    });
    RecordingFileManager fake;
    // A second, named connection gives the fake its own identity on the bus, apart from the shared
    // session connection.
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
    // The object is registered before the service name is claimed, so a caller that finds the name
    // also finds the object behind it.
    ASSERT_TRUE(connection.registerObject(QString(Workspace::kFileManagerPath), &fake,
                                          QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(connection.registerService(QString(Workspace::kFileManagerService)));

    test::TempHome home;
    const auto model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
    auto ui = model->uiContext();
    ASSERT_NE(ui, nullptr);

    FileItem* web = FileItem::fileItemWithURLString(QStringLiteral("https://x.org/a"), QString(), ui.get());
    FileItem* unnamed = FileItem::insertInManagedObjectContext(ui.get());  // no path: nothing to show
    FileItem* file = FileItem::insertInManagedObjectContext(ui.get());
    file->setFullpath(QStringLiteral("/srv/a b/ü.txt"));
    // Calls go out in order, so the file item's arriving alone shows the others sent nothing.
    web->revealInFinder();
    unnamed->revealInFinder();
    file->revealInFinder();
    // Waiting runs the event loop, which delivers the incoming call to the fake in this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fake.calls.isEmpty(); }, 10000));
    ASSERT_EQ(fake.calls.size(), 1);
    // The path arrives percent-encoded: the space becomes %20 and ü becomes its two UTF-8 bytes,
    // C3 BC.
    EXPECT_EQ(fake.calls.first(), QStringList{QStringLiteral("file:///srv/a%20b/%C3%BC.txt")});
    EXPECT_TRUE(opened.isEmpty());

    connection.unregisterService(QString(Workspace::kFileManagerService));
    connection.unregisterObject(QString(Workspace::kFileManagerPath));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
    Workspace::setURLOpenerForTesting({});
}

}  // namespace

#include "FileItemRevealTest.moc"
