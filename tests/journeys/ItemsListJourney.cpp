// The items list, used as a person uses it: its keys, the mouse, the action menu of a row and drags
// in and out of the window. Whatever the program opens goes to recorders in the journey's home: a
// desktop application that is the default for text files and one that is the default for folders, each
// writing what it was given to a file.
#include "Journey.h"

#include <QColor>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

using namespace quenbrook::journey;

namespace {

// The terminals GIO looks for to run an application that asks for one.
constexpr const char* kTerminals[] = {"gnome-terminal", "mate-terminal", "xfce4-terminal",   "tilix",
                                      "konsole",        "nxterm",        "color-xterm",      "rxvt",
                                      "dtterm",         "xterm",         "xdg-terminal-exec"};

class ItemsListJourney : public Journey {
  protected:
    void SetUp() override {
        addPicturesFolder();
        Journey::SetUp();
        if (IsSkipped()) {
            return;
        }
        installRecorder(QStringLiteral("journey-opener"), home_.filePath(QStringLiteral("opened.txt")),
                        QStringLiteral("text/plain;"), QStringLiteral("%F"), false);
        installRecorder(QStringLiteral("journey-folders"), home_.filePath(QStringLiteral("folders.txt")),
                        QStringLiteral("inode/directory;"), QStringLiteral("%F"), false);
        writeFile(home_.filePath(QStringLiteral(".config/mimeapps.list")),
                  "[Default Applications]\n"
                  "text/plain=journey-opener.desktop\n"
                  "inode/directory=journey-folders.desktop\n");
    }

    // What a recorder was given so far, one path a line.
    QStringList recorded(const QString& log) { return recordedLines(home_.filePath(log)); }

    bool waitForRecorded(const QString& log, const QStringList& expected) {
        return waitFor([&] { return recorded(log) == expected; });
    }

    bool waitForSelected(const QString& path) {
        return waitFor([&] { return selectedPath() == path; }, 5000);
    }

    bool waitForSelection(QStringList expected) {
        expected.sort();
        return waitFor(
            [&] {
                QStringList paths = selectedPaths();
                paths.sort();
                return paths == expected;
            },
            5000);
    }

    // Waits until the JSON export shows each path flagged or not as given.
    bool waitForFlags(const std::vector<std::pair<QString, bool>>& expected) {
        return waitFor([&] {
            const QJsonArray all = entries();
            return std::all_of(expected.begin(), expected.end(), [&](const auto& wanted) {
                return std::any_of(all.begin(), all.end(), [&](const QJsonValue& value) {
                    const QJsonObject item = value.toObject();
                    return item.value(QStringLiteral("fullpath")).toString() == wanted.first &&
                           item.value(QStringLiteral("flagged")).toBool() == wanted.second;
                });
            });
        });
    }

    int count(const QString& key = QStringLiteral("entries")) {
        const QRegularExpression number(QStringLiteral(R"(\(uint32 (\d+),\))"));
        return number.match(script(QStringLiteral("Count"), {key}).out).captured(1).toInt();
    }

