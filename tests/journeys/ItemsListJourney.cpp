// The items list, used as a person uses it: its keys, the mouse, the action menu of a row and drags
// in and out of the window. Whatever the program opens goes to recorders in the journey's home: a
// desktop application that is the default for text files and one that is the default for folders, each
// writing what it was given to a file.
#include "Journey.h"

using namespace quenbrook::journey;

namespace {

class ItemsListJourney : public Journey {
  protected:
    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped()) {
            return;
        }
        installRecorder(QStringLiteral("journey-opener"), QStringLiteral("opened.txt"));
        installRecorder(QStringLiteral("journey-folders"), QStringLiteral("folders.txt"));
        writeText(home_.filePath(QStringLiteral(".config/mimeapps.list")),
                  "[Default Applications]\n"
                  "text/plain=journey-opener.desktop\n"
                  "inode/directory=journey-folders.desktop\n");
    }

    static void writeText(const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(text);
    }

    // A desktop application that appends every path it is started with, one a line, to `log`.
    void installRecorder(const QString& name, const QString& log) {
        const QString script = home_.filePath(QStringLiteral("bin/") + name);
        writeText(script,
                  QStringLiteral("#!/bin/sh\nfor path in \"$@\"; do printf '%s\\n' \"$path\" >> '%1'; done\n")
                      .arg(home_.filePath(log))
                      .toUtf8());
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString mimeTypes = name == QLatin1String("journey-folders")
                                      ? QStringLiteral("inode/directory;")
                                      : QStringLiteral("text/plain;");
        writeText(home_.filePath(QStringLiteral(".local/share/applications/%1.desktop").arg(name)),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %F\nMimeType=%3\n")
                      .arg(name, script, mimeTypes)
                      .toUtf8());
    }

    // What a recorder was given so far, one path a line.
    QStringList recorded(const QString& log) {
        QFile file(home_.filePath(log));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    bool waitForRecorded(const QString& log, const QStringList& expected) {
        return waitFor([&] { return recorded(log) == expected; });
    }

    // The path of the selected row, as scripts see the selection.
    QString selectedPath() {
        const FinishedProcess answer = script(QStringLiteral("ElementAtIndex"),
                                              {QStringLiteral("selectedEntries"), QStringLiteral("0")});
        const QRegularExpression fullpath(QStringLiteral(R"('fullpath': <'([^']*)'>)"));
        return fullpath.match(answer.out).captured(1);
    }

    bool waitForSelected(const QString& path) {
        return waitFor([&] { return selectedPath() == path; }, 5000);
    }

    int count(const QString& key = QStringLiteral("entries")) {
        const QRegularExpression number(QStringLiteral(R"(\(uint32 (\d+),\))"));
        return number.match(script(QStringLiteral("Count"), {key}).out).captured(1).toInt();
    }

    // The search field narrows the list to the names holding `text`; the keyboard then goes to the list,
    // which selects its first row.
    void search(const QString& text) {
        keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a")});
        typeText(text);
        keys({QStringLiteral("ctrl+2")});
    }
};

