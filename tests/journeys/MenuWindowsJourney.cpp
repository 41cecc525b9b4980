// Three windows of the product menu as a person meets them in the first hour: the Add URL window
// typed into slowly against a slow web site on this machine, the URL tracking options closed with a
// pattern left unfinished, and About, which puts the main window away as the other commands do.
#include "Journey.h"

#include "SlowPageServer.h"

using namespace quenbrook;
using namespace quenbrook::journey;

namespace {

// The cog button's middle in the main window's own coordinates.
const QPoint kCogButton(52, 23);

// Entries of the product menu, counted as Down presses from a freshly opened menu.
enum Entry {
    configureURLTracking = 2,
    addURL = 3,
    about = 6,
};

class MenuWindowsJourney : public Journey {
  protected:
    // The menu from a click on the cog button, the entry with the keys.
    void choose(const QString& window, Entry entry) {
        activate(window);
        openPopup([&] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                     window, QString::number(kCogButton.x()), QString::number(kCogButton.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
        });
        keys(QStringList(int(entry), QStringLiteral("Down")) + QStringList{QStringLiteral("Return")});
        // The pointer leaves the button (resting there after the menu closed holds the program up).
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"),
                 QStringLiteral("900")});
    }

    // The window titled `title` up and holding the keyboard; empty when it did not come.
    QString waitForActiveWindow(const QString& title) {
        QString found;
        waitFor([&] {
            found = visibleWindow(title);
            return !found.isEmpty() && activeWindow() == found;
        });
        EXPECT_FALSE(found.isEmpty()) << title.toStdString() << output().toStdString();
        return found;
    }

    bool waitForHidden(const QString& title) {
        return waitFor([&] { return visibleWindow(title).isEmpty(); });
    }

    QString showAgainFromTray() {
        clickAt(trayIcon().center());
        QString window;
        EXPECT_TRUE(waitFor([&] { return !(window = visibleWindow(kMainWindowTitle)).isEmpty(); }))
            << output().toStdString();
        return window;
    }

    // Text typed a key at a time, slower than the site answers.
    static void typeSlowly(const QString& text, int delayMs) {
        const FinishedProcess sent = xdotool({QStringLiteral("type"), QStringLiteral("--delay"),
                                              QString::number(delayMs), QStringLiteral("--"), text});
        EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    }
};

// The site takes 4 s over each page, far more than a key or a close takes on a busy machine. The address's
// start is pasted (typing "http://127." would send the partial host to the name service) and its path typed a
// key every 150 ms: every key starts a page read for the address so far and stops the one before, so the site
// never has more than one connection open, nothing stopped is logged as a failure, and the title is that of
// the whole address's page. Add stores it and closes the window, which ends the icon's read at once; Escape
// during a read ends it too.
TEST_F(MenuWindowsJourney, AddURLTypedSlowlyKeepsOneReadOpenAndClosingEndsIt) {
    test::SlowPageServer site(std::chrono::milliseconds(4000));
    ASSERT_TRUE(site.isListening());
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());

    const QString title = QStringLiteral("Add URL");
    choose(window, addURL);
    ASSERT_FALSE(waitForActiveWindow(title).isEmpty());
    const QString start = site.url(QString());
    const QString path = QStringLiteral("/abcdef");
    putOnClipboard(start);
    keys({QStringLiteral("ctrl+v")});
    typeSlowly(path, 150);
    // The whole address's page comes 4 s after its key; Return adds once the title is in.
    ASSERT_TRUE(waitFor([&] { return site.answered() == 1; }))
        << site.requestedPaths().join(' ').toStdString();
    pause(300);
    screenshot(QStringLiteral("add-url-slow-site"));
    EXPECT_EQ(site.mostOpenAtOnce(), 1) << site.requestedPaths().join(' ').toStdString();
    EXPECT_GE(site.connectionsAccepted(), 2) << site.requestedPaths().join(' ').toStdString();
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForHidden(title));
    // The icon's read (of the page again) ended with the window, long before the site would answer.
    EXPECT_TRUE(waitFor([&] { return site.openConnections() == 0; }, 1000))
        << site.requestedPaths().join(' ').toStdString();
    const QString address = start + path;
    EXPECT_TRUE(waitFor([&] { return !entry(address).isEmpty(); }))
        << QJsonDocument(entries()).toJson().toStdString();

    // A second entry: the page read is under way when Escape closes the window.
    window = showAgainFromTray();
    choose(window, addURL);
    ASSERT_FALSE(waitForActiveWindow(title).isEmpty());
    const int before = site.connectionsAccepted();
    putOnClipboard(site.url(QStringLiteral("/never-waited-for")));
    keys({QStringLiteral("ctrl+v")});
    ASSERT_TRUE(waitFor([&] { return site.connectionsAccepted() > before && site.openConnections() == 1; }));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(title));
    EXPECT_TRUE(waitFor([&] { return site.openConnections() == 0; }, 1000));
    pause(4500);  // past the moment the site would have answered
    EXPECT_EQ(site.openConnections(), 0);
    EXPECT_EQ(site.answered(), 1);
    EXPECT_EQ(site.mostOpenAtOnce(), 1);
    EXPECT_FALSE(output().contains(QStringLiteral("Failed to fetch metadata for URL ") + start))
        << output().toStdString();
    // The page kept the title of the whole address's page.
    quit();
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT urlTitle FROM FileItem WHERE fullpath = '%1'").arg(address)),
              test::SlowPageServer::titleFor(path));
}