    // The middle of the selected row on the screen, found by its highlight in the main window.
    QPoint selectedRowCenter(const QString& window) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return {};
        }
        const QImage shot = screen->grabWindow(0).toImage();
        const QRect frame = geometry(window);
        const int x = frame.center().x();
        int first = -1;
        for (int y = frame.top(); y < std::min(frame.bottom(), shot.height()); ++y) {
            const QColor color = shot.pixelColor(x, y);
            const bool highlighted = color.blue() > 150 && color.blue() - color.red() > 80;
            if (highlighted && first < 0) {
                first = y;
            } else if (!highlighted && first >= 0) {
                if (y - first >= 16) {
                    rowHeight_ = y - first;
                    return {x, (first + y) / 2};
                }
                first = -1;
            }
        }
        return {};
    }

    // Clicks (`times` in a row) at a point of the screen. xdotool's synchronous move would wait for a
    // motion that never comes when the pointer is already there, so the move and the clicks go in one
    // command instead, in order.
    static void clickRow(const QPoint& point, int button, int times = 1) {
        xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                 QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                 QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
    }

    int rowHeight_ = 0;

    // Narrows the list with `text`, walks to the row of `path` with Ctrl+N and opens the row's action
    // menu with a right click.
    bool openMenuOn(const QString& window, const QString& text, const QString& path) {
        search(text);
        const bool found = waitFor([&] {
            keys({QStringLiteral("ctrl+2")});
            keys(QStringList(8, QStringLiteral("ctrl+p")));
            for (int step = 0; step < 8 && selectedPath() != path; ++step) {
                keys({QStringLiteral("ctrl+n")});
            }
            return selectedPath() == path;
        });
        if (!found) {
            return false;
        }
        QPoint row;
        if (!waitFor([&] { return !(row = selectedRowCenter(window)).isNull(); }, 3000)) {
            return false;
        }
        menu_ = openPopup([&] { clickRow(row, 3); });
        return !menu_.isEmpty();
    }

    // Opens the action menu of the selected rows with the Menu key.
    bool openMenuWithKey() {
        menu_ = openPopup([] { keys({QStringLiteral("Menu")}); });
        return !menu_.isEmpty();
    }

    // Picks the entry `steps` down the open menu (negative: up from its end) with the keyboard, and
    // waits for the menu to go, so that what follows reaches the window (or what the entry opened).
    void pickEntry(int steps, const QStringList& then = {}) {
        QStringList presses;
        for (int i = 0; i < std::abs(steps); ++i) {
            presses << (steps > 0 ? QStringLiteral("Down") : QStringLiteral("Up"));
        }
        keys(presses + then + QStringList{QStringLiteral("Return")});
        EXPECT_TRUE(waitForClosed(menu_)) << output().toStdString();
    }

    QString menu_;

    QString excluded(int type) {
        return storeQuery(QStringLiteral("SELECT group_concat(value, '|') FROM IndexSettings WHERE type = %1 "
                                         "AND value LIKE '%%jl%%'")
                              .arg(type));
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
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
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
    // The one row stays selected: time for a Ctrl+N that moved the selection to show it.
    pause(300);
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

TEST_F(ItemsListJourney, OpenAndActOnRowsWithTheMouseAndTheActionMenu) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString excludedFolder = addFile(QStringLiteral("jl-xfolder/jl-x.txt"));
    const QString otherExtension = addFile(QStringLiteral("Ext/jl-e.jlext"));
    const QString inFolderOne = addFile(QStringLiteral("jl-rfolder/jl-r-1.txt"));
    const QString inFolderTwo = addFile(QStringLiteral("jl-rfolder/jl-r-2.txt"));
    const QString favorite = addFile(QStringLiteral("Fav/jl-fav.txt"));
    const QString one = addFile(QStringLiteral("Mouse/jl-m-one.txt"));
    const QString two = addFile(QStringLiteral("Mouse/jl-m-two.txt"));
    // Markdown notes, whose default application is installed but cannot start: it runs in a terminal,
    // and the desktop has none (GIO's list of terminals; on a desktop that has one the step is left out).
    const bool desktopHasATerminal =
        std::any_of(std::begin(kTerminals), std::end(kTerminals), [](const char* name) {
            return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
        });
    writeFile(home_.filePath(QStringLiteral(".local/share/applications/journey-terminal.desktop")),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=Terminal Viewer\nExec=" QB_TEST_HELPER
                             " record-args %1 %F\nTerminal=true\nMimeType=text/markdown;\nNoDisplay=true\n")
                  .arg(home_.filePath(QStringLiteral("opened.txt")))
                  .toUtf8());
    QFile mimeapps(home_.filePath(QStringLiteral(".config/mimeapps.list")));
    ASSERT_TRUE(mimeapps.open(QIODevice::Append));
    mimeapps.write("text/markdown=journey-terminal.desktop\n");
    mimeapps.close();
    const QString notes = addFile(QStringLiteral("Mouse/jl-m-notes.md"));
    ASSERT_TRUE(waitFor([&] {
        return !entry(excludedFolder).isEmpty() && !entry(two).isEmpty() && !entry(notes).isEmpty();
    })) << output().toStdString();
    activate(window);

    // A double click opens the row's file; with Ctrl held it reveals the file (its folder opens).
    search(QStringLiteral("jl-m-two"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == two;
    })) << selectedPath().toStdString();
    QPoint row;
    ASSERT_TRUE(waitFor([&] { return !(row = selectedRowCenter(window)).isNull(); }, 3000));
    clickRow(row, 1, 2);
    EXPECT_TRUE(waitForRecorded(QStringLiteral("opened.txt"), {two})) << output().toStdString();
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    clickRow(row, 1, 2);
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("folders.txt"), {QFileInfo(two).path()}))
        << output().toStdString();

    // A file added with an address back into the program that added it: a double click opens that
    // address, an Alt+double click the file itself (the test desktop leaves Alt-clicks to the program).
    installRecorder(QStringLiteral("journey-callback"), home_.filePath(QStringLiteral("callbacks.txt")),
                    QStringLiteral("x-scheme-handler/journeyback;"), QStringLiteral("%u"), true);
    const QString called = home_.filePath(QStringLiteral("Mouse/jl-m-called.txt"));
    writeFile(called, "text");
    const FinishedProcess added = script(
        QStringLiteral("AddRecent"), {QStringLiteral("['%1']").arg(QUrl::fromLocalFile(called).toString()),
                                      QStringLiteral("{'source': <'Journey'>, 'callbackURL': "
                                                     "<'journeyback://open/jl-m-called'>}")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    search(QStringLiteral("jl-m-called"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == called;
    })) << selectedPath().toStdString();
    ASSERT_TRUE(waitFor([&] { return !(row = selectedRowCenter(window)).isNull(); }, 3000));
    clickRow(row, 1, 2);
    EXPECT_TRUE(
        waitForRecorded(QStringLiteral("callbacks.txt"), {QStringLiteral("journeyback://open/jl-m-called")}))
        << output().toStdString();
    xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    clickRow(row, 1, 2);
    xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("opened.txt"), {two, called}))
        << "a window manager that keeps Alt-clicks for itself never lets them reach the program (see "
           "docs/HACKING.md)\n"
        << output().toStdString();
    EXPECT_EQ(recorded(QStringLiteral("callbacks.txt")).size(), 1)
        << "the Alt+double click opened the address";

    // The action menu of one file, entries picked with the keyboard: Copy Path.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-on"), one));
    screenshot(QStringLiteral("items-list-menu"));
    pickEntry(3);
    EXPECT_TRUE(waitFor([&] { return clipboardText() == one; })) << clipboardText().toStdString();

    // Show in File Manager.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-on"), one));
    pickEntry(1);
    EXPECT_TRUE(
        waitForRecorded(QStringLiteral("folders.txt"), {QFileInfo(two).path(), QFileInfo(one).path()}))
        << output().toStdString();

    // Quick Look shows the preview panel; Space there closes it.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-on"), one));
    pickEntry(4);
    EXPECT_TRUE(waitFor([&] { return !visibleWindow(QStringLiteral("jl-m-one.txt")).isEmpty(); }))
        << output().toStdString();
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("jl-m-one.txt")).isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return activeWindow() == window; })) << activeWindow().toStdString();

    // Open With lists the default application of text files first.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-on"), one));
    pickEntry(5, {QStringLiteral("Right")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("opened.txt"), {two, called, one})) << output().toStdString();

    // Open With an application that cannot start: a message box says so and names it; Return puts it
    // away and the list has the keyboard again.
    if (!desktopHasATerminal) {
        ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-no"), notes));
        pickEntry(5, {QStringLiteral("Right")});
        QString box;
        ASSERT_TRUE(waitFor([&] { return !(box = otherWindowTitled(kMainWindowTitle, window)).isEmpty(); }));
        EXPECT_TRUE(waitForActive(box)) << activeWindow().toStdString();
        screenshot(QStringLiteral("items-list-open-with-fails"));
        EXPECT_TRUE(
            program().waitForOutput(QStringLiteral("openWithFailed app=journey-terminal"), kWaitMilliseconds))
            << output().toStdString();
        keys({QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
        EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();
        EXPECT_EQ(recorded(QStringLiteral("opened.txt")), (QStringList{two, called, one}))
            << "nothing else was opened";
    }

    // Rename… starts the rename in the row.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-m-on"), one));
    pickEntry(2);
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
    typeText(QStringLiteral("jl-m-once"));
    keys({QStringLiteral("Return")});
    const QString first = QFileInfo(one).path() + QStringLiteral("/jl-m-once.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(first) && !entry(first).isEmpty(); }))
        << output().toStdString();

    // Add to Favorites, the menu's last entry; the menu key opens the same menu from the keyboard.
    search(QStringLiteral("jl-fav"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == favorite;
    })) << selectedPath().toStdString();
    ASSERT_TRUE(openMenuWithKey());
    screenshot(QStringLiteral("items-list-menu-key"));
    pickEntry(-1);

    // Remove “…” from List.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), two));
    pickEntry(9);
    EXPECT_TRUE(waitFor([&] { return entry(two).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(two));

    // Move to Trash.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), first));
    pickEntry(11);
    EXPECT_TRUE(waitFor([&] {
        return QFileInfo::exists(home_.filePath(QStringLiteral(".local/share/Trash/files/jl-m-once.txt"))) &&
               entry(first).isEmpty();
    })) << output().toStdString();

    // Remove All Files In ▸ its folder.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), inFolderTwo));
    pickEntry(10, {QStringLiteral("Right")});
    EXPECT_TRUE(waitFor([&] { return entry(inFolderOne).isEmpty() && entry(inFolderTwo).isEmpty(); }))
        << output().toStdString();

    // The exclusions: the file itself, its extension, its folder.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), otherExtension));
    pickEntry(7);
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), otherExtension));
    pickEntry(6);
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("jl-"), excludedFolder));
    pickEntry(8, {QStringLiteral("Right")});
    screenshot(QStringLiteral("items-list-menu-done"));
    quit();

    EXPECT_EQ(excluded(1), QStringLiteral("~/Ext/jl-e.jlext|~/jl-xfolder"));
    EXPECT_EQ(
        storeQuery(QStringLiteral("SELECT count(*) FROM IndexSettings WHERE type = 2 AND value = 'jlext'")),
        QStringLiteral("1"));
    EXPECT_EQ(
        storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(favorite)),
        QStringLiteral("1"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT count(*) FROM FileItem WHERE fullpath = '%1'").arg(two)),
              QStringLiteral("0"));
}

