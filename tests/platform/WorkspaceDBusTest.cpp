// Reveal through org.freedesktop.FileManager1, against a fake file manager on the test's own session
// bus (run under dbus-run-session).
#include "platform/desktop/Workspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

using quenbrook::platform::Workspace;

namespace {

// Q_CLASSINFO sets the interface name its slots are exported under, and QDBusContext provides
// setDelayedReply. Since Q_OBJECT is used in a .cpp file, the moc output has to be included at the
// end.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
  public:
    QList<QStringList> calls;
    // While true, Qt sends the empty reply by itself when the slot returns.
    bool answer = true;

  public Q_SLOTS:
    // Needs Q_SCRIPTABLE, because the object is registered with ExportScriptableSlots and other
    // slots would not be exported. The parameter types form the D-Bus signature that callers must
    // match.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        // Recorded before the check below, so a call left unanswered is counted too.
        calls.append(uris);
        if (!answer) {
            // Keep the caller waiting: the reply never comes.
            setDelayedReply(true);
        }
    }
};

// Starts with no file manager on the bus; a test that wants one calls startService. URLs that
// Workspace opens itself end up in opened instead of in a real application.
class WorkspaceReveal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
        // The opener holds a pointer to this fixture, so TearDown has to take it out again before
        // the fixture is destroyed.
        Workspace::setURLOpenerForTesting([this](const QUrl& url, QString*) {
            opened.append(url);
            return true;
        });
    }
    void TearDown() override {
        stopService();
        Workspace::setURLOpenerForTesting({});
    }

    void startService() {
        // A named connection apart from sessionBus(), so the fake can be taken off the bus without
        // touching the shared one.
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager")));
        ASSERT_TRUE(connection_->isConnected());
        // The object goes up before the service name, so whoever finds the name also finds the
        // object behind it.
        ASSERT_TRUE(connection_->registerObject(QString(Workspace::kFileManagerPath), &fake,
                                                QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(connection_->registerService(QString(Workspace::kFileManagerService)));
    }
    void stopService() {
        // Null when the test never called startService, which lets TearDown call this every time.
        if (connection_) {
            connection_->unregisterService(QString(Workspace::kFileManagerService));
            connection_->unregisterObject(QString(Workspace::kFileManagerPath));
            // Dropped before the disconnect, since the link closes only when no QDBusConnection
            // object refers to it any more.
            connection_.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        }
    }

    // Reveals and waits (in the event loop) for the outcome.
    std::optional<bool> reveal(const QList<QUrl>& urls, int timeoutMs = 10000) {
        std::optional<bool> outcome;
        // The fake lives on this same thread, so its slot can run only while the event loop turns.
        // A blocking wait here would keep the answer from ever arriving.
        Workspace::activateFileViewerSelectingURLs(urls, [&outcome](bool shown) { outcome = shown; });
        (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, timeoutMs);
        // Stays empty if the time ran out, which matches neither true nor false in the callers'
        // checks.
        return outcome;
    }

    FakeFileManager fake;
    QList<QUrl> opened;
    std::unique_ptr<QDBusConnection> connection_;
};

TEST_F(WorkspaceReveal, AskTheFileManagerWithEncodedFileUris) {
    startService();
    // The first name holds characters that need encoding: a space becomes %20, é becomes its two
    // UTF-8 bytes %C3%A9, and # becomes %23, as it would otherwise start a fragment.
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/tmp/My Files/Résumé #1.txt")),
                              QUrl(QStringLiteral("https://example.com/")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))};
    EXPECT_EQ(reveal(urls), true);
    ASSERT_EQ(fake.calls.size(), 1);
    // Web addresses are left out; file paths are percent-encoded.
    EXPECT_EQ(fake.calls[0],
              QStringList({QStringLiteral("file:///tmp/My%20Files/R%C3%A9sum%C3%A9%20%231.txt"),
                           QStringLiteral("file:///tmp/other.txt")}));
    // Once the file manager has answered, the folder must not be opened as well.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(WorkspaceReveal, SelectFileRevealsOnePathAndAnEmptyPathNothing) {
    startService();
    std::optional<bool> outcome;
    // The three calls share one outcome and the wait ends at its first value, so an early false
    // from this call or the next would fail the check for true.
    Workspace::selectFile(QString(), QString(), [&outcome](bool shown) { outcome = shown; });
    Workspace::activateFileViewerSelectingURLs({QUrl(QStringLiteral("https://example.com/"))},
                                               [&outcome](bool shown) { outcome = shown; });
    Workspace::selectFile(QStringLiteral("/tmp/a.txt"), QString(),
                          [&outcome](bool shown) { outcome = shown; });
    (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10000);
    EXPECT_EQ(outcome, true);
    ASSERT_EQ(fake.calls.size(), 1);  // only the real path reached the file manager
    EXPECT_EQ(fake.calls[0], QStringList({QStringLiteral("file:///tmp/a.txt")}));
}

