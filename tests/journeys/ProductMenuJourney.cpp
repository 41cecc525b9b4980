// The product menu behind the cog button of the main window's toolbar, the windows it opens (the
// tracking settings, Add URL, About, the settings) and the settings window's panes, used as a person
// uses them: a click on the button, the arrow keys and Return in the menu, Alt held for its alternates,
// the program's keys. Pages and folders the program hands to the desktop reach a stand-in browser and
// file manager of the test's home, which only writes down what it was asked to open.
#include "Journey.h"

#include "QuenbrookVersion.h"
#include "integrations/BrowserExtensionPages.h"

#include <QCborMap>
#include <QCborValue>
#include <QUrlQuery>

using namespace quenbrook;
using namespace quenbrook::journey;

namespace {

// The cog button's middle in the main window's own coordinates: after the sidebar button at the left
// of the toolbar.
const QPoint kCogButton(52, 23);

// The entries of the menu, counted as Down presses from a freshly opened menu (separators are skipped).
enum Entry {
    configureFileTracking = 1,
    configureURLTracking,
    addURL,
    pauseMonitoring,
    clearList,
    about,
    settings,  // with Alt held: "Reveal Database Folder"
    checkForUpdates,
    userManual,
    integrations,
    support,    // with Alt held: "Enable Debug Log"
    community,  // with Alt held: "Reveal Debug Logs"
    newsletter,
    quitProgram,
};

QString website(const char* path) {
    return QStringLiteral(QUENBROOK_WEBSITE_ORIGIN) + QString::fromLatin1(path);
}

class ProductMenuJourney : public Journey {
  protected:
    void SetUp() override {
        Journey::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        installRecorder();
    }

    // The desktop's default program for web pages and folders: the test helper, which appends every
    // address it is given to a file of the home.
    void installRecorder() {
        journey::installRecorder(
            QStringLiteral("journey-recorder"), recordFile(),
            QStringLiteral("x-scheme-handler/http;x-scheme-handler/https;inode/directory;"),
            QStringLiteral("%u"), true);
    }

    QString recordFile() const { return home_.filePath(QStringLiteral("opened.txt")); }

    // Every address the stand-in was asked to open, in order.
    QStringList opened() const { return recordedLines(recordFile()); }

    bool waitForOpened(const QString& address) {
        return waitFor([&] { return opened().contains(address); });
    }

    // A folder reaches the file manager as its path or as its file URL.
    bool waitForOpenedFolder(const QString& path) {
        return waitFor([&] {
            return opened().contains(path) || opened().contains(QUrl::fromLocalFile(path).toString());
        });
    }

    // A click on the cog button, and the menu up; its window.
    QString openMenu(const QString& window) {
        activate(window);
        return openPopup([&] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                     window, QString::number(kCogButton.x()), QString::number(kCogButton.y()),
                     QStringLiteral("click"), QStringLiteral("1")});
        });
    }

    // Keys to the open menu. The pointer then leaves the button: resting on it after the menu closed
    // holds the program up for some seconds (see the report of this suite).
    static void pressInMenu(const QStringList& presses) {
        if (!presses.isEmpty()) {
            keys(presses);
        }
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"),
                 QStringLiteral("900")});
    }

    // Opens the menu and chooses the entry with the keys; `then` are further keys (into a submenu).
    void choose(const QString& window, Entry entry, const QStringList& then = {}) {
        openMenu(window);
        pressInMenu(QStringList(int(entry), QStringLiteral("Down")) + then +
                    QStringList{QStringLiteral("Return")});
    }

    // The same with Alt held down while the menu is open, which turns some entries into others.
    void chooseAlternate(const QString& window, Entry entry) {
        const QString menu = openMenu(window);
        const QRect area = geometry(menu);
        const QImage plain = screenArea(area);
        xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
        // The entries Alt turns into others show their new names.
        EXPECT_TRUE(waitForRepaint(area, plain)) << output().toStdString();
        keys(QStringList(int(entry), QStringLiteral("Down")) + QStringList{QStringLiteral("Return")});
        xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
        pressInMenu({});
    }

    bool waitForHidden(const QString& title = kMainWindowTitle) {
        return waitFor([&] { return visibleWindow(title).isEmpty(); });
    }

    // The main window brought back with a click on the tray icon.
    QString showAgainFromTray() {
        const QRect tray = trayIcon();
        EXPECT_FALSE(tray.isEmpty());
        clickAt(tray.center());
        QString window;
        EXPECT_TRUE(waitFor([&] { return !(window = visibleWindow(kMainWindowTitle)).isEmpty(); }))
            << output().toStdString();
        return window;
    }
};