TEST_F(ItemsListJourney, DragARowOutOfTheWindowOntoAnotherProgram) {
    // Another program's window to the left of the main window, taking drops.
    QProcess target;
    target.setProcessChannelMode(QProcess::MergedChannels);
    target.start(QStringLiteral(QB_DROP_TARGET_HELPER), {QStringLiteral("100"), QStringLiteral("60")});
    QString received;
    const auto readTarget = [&] {
        target.waitForReadyRead(100);
        received += QString::fromUtf8(target.readAll());
        return received;
    };
    ASSERT_TRUE(waitFor([&] { return readTarget().contains(QLatin1String("ready")); }))
        << received.toStdString();

    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString dragged = addFile(QStringLiteral("Drag/jl-drag.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(dragged).isEmpty(); })) << output().toStdString();
    activate(window);
    search(QStringLiteral("jl-drag"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == dragged;
    })) << selectedPath().toStdString();
    QPoint row;
    ASSERT_TRUE(waitFor([&] { return !(row = selectedRowCenter(window)).isNull(); }, 3000));

    // Pressed on the row and moved sideways out of the window onto the other program's window.
    const QPoint drop(250, 200);
    QStringList chain{QStringLiteral("mousemove"), QString::number(row.x()), QString::number(row.y()),
                      QStringLiteral("sleep"),     QStringLiteral("0.1"),    QStringLiteral("mousedown"),
                      QStringLiteral("1")};
    const int steps = 10;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = row + (drop - row) * i / steps;
        chain << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
              << QStringLiteral("sleep") << QStringLiteral("0.1");
    }
    chain << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    xdotool(chain);

    const QString uri = QUrl::fromLocalFile(dragged).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(waitFor([&] { return readTarget().contains(QLatin1String("uri-list ") + uri); }))
        << received.toStdString();
    // The window left the way while the drag was outside it, and stays away (not anchored).
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); }));
    screenshot(QStringLiteral("items-list-dragged"));
    // The list keeps the row and the file stays where it was.
    EXPECT_FALSE(entry(dragged).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dragged));
    target.kill();
    target.waitForFinished(5000);
}

