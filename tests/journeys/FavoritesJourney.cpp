// The favorites column, walked as a person walks it: the keys of the panel and those it lends to the
// items table, clicks, double-clicks and the action menu of a favorite, a favorite dragged to a new
// place, and items of the list dragged onto the column and onto a folder favorite. What opens goes to a
// recorder that the test's home makes the default application, and what is revealed to a file manager
// of the test's own on the session bus.
#include "Journey.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace quenbrook::journey;

namespace {

class FavoritesJourney : public Journey {
  protected:
    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Whatever the program opens (a text file, a folder) goes to a recorder that notes its path.
        opened_ = home_.filePath(QStringLiteral("opened.txt"));
        installRecorder(QStringLiteral("journey-opener"), opened_,
                        QStringLiteral("text/plain;inode/directory;"), QStringLiteral("%F"), true);
        serveFileManager();
    }

    void TearDown() override {
        if (fileManagerWindow_) {
            fileManagerWindow_->kill();
            fileManagerWindow_->waitForFinished();
            fileManagerWindow_.reset();
        }
        Journey::TearDown();
    }

    // The paths the recorder was asked to open, in order.
    QStringList opened() const { return recordedLines(opened_); }
    bool waitForOpened(const QStringList& paths) {
        return waitFor([&] { return opened() == paths; });
    }
    static QString uri(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    // A file that is already there, added as an editor would.
    void addExisting(const QString& path) {
        const FinishedProcess added =
            script(QStringLiteral("AddRecent"),
                   {QStringLiteral("['%1']").arg(uri(path)), QStringLiteral("{'source': <'Journey'>}")});
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    }

    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A folder of the home, added as a file manager would.
    QString addFolder(const QString& name) {
        const QString path = home_.filePath(name);
        QDir().mkpath(path);
        const FinishedProcess added =
            script(QStringLiteral("AddRecent"),
                   {QStringLiteral("['%1']").arg(uri(path)), QStringLiteral("{'source': <'Journey'>}")});
        EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
        return path;
    }

    // Types `text` into the search field (what was there goes) and waits until the list's first row,
    // selected by Ctrl+2, is `path`.
    bool searchAndSelect(const QString& text, const QString& path) {
        keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        if (!text.isEmpty()) {
            typeText(text);
        }
        return waitFor([&] {
            keys({QStringLiteral("ctrl+2")});
            return selectedPath() == path;
        });
    }

    // Adds the item to the favorites from the list, with Ctrl+S as in the menu.
    void favoriteFromList(const QString& name, const QString& path) {
        ASSERT_TRUE(searchAndSelect(name, path)) << selectedPath().toStdString();
        keys({QStringLiteral("ctrl+s")});
        QThread::msleep(200);
    }

    // The favorites as stored, in their order; read after a quit.
    QStringList storedFavorites() {
        return storeQuery(QStringLiteral("SELECT fullpath FROM FileItem WHERE isFavorite = 1 ORDER BY "
                                         "favoritePosition"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // ---- where things are on the screen ----

    // The first row of the items list, just under the toolbar.
    static QPoint firstListRow(const QRect& frame) { return QPoint(frame.x() + 200, frame.y() + 69); }
    // The product menu's button, second in the toolbar.
    static QPoint productMenuButton(const QRect& frame) { return QPoint(frame.x() + 51, frame.y() + 22); }

    // The favorites column is the window's right edge, 86 pixels wide.
    static int columnX(const QRect& frame) { return frame.right() - 42; }
    static QRect columnArea(const QRect& frame) {
        return {frame.right() - 85, frame.top() + 40, 80, frame.height() - 80};
    }

    // The icon centres of the favorite rows as the screen shows them, top to bottom: the runs of the
    // column's middle line that differ from its background and are as tall as an icon.
    static QList<QPoint> favoriteRows(const QRect& frame, const QString& name) {
        const QImage image = screenshot(name);
        const int x = columnX(frame);
        const QRgb background = image.pixel(x, frame.bottom() - 4);
        auto differs = [&](int y) {
            for (int dx = -6; dx <= 6; ++dx) {
                const QRgb p = image.pixel(x + dx, y);
                if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                        std::abs(qBlue(p) - qBlue(background)) >
                    24) {
                    return true;
                }
            }
            return false;
        };
        QList<QPoint> rows;
        // Below the header.
        int y = frame.top() + 60;
        while (y < frame.bottom() - 8) {
            if (!differs(y)) {
                ++y;
                continue;
            }
            const int start = y;
            while (y < frame.bottom() && differs(y)) {
                ++y;
            }
            if (y - start >= 24) {
                rows.append(QPoint(x, (start + y) / 2));
            }
        }
        return rows;
    }

    // One press, a slow move and a release, as a hand drags; with `ctrl` the key is held from the
    // middle of the way to the release.
    static void drag(const QPoint& from, const QPoint& to, bool ctrl = false) {
        xdotool(holdOver(from, to, ctrl) + releaseKeys(ctrl));
    }

    static void doubleClickAt(const QPoint& point, bool ctrl = false) {
        // No --sync: it waits for a motion that never comes when the pointer is there already.
        QStringList chain{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.1")};
        if (ctrl) {
            chain << QStringLiteral("keydown") << QStringLiteral("ctrl");
        }
        chain << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
              << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1");
        if (ctrl) {
            chain << QStringLiteral("keyup") << QStringLiteral("ctrl");
        }
        xdotool(chain);
    }

    // ---- a real file manager beside the window ----

    // pcmanfm showing `folder` in a window of its own at the screen's left, run in a home of its own so
    // that it draws no desktop and asks nothing; answers its window.
    QString openFileManagerWindow(const QString& folder) {
        const QString fmHome = home_.filePath(QStringLiteral("file-manager-home"));
        QDir().mkpath(fmHome);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), fmHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), fmHome + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), fmHome + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), fmHome + QStringLiteral("/data"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        fileManagerWindow_ = std::make_unique<QProcess>();
        fileManagerWindow_->setProcessEnvironment(environment);
        fileManagerWindow_->setProcessChannelMode(QProcess::MergedChannels);
        fileManagerWindow_->start(QStringLiteral("pcmanfm"), {QStringLiteral("--new-win"), folder});
        QString window;
        waitFor([&] {
            const QStringList found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--class"), QStringLiteral("^pcmanfm$")})
                                          .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            window = found.isEmpty() ? QString() : found.first().trimmed();
            return !window.isEmpty();
        });
        if (!window.isEmpty()) {
            xdotool({QStringLiteral("windowsize"), window, QStringLiteral("560"), QStringLiteral("420"),
                     QStringLiteral("windowmove"), window, QStringLiteral("10"), QStringLiteral("300")});
            waitFor([&] {
                const QRect placed = clientArea(window);
                return placed.x() < 40 && placed.y() > 250;
            });
            // It lays its view out anew at the new size.
            EXPECT_TRUE(waitForStill(clientArea(window)));
        }
        return window;
    }

    // The first icon of the file manager's view, right of its places pane and under its tool and
    // location bars.
    static QPoint firstFileIn(const QRect& fileManager) { return fileManager.topLeft() + QPoint(206, 90); }

    // pcmanfm showing `folder` beside the window: opening it takes the focus, which hides the window,
    // and the tray icon brings the window back with the keyboard. Answers the file manager's area
    // (empty when it did not come); `window` is the main window again.
    QRect fileManagerBeside(const QString& folder, QString& window) {
        const QString fileManagerWindow = openFileManagerWindow(folder);
        EXPECT_FALSE(fileManagerWindow.isEmpty()) << fileManagerWindow_->readAll().toStdString();
        if (fileManagerWindow.isEmpty()) {
            return {};
        }
        EXPECT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); }))
            << activeWindow().toStdString();
        // A click on the icon within half a second of such a hide is taken for the press that caused it.
        pause(600);
        window = showFromTray();
        activate(window);
        return clientArea(fileManagerWindow);
    }

    // The main window back from the tray icon when something hid it; answers it.
    QString showFromTray() {
        if (visibleWindow(kMainWindowTitle).isEmpty()) {
            clickAt(trayIcon().center());
        }
        QString window;
        EXPECT_TRUE(waitFor([&] { return !(window = visibleWindow(kMainWindowTitle)).isEmpty(); }))
            << output().toStdString();
        return window;
    }

    // The first half of `drag`: pressed, moved and held over `to` (with Ctrl from midway), for a look at
    // the screen before `release`.
    static void pressAndHoldOver(const QPoint& from, const QPoint& to, bool ctrl = false) {
        xdotool(holdOver(from, to, ctrl));
    }
    static void release(bool ctrl = false) { xdotool(releaseKeys(ctrl)); }

    // Pressed at `from`, moved sideways first (the list takes a mostly vertical motion for a selection),
    // then on to `to` with Ctrl pressed midway when asked, and held there.
    static QStringList holdOver(const QPoint& from, const QPoint& to, bool ctrl) {
        QStringList chain = moveTo(from);
        chain << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
              << QStringLiteral("0.1");
        chain << moveTo(from + QPoint(12, 0)) << moveTo(from + QPoint(24, 0));
        return chain + carry(from + QPoint(24, 0), to, ctrl);
    }
    static QStringList moveTo(const QPoint& p) {
        return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                QStringLiteral("sleep"), QStringLiteral("0.05")};
    }
    // The pressed pointer carried from `from` to `to` in steps, Ctrl pressed midway when asked, and held.
    static QStringList carry(const QPoint& from, const QPoint& to, bool ctrl) {
        QStringList chain;
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            if (ctrl && i == steps / 2) {
                chain << QStringLiteral("keydown") << QStringLiteral("ctrl");
            }
            chain << moveTo(from + (to - from) * i / steps);
        }
        chain << QStringLiteral("sleep") << QStringLiteral("0.3") << moveTo(to + QPoint(0, 1)) << moveTo(to);
        return chain;
    }

    // The pointer's image as the screen shows it now, with its size and hot spot; empty when the server
    // does not say.
    static QByteArray cursorImage() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return {};
        }
        xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
            connection,
            xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr);
        std::free(version);
        xcb_xfixes_get_cursor_image_reply_t* reply =
            xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr);
        if (reply == nullptr) {
            return {};
        }
        QByteArray image = QByteArray::number(reply->width) + 'x' + QByteArray::number(reply->height) + '@' +
                           QByteArray::number(reply->xhot) + ',' + QByteArray::number(reply->yhot) + ':';
        image.append(reinterpret_cast<const char*>(xcb_xfixes_get_cursor_image_cursor_image(reply)),
                     qsizetype(xcb_xfixes_get_cursor_image_cursor_image_length(reply)) * 4);
        std::free(reply);
        return image;
    }

    // A row dragged into the file manager with Ctrl held, and let go once the drag's cursor says the file
    // manager takes it, as a person lets go: the file manager answers the drag's moves over it in its own
    // time, and a release before its answer drops nothing. The drag first passes over an empty spot of
    // the screen (beside `avoid`), which takes no drop: the cursor there is the one for a refusal.
    static void dragIntoFileManager(const QPoint& from, const QPoint& to, const QList<QRect>& avoid) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QPoint empty;
        for (const QPoint candidate : {QPoint(screen.center().x(), screen.bottom() - 10),
                                       QPoint(screen.right() - 10, screen.bottom() - 10),
                                       QPoint(screen.left() + 5, screen.bottom() - 10)}) {
            if (std::none_of(avoid.begin(), avoid.end(),
                             [&](const QRect& r) { return r.contains(candidate); })) {
                empty = candidate;
                break;
            }
        }
        ASSERT_FALSE(empty.isNull()) << "no empty spot on the screen";
        xdotool(moveTo(from));
        const QByteArray pointer = cursorImage();
        xdotool(holdOver(from, empty, false));
        // The drag has begun once the cursor is no longer the plain pointer, and says "no" once it holds.
        QByteArray refused;
        EXPECT_TRUE(waitFor([&] {
            const QByteArray now = cursorImage();
            const bool still = !now.isEmpty() && now != pointer && now == refused;
            refused = now;
            return still;
        })) << "the drag never began";
        xdotool(carry(empty, to, true));
        EXPECT_TRUE(waitFor([&] {
            const QByteArray now = cursorImage();
            return !now.isEmpty() && now != refused && now != pointer;
        })) << "the drag's cursor never said the file manager takes the file";
        xdotool(releaseKeys(true));
    }
    static QStringList releaseKeys(bool ctrl) {
        QStringList chain{QStringLiteral("mouseup"), QStringLiteral("1")};
        if (ctrl) {
            chain << QStringLiteral("keyup") << QStringLiteral("ctrl");
        }
        return chain;
    }

    std::unique_ptr<QProcess> fileManagerWindow_;
    QString opened_;
};