TEST_F(ProductMenuJourney, PagesAndFoldersOfTheMenuReachTheDesktopsPrograms) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());

    // The manual: its key, then its entry; both hide the window.
    const QString manual = website("/manual/");
    activate(window);
    keys({QStringLiteral("ctrl+question")});
    EXPECT_TRUE(waitForOpened(manual)) << opened().join(' ').toStdString() << output().toStdString();
    EXPECT_TRUE(waitForHidden());
    window = showAgainFromTray();
    choose(window, userManual);
    EXPECT_TRUE(waitFor([&] { return opened().count(manual) == 2; })) << opened().join(' ').toStdString();
    EXPECT_TRUE(waitForHidden());
    window = showAgainFromTray();

    // The support, community and newsletter pages, on the one product site.
    choose(window, support);
    EXPECT_TRUE(waitForOpened(website("/support/"))) << opened().join(' ').toStdString();
    choose(window, community);
    EXPECT_TRUE(waitForOpened(website("/community/"))) << opened().join(' ').toStdString();
    choose(window, newsletter);
    EXPECT_TRUE(waitFor([&] {
        for (const QString& address : opened()) {
            const QUrl url(address);
            if (url.toString(QUrl::RemoveQuery) == website("/newsletter/") &&
                QUrlQuery(url).queryItemValue(QStringLiteral("utm_campaign")) == QLatin1String("menu")) {
                return true;
            }
        }
        return false;
    })) << opened().join(' ').toStdString();

    // The browser extensions' pages in the Integrations submenu.
    choose(window, integrations, {QStringLiteral("Right")});
    const auto chrome = BrowserExtensionPages::storePageURL(SupportedBrowser::Browser::chrome);
    ASSERT_TRUE(chrome.has_value());
    EXPECT_TRUE(waitForOpened(chrome->toString())) << opened().join(' ').toStdString();
    choose(window, integrations, {QStringLiteral("Right"), QStringLiteral("Down")});
    const auto firefox = BrowserExtensionPages::storePageURL(SupportedBrowser::Browser::firefox);
    ASSERT_TRUE(firefox.has_value());
    EXPECT_TRUE(waitForOpened(firefox->toString())) << opened().join(' ').toStdString();
    screenshot(QStringLiteral("product-menu-pages"));

    // Alt held: the database folder, the debug log switched on, its folder, and off again.
    chooseAlternate(window, settings);
    EXPECT_TRUE(waitForOpenedFolder(platform::Paths::dataDirectory())) << opened().join(' ').toStdString();
    EXPECT_TRUE(visibleWindow(QStringLiteral("Quenbrook Settings")).isEmpty());
    chooseAlternate(window, support);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Logging"), true)) << output().toStdString();
    const QDir logs(platform::Paths::logsDirectory());
    EXPECT_TRUE(waitFor([&] { return !logs.entryList(QDir::Files).isEmpty(); })) << logs.path().toStdString();
    chooseAlternate(window, community);
    EXPECT_TRUE(waitForOpenedFolder(logs.path())) << opened().join(' ').toStdString();
    chooseAlternate(window, support);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Logging"), false)) << output().toStdString();
    // No page, folder or window beyond those asked for.
    EXPECT_EQ(opened().size(), 9) << opened().join(' ').toStdString();
}