TEST_F(ItemsListJourney, SelectSeveralRowsWithTheKeysAndTheMouseAndActOnThemTogether) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString one = addFile(QStringLiteral("Several/jl-s-one.txt"));
    const QString two = addFile(QStringLiteral("Several/jl-s-two.txt"));
    const QString three = addFile(QStringLiteral("Several/jl-s-three.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(one).isEmpty() && !entry(three).isEmpty(); }))
        << output().toStdString();
    activate(window);
    search(QStringLiteral("jl-s-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPath() == three;
    })) << selectedPath().toStdString();
    QPoint first;
    ASSERT_TRUE(waitFor([&] { return !(first = selectedRowCenter(window)).isNull(); }, 3000));
    const QPoint second = first + QPoint(0, rowHeight_);
    const QPoint third = first + QPoint(0, 2 * rowHeight_);

    // Shift+Down adds the next row to the selection.
    xdotool({QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("key"),
             QStringLiteral("Down"), QStringLiteral("keyup"), QStringLiteral("shift")});
    EXPECT_TRUE(waitForSelection({three, two})) << selectedPaths().join(u' ').toStdString();
    screenshot(QStringLiteral("items-list-two-selected"));

    // The action menu of the two: Set Flag flags both, Remove Flag takes it off both.
    ASSERT_TRUE(openMenuWithKey());
    pickEntry(-2);
    EXPECT_TRUE(waitForFlags({{three, true}, {two, true}, {one, false}})) << output().toStdString();
    ASSERT_TRUE(openMenuWithKey());
    pickEntry(-2);
    EXPECT_TRUE(waitForFlags({{three, false}, {two, false}, {one, false}})) << output().toStdString();

    // Ctrl+F flags both, Ctrl+S adds both to the favorites.
    keys({QStringLiteral("ctrl+f")});
    EXPECT_TRUE(waitForFlags({{three, true}, {two, true}, {one, false}})) << output().toStdString();
    keys({QStringLiteral("ctrl+s")});
    EXPECT_TRUE(waitForSelection({three, two})) << selectedPaths().join(u' ').toStdString();

    // A click selects one row alone, Shift+click every row up to the clicked one, Ctrl+click takes a
    // row out again.
    clickRow(first, 1);
    EXPECT_TRUE(waitForSelection({three})) << selectedPaths().join(u' ').toStdString();
    xdotool({QStringLiteral("mousemove"), QString::number(third.x()), QString::number(third.y()),
             QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("keyup"), QStringLiteral("shift")});
    EXPECT_TRUE(waitForSelection({three, two, one})) << selectedPaths().join(u' ').toStdString();
    xdotool({QStringLiteral("mousemove"), QString::number(second.x()), QString::number(second.y()),
             QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("keyup"), QStringLiteral("ctrl")});
    EXPECT_TRUE(waitForSelection({three, one})) << selectedPaths().join(u' ').toStdString();
    screenshot(QStringLiteral("items-list-ctrl-click"));

    // A right click on a selected row keeps the selection. One of the two is flagged and a favorite, so
    // the menu ends with Remove Flag, Set Flag, Remove from Favorites, Add to Favorites; Remove Flag
    // unflags the flagged one.
    menu_ = openPopup([&] { clickRow(third, 3); });
    ASSERT_FALSE(menu_.isEmpty());
    screenshot(QStringLiteral("items-list-two-menu"));
    pickEntry(-4);
    EXPECT_TRUE(waitForFlags({{three, false}, {two, true}, {one, false}})) << output().toStdString();
    EXPECT_TRUE(waitForSelection({three, one})) << selectedPaths().join(u' ').toStdString();
    quit();

    // Favorite and flag of each, as stored.
    const auto stored = [&](const QString& path) {
        return storeQuery(
            QStringLiteral(
                "SELECT ifnull(isFavorite, 0) || ifnull(flagged, 0) FROM FileItem WHERE fullpath = '%1'")
                .arg(path));
    };
    EXPECT_EQ(stored(three), QStringLiteral("10"));
    EXPECT_EQ(stored(two), QStringLiteral("11"));
    EXPECT_EQ(stored(one), QStringLiteral("00"));
}