// Ctrl+3 puts the keyboard on the column, which selects the first favorite; Delete on the only
// favorite leaves the empty state, which takes an item dragged from the list. The arrows move the
// selection round; Return opens, Alt+Return opens directly, Ctrl+Return reveals, Delete takes the
// favorite out, Ctrl+K renames it in the items list and the favorite follows the new name.
TEST_F(FavoritesJourney, TheKeysActOnTheSelectedFavorite) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Notes/fav-alpha.txt"));
    const QString bravo = addFile(QStringLiteral("Notes/fav-bravo.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(bravo).isEmpty(); }))
        << output().toStdString();
    activate(window);
    const QRect frame = clientArea(window);
    ASSERT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-keys-first-run")).size() == 1; }));

    // Ctrl+3 selects the first run's own favorite, the applications folder; Delete takes it out.
    QImage column = screenArea(columnArea(frame));
    keys({QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitForRepaint(columnArea(frame), column)) << "the favorite selected";
    keys({QStringLiteral("Delete")});
    ASSERT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-keys-empty")).isEmpty(); }));

    // Alpha dragged from the list onto the empty column becomes the only favorite; bravo follows with
    // Ctrl+S.
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-alpha"), alpha));
    drag(firstListRow(frame), QPoint(columnX(frame), frame.y() + 250));
    ASSERT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-keys-dropped")).size() == 1; }));
    favoriteFromList(QStringLiteral("fav-bravo"), bravo);
    ASSERT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-keys-start")).size() == 2; }));

    // Ctrl+3 with nothing selected selects alpha; Return opens it.
    column = screenArea(columnArea(frame));
    keys({QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitForRepaint(columnArea(frame), column)) << "the favorite selected";
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForOpened({alpha})) << opened().join(QLatin1Char(' ')).toStdString();
    screenshot(QStringLiteral("favorites-keys-selected"));

    // Down, Alt+Return: bravo opens directly. Down wraps round to alpha, Up back to bravo, Up to alpha.
    keys({QStringLiteral("Down"), QStringLiteral("alt+Return")});
    EXPECT_TRUE(waitForOpened({alpha, bravo})) << opened().join(QLatin1Char(' ')).toStdString();
    keys({QStringLiteral("Down"), QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForOpened({alpha, bravo, bravo})) << opened().join(QLatin1Char(' ')).toStdString();
    keys({QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForOpened({alpha, bravo, bravo, alpha})) << opened().join(QLatin1Char(' ')).toStdString();

    // Ctrl+Return shows alpha in the file manager.
    keys({QStringLiteral("ctrl+Return")});
    EXPECT_TRUE(waitFor([&] { return revealed() == QStringList{uri(alpha)}; }))
        << revealed().join(QLatin1Char(' ')).toStdString() << output().toStdString();

    // Delete takes bravo out of the favorites (the list keeps it); the selection goes to alpha above.
    keys({QStringLiteral("Down"), QStringLiteral("Delete")});
    EXPECT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-keys-deleted")).size() == 1; }));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForOpened({alpha, bravo, bravo, alpha, alpha}))
        << opened().join(QLatin1Char(' ')).toStdString();

    // Ctrl+K renames alpha in the items list (which must show it: the search is emptied first, and
    // Ctrl+3 goes back to the column); the favorite follows the new name.
    keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace"),
          QStringLiteral("ctrl+3")});
    // The column, its favorite selected already, takes the keyboard: nothing on the screen changes.
    pause(300);
    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(300);
    keys({QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("fav-renamed.txt"));
    keys({QStringLiteral("Return")});
    const QString renamed = home_.filePath(QStringLiteral("Notes/fav-renamed.txt"));
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(renamed) && !QFileInfo::exists(alpha); }))
        << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return !entry(renamed).isEmpty(); })) << output().toStdString();
    screenshot(QStringLiteral("favorites-keys-renamed"));
    quit();

    EXPECT_EQ(storedFavorites(), QStringList{renamed});
    for (const QString& path : {QStringLiteral("/usr/share/applications"), bravo}) {
        EXPECT_EQ(
            storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(path)),
            QStringLiteral("0"))
            << path.toStdString();
    }
}

