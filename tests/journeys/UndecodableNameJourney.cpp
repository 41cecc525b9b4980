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
        if (!namedInBytes_.isEmpty()) {
            ::unlink(namedInBytes_.constData());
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

    QByteArray namedInBytes_;
};

TEST_F(UndecodableNameJourney, ANameThatIsNotUtf8IsListedOpenedRevealedAndRenamed) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString folder = home_.filePath(QStringLiteral("Pictures"));
    // "ub-café.txt" as Latin-1 writes it: the byte E9 stands alone.
    const QByteArray bytes = QFile::encodeName(folder) + "/ub-caf\xE9.txt";
    const QByteArray address = "file://" + bytes.toPercentEncoding("/");
    ASSERT_TRUE(address.contains("ub-caf%E9.txt")) << address.constData();
    namedInBytes_ = bytes;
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

}  // namespace
