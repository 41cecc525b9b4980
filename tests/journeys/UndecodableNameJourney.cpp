// A file whose name is not valid UTF-8, in a watched folder, used as a person uses any other: it is
// listed with a replacement character where the stray byte is, opened, revealed and renamed with
// the keys, and each time the program hands on the file's real bytes. What opens goes to a recorder that
// notes the bytes of the path it was given, what is revealed to a file manager of the test's own on
// the session bus.
#include "Journey.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <fcntl.h>
#include <unistd.h>

using namespace quenbrook::journey;

namespace {

class UndecodableNameJourney : public Journey {
  protected:
    void SetUp() override {
        addPicturesFolder();
        Journey::SetUp();
        if (IsSkipped()) {
            return;
        }
        // The opener notes the bytes of the path it is given: Qt's view of its arguments would not.
        writeFile(
            quenbrook::platform::Paths::dataHome() + QStringLiteral("/applications/journey-opener.desktop"),
            "[Desktop Entry]\nType=Application\nName=journey-opener\nExec=" QB_TEST_HELPER
            " record-raw-args " +
                QFile::encodeName(opened()) + " %F\nMimeType=text/plain;\nNoDisplay=true\n");
        writeFile(home_.filePath(QStringLiteral(".config/mimeapps.list")),
                  "[Default Applications]\ntext/plain=journey-opener.desktop\n");
        // A folder opened instead of a reveal would be noted too, never shown in a real file manager.
        installRecorder(QStringLiteral("journey-folders"), home_.filePath(QStringLiteral("folders.txt")),
                        QStringLiteral("inode/directory;"), QStringLiteral("%F"), true);
        serveFileManager();
    }

    void TearDown() override {
        Journey::TearDown();
        // Qt's clean-up of the home cannot name a file that is not UTF-8.
        for (const QByteArray& path : namedInBytes_) {
            ::unlink(path.constData());
        }
    }

    // Writes a file named by bytes, as a program that knows nothing of UTF-8 does.
    static bool writeNamedInBytes(const QByteArray& path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const bool written = ::write(fd, "text\n", 5) == 5;
        return ::close(fd) == 0 && written;
    }

    static bool exists(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

    QString opened() const { return home_.filePath(QStringLiteral("opened.txt")); }
    QByteArray openedBytes() const {
        QFile file(opened());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The exported paths of the list that start with `head` and end with `tail`.
    QStringList listedPaths(const QString& head, const QString& tail) {
        QStringList found;
        for (const QJsonValue& value : entries()) {
            const QString path = value.toObject().value(QStringLiteral("fullpath")).toString();
            if (path.startsWith(head) && path.endsWith(tail)) {
                found << path;
            }
        }
        return found;
    }

    QByteArrayList namedInBytes_;
};

TEST_F(UndecodableNameJourney, ANameThatIsNotUtf8IsListedOpenedRevealedAndRenamed) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString folder = home_.filePath(QStringLiteral("Pictures"));
    // "ub-café.txt" as Latin-1 writes it: the byte E9 stands alone.
    const QByteArray bytes = QFile::encodeName(folder) + "/ub-caf\xE9.txt";
    const QByteArray address = "file://" + bytes.toPercentEncoding("/");
    ASSERT_TRUE(address.contains("ub-caf%E9.txt")) << address.constData();
    namedInBytes_ << bytes;
    ASSERT_TRUE(writeNamedInBytes(bytes));

    // Listed under its name with a replacement character; scripts see it too.
    activate(window);
    keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("ub-caf"));
    keys({QStringLiteral("ctrl+2")});
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath().startsWith(folder + QStringLiteral("/ub-caf"));
    })) << selectedPath().toStdString()
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return elementValues(QStringLiteral("selectedEntries"), QStringLiteral("name"))
            .contains(QStringLiteral("ub-caf\uFFFD.txt"));
    })) << quenbrook::test::answerString(script(QStringLiteral("Elements"),
                                                {QStringLiteral("selectedEntries")}))
               .toStdString();
    screenshot(QStringLiteral("undecodable-name-listed"));

    // Ctrl+Return reveals it: the file manager is asked to show the real file.
    keys({QStringLiteral("ctrl+Return")});
    EXPECT_TRUE(waitFor([&] { return revealed() == QStringList{QString::fromLatin1(address)}; }))
        << revealed().join(u'|').toStdString();

    // Return opens it with the default application, which is given its real bytes. Return opens from
    // the list only: Ctrl+2 puts the keyboard there first.
    activate(window);
    keys({QStringLiteral("ctrl+2"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return openedBytes() == bytes + '\n'; }))
        << openedBytes().toStdString() << " selected: " << selectedPath().toStdString()
        << output().toStdString();
    screenshot(QStringLiteral("undecodable-name-opened"));

    // Ctrl+K renames it in the row: the file with the stray byte becomes the new name.
    activate(window);
    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
    typeText(QStringLiteral("ub-renamed"));
    keys({QStringLiteral("Return")});
    const QString renamed = folder + QStringLiteral("/ub-renamed.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(renamed) && !exists(bytes); }))
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return !entry(renamed).isEmpty(); })) << output().toStdString();
}