// A click selects a favorite and gives the column the keyboard; a double-click opens it, with Ctrl
// shows it in the file manager; the right button's menu takes it out of the favorites. A favorite
// dragged onto another's place goes before it; an item of the list dragged below the favorites joins
// them last; files of the list dropped on a folder favorite move into the folder, with Ctrl held are
// copied.
TEST_F(FavoritesJourney, ClicksMenuAndDrags) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString inbox = addFolder(QStringLiteral("Inbox"));
    const QString alpha = addFile(QStringLiteral("Notes/fav-alpha.txt"));
    const QString bravo = addFile(QStringLiteral("Notes/fav-bravo.txt"));
    const QString charlie = addFile(QStringLiteral("Notes/fav-charlie.txt"));
    const QString report = addFile(QStringLiteral("Desk/fav-report.txt"), "report");
    const QString memo = addFile(QStringLiteral("Desk/fav-memo.txt"), "memo");
    ASSERT_TRUE(waitFor([&] { return !entry(memo).isEmpty() && !entry(inbox).isEmpty(); }))
        << output().toStdString();
    activate(window);
    // Favorites: the applications folder, Inbox, alpha, bravo.
    favoriteFromList(QStringLiteral("Inbox"), inbox);
    favoriteFromList(QStringLiteral("fav-alpha"), alpha);
    favoriteFromList(QStringLiteral("fav-bravo"), bravo);
    const QRect frame = clientArea(window);
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("favorites-mouse-start"))).size() == 4;
    })) << rows.size();

    // The pointer resting on bravo brings a tip beside it: a window of the program's own that comes
    // near the pointer (its text, bravo's full path, is read on the screenshot).
    xdotool({QStringLiteral("mousemove"), QString::number(rows[3].x()), QString::number(rows[3].y())});
    EXPECT_TRUE(waitFor([&] {
        for (const QString& each : programWindows()) {
            const QRect area = geometry(each);
            if (each != window && area.width() > 60 && std::abs(area.center().y() - rows[3].y()) < 80) {
                return true;
            }
        }
        return false;
    })) << output().toStdString();
    screenshot(QStringLiteral("favorites-tip"));

    // A click on bravo selects it and gives the column the keys: Return opens bravo.
    clickAt(rows[3]);
    QThread::msleep(300);
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForOpened({bravo})) << opened().join(QLatin1Char(' ')).toStdString();

    // A double-click on alpha opens it; with Ctrl it shows it in the file manager.
    doubleClickAt(rows[2]);
    EXPECT_TRUE(waitForOpened({bravo, alpha})) << opened().join(QLatin1Char(' ')).toStdString();
    // Past the double-click interval, so the next two clicks are not taken for more of this one.
    QThread::msleep(400);
    doubleClickAt(rows[2], true);
    EXPECT_TRUE(waitFor([&] { return revealed() == QStringList{uri(alpha)}; }))
        << revealed().join(QLatin1Char(' ')).toStdString();

    // The right button on alpha while the list shows bravo: the menu's entries act on alpha, the
    // favorite (Copy Path, its third entry).
    ASSERT_FALSE(openPopup([&] { clickAt(rows[2], 3); }).isEmpty());
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return clipboardText() == alpha; })) << clipboardText().toStdString();

    // The right button on bravo: its menu ends with "Remove from Favorites".
    ASSERT_FALSE(openPopup([&] { clickAt(rows[3], 3); }).isEmpty());
    screenshot(QStringLiteral("favorites-menu"));
    keys({QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("favorites-menu-done"))).size() == 3;
    })) << rows.size();

    // Alpha dragged onto the strip above Inbox: the favorites are the folder, alpha, Inbox.
    QImage column = screenArea(columnArea(frame));
    drag(rows[2], rows[1] - QPoint(0, 24));
    EXPECT_TRUE(waitForRepaint(columnArea(frame), column));

    // Charlie from the list, dropped below the favorites, joins them last.
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-charlie"), charlie));
    drag(firstListRow(frame), rows[2] + QPoint(0, 70));
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("favorites-dragged"))).size() == 4;
    })) << rows.size();

    // The report dropped on Inbox (now the third row) moves into it; the memo, with Ctrl, is copied.
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-report"), report));
    drag(firstListRow(frame), rows[2]);
    const QString movedReport = inbox + QStringLiteral("/fav-report.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(movedReport) && !QFileInfo::exists(report); }))
        << output().toStdString();
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-memo"), memo));
    drag(firstListRow(frame), rows[2], true);
    const QString copiedMemo = inbox + QStringLiteral("/fav-memo.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(copiedMemo); })) << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(memo));
    EXPECT_TRUE(visibleWindow(kMainWindowTitle) == window);
    screenshot(QStringLiteral("favorites-drops"));

    // The applications folder dragged below the last favorite goes to the end.
    column = screenArea(columnArea(frame));
    drag(rows[0], rows[3] + QPoint(0, 70));
    EXPECT_TRUE(waitForRepaint(columnArea(frame), column));
    screenshot(QStringLiteral("favorites-to-the-end"));
    quit();

    EXPECT_EQ(storedFavorites(),
              (QStringList{alpha, inbox, charlie, QStringLiteral("/usr/share/applications")}));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(bravo)),
              QStringLiteral("0"));
}