TEST_F(ItemsListJourney, OpenCopyAndRemoveWebPagesWithTheActionMenu) {
    // Two browsers: the desktop's default one, and Firefox. Each writes the addresses it is given to a
    // file of its own.
    for (const auto& [name, log] :
         {std::pair{QStringLiteral("journey-browser"), QStringLiteral("browser.txt")},
          std::pair{QStringLiteral("firefox"), QStringLiteral("firefox.txt")}}) {
        writeFile(
            home_.filePath(QStringLiteral(".local/share/applications/%1.desktop").arg(name)),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=" QB_TEST_HELPER
                           " record-args %2 %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                .arg(name == QLatin1String("firefox") ? QStringLiteral("Firefox") : name, home_.filePath(log))
                .toUtf8());
    }
    writeFile(home_.filePath(QStringLiteral(".local/share/applications/mimeinfo.cache")),
              "[MIME Cache]\n"
              "x-scheme-handler/http=journey-browser.desktop;firefox.desktop;\n"
              "x-scheme-handler/https=journey-browser.desktop;firefox.desktop;\n");
    writeFile(home_.filePath(QStringLiteral(".config/mimeapps.list")),
              "[Default Applications]\n"
              "x-scheme-handler/http=journey-browser.desktop\n"
              "x-scheme-handler/https=journey-browser.desktop\n");
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());

    // The pages arrive as a browser extension sends them: through the program's URL scheme. The
    // addresses are on this machine's loopback, where nothing answers.
    const QString page = QStringLiteral("http://127.0.0.1:9/jl/page");
    const QString other = QStringLiteral("http://127.0.0.1:9/jl/other");
    const QString elsewhere = QStringLiteral("http://127.0.0.1:9/elsewhere");
    for (const auto& [address, title] :
         {std::pair{page, QStringLiteral("jl-w-page")}, std::pair{other, QStringLiteral("jl-w-other")},
          std::pair{elsewhere, QStringLiteral("jl-w-elsewhere")}}) {
        const QString link = QStringLiteral("quenbrook-add://url?url=%1&title=%2&browser=firefox")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(address)), title);
        const FinishedProcess opened = onDisplay(
            QStringLiteral("gdbus"),
            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
             QStringLiteral("com.zellmoor.Quenbrook"), QStringLiteral("--object-path"),
             QStringLiteral("/com/zellmoor/Quenbrook"), QStringLiteral("--method"),
             QStringLiteral("com.zellmoor.Quenbrook.Application.Open"), QStringLiteral("['%1']").arg(link)});
        ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    }
    // A page's row is named by its address.
    const auto pagePath = [&](const QString& address) {
        return entry(address).value(QStringLiteral("fullpath")).toString();
    };
    ASSERT_TRUE(waitFor([&] {
        return !pagePath(page).isEmpty() && !pagePath(other).isEmpty() && !pagePath(elsewhere).isEmpty();
    })) << output().toStdString();
    activate(window);

    // Open URL, the menu's first entry, and Return: the browser the page came from gets the address.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("127.0.0.1"), page));
    screenshot(QStringLiteral("items-list-page-menu"));
    pickEntry(1);
    EXPECT_TRUE(waitForRecorded(QStringLiteral("firefox.txt"), {page})) << output().toStdString();
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("firefox.txt"), {page, page})) << output().toStdString();

    // Copy URL puts the address on the clipboard.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("127.0.0.1"), page));
    pickEntry(3);
    EXPECT_TRUE(waitFor([&] { return clipboardText() == page; })) << clipboardText().toStdString();

    // Open In… lists that browser first, then the others: the desktop's default one gets it.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("127.0.0.1"), page));
    pickEntry(5, {QStringLiteral("Right")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("firefox.txt"), {page, page, page})) << output().toStdString();
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("127.0.0.1"), page));
    pickEntry(5, {QStringLiteral("Right"), QStringLiteral("Down")});
    EXPECT_TRUE(waitForRecorded(QStringLiteral("browser.txt"), {page})) << output().toStdString();

    // Remove All URLs From ▸ the page's folder takes both pages under it out of the list, not the third.
    ASSERT_TRUE(openMenuOn(window, QStringLiteral("127.0.0.1"), page));
    pickEntry(7, {QStringLiteral("Right")});
    EXPECT_TRUE(waitFor([&] { return pagePath(page).isEmpty() && pagePath(other).isEmpty(); }))
        << output().toStdString();
    EXPECT_FALSE(pagePath(elsewhere).isEmpty());
    EXPECT_EQ(recorded(QStringLiteral("browser.txt")), QStringList({page}));
    screenshot(QStringLiteral("items-list-pages-removed"));
}