// The windows behind the menu: the two tracking windows, Add URL and About hide the main window and
// come up in front; the updates answer, the settings (entry and key) and Quit with its key.
TEST_F(ProductMenuJourney, WindowsOfTheMenuComeUpAndTheKeysWork) {
    // The window comes back from the tray more than five times: the question about starting at login
    // was answered in an earlier session.
    seedSettings({{QStringLiteral("Opens"), 10}});
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());

    const auto opensAlone = [&](Entry entry, const QString& title, const QString& closeKey) {
        SCOPED_TRACE(title.toStdString() + ", closed with " + closeKey.toStdString());
        choose(window, entry);
        EXPECT_TRUE(waitFor([&] { return !visibleWindow(title).isEmpty(); })) << title.toStdString();
        EXPECT_TRUE(waitForHidden()) << title.toStdString();
        EXPECT_EQ(activeWindow(), visibleWindow(title)) << title.toStdString();
        screenshot(QStringLiteral("product-menu-") +
                   title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
        // Closed as a person closes a window: the window manager's Alt+F4, or the window's own key.
        keys({closeKey});
        EXPECT_TRUE(waitForHidden(title)) << title.toStdString();
        window = showAgainFromTray();
    };
    opensAlone(configureFileTracking, QStringLiteral("File Tracking Settings"), QStringLiteral("alt+F4"));
    // File Tracking Settings closes with Escape and Ctrl+W as well, as the program's other windows do.
    opensAlone(configureFileTracking, QStringLiteral("File Tracking Settings"), QStringLiteral("Escape"));
    opensAlone(configureFileTracking, QStringLiteral("File Tracking Settings"), QStringLiteral("ctrl+w"));
    opensAlone(configureURLTracking, QStringLiteral("URL Tracking Options"), QStringLiteral("alt+F4"));
    // About closes with Escape.
    opensAlone(about, QStringLiteral("About Quenbrook"), QStringLiteral("Escape"));

    // Add URL: an address (on this machine, where nothing answers) and a title, then Return.
    const QString address = QStringLiteral("http://127.0.0.1:9/journey-page");
    choose(window, addURL);
    const QString title = QStringLiteral("Add URL");
    ASSERT_TRUE(waitFor([&] { return !visibleWindow(title).isEmpty(); })) << output().toStdString();
    EXPECT_TRUE(waitForHidden());
    ASSERT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(title); }));
    typeText(address);
    keys({QStringLiteral("Tab")});
    typeText(QStringLiteral("Journey page"));
    screenshot(QStringLiteral("product-menu-add-url"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForHidden(title));
    EXPECT_TRUE(waitFor([&] { return !entry(address).isEmpty(); }))
        << QJsonDocument(entries()).toJson().toStdString();
    window = showAgainFromTray();

    // "Check for Updates..." answers that updates come with the package manager, in a box of its own.
    choose(window, checkForUpdates);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }));
    screenshot(QStringLiteral("product-menu-updates"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 1; }));

    // The settings: the entry, Escape, the key.
    const QString settingsTitle = QStringLiteral("Quenbrook Settings");
    choose(window, settings);
    EXPECT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(settingsTitle); }))
        << output().toStdString();
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(settingsTitle));
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    EXPECT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(settingsTitle); }))
        << output().toStdString();
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(settingsTitle));

    // Quit, with its key.
    activate(window);
    keys({QStringLiteral("ctrl+q")});
    EXPECT_EQ(program().finish(), 0) << output().toStdString();
    // The page kept the title typed for it.
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT urlTitle FROM FileItem WHERE fullpath = '%1'").arg(address)),
              QStringLiteral("Journey page"));
}