// A file dropped on a folder that has one of its name asks first: Stop leaves both, Replace puts the
// dropped one in its place; of two files, one in conflict, Skip moves only the other. Files dropped on
// an application favorite open with that application; an item of the list dropped above a favorite
// joins the favorites there.
TEST_F(FavoritesJourney, FilesDroppedOnFolderAndApplicationFavorites) {
    // An editor the desktop knows, taking text files; it notes what it is given.
    const QString edited = home_.filePath(QStringLiteral("edited.txt"));
    const QString editorScript = home_.filePath(QStringLiteral("bin/record-edit"));
    writeFile(
        editorScript,
        QStringLiteral("#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '%1'; done\n")
            .arg(edited)
            .toUtf8());
    QFile::setPermissions(editorScript, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString editor =
        quenbrook::platform::Paths::dataHome() + QStringLiteral("/applications/journey-editor.desktop");
    writeFile(editor, QStringLiteral("[Desktop Entry]\nType=Application\nName=Journey Editor\nExec=%1 %F\n"
                                     "MimeType=text/plain;\n")
                          .arg(editorScript)
                          .toUtf8());

    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString inbox = addFolder(QStringLiteral("Inbox"));
    writeFile(inbox + QStringLiteral("/fav-report.txt"), "kept");
    const QString report = addFile(QStringLiteral("Desk/fav-report.txt"), "new");
    const QString alpha = addFile(QStringLiteral("Desk/fav-alpha.txt"));
    addExisting(editor);
    ASSERT_TRUE(waitFor([&] { return !entry(editor).isEmpty() && !entry(inbox).isEmpty(); }))
        << output().toStdString();
    activate(window);
    // Favorites: the applications folder, Inbox, the editor.
    favoriteFromList(QStringLiteral("Inbox"), inbox);
    favoriteFromList(QStringLiteral("Journey Editor"), editor);
    const QRect frame = clientArea(window);
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("favorites-targets"))).size() == 3;
    })) << rows.size();
    const QString landed = inbox + QStringLiteral("/fav-report.txt");

    // The report onto Inbox: the question comes; Escape is Stop, and nothing moves.
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-report"), report));
    drag(firstListRow(frame), rows[1]);
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }))
        << output().toStdString();
    screenshot(QStringLiteral("favorites-conflict"));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 1; }));
    EXPECT_EQ(contents(landed), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo::exists(report));

    // Again, and Replace: the dropped report takes the place of the one there.
    activate(window);
    drag(firstListRow(frame), rows[1]);
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }))
        << output().toStdString();
    // Replace, Stop: Tab goes round to Replace.
    keys({QStringLiteral("Tab"), QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return contents(landed) == QByteArray("new") && !QFileInfo::exists(report); }))
        << contents(landed).toStdString() << output().toStdString();

    // A text file onto the editor opens with it.
    activate(window);
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-alpha"), alpha));
    drag(firstListRow(frame), rows[2]);
    EXPECT_TRUE(waitFor([&] { return contents(edited) == alpha.toUtf8() + '\n'; }))
        << contents(edited).toStdString() << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(alpha));

    // Two files onto Inbox, one of them there already: Skip moves the other and leaves both of that name.
    activate(window);
    writeFile(inbox + QStringLiteral("/fav-skip-two.txt"), "kept");
    const QString skipOne = addFile(QStringLiteral("Desk/fav-skip-one.txt"), "one");
    const QString skipTwo = addFile(QStringLiteral("Desk/fav-skip-two.txt"), "two");
    ASSERT_TRUE(waitFor([&] { return !entry(skipOne).isEmpty() && !entry(skipTwo).isEmpty(); }));
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-skip"), skipTwo));
    keys({QStringLiteral("shift+Down")});
    drag(firstListRow(frame), rows[1]);
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }))
        << output().toStdString();
    screenshot(QStringLiteral("favorites-conflict-skip"));
    // The buttons read Replace, Skip, Stop; the keyboard starts on Stop.
    keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(inbox + QStringLiteral("/fav-skip-one.txt")); }))
        << output().toStdString();
    EXPECT_EQ(contents(inbox + QStringLiteral("/fav-skip-two.txt")), QByteArray("kept"));
    EXPECT_TRUE(QFileInfo::exists(skipTwo));
    EXPECT_FALSE(QFileInfo::exists(skipOne));

    // Alpha dropped on the place above Inbox joins the favorites there.
    activate(window);
    ASSERT_TRUE(searchAndSelect(QStringLiteral("fav-alpha"), alpha));
    drag(firstListRow(frame), rows[1] - QPoint(0, 24));
    EXPECT_TRUE(
        waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-inserted")).size() == 4; }));
    quit();
    EXPECT_EQ(storedFavorites(),
              (QStringList{QStringLiteral("/usr/share/applications"), alpha, inbox, editor}));
}