TEST_F(WorkspaceReveal, WithoutAFileManagerTheFoldersAreOpened) {
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/tmp/one/a.txt")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/two/b.txt")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/one/c.txt"))};
    // False means that no file manager showed the items, even though the opener reported success
    // for the folders.
    EXPECT_EQ(reveal(urls), false);
    // Three files in two folders give two openings: /tmp/one appears once, in the place of its
    // first file.
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/tmp/one")),
                                   QUrl::fromLocalFile(QStringLiteral("/tmp/two"))}));
}

TEST_F(WorkspaceReveal, AFileManagerThatNeverAnswersDoesNotHoldTheWindow) {
    startService();
    fake.answer = false;
    std::optional<bool> outcome;
    Workspace::activateFileViewerSelectingURLs({QUrl::fromLocalFile(QStringLiteral("/tmp/slow/a.txt"))},
                                               [&outcome](bool shown) { outcome = shown; });
    // The call returned before any answer; the event loop keeps running meanwhile.
    EXPECT_FALSE(outcome.has_value());
    (void)QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 10000);
    // The fake never replies, so this false has to come from a time limit on the asking side, and
    // one shorter than the 10 seconds waited here. The folder is then opened as if there were no
    // file manager.
    EXPECT_EQ(outcome, false);
    EXPECT_EQ(fake.calls.size(), 1);
    EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(QStringLiteral("/tmp/slow"))}));
}

TEST_F(WorkspaceReveal, RecycleMovesFilesToTheTrashInTheBackground) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Moves the user's Trash into the temporary directory. The doomed file lies in that directory
    // too, so file and Trash share a file system.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString file = data.filePath(QStringLiteral("doomed.txt"));
    {
        // The scope closes the file before it is recycled.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    std::optional<QList<Workspace::RecycleResult>> result;
    Workspace::recycleURLs(
        {QUrl::fromLocalFile(file), QUrl::fromLocalFile(data.filePath(QStringLiteral("missing"))),
         QUrl(QStringLiteral("https://example.com/"))},
        [&result](const QList<Workspace::RecycleResult>& results) { result = results; });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, 10000);
    // Restored only after the wait, as the background work may still read the variable, and before
    // the assertion, which would otherwise return without restoring it.
    qputenv("XDG_DATA_HOME", savedDataHome);
    ASSERT_TRUE(result);
    // One result per URL, in order: only the existing file reached the Trash.
    ASSERT_EQ(result->size(), 3);
    // The Trash is new, so no other entry can clash and the file keeps its name.
    EXPECT_EQ(result->at(0).trashed,
              QUrl::fromLocalFile(data.filePath(QStringLiteral("Trash/files/doomed.txt"))));
    EXPECT_FALSE(result->at(0).error.has_value());
    // The missing file and the web address each get an error of their own and do not stop the
    // first file from being moved.
    EXPECT_FALSE(result->at(1).trashed.has_value());
    EXPECT_TRUE(result->at(1).error.has_value());
    EXPECT_FALSE(result->at(2).trashed.has_value());
    EXPECT_TRUE(result->at(2).error.has_value());
    // The file was moved, not copied.
    EXPECT_FALSE(QFile::exists(file));
}

}  // namespace

#include "WorkspaceDBusTest.moc"