// Pausing and resuming the monitoring, and clearing the list: "Cancel" keeps everything, "Clear List"
// keeps the favorites and the flagged items; "Quit Quenbrook" from the menu.
TEST_F(ProductMenuJourney, PauseResumeAndClearTheList) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());

    choose(window, pauseMonitoring);
    EXPECT_TRUE(waitForSetting(QStringLiteral("PauseMonitoring"), true));
    openMenu(window);
    screenshot(QStringLiteral("product-menu-resume"));
    pressInMenu(QStringList(int(pauseMonitoring), QStringLiteral("Down")) +
                QStringList{QStringLiteral("Return")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("PauseMonitoring"), false));

    const QString plain = addFile(QStringLiteral("Clear/journey-plain.txt"));
    const QString flagged = addFile(QStringLiteral("Clear/journey-flagged.txt"));
    const QString favorite = addFile(QStringLiteral("Clear/journey-favorite.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(plain).isEmpty() && !entry(favorite).isEmpty(); }));
    // The newest is first: the favorite takes Ctrl+S, the one under it Ctrl+F.
    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("journey-"));
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+s"), QStringLiteral("Down"),
          QStringLiteral("ctrl+f")});
    ASSERT_TRUE(waitFor([&] { return entry(flagged).value(QStringLiteral("flagged")).toBool(); }));
    keys({QStringLiteral("ctrl+slash"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});

    // The question comes up over the window; Escape is its "Cancel".
    choose(window, clearList);
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }));
    screenshot(QStringLiteral("product-menu-clear-list"));
    keys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 1; }));
    // Nothing is to be removed: time for a removal to reach the store.
    pause(300);
    EXPECT_FALSE(entry(plain).isEmpty());
    EXPECT_FALSE(entry(flagged).isEmpty());

    // Return answers "Clear List", the first button.
    choose(window, clearList);
    ASSERT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook$")).size() == 2; }));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return entry(plain).isEmpty(); })) << output().toStdString();
    EXPECT_FALSE(entry(flagged).isEmpty());
    EXPECT_FALSE(entry(favorite).isEmpty());

    // "Quit Quenbrook": the last entry, one Up from the top.
    openMenu(window);
    pressInMenu({QStringLiteral("Up"), QStringLiteral("Return")});
    EXPECT_EQ(program().finish(), 0) << output().toStdString();
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT COUNT(*) FROM FileItem WHERE fullpath = '%1'").arg(plain)),
              QStringLiteral("0"));
    EXPECT_EQ(
        storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(favorite)),
        QStringLiteral("1"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT flagged FROM FileItem WHERE fullpath = '%1'").arg(flagged)),
              QStringLiteral("1"));
}

}  // namespace
namespace {

// The settings window's controls, in its own coordinates (the window has a fixed size).
const QPoint kLoginToggle(35, 68);
const QPoint kHideOutsideToggle(35, 171);
const QPoint kOpenAtCursorToggle(35, 199);
const QPoint kFadeOutToggle(35, 227);
const QPoint kReenableWarningButton(120, 258);
const QPoint kAutoscrollPicker(421, 287);
const QPoint kAppearanceTab(138, 14);
const QPoint kAlwaysDark(375, 68);
const QPoint kFontSizePicker(417, 97);
const QPoint kPreviewsToggle(36, 127);
const QPoint kShowFoldersToggle(36, 154);
const QPoint kShowAppsToggle(36, 182);
const QPoint kIconsOnly(303, 210);
const QPoint kConfigureFileTracking(100, 83);
const QPoint kTrackOnlyOpenedToggle(36, 112);
const QPoint kTrackURLsToggle(36, 200);
const QPoint kConfigureURLTracking(102, 246);
const QPoint kRemoveOlderPicker(428, 321);
const QPoint kFileCountField(355, 351);
const QPoint kAnalyticsToggle(36, 82);
const QPoint kTrackingTab(243, 14);
const QPoint kPrivacyTab(314, 14);

class SettingsJourney : public ProductMenuJourney {
  protected:
    static void clickIn(const QString& window, const QPoint& point) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), window,
                 QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                 QStringLiteral("1")});
    }

    static QStringList autostartEntries() {
        return QDir(platform::Paths::configHome() + QStringLiteral("/autostart"))
            .entryList({QStringLiteral("*.desktop")}, QDir::Files);
    }
};