// Ctrl+3 twice hides the column, once more shows it. A file dragged from another program onto a folder
// favorite moves into the folder; a favorite dragged out onto that program offers its file to be moved.
TEST_F(FavoritesJourney, AFileFromAnotherProgramDroppedOnAFolderFavorite) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString inbox = addFolder(QStringLiteral("Inbox"));
    ASSERT_TRUE(waitFor([&] { return !entry(inbox).isEmpty(); })) << output().toStdString();
    activate(window);
    favoriteFromList(QStringLiteral("Inbox"), inbox);
    const QRect frame = clientArea(window);
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("favorites-peer-start"))).size() == 2;
    })) << rows.size();

    // Ctrl+3 gives the column the keyboard, a second Ctrl+3 hides it, a third brings it back (with its
    // first favorite selected, so the highlight now joins icon and name).
    keys({QStringLiteral("ctrl+3")});
    // The column takes the keyboard before the second Ctrl+3 hides it; with nothing selected, nothing
    // shows that.
    pause(300);
    keys({QStringLiteral("ctrl+3")});
    // Hidden: the list's selected row reaches the window's right edge.
    EXPECT_TRUE(waitFor([&] {
        const QRgb edge =
            screenshot(QStringLiteral("favorites-hidden")).pixel(frame.right() - 6, firstListRow(frame).y());
        return qBlue(edge) - qRed(edge) > 80;
    }));
    keys({QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitFor([&] { return favoriteRows(frame, QStringLiteral("favorites-shown")).size() == 2; }));

    // The window stays when another program takes the focus: the setting is turned on as a person does,
    // in the General pane of the settings window opened from the product menu.
    ASSERT_FALSE(openPopup([&] { clickAt(productMenuButton(frame)); }).isEmpty());
    keys({QStringLiteral("ctrl+comma")});
    QString settings;
    ASSERT_TRUE(
        waitFor([&] { return !(settings = visibleWindow(QStringLiteral("Quenbrook Settings"))).isEmpty(); }));
    ASSERT_TRUE(waitForActive(settings)) << activeWindow().toStdString();
    // "Hide window when dragging or clicking outside", checked at first: the click clears it.
    clickAt(clientArea(settings).topLeft() + QPoint(37, 172));
    screenshot(QStringLiteral("favorites-peer-anchor"));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty(); }));
    activate(window);

    // The other program's window, left of ours, offers the file.
    const QString source = home_.filePath(QStringLiteral("outside/fav-peer.txt"));
    writeFile(source, "peer");
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start(QStringLiteral(QB_DRAG_PEER_HELPER), {QStringLiteral("100"), QStringLiteral("300"), source});
    QByteArray said;
    ASSERT_TRUE(waitFor([&] {
        peer.waitForReadyRead(50);
        said += peer.readAll();
        return said.contains("ready");
    }));

    EXPECT_EQ(visibleWindow(kMainWindowTitle), window) << "the window stays beside the other program";
    drag(QPoint(250, 450), rows[1]);
    screenshot(QStringLiteral("favorites-peer-dropped"));
    const QString landed = inbox + QStringLiteral("/fav-peer.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(landed) && !QFileInfo::exists(source); }))
        << output().toStdString();

    // Inbox dragged out onto the other program: it is offered as its file, to be moved only, and stays
    // where it is.
    said.clear();
    drag(rows[1], QPoint(250, 450));
    EXPECT_TRUE(waitFor([&] {
        peer.waitForReadyRead(50);
        said += peer.readAll();
        return said.contains("end");
    })) << said.toStdString();
    EXPECT_TRUE(said.contains("actions 2")) << said.toStdString();
    EXPECT_TRUE(said.contains(uri(inbox).toUtf8())) << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(inbox));
    peer.kill();
    peer.waitForFinished();
}