TEST_F(ItemsListJourney, AFileDroppedFromAnotherProgramJoinsTheList) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString listed = addFile(QStringLiteral("Listed/jl-d-listed.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(listed).isEmpty(); })) << output().toStdString();

    // The window has to stay while the other program holds the pointer: Settings (Ctrl+,), General,
    // "Hide window when dragging or clicking outside" cleared; Escape closes Settings.
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    QString settings;
    ASSERT_TRUE(waitFor([&] {
        return !(settings = visibleWindow(QStringLiteral("Quenbrook Settings"))).isEmpty();
    })) << output().toStdString();
    ASSERT_TRUE(waitForActive(settings)) << activeWindow().toStdString();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), settings, QStringLiteral("36"),
             QStringLiteral("173"), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("Anchor"), true));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty(); }));
    ASSERT_FALSE(visibleWindow(kMainWindowTitle).isEmpty());

    // The other program's window, left of ours, offers a file of a watched folder (Pictures, by default).
    const QString dropped = home_.filePath(QStringLiteral("Pictures/jl-d-dropped.txt"));
    writeFile(dropped, "dropped");
    const QPoint place(150, 300);
    ProgramProcess peer(QStringLiteral(QB_DRAG_PEER_HELPER), SessionBus::keep,
                        {QString::number(place.x()), QString::number(place.y()), dropped},
                        quenbrook::test::Display::keep);
    ASSERT_TRUE(peer.waitForOutput(QStringLiteral("ready")));

    // Pressed in the other program's window and moved over the list, where it is let go.
    const QPoint from = place + QPoint(100, 100);
    const QPoint onto = geometry(window).center();
    QStringList steps{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                      QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                      QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.2")};
    const int count = 8;
    for (int i = 1; i <= count; ++i) {
        const QPoint at = from + QPoint(10, 5) + (onto - from) * i / count;
        steps << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
              << QStringLiteral("sleep") << QStringLiteral("0.1");
    }
    steps << QStringLiteral("mousemove") << QString::number(onto.x()) << QString::number(onto.y())
          << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    xdotool(steps);
    EXPECT_TRUE(peer.waitForOutput(QStringLiteral("dragged"))) << peer.output().toStdString();
    screenshot(QStringLiteral("items-list-dropped"));

    // The dropped file is in the list and the JSON export; it stays where it was.
    EXPECT_TRUE(waitFor([&] { return !entry(dropped).isEmpty(); })) << peer.output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(dropped));
    peer.signal(SIGTERM);
    peer.finish();
}

}  // namespace