TEST_F(ItemsListJourney, OpenRevealPreviewAndRenameWithTheKeys) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Keys/jl-alpha.txt"));
    const QString beta = addFile(QStringLiteral("Keys/jl-beta.txt"));
    const QString gamma = addFile(QStringLiteral("Keys/jl-gamma.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(gamma).isEmpty(); }))
        << output().toStdString();

    activate(window);
    search(QStringLiteral("jl-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == gamma;
    })) << selectedPath().toStdString();

    // Ctrl+N and Ctrl+P walk the rows and stop at the ends.
    keys({QStringLiteral("ctrl+n")});
    EXPECT_TRUE(waitForSelected(beta)) << selectedPath().toStdString();
    keys({QStringLiteral("ctrl+n"), QStringLiteral("ctrl+n")});
    EXPECT_TRUE(waitForSelected(alpha)) << selectedPath().toStdString();
    keys({QStringLiteral("ctrl+p")});
    EXPECT_TRUE(waitForSelected(beta)) << selectedPath().toStdString();

    // Return opens the file with its default application; Alt+Return opens the file itself.
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("opened.txt"), {beta})) << output().toStdString();
    keys({QStringLiteral("alt+Return")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("opened.txt"), {beta, beta})) << output().toStdString();

    // Ctrl+Return reveals it: with no file manager on the bus its folder opens.
    keys({QStringLiteral("ctrl+Return")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("folders.txt"), {QFileInfo(beta).path()}))
        << output().toStdString();

    // Space shows the preview panel, titled with the file's name; Space again closes it.
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return !visibleWindow(QStringLiteral("jl-beta.txt")).isEmpty(); }))
        << output().toStdString();
    screenshot(QStringLiteral("items-list-preview"));
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("jl-beta.txt")).isEmpty(); }))
        << output().toStdString();
    // The keyboard is back in the main window, which stays.
    EXPECT_TRUE(waitFor([&] { return activeWindow() == window; })) << activeWindow().toStdString();

    // Ctrl+K renames in the row: the name without its extension is selected, so typing replaces it.
    ASSERT_EQ(selectedPath(), beta);
    keys({QStringLiteral("ctrl+k")});
    QThread::msleep(300);
    typeText(QStringLiteral("jl-renamed"));
    screenshot(QStringLiteral("items-list-rename"));
    keys({QStringLiteral("Return")});
    const QString renamed = QFileInfo(beta).path() + QStringLiteral("/jl-renamed.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(renamed) && !QFileInfo::exists(beta); }));
    EXPECT_TRUE(waitFor([&] { return !entry(renamed).isEmpty() && entry(beta).isEmpty(); }))
        << output().toStdString();

    // Ctrl+/ hands the keyboard to the search field from the list: what is typed narrows the list.
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+slash"), QStringLiteral("End")});
    typeText(QStringLiteral("alpha"));
    keys({QStringLiteral("ctrl+2")});
    EXPECT_TRUE(waitForSelected(alpha)) << selectedPath().toStdString();
    keys({QStringLiteral("ctrl+n")});
    QThread::msleep(300);
    EXPECT_EQ(selectedPath(), alpha);
    screenshot(QStringLiteral("items-list-keys"));
}

TEST_F(ItemsListJourney, RemoveFromTheListAndTrashWithTheKeys) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString removeOne = addFile(QStringLiteral("Remove/jl-r-one.txt"));
    const QString removeTwo = addFile(QStringLiteral("Remove/jl-r-two.txt"));
    const QString folderOne = addFile(QStringLiteral("Folder/jl-f-one.txt"));
    const QString folderTwo = addFile(QStringLiteral("Folder/jl-f-two.txt"));
    const QString trashed = addFile(QStringLiteral("Bin/jl-t-one.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(removeOne).isEmpty() && !entry(trashed).isEmpty(); }))
        << output().toStdString();

    activate(window);
    search(QStringLiteral("jl-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == trashed;
    })) << selectedPath().toStdString();

    // Ctrl+Delete moves the file to the Trash and the row out of the list; the next row is selected.
    keys({QStringLiteral("ctrl+Delete")});
    const QString inTrash = home_.filePath(QStringLiteral(".local/share/Trash/files/jl-t-one.txt"));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(inTrash) && !QFileInfo::exists(trashed); }));
    EXPECT_TRUE(waitFor([&] { return entry(trashed).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(waitForSelected(folderTwo)) << selectedPath().toStdString();

    // Alt+Delete takes every item of the selected file's folder out of the list; the files stay.
    keys({QStringLiteral("alt+Delete")});
    EXPECT_TRUE(waitFor([&] { return entry(folderOne).isEmpty() && entry(folderTwo).isEmpty(); }))
        << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(folderOne) && QFileInfo::exists(folderTwo));

    // Backspace, and the PC Delete key, take the selected row out of the list.
    keys({QStringLiteral("ctrl+2")});
    ASSERT_TRUE(waitForSelected(removeTwo)) << selectedPath().toStdString();
    keys({QStringLiteral("BackSpace")});
    EXPECT_TRUE(waitFor([&] { return entry(removeTwo).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(waitForSelected(removeOne)) << selectedPath().toStdString();
    keys({QStringLiteral("Delete")});
    EXPECT_TRUE(waitFor([&] { return entry(removeOne).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(removeOne) && QFileInfo::exists(removeTwo));
    screenshot(QStringLiteral("items-list-removed"));
    quit();

    EXPECT_EQ(storeQuery(QStringLiteral("SELECT count(*) FROM FileItem WHERE fullpath LIKE '%/jl-%'")),
              QStringLiteral("0"));
}

}  // namespace