// A file manager (pcmanfm) beside the window, with the settings as they come ("Hide window when
// dragging or clicking outside" on): a file pressed there takes the focus from the window, which stays
// while the button is held and keeps the file dropped on a folder favorite, moved, or copied with Ctrl
// held at the drop; a click outside hides it as before. A folder favorite dropped on another folder
// favorite's row moves before it, with the insertion mark.
TEST_F(FavoritesJourney, FilesFromAFileManagerReachAFolderFavoriteWithTheSettingsAsTheyCome) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString inbox = addFolder(QStringLiteral("Inbox"));
    const QString outbox = addFolder(QStringLiteral("Outbox"));
    ASSERT_TRUE(waitFor([&] { return !entry(inbox).isEmpty() && !entry(outbox).isEmpty(); }))
        << output().toStdString();
    activate(window);
    favoriteFromList(QStringLiteral("Inbox"), inbox);
    favoriteFromList(QStringLiteral("Outbox"), outbox);

    // The file manager shows one file at a time, at the first place of its view.
    const QString outside = home_.filePath(QStringLiteral("outside"));
    const QString moved = outside + QStringLiteral("/fm-moved.txt");
    writeFile(moved, "moved");
    const QRect fileManager = fileManagerBeside(outside, window);
    ASSERT_FALSE(fileManager.isEmpty());
    const QRect frame = clientArea(window);
    ASSERT_FALSE(frame.intersects(fileManager)) << "side by side";
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] { return (rows = favoriteRows(frame, QStringLiteral("fm-start"))).size() == 3; }))
        << rows.size();

    // Pressed in the file manager, dragged onto Inbox: the window stays all the way and Inbox lights up.
    pressAndHoldOver(firstFileIn(fileManager), rows[1]);
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window) << "the window stays while the button is held";
    screenshot(QStringLiteral("fm-file-over-folder-favorite"));
    release();
    const QString landed = inbox + QStringLiteral("/fm-moved.txt");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(landed) && !QFileInfo::exists(moved); }))
        << output().toStdString();
    EXPECT_EQ(contents(landed), "moved");
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window) << "dropped on it, the window stays";

    // With Ctrl held at the drop the file is copied.
    const QString copied = outside + QStringLiteral("/fm-copied.txt");
    writeFile(copied, "copied");
    EXPECT_TRUE(waitFor([&] {
        const QRgb icon = screenshot(QStringLiteral("fm-second-file")).pixel(firstFileIn(fileManager));
        return qRed(icon) + qGreen(icon) + qBlue(icon) < 3 * 240;
    }));
    EXPECT_TRUE(waitForStill(fileManager));
    pressAndHoldOver(firstFileIn(fileManager), rows[1], true);
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
    screenshot(QStringLiteral("fm-file-over-folder-favorite-ctrl"));
    release(true);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(inbox + QStringLiteral("/fm-copied.txt")); }))
        << output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(copied)) << "a copy leaves the file where it was";
    EXPECT_EQ(contents(inbox + QStringLiteral("/fm-copied.txt")), "copied");

    // Back in the window, a click in the file manager's empty space hides it as before. (While the
    // window stays inactive after a drop, only a press held long enough to be seen hides it: the
    // button is looked at a few times a second.)
    activate(window);
    clickAt(fileManager.topLeft() + QPoint(420, 330));
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();

    // The tray icon clicked at once brings it back: that click is not the press that hid the window,
    // which was in the file manager.
    window = showFromTray();
    EXPECT_FALSE(output().contains(QStringLiteral("reason=hidden-by-the-press"))) << output().toStdString();

    // Outbox dragged onto Inbox's row, over its icon: the mark shows above Inbox, and Outbox moves there.
    activate(window);
    const QImage column = screenArea(columnArea(frame));
    pressAndHoldOver(rows[2], rows[1]);
    screenshot(QStringLiteral("fm-favorite-over-folder-favorite"));
    release();
    EXPECT_TRUE(waitForRepaint(columnArea(frame), column));
    screenshot(QStringLiteral("fm-favorites-reordered"));
    quit();
    EXPECT_EQ(storedFavorites(), (QStringList{QStringLiteral("/usr/share/applications"), outbox, inbox}));
}

// A file the items list does not show, dragged from a file manager (pcmanfm) over the favorites
// column: the column refuses it where the drag enters (no insertion mark, the file manager's cursor says
// no), and at the release the file stays where it was and no favorite is added.
TEST_F(FavoritesJourney, AFileTheListDoesNotShowIsRefusedWhereItEntersTheColumn) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString outside = home_.filePath(QStringLiteral("outside"));
    const QString unlisted = outside + QStringLiteral("/fm-unlisted.txt");
    writeFile(unlisted, "unlisted");
    const QRect fileManager = fileManagerBeside(outside, window);
    ASSERT_FALSE(fileManager.isEmpty());
    const QRect frame = clientArea(window);
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("fm-unlisted-start"))).size() == 1;
    })) << rows.size();
    ASSERT_TRUE(entry(unlisted).isEmpty()) << "the list does not show it";

    // Held over the column below its favorite: the column shows no mark.
    const QRect column = columnArea(frame);
    ASSERT_TRUE(waitForStill(column));
    const QImage before = screenArea(column);
    pressAndHoldOver(firstFileIn(fileManager), QPoint(columnX(frame), frame.bottom() - 120));
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window) << "the window stays while the button is held";
    screenshot(QStringLiteral("fm-unlisted-over-the-column"));
    EXPECT_EQ(screenArea(column), before) << "no insertion mark for a drag the column refuses";
    release();
    pause(600);
    EXPECT_TRUE(QFileInfo::exists(unlisted)) << "the file manager keeps its file";
    EXPECT_EQ(contents(unlisted), "unlisted");
    quit();
    EXPECT_EQ(storedFavorites(), QStringList{QStringLiteral("/usr/share/applications")});
}