// Ctrl+K on a name that is not UTF-8, with text added at its end: the part the person did not touch,
// the stray bytes with it, stays the file's own.
TEST_F(UndecodableNameJourney, ARenameKeepsTheBytesOfThePartLeftAsItWas) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString folder = home_.filePath(QStringLiteral("Pictures"));
    const QByteArray bytes = QFile::encodeName(folder) + "/bad-\xFF\xFE-name.txt";
    const QByteArray renamed = bytes + "-r";
    namedInBytes_ << bytes << renamed;
    ASSERT_TRUE(writeNamedInBytes(bytes));

    activate(window);
    keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("bad-"));
    keys({QStringLiteral("ctrl+2")});
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath().startsWith(folder + QStringLiteral("/bad-"));
    })) << selectedPath().toStdString()
        << output().toStdString();

    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
    keys({QStringLiteral("End")});
    typeText(QStringLiteral("-r"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return exists(renamed) && !exists(bytes); }))
        << "replacement bytes written: " << exists(QFile::encodeName(folder) + "/bad-\uFFFD\uFFFD-name.txt-r")
        << output().toStdString();
}

// Files that are not UTF-8 handed to a second start, as a path argument and as the file URL a file
// manager passes for them (their bytes percent-encoded): each reaches the running program by its real
// name and is listed.
TEST_F(UndecodableNameJourney, AFileHandedToASecondStartIsListed) {
    const QString folder = home_.filePath(QStringLiteral("Pictures"));
    const QByteArray byPath = QFile::encodeName(folder) + "/hand-\xFF\xFE-over.txt";
    const QByteArray byURL = QFile::encodeName(folder) + "/url-\xFF\xFE-over.txt";
    namedInBytes_ << byPath << byURL;
    // There before the start, so only the hand-over can list them.
    ASSERT_TRUE(writeNamedInBytes(byPath));
    ASSERT_TRUE(writeNamedInBytes(byURL));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(listedPaths(folder + QStringLiteral("/hand-"), QStringLiteral("-over.txt")).isEmpty());
    ASSERT_TRUE(listedPaths(folder + QStringLiteral("/url-"), QStringLiteral("-over.txt")).isEmpty());

    // The shell passes the name's bytes as they are, which a QString argument could not.
    const FinishedProcess asPath = onDisplay(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1$(printf 'hand-\\377\\376-over.txt')\""),
         kProgram, folder + QLatin1Char('/')});
    EXPECT_EQ(asPath.exitCode, 0) << asPath.err.toStdString();
    const FinishedProcess asURL =
        onDisplay(kProgram, {QString::fromLatin1("file://" + byURL.toPercentEncoding("/"))});
    EXPECT_EQ(asURL.exitCode, 0) << asURL.err.toStdString();

    EXPECT_TRUE(waitFor([&] {
        return listedPaths(folder + QStringLiteral("/hand-"), QStringLiteral("-over.txt")).size() == 1 &&
               listedPaths(folder + QStringLiteral("/url-"), QStringLiteral("-over.txt")).size() == 1;
    })) << output().toStdString();
}

}  // namespace