// Every pane, each control clicked as a person clicks it, checked in the settings file and the
// autostart folder; the tracking buttons open their windows; Escape closes the window, and the key
// brings it back.
TEST_F(SettingsJourney, EachPaneWritesItsSettingsAtOnce) {
    QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    const QString title = QStringLiteral("Quenbrook Settings");
    ASSERT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(title); })) << output().toStdString();
    const QString settingsWindow = visibleWindow(title);
    EXPECT_EQ(geometry(settingsWindow).size(), QSize(500, 450));

    EXPECT_TRUE(autostartEntries().isEmpty());
    clickIn(settingsWindow, kLoginToggle);
    EXPECT_TRUE(waitFor([&] { return !autostartEntries().isEmpty(); }));
    clickIn(settingsWindow, kHideOutsideToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Anchor"), true));
    clickIn(settingsWindow, kOpenAtCursorToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("OpenAtCursor"), true));
    clickIn(settingsWindow, kFadeOutToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Fade out"), false));
    // The picker's last entry, "1 hour".
    ASSERT_FALSE(openPopup([&] { clickIn(settingsWindow, kAutoscrollPicker); }).isEmpty());
    keys({QStringLiteral("End"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("AutoscrollSeconds"), 3600));
    screenshot(QStringLiteral("settings-general"));
    clickIn(settingsWindow, kLoginToggle);
    EXPECT_TRUE(waitFor([&] { return autostartEntries().isEmpty(); }))
        << autostartEntries().join(' ').toStdString();

    // Appearance.
    clickIn(settingsWindow, kAppearanceTab);
    clickIn(settingsWindow, kAlwaysDark);
    EXPECT_TRUE(waitForSetting(QStringLiteral("UIMode"), 2));
    ASSERT_FALSE(openPopup([&] { clickIn(settingsWindow, kFontSizePicker); }).isEmpty());
    keys({QStringLiteral("End"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("FontSize"), 6));
    clickIn(settingsWindow, kPreviewsToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Show Previews"), false));
    clickIn(settingsWindow, kShowFoldersToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Show Folders"), false));
    clickIn(settingsWindow, kShowAppsToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Show Apps"), false));
    clickIn(settingsWindow, kIconsOnly);
    EXPECT_TRUE(waitForSetting(QStringLiteral("FavoritesShow"), 1));
    screenshot(QStringLiteral("settings-appearance"));

    // Tracking: its two buttons open the tracking windows; the URL one only while URLs are tracked.
    clickIn(settingsWindow, kTrackingTab);
    clickIn(settingsWindow, kTrackOnlyOpenedToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("Track Only Opened Files"), true));
    ASSERT_FALSE(openPopup([&] { clickIn(settingsWindow, kRemoveOlderPicker); }).isEmpty());
    keys({QStringLiteral("End"), QStringLiteral("Return")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("Old Age"), -1));
    // A count under the range stores its lower end at once; Return shows it.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             settingsWindow, QString::number(kFileCountField.x()), QString::number(kFileCountField.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")});
    typeText(QStringLiteral("3"));
    EXPECT_TRUE(waitForSetting(QStringLiteral("MaximumItems"), 10));
    keys({QStringLiteral("Return")});
    screenshot(QStringLiteral("settings-tracking"));
    clickIn(settingsWindow, kTrackURLsToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("URLTrackingEnabled"), false));
    clickIn(settingsWindow, kConfigureURLTracking);
    // Nothing is to open: time for a window that opened to show.
    pause(300);
    EXPECT_TRUE(visibleWindow(QStringLiteral("URL Tracking Options")).isEmpty());
    clickIn(settingsWindow, kTrackURLsToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("URLTrackingEnabled"), true));
    clickIn(settingsWindow, kConfigureURLTracking);
    EXPECT_TRUE(waitFor([&] { return !visibleWindow(QStringLiteral("URL Tracking Options")).isEmpty(); }));
    keys({QStringLiteral("alt+F4")});
    EXPECT_TRUE(waitForHidden(QStringLiteral("URL Tracking Options")));
    activate(settingsWindow);
    clickIn(settingsWindow, kConfigureFileTracking);
    EXPECT_TRUE(waitFor([&] { return !visibleWindow(QStringLiteral("File Tracking Settings")).isEmpty(); }));
    keys({QStringLiteral("alt+F4")});
    EXPECT_TRUE(waitForHidden(QStringLiteral("File Tracking Settings")));

    // Privacy.
    activate(settingsWindow);
    clickIn(settingsWindow, kPrivacyTab);
    clickIn(settingsWindow, kAnalyticsToggle);
    EXPECT_TRUE(waitForSetting(QStringLiteral("AllowAnalytics"), false));

    // Escape closes the window; the key brings it back on the pane it was closed on.
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(title));
    // The tracking windows took the main window away; the tray brings it back.
    window = showAgainFromTray();
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    EXPECT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(title); })) << output().toStdString();
    screenshot(QStringLiteral("settings-reopened"));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(title));
}

// A user who once ticked "don't show again" on the hidden-icon warning finds the button that takes it
// back under the General pane's switches; a click turns the warning on again and the button goes.
TEST_F(SettingsJourney, TheHiddenIconWarningIsTurnedBackOn) {
    seedSettings({{QStringLiteral("SuppressOcclusionAlert"), true}});
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    const QString title = QStringLiteral("Quenbrook Settings");
    ASSERT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(title); })) << output().toStdString();
    const QString settingsWindow = visibleWindow(title);
    EXPECT_TRUE(waitForStill(clientArea(settingsWindow)));
    screenshot(QStringLiteral("settings-reenable-warning"));
    clickIn(settingsWindow, kReenableWarningButton);
    EXPECT_TRUE(waitForSetting(QStringLiteral("SuppressOcclusionAlert"), false)) << output().toStdString();
    EXPECT_TRUE(waitForStill(clientArea(settingsWindow)));
    screenshot(QStringLiteral("settings-reenable-warning-taken-back"));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden(title));
}

}  // namespace