// Copies keep reaching the clipboard through a long session: fifty, each after another program took
// the clipboard, between hot-key hides and shows, rows dragged into a file manager with Ctrl held (whose
// data requests carry a made-up time far ahead of the server's), the settings window and About. The
// question about starting at login was answered in an earlier session.
TEST_F(FavoritesJourney, EveryCopyReachesTheClipboardThroughALongSession) {
    seedSettings({{QStringLiteral("Opens"), 10}});
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Notes/clip-alpha.txt"));
    const QString bravo = addFile(QStringLiteral("Notes/clip-bravo.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(bravo).isEmpty(); }))
        << output().toStdString();
    const QString dropbox = home_.filePath(QStringLiteral("Dropbox"));
    QDir().mkpath(dropbox);
    const QString fileManagerWindow = openFileManagerWindow(dropbox);
    ASSERT_FALSE(fileManagerWindow.isEmpty());
    const QRect fileManager = clientArea(fileManagerWindow);
    // The file manager took the keyboard: the window goes, and the tray brings it back. A click on the
    // icon within half a second of such a hide is taken for the press that caused it, so it waits.
    EXPECT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    pause(600);
    window = showFromTray();
    activate(window);
    ASSERT_TRUE(searchAndSelect(QStringLiteral("clip-"), bravo)) << selectedPath().toStdString();
    const QRect frame = clientArea(window);

    int reached = 0;
    for (int copy = 0; copy < 50; ++copy) {
        switch (copy % 10) {
            case 2:
                // The hot key hides the window and brings it back.
                keys({QStringLiteral("super+z")});
                EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << copy;
                keys({QStringLiteral("super+z")});
                EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle) == window; })) << copy;
                break;
            case 4: {
                // The first row dragged into the file manager with Ctrl held: a copy of its file lands
                // there (whichever of the two files the list shows first).
                const QDir landing(dropbox);
                dragIntoFileManager(firstListRow(frame), fileManager.topLeft() + QPoint(400, 250),
                                    {frame, fileManager});
                QStringList landed;
                EXPECT_TRUE(waitFor([&] {
                    landed = landing.entryList({QStringLiteral("clip-*.txt")}, QDir::Files);
                    return landed.size() == 1;
                })) << copy
                    << " " << landed.join(QLatin1Char(' ')).toStdString();
                if (copy == 4) {
                    screenshot(QStringLiteral("clipboard-row-dropped-in-file-manager"));
                }
                for (const QString& name : landed) {
                    QFile::remove(landing.filePath(name));
                }
                window = showFromTray();
                break;
            }
            case 6: {
                // The settings window, opened with its key and closed with Escape.
                activate(window);
                keys({QStringLiteral("ctrl+comma")});
                QString settings;
                EXPECT_TRUE(waitFor([&] {
                    return !(settings = visibleWindow(QStringLiteral("Quenbrook Settings"))).isEmpty();
                })) << copy;
                keys({QStringLiteral("Escape")});
                EXPECT_TRUE(waitFor([&] {
                    return visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty();
                })) << copy;
                window = showFromTray();
                break;
            }
            case 8: {
                // About, from the product menu, closed as a person closes a window.
                activate(window);
                ASSERT_FALSE(openPopup([&] { clickAt(productMenuButton(frame)); }).isEmpty());
                keys(QStringList(6, QStringLiteral("Down")) + QStringList{QStringLiteral("Return")});
                EXPECT_TRUE(waitFor([&] {
                    return !visibleWindow(QStringLiteral("About Quenbrook")).isEmpty();
                })) << copy;
                keys({QStringLiteral("alt+F4")});
                EXPECT_TRUE(waitFor([&] {
                    return visibleWindow(QStringLiteral("About Quenbrook")).isEmpty();
                })) << copy;
                window = showFromTray();
                break;
            }
            default:
                break;
        }
        // Another program takes the clipboard; the copy of the selected row takes it back.
        const QString marker = QStringLiteral("marker-%1").arg(copy);
        putOnClipboard(marker);
        ASSERT_TRUE(waitFor([&] { return clipboardText() == marker; })) << copy;
        activate(window);
        keys({QStringLiteral("ctrl+2"), copy % 2 == 0 ? QStringLiteral("Down") : QStringLiteral("Up"),
              QStringLiteral("ctrl+c")});
        QString uri;
        const bool copied = waitFor([&] {
            const QString selected = selectedPath();
            uri = QUrl::fromLocalFile(selected).toString(QUrl::FullyEncoded);
            return !selected.isEmpty() && clipboardText(QStringLiteral("text/uri-list")).contains(uri);
        });
        EXPECT_TRUE(copied) << "copy " << copy << ": " << clipboardText().toStdString();
        reached += copied ? 1 : 0;
    }
    EXPECT_EQ(reached, 50);
    EXPECT_FALSE(output().contains(QStringLiteral("Cannot set X11 selection owner")))
        << output().toStdString();
}

// ---- a long transfer stopped by hand ----

// What a file holds, cheaply even for a large sparse one: its size and a checksum over every 64 KiB
// block that is not all zeros, with the block's offset (the holes and zero blocks read as zeros,
// which is what leaving them out says).
struct FileFingerprint {
    qint64 size = -1;
    QByteArray checksum;
    bool operator==(const FileFingerprint&) const = default;
};

FileFingerprint fingerprint(const QString& path) {
    FileFingerprint result;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return result;
    }
    struct stat info {};
    ::fstat(fd, &info);
    result.size = info.st_size;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 kBlock = 64 * 1024;
    QByteArray block(kBlock, Qt::Uninitialized);
    const QByteArray zeros(kBlock, '\0');
    for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0 && data < info.st_size;
         data = ::lseek(fd, data, SEEK_DATA)) {
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        for (off_t at = data / kBlock * kBlock; at < hole; at += kBlock) {
            const ssize_t read = ::pread(fd, block.data(), kBlock, at);
            if (read <= 0) {
                break;
            }
            if (std::memcmp(block.constData(), zeros.constData(), size_t(read)) != 0) {
                hash.addData(QByteArray::number(qint64(at)) + ':');
                hash.addData(QByteArrayView(block.constData(), read));
            }
        }
        data = hole;
    }
    ::close(fd);
    result.checksum = hash.result();
    return result;
}

// A disk image of `size` bytes as a backup tool leaves it: data at its start and end, empty between
// (which takes no room on the disk that holds it).
void writeSparseImage(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    QRandomGenerator random(45);
    QByteArray data(1 << 20, Qt::Uninitialized);
    for (char& byte : data) {
        byte = char(random.bounded(256));
    }
    file.write(data);
    ASSERT_TRUE(file.seek(size - data.size()));
    std::reverse(data.begin(), data.end());
    file.write(data);
}