// The person presses + under the exclude patterns, leaves the new row reading "New Pattern" and closes
// the window with the window manager's Alt+F4: it closes, nothing is stored, and the next opening shows
// the stored patterns only.
TEST_F(MenuWindowsJourney, AnUnfinishedPatternDoesNotHoldTheURLTrackingWindow) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString title = QStringLiteral("URL Tracking Options");
    choose(window, configureURLTracking);
    const QString options = waitForActiveWindow(title);
    ASSERT_FALSE(options.isEmpty());
    ASSERT_TRUE(waitForSettledPlace(options));
    const QRect area = clientArea(options);
    // The + under the middle list (the exclude patterns).
    clickAt(area.topLeft() + QPoint(area.width() / 3 + 24, area.height() - 84));
    // The row is there, open for its text, and the window says an edit is pending.
    EXPECT_TRUE(waitFor([&] { return windowTitle(options) == title + QLatin1Char('*'); }))
        << windowTitle(options).toStdString();
    pause(300);
    screenshot(QStringLiteral("url-tracking-new-pattern"));
    keys({QStringLiteral("alt+F4")});
    EXPECT_TRUE(waitForClosed(options)) << output().toStdString();
    EXPECT_TRUE(visibleWindows(QStringLiteral("^URL Tracking Options")).isEmpty());

    window = showAgainFromTray();
    choose(window, configureURLTracking);
    const QString again = waitForActiveWindow(title);
    ASSERT_FALSE(again.isEmpty());
    // Fresh from the stored rules: nothing pending, the list empty.
    EXPECT_EQ(windowTitle(again), title);
    screenshot(QStringLiteral("url-tracking-reopened"));
    keys({QStringLiteral("alt+F4")});
    EXPECT_TRUE(waitForClosed(again));
    quit();
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT COUNT(*) FROM IndexSettings WHERE type = 6")),
              QStringLiteral("0"));
}

// With "Fade out" on (the default), "About Quenbrook" fades the main window out as the other commands
// hide it: the window manager sees its opacity pass between full and none before it goes.
TEST_F(MenuWindowsJourney, AboutFadesTheMainWindowOut) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    // The fade takes a fifth of a second, from whenever the menu's choice reaches the program: xprop
    // watches the opacity and prints each level the program sets, as it sets it, rather than at the
    // moments a poll happens to look.
    QProcess watcher;
    watcher.setProcessEnvironment(quenbrook::test::programEnvironment(quenbrook::test::SessionBus::keep,
                                                                      quenbrook::test::Display::keep));
    watcher.start(QStringLiteral("xprop"), {QStringLiteral("-spy"), QStringLiteral("-id"), window,
                                            QStringLiteral("_NET_WM_WINDOW_OPACITY")});
    QString levels;
    // Its first line, the level now, says it watches.
    ASSERT_TRUE(waitFor([&] {
        watcher.waitForReadyRead(100);
        levels += QString::fromUtf8(watcher.readAllStandardOutput());
        return levels.contains(QLatin1Char('\n'));
    }));
    choose(window, about);
    EXPECT_TRUE(waitForHidden(kMainWindowTitle));
    EXPECT_TRUE(visibleWindow(kMainWindowTitle).isEmpty());
    watcher.waitForReadyRead(100);
    watcher.kill();
    watcher.waitForFinished();
    levels += QString::fromUtf8(watcher.readAllStandardOutput());
    // xprop reads a level when it hears of the change, and on a busy machine that may be after the
    // fade set the next one: a level between full and none, or two levels below full set one after
    // the other, show the fade (a hide without one sets none, or only the last).
    bool between = false;
    int belowFull = 0;
    static const QRegularExpression opacity(QStringLiteral(R"(_NET_WM_WINDOW_OPACITY\(CARDINAL\) = (\d+))"));
    for (auto match = opacity.globalMatch(levels); match.hasNext();) {
        const quint64 level = match.next().captured(1).toULongLong();
        between = between || (level > 0 && level < 0xffffffffULL);
        belowFull += level < 0xffffffffULL ? 1 : 0;
    }
    const bool faded = between || belowFull >= 2;
    EXPECT_TRUE(faded) << levels.toStdString();
    EXPECT_FALSE(waitForActiveWindow(QStringLiteral("About Quenbrook")).isEmpty());
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(QStringLiteral("About Quenbrook")));
}

}  // namespace