// Every name in a folder, hidden ones too.
QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The client windows as the window manager stacks them, bottom first.
QStringList stackingOrder() {
    const QString answer = onDisplay(QStringLiteral("xprop"),
                                     {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                               .out;
    QStringList windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (auto match = id.globalMatch(answer); match.hasNext();) {
        bool ok = false;
        windows << QString::number(match.next().captured(0).toULongLong(&ok, 16));
    }
    return windows;
}

// A large file dragged from a file manager onto a folder favorite: after a moment a window shows the
// transfer's progress with a Stop button, active and above the others; Stop (clicked for a copy,
// Escape for a move from another disk) ends it. The file stays whole where it was, nothing of it is
// left in the folder under its name or the hidden one it was being made under, nothing is reported as
// failed, the stop is logged, and the window goes on working.
TEST_F(FavoritesJourney, ALongTransferOntoAFolderFavoriteIsStoppedAndLeavesTheSourceWhole) {
    // The file comes from another disk (a memory one), so that a move copies too.
    QTemporaryDir otherDisk(QStringLiteral("/dev/shm/quenbrook-journey-XXXXXX"));
    struct stat homeInfo {};
    struct stat diskInfo {};
    if (!otherDisk.isValid() || ::stat(QFile::encodeName(otherDisk.path()).constData(), &diskInfo) != 0 ||
        ::stat(QFile::encodeName(home_.path()).constData(), &homeInfo) != 0 ||
        diskInfo.st_dev == homeInfo.st_dev) {
        GTEST_SKIP() << "needs a second disk at /dev/shm";
    }
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString inbox = addFolder(QStringLiteral("Inbox"));
    ASSERT_TRUE(waitFor([&] { return !entry(inbox).isEmpty(); })) << output().toStdString();
    activate(window);
    favoriteFromList(QStringLiteral("Inbox"), inbox);

    // 4 GiB: written at some 160 to 330 MB/s on the machines the suite runs on, so the transfer would
    // take half a minute or more; each is stopped within a few seconds.
    const QString image = otherDisk.filePath(QStringLiteral("Backup.img"));
    writeSparseImage(image, qint64(4) << 30);
    const FileFingerprint whole = fingerprint(image);
    ASSERT_EQ(whole.size, qint64(4) << 30);

    const QString fileManagerWindow = openFileManagerWindow(otherDisk.path());
    ASSERT_FALSE(fileManagerWindow.isEmpty()) << fileManagerWindow_->readAll().toStdString();
    const QRect fileManager = clientArea(fileManagerWindow);
    // The file manager took the keyboard: the window goes, and the tray brings it back. A click on the
    // icon within half a second of such a hide is taken for the press that caused it, so it waits.
    EXPECT_TRUE(waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    pause(600);
    window = showFromTray();
    activate(window);
    const QRect frame = clientArea(window);
    QList<QPoint> rows;
    ASSERT_TRUE(waitFor([&] {
        return (rows = favoriteRows(frame, QStringLiteral("stop-start"))).size() == 2;
    })) << rows.size();

    struct Walk {
        const char* name;
        bool copy;     // Ctrl held at the drop
        bool withKey;  // Escape instead of a click on Stop
    };
    int stops = 0;
    for (const Walk& walk : {Walk{"copy", true, false}, Walk{"move", false, true}}) {
        SCOPED_TRACE(walk.name);
        pressAndHoldOver(firstFileIn(fileManager), rows[1], walk.copy);
        release(walk.copy);

        // The progress window: the program's own title, in front of the file manager that had the
        // focus and above the main window. The file is being made meanwhile in an unnamed file (or,
        // on a file system without those, under a hidden name): nothing under its own name yet.
        QString progress;
        ASSERT_TRUE(waitFor([&] {
            return !(progress = otherWindowTitled(kMainWindowTitle, window)).isEmpty();
        })) << output().toStdString();
        EXPECT_EQ(windowTitle(progress), kMainWindowTitle);
        EXPECT_TRUE(waitForActive(progress)) << activeWindow().toStdString();
        EXPECT_TRUE(frame.contains(clientArea(progress).center())) << "over the main window";
        const QStringList stacking = stackingOrder();
        EXPECT_GT(stacking.indexOf(progress), stacking.indexOf(window)) << stacking.join(u' ').toStdString();
        EXPECT_GT(stacking.indexOf(progress), stacking.indexOf(fileManagerWindow));
        const QStringList during = everythingIn(inbox);
        EXPECT_LE(during.size(), 1) << during.join(u' ').toStdString();
        for (const QString& entry : during) {
            EXPECT_TRUE(entry.startsWith(QStringLiteral(".Backup.img.quenbrook-"))) << entry.toStdString();
        }
        screenshot(QStringLiteral("transfer-progress-%1").arg(QLatin1String(walk.name)));

        // Stop, at the window's lower right, or Escape.
        if (walk.withKey) {
            keys({QStringLiteral("Escape")});
        } else {
            const QRect area = clientArea(progress);
            clickAt(area.bottomRight() - QPoint(50, 24));
        }
        ++stops;
        const QString logged = QStringLiteral("transferStopped operation=%1 transferred=0 left=1")
                                   .arg(walk.copy ? QStringLiteral("copy") : QStringLiteral("move"));
        EXPECT_TRUE(program().waitForOutputCount(QStringLiteral("transferStopped"), stops, kWaitMilliseconds))
            << output().toStdString();
        EXPECT_TRUE(output().contains(logged)) << output().toStdString();
        EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
        EXPECT_FALSE(output().contains(QStringLiteral("transferFailed"))) << output().toStdString();

        // Nothing in the folder, the file whole where it was.
        EXPECT_EQ(everythingIn(inbox), QStringList()) << everythingIn(inbox).join(u' ').toStdString();
        EXPECT_EQ(fingerprint(image), whole);
        // The main window has the keys back (it would hide if the file manager took them).
        EXPECT_TRUE(waitForActive(window)) << activeWindow().toStdString();
        EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
        screenshot(QStringLiteral("transfer-stopped-%1").arg(QLatin1String(walk.name)));
    }

    // The window goes on working: the list finds the folder, the column still shows it.
    window = showFromTray();
    activate(window);
    EXPECT_TRUE(searchAndSelect(QStringLiteral("Inbox"), inbox)) << selectedPath().toStdString();
    EXPECT_EQ(favoriteRows(frame, QStringLiteral("transfer-after-stops")).size(), 2);
}

}  // namespace
