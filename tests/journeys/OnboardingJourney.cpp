// A new user's first start on the desktop: the welcome sheet walked with the keyboard and the mouse to
// its end, its links and the connect-tools buttons opening their pages in the "browser" of the test's
// home (a recorder), the global hot key hiding and showing the window, the feature tips that follow.
#include "Journey.h"

using namespace quenbrook::journey;

namespace {

const QString kSheetTitle = QStringLiteral("Welcome to Quenbrook");

class OnboardingJourney : public Journey {
  protected:
    // The watched folders the store holds after a quit, as the rules write them ("~/Pictures").
    QStringList watchedFolders() {
        return storeQuery(QStringLiteral("SELECT value FROM IndexSettings WHERE type = 0"))
            .split(QLatin1Char('\n'));
    }

    // A home as a new user has it: no first run yet. Its only browser is a recorder of the addresses it
    // is asked to open, known to the desktop as the default for web addresses and as Firefox.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        watchForFailures();
        home_.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")},
                             {QStringLiteral("DOCUMENTS"), QStringLiteral("$HOME/Documents")}});
        ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("Pictures")));
        ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("Documents")));

        recorded_ = home_.filePath(QStringLiteral("opened-addresses.txt"));
        const QString recorder = home_.filePath(QStringLiteral("record-address"));
        writeFile(recorder,
                  QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(recorded_).toUtf8());
        QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        const QString entry = QStringLiteral(
                                  "[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\n"
                                  "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                                  .arg(QStringLiteral("%1"), recorder);
        writeFile(applications + QStringLiteral("/journey-browser.desktop"),
                  entry.arg(QStringLiteral("Journey Browser")).toUtf8());
        writeFile(applications + QStringLiteral("/firefox.desktop"),
                  entry.arg(QStringLiteral("Firefox")).toUtf8());
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
                  QStringLiteral("[Default Applications]\nx-scheme-handler/https=journey-browser.desktop\n"
                                 "x-scheme-handler/http=journey-browser.desktop\n")
                      .toUtf8());
    }

    // The addresses the recorder was asked to open, one a line.
    QStringList openedAddresses() const { return recordedLines(recorded_); }

    bool waitForOpened(const QString& part) {
        return waitFor([&] { return openedAddresses().join(QLatin1Char('\n')).contains(part); });
    }

    // Starts the program for the first time and waits for the welcome sheet over its window.
    QString launchToSheet() {
        launch();
        QString sheet;
        EXPECT_TRUE(waitFor([&] { return !(sheet = visibleWindow(kSheetTitle)).isEmpty(); }))
            << output().toStdString();
        return sheet;
    }

    // A point of the sheet, given from its top left corner.
    QPoint onSheet(const QString& sheet, int x, int y) { return geometry(sheet).topLeft() + QPoint(x, y); }

    // Does what changes the sheet (a page turned, a folder added or taken back) and waits until the
    // screen shows the change, so that the next key or click meets the page it is meant for.
    void changeSheet(const QString& sheet, const std::function<void()>& action) {
        const QRect area = clientArea(sheet);
        const QImage before = screenArea(area);
        action();
        EXPECT_TRUE(waitForRepaint(area, before)) << output().toStdString();
    }

    // Return on the welcome page turns to the folders page, where "Choose Folders..." takes the keyboard
    // after a short delay of the program's own; only its focus ring shows that, so the wait goes past it.
    void turnToTheFolders(const QString& sheet) {
        activate(sheet);
        changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
        pause(400);
    }

    // Return on every page: the primary button takes the user to the end of the sheet.
    void walkTheSheetWithReturn(const QString& sheet) {
        activate(sheet);
        for (int page = 0; page < 2; ++page) {
            changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
        }
        keys({QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] { return visibleWindow(kSheetTitle).isEmpty(); })) << output().toStdString();
    }

    // The program's visible windows other than its main window: the tip beside it.
    QStringList popovers(const QString& window) {
        QStringList found = programWindows();
        found.removeAll(window);
        // Not the tray icon's window.
        found.removeIf([](const QString& id) { return geometry(id).width() <= 48; });
        return found;
    }

    // The tips' state as the program keeps it, read after a quit.
    QString tipsFile() const {
        QFile file(QDir(quenbrook::platform::Paths::dataDirectory()).filePath(QStringLiteral("Tips.json")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void TearDown() override {
        if (standIn_.state() != QProcess::NotRunning) {
            standIn_.terminate();
            standIn_.waitForFinished();
        }
        Journey::TearDown();
    }

    QString recorded_;
    QProcess standIn_;  // another program's window the user switches to
};

// Where the sheet's controls are, from its top left corner (the sheet has a fixed size).
const QPoint kNewsletterLink(100, 393);
const QPoint kGetExtensionButton(362, 126);
const QPoint kBackButton(270, 532);
const QPoint kPrimaryButton(374, 532);
const QPoint kRemoveFirstFolder(400, 354);

TEST_F(OnboardingJourney, ANewUserWalksTheSheetAndTheHotKeyTogglesTheWindow) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    const QString window = visibleWindow(kMainWindowTitle);
    ASSERT_FALSE(window.isEmpty());
    activate(sheet);
    screenshot(QStringLiteral("onboarding-welcome"));

    // The welcome page's newsletter link opens the sign-up page in the browser.
    clickAt(onSheet(sheet, kNewsletterLink.x(), kNewsletterLink.y()));
    EXPECT_TRUE(waitForOpened(QStringLiteral("utm_campaign=onboarding")))
        << openedAddresses().join(QLatin1Char(' ')).toStdString();

    // Return goes on to the folders, then to the tools, whose Firefox row gets the extension.
    activate(sheet);
    changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
    screenshot(QStringLiteral("onboarding-folders"));
    changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
    screenshot(QStringLiteral("onboarding-tools"));
    clickAt(onSheet(sheet, kGetExtensionButton.x(), kGetExtensionButton.y()));
    EXPECT_TRUE(waitForOpened(QStringLiteral("https://addons.mozilla.org/")))
        << openedAddresses().join(QLatin1Char(' ')).toStdString();

    // Back to the folders and forward again: the sheet is still up on its last page, whose
    // "Start Watching" ends it.
    changeSheet(sheet, [&] { clickAt(onSheet(sheet, kBackButton.x(), kBackButton.y())); });
    activate(sheet);
    changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
    EXPECT_EQ(visibleWindow(kSheetTitle), sheet);
    clickAt(onSheet(sheet, kPrimaryButton.x(), kPrimaryButton.y()));
    ASSERT_TRUE(waitFor([&] { return visibleWindow(kSheetTitle).isEmpty(); })) << output().toStdString();
    screenshot(QStringLiteral("onboarding-done"));

    // The keyboard is back in the window the sheet was over.
    ASSERT_EQ(visibleWindow(kMainWindowTitle), window);
    EXPECT_TRUE(waitFor([&] { return activeWindow() == window; })) << activeWindow().toStdString();

    // The first-run hot key, Super+Z, hides the window and brings it back from anywhere.
    activate(window);
    keys({QStringLiteral("super+z")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    keys({QStringLiteral("super+z")});
    EXPECT_TRUE(waitFor([&] {
        return visibleWindow(kMainWindowTitle) == window && activeWindow() == window;
    })) << output().toStdString();
    quit();

    // Onboarding stored the default watched folders and the first-run hot key, Control-Z in its stored
    // form (grabbed as Super+Z).
    EXPECT_TRUE(watchedFolders().contains(QStringLiteral("~/Pictures")));
    const QVariantMap hotKey = storedSetting(QStringLiteral("Hot Key")).toMap();
    EXPECT_EQ(hotKey.value(QStringLiteral("keyCode")).toInt(), 6);
    EXPECT_EQ(hotKey.value(QStringLiteral("modifierFlags")).toInt(), 0x40000);
}

// After the sheet the tips come one at a time: the watched-folders tip beside the product menu is
// closed with its close box; the favorites tip's promised Ctrl+S adds the selection, and the Favorites
// button it points at hides the column and takes the tip away; the filters tip follows and goes with a
// click on a filter.
TEST_F(OnboardingJourney, TheTipsComeAfterTheSheetAndTheirKeysWork) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    const QString window = visibleWindow(kMainWindowTitle);
    walkTheSheetWithReturn(sheet);
    activate(window);

    QStringList tips;
    ASSERT_TRUE(waitFor([&] { return (tips = popovers(window)).size() == 1; }))
        << tips.join(' ').toStdString();
    screenshot(QStringLiteral("tips-watched-folders"));
    EXPECT_TRUE(waitForSettledPlace(tips.first()));
    const QRect watchedFolders = geometry(tips.first());
    clickAt(QPoint(watchedFolders.right() - 26, watchedFolders.top() + 34));
    ASSERT_TRUE(waitFor([&] {
        tips = popovers(window);
        return tips.size() == 1 && geometry(tips.first()) != watchedFolders;
    })) << tips.join(' ').toStdString();
    screenshot(QStringLiteral("tips-favorites"));
    const QString favoritesTip = tips.first();
    // The clicks below are aimed by its place, once it has settled beside its button.
    EXPECT_TRUE(waitForSettledPlace(favoritesTip));
    const QRect favoritesTipFrame = geometry(favoritesTip);

    // Its promised key: Ctrl+S adds the selected item to the favorites.
    const QString path = addFile(QStringLiteral("Notes/tip-journey.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(path).isEmpty(); })) << output().toStdString();
    activate(window);
    keys({QStringLiteral("ctrl+slash")});
    typeText(QStringLiteral("tip-journey"));
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+s")});
    QThread::msleep(300);

    // The Favorites button the tip points at hides the column and puts the tip away for good; the
    // filters tip comes next, and a click on a filter puts it away.
    const QPoint favoritesButton(geometry(window).right() - 22, favoritesTipFrame.top() - 20);
    clickAt(favoritesButton);
    ASSERT_TRUE(waitFor([&] {
        tips = popovers(window);
        return tips.size() == 1 && tips.first() != favoritesTip;
    })) << tips.join(QLatin1Char(' ')).toStdString();
    screenshot(QStringLiteral("tips-filters"));
    clickAt(QPoint(geometry(window).left() + 22, favoritesButton.y() + 85));
    EXPECT_TRUE(waitFor([&] { return popovers(window).isEmpty(); }))
        << popovers(window).join(' ').toStdString();
    screenshot(QStringLiteral("tips-done"));
    quit();

    // Each tip is done for good: the first closed, the other two acted on.
    const QJsonObject tipsState =
        QJsonDocument::fromJson(tipsFile().toUtf8()).object().value(QStringLiteral("tips")).toObject();
    const auto reason = [&](const char* tip) {
        return tipsState.value(QLatin1String(tip)).toObject().value(QStringLiteral("reason")).toString();
    };
    EXPECT_EQ(reason("WatchedFoldersTip"), QStringLiteral("tipClosed"));
    EXPECT_EQ(reason("FavoritesTip"), QStringLiteral("actionPerformed"));
    EXPECT_EQ(reason("FiltersTip"), QStringLiteral("actionPerformed"));
    EXPECT_EQ(storedSetting(QStringLiteral("FavoritesVisible")), QVariant(false));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT isFavorite FROM FileItem WHERE fullpath = '%1'").arg(path)),
              QStringLiteral("1"));
}

// A first start without a display finishes onboarding with the defaults; the next start on the
// desktop has the first-run hot key all the same.
TEST_F(OnboardingJourney, AfterAFirstStartWithoutADisplaySuperZTogglesTheWindow) {
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kProgram));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(visibleWindow(kSheetTitle).isEmpty());
    activate(window);
    keys({QStringLiteral("super+z")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    keys({QStringLiteral("super+z")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle) == window; })) << output().toStdString();
}

// The user works in Firefox (a stand-in window the desktop knows as Firefox) and comes back with the
// hot key: at the fifth switch the window offers the extension in a banner, whose button opens the
// add-ons page and whose close box puts the offer away for good.
TEST_F(OnboardingJourney, FiveSwitchesToFirefoxBringTheExtensionBanner) {
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kProgram));
    // The hot key brings the window back five times: the question about starting at login, which would
    // wait over it, was answered in an earlier session.
    seedSettings({{QStringLiteral("Opens"), 10}});
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    QProcess& firefox = standIn_;
    firefox.start(QStringLiteral("xmessage"),
                  {QStringLiteral("-name"), QStringLiteral("firefox"), QStringLiteral("-geometry"),
                   QStringLiteral("300x100+20+700"), QStringLiteral("A page worth saving")});
    ASSERT_TRUE(firefox.waitForStarted());
    QString browser;
    ASSERT_TRUE(waitFor([&] {
        browser = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--classname"), QStringLiteral("^firefox$")})
                      .out.section(QLatin1Char('\n'), 0, 0)
                      .trimmed();
        return !browser.isEmpty();
    }));

    for (int switches = 1; switches <= 5; ++switches) {
        clickAt(geometry(browser).center() + QPoint(switches * 4, 0));
        EXPECT_TRUE(waitFor([&] { return activeWindow() == browser; }));
        EXPECT_TRUE(waitFor([&] {
            return storedSetting(QStringLiteral("BrowserExtensionSuggestion.SwitchCounts"))
                       .toMap()
                       .value(QStringLiteral("Firefox"))
                       .toInt() == switches;
        })) << switches;
        // Back to the window: the hot key when it went away (it hides once the browser has the keyboard,
        // which a slow start can take a while to see), else a click on it.
        if (waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); }, 1000)) {
            keys({QStringLiteral("super+z")});
        } else {
            activate(window);
        }
        EXPECT_TRUE(switches == 5 || waitFor([&] { return activeWindow() == window; })) << switches;
    }
    // The offer is drawn into the window come back.
    EXPECT_TRUE(waitForStill(clientArea(window)));
    screenshot(QStringLiteral("extension-banner"));
    // The offer sits above the controls bar: its link opens the add-ons page, its close box dismisses it.
    const QRect frame = geometry(window);
    const int bannerY = frame.y() + frame.height() - 78;
    clickAt(QPoint(frame.x() + 435, bannerY));
    EXPECT_TRUE(waitForOpened(QStringLiteral("https://addons.mozilla.org/")))
        << openedAddresses().join(QLatin1Char(' ')).toStdString();
    clickAt(QPoint(frame.x() + 594, bannerY));
    EXPECT_TRUE(waitFor([&] {
        return storedSetting(QStringLiteral("BrowserExtensionSuggestion.DismissedBrowsers")).toList() ==
               QVariantList{QStringLiteral("Firefox")};
    }));
    EXPECT_TRUE(waitForStill(clientArea(window)));
    screenshot(QStringLiteral("extension-banner-dismissed"));
}

// The sheet stays until its end: Escape leaves it up. Ctrl+Q still quits the program from it. The store is no
// longer new, so the next start goes straight to the window, and the hot key stored at the sheet's first show
// works.
TEST_F(OnboardingJourney, EscapeLeavesTheSheetUpAndCtrlQQuitsFromIt) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    screenshot(QStringLiteral("onboarding-before-quit"));

    activate(sheet);
    keys({QStringLiteral("Escape")});
    // Nothing is to happen: a pause for an Escape that closed the sheet to show it.
    pause(300);
    EXPECT_EQ(visibleWindow(kSheetTitle), sheet);

    keys({QStringLiteral("ctrl+q")});
    ASSERT_TRUE(program().process().waitForFinished(quenbrook::test::waitLimit(kWaitMilliseconds)))
        << output().toStdString();
    EXPECT_EQ(program().process().exitCode(), 0);
    expectNoQtWarningOrDeadKey(output());

    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_TRUE(visibleWindow(kSheetTitle).isEmpty());
    activate(window);
    keys({QStringLiteral("super+z")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
}

// On the folders page Space on the focused "Choose Folders..." opens the folder chooser; the folders
// typed there and confirmed are listed, "Remove folder" takes one back, and the rest are watched from
// "Start Watching" on.
TEST_F(OnboardingJourney, ANewUserChoosesAFolderToWatch) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    const QString window = visibleWindow(kMainWindowTitle);
    turnToTheFolders(sheet);
    const auto chooseFolder = [&](const QString& name) {
        const QImage listed = screenArea(clientArea(sheet));
        keys({QStringLiteral("space")});
        QStringList chooser;
        ASSERT_TRUE(waitFor([&] {
            chooser = popovers(window);
            chooser.removeAll(sheet);
            return chooser.size() == 1;
        })) << chooser.join(QLatin1Char(' ')).toStdString();
        activate(chooser.first());
        typeText(home_.filePath(name));
        keys({QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] {
            QStringList open = popovers(window);
            open.removeAll(sheet);
            return open.isEmpty();
        }));
        activate(sheet);
        // The list shows the folder, and "Remove folder" beside it, once the sheet has repainted.
        EXPECT_TRUE(waitForRepaint(clientArea(sheet), listed)) << output().toStdString();
    };
    ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("Projects")));
    chooseFolder(QStringLiteral("Documents"));
    chooseFolder(QStringLiteral("Projects"));
    screenshot(QStringLiteral("onboarding-folders-chosen"));
    // "Remove folder" beside the first one takes it back.
    changeSheet(sheet, [&] { clickAt(onSheet(sheet, kRemoveFirstFolder.x(), kRemoveFirstFolder.y())); });
    screenshot(QStringLiteral("onboarding-folder-removed"));

    activate(sheet);
    changeSheet(sheet, [] { keys({QStringLiteral("Return")}); });
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(kSheetTitle).isEmpty(); })) << output().toStdString();
    quit();
    const QStringList watched = watchedFolders();
    EXPECT_TRUE(watched.contains(QStringLiteral("~/Projects"))) << watched.join(' ').toStdString();
    EXPECT_FALSE(watched.contains(QStringLiteral("~/Documents"))) << watched.join(' ').toStdString();
}

// The sheet is part of its window: it asks the window manager for no minimise and no maximise. Openbox
// offers minimise all the same; a minimised sheet comes straight back with the window under it. Its
// close box ends onboarding as a start without a display does: the default folders are watched, a
// folder chosen in the sheet is not, and the window under it answers its keys again.
TEST_F(OnboardingJourney, TheSheetComesBackFromMinimiseAndItsCloseBoxFinishesWithTheDefaults) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    const QString window = visibleWindow(kMainWindowTitle);
    ASSERT_FALSE(window.isEmpty());

    // _MOTIF_WM_HINTS: flags, functions, decorations; no minimise (functions 0x8, decorations 0x20),
    // no maximise (0x10, 0x40).
    const QString hints =
        onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), sheet, QStringLiteral("_MOTIF_WM_HINTS")})
            .out;
    const QStringList values = hints.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    ASSERT_GE(values.size(), 3) << hints.toStdString();
    bool read = false;
    const uint functions = values.at(1).trimmed().toUInt(&read, 16);
    ASSERT_TRUE(read) << hints.toStdString();
    const uint decorations = values.at(2).trimmed().toUInt(&read, 16);
    ASSERT_TRUE(read) << hints.toStdString();
    EXPECT_EQ(functions & 0x19u, 0u) << hints.toStdString();  // neither "all" nor minimise nor maximise
    EXPECT_EQ(decorations & 0x61u, 0u) << hints.toStdString();

    // Minimised through the window manager, the sheet comes back over its window.
    xdotool({QStringLiteral("windowminimize"), sheet});
    EXPECT_TRUE(waitFor([&] {
        return visibleWindow(kSheetTitle) == sheet && visibleWindow(kMainWindowTitle) == window;
    })) << output().toStdString();
    screenshot(QStringLiteral("onboarding-after-minimise"));

    // The tray icon puts the window away with its sheet and brings both back, the sheet in front with the
    // keyboard.
    const QPoint tray = trayIcon().center();
    clickAt(tray);
    EXPECT_TRUE(waitFor([&] {
        return visibleWindow(kSheetTitle).isEmpty() && visibleWindow(kMainWindowTitle).isEmpty();
    })) << output().toStdString();
    clickAt(tray);
    EXPECT_TRUE(waitFor([&] {
        return visibleWindow(kSheetTitle) == sheet && visibleWindow(kMainWindowTitle) == window;
    })) << output().toStdString();
    EXPECT_TRUE(waitFor([&] { return activeWindow() == sheet; })) << activeWindow().toStdString();
    screenshot(QStringLiteral("onboarding-back-from-the-tray"));

    // A folder chosen on the folders page, then the window manager's close (Alt+F4 under openbox).
    ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("Projects")));
    turnToTheFolders(sheet);
    keys({QStringLiteral("space")});
    QString chooser;
    ASSERT_TRUE(waitFor([&] {
        QStringList open = popovers(window);
        open.removeAll(sheet);
        chooser = open.value(0);
        return open.size() == 1;
    }));
    activate(chooser);
    typeText(home_.filePath(QStringLiteral("Projects")));
    keys({QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] {
        QStringList open = popovers(window);
        open.removeAll(sheet);
        return open.isEmpty();
    }));
    activate(sheet);
    keys({QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(kSheetTitle).isEmpty(); })) << output().toStdString();
    screenshot(QStringLiteral("onboarding-closed"));

    // Not stranded: the hot key brings the window (when it went with the sheet), which takes its keys
    // again (Escape hides it), and no sheet comes back. Whether the window went with the sheet shows
    // only as it goes: a pause for that.
    pause(300);
    if (visibleWindow(kMainWindowTitle).isEmpty()) {
        keys({QStringLiteral("super+z")});
    }
    ASSERT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle) == window; })) << output().toStdString();
    EXPECT_TRUE(visibleWindow(kSheetTitle).isEmpty());
    EXPECT_TRUE(waitFor([&] { return activeWindow() == window; })) << activeWindow().toStdString();
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    quit();
    const QStringList watched = watchedFolders();
    EXPECT_TRUE(watched.contains(QStringLiteral("~/Pictures"))) << watched.join(' ').toStdString();
    EXPECT_FALSE(watched.contains(QStringLiteral("~/Projects"))) << watched.join(' ').toStdString();
}

// The home folder itself is refused in the folder chooser: the "Folder Not Allowed" alert says why,
// its "OK" puts it away, and the sheet goes on with nothing chosen.
TEST_F(OnboardingJourney, TheHomeFolderIsRefusedWithAnAlert) {
    const QString sheet = launchToSheet();
    ASSERT_FALSE(sheet.isEmpty());
    const QString window = visibleWindow(kMainWindowTitle);
    turnToTheFolders(sheet);
    keys({QStringLiteral("space")});
    QString chooser;
    ASSERT_TRUE(waitFor([&] {
        QStringList open = popovers(window);
        open.removeAll(sheet);
        chooser = open.value(0);
        return open.size() == 1;
    }));
    const QString chooserTitle = windowTitle(chooser);
    activate(chooser);
    typeText(home_.path());
    keys({QStringLiteral("Return")});
    QString alert;
    ASSERT_TRUE(waitFor([&] {
        return !(alert = visibleWindow(QStringLiteral("Folder Not Allowed"))).isEmpty();
    })) << output().toStdString();
    EXPECT_TRUE(visibleWindow(chooserTitle).isEmpty());
    screenshot(QStringLiteral("onboarding-folder-not-allowed"));
    // "OK", in the alert's bottom right corner.
    const QRect frame = geometry(alert);
    clickAt(QPoint(frame.right() - 53, frame.bottom() - 44));
    EXPECT_TRUE(waitFor([&] { return visibleWindow(QStringLiteral("Folder Not Allowed")).isEmpty(); }));
    EXPECT_EQ(visibleWindow(kSheetTitle), sheet);
}

// After a first run the "Global shortcut" recorder in Settings shows the stored hot key; a new one
// recorded there (Super+Y) is stored at once and toggles the window once the settings are closed.
TEST_F(OnboardingJourney, ANewHotKeyRecordedInSettingsTogglesTheWindow) {
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kProgram));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    activate(window);
    keys({QStringLiteral("ctrl+comma")});
    const QString title = QStringLiteral("Quenbrook Settings");
    ASSERT_TRUE(waitFor([&] { return activeWindow() == visibleWindow(title); })) << output().toStdString();
    const QString settings = visibleWindow(title);
    screenshot(QStringLiteral("settings-hot-key-stored"));

    // The recorder, right of "Global shortcut" on the General pane, takes the next combination.
    const QImage idle = screenArea(clientArea(settings));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), settings,
             QStringLiteral("380"), QStringLiteral("98"), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitForRepaint(clientArea(settings), idle)) << "the recorder shows it is listening";
    keys({QStringLiteral("super+y")});
    EXPECT_TRUE(waitFor([&] {
        return storedSetting(QStringLiteral("Hot Key")).toMap().value(QStringLiteral("keyCode")).toInt() ==
               0x10;
    })) << storedSetting(QStringLiteral("Hot Key")).toMap().value(QStringLiteral("keyCode")).toInt();
    screenshot(QStringLiteral("settings-hot-key-recorded"));
    keys({QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitFor([&] { return visibleWindow(title).isEmpty(); }));

    activate(window);
    keys({QStringLiteral("super+y")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle).isEmpty(); })) << output().toStdString();
    keys({QStringLiteral("super+y")});
    EXPECT_TRUE(waitFor([&] { return visibleWindow(kMainWindowTitle) == window; })) << output().toStdString();
    quit();

    // Super+Y in the stored form: Control-Y.
    const QVariantMap hotKey = storedSetting(QStringLiteral("Hot Key")).toMap();
    EXPECT_EQ(hotKey.value(QStringLiteral("keyCode")).toInt(), 0x10);
    EXPECT_EQ(hotKey.value(QStringLiteral("modifierFlags")).toInt(), 0x40000);
}

// A browser extension asks to pair on a first start, once before the welcome sheet is up and once over
// it: each time the question takes the keyboard from the sheet, and Return answers it (with its
// default, Deny) rather than turning the sheet's page; the sheet has the keyboard again after.
TEST_F(OnboardingJourney, APairingQuestionOverTheSheetTakesTheKeyboard) {
    launch();
    int port = 0;
    ASSERT_TRUE(waitFor([&] {
        return (port = storedSetting(QStringLiteral("LocalHTTPServer.LastPort")).toInt()) > 0;
    })) << output().toStdString();
    const auto requestPairing = [&] {
        const QJsonObject answer =
            QJsonDocument::fromJson(
                quenbrook::test::runToEnd(
                    QStringLiteral("curl"),
                    {QStringLiteral("-s"), QStringLiteral("-H"),
                     QStringLiteral("X-Quenbrook-Protocol-Version: 1"), QStringLiteral("-H"),
                     QStringLiteral("X-Quenbrook-Client-Type: browser-extension"), QStringLiteral("-H"),
                     QStringLiteral("X-Quenbrook-Client-Name: Page Saver"), QStringLiteral("-H"),
                     QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                     QStringLiteral(
                         R"({"sourceApp":"Firefox","clientName":"Page Saver","clientType":"browser-extension"})"),
                     QStringLiteral("http://127.0.0.1:%1/v1/pairings").arg(port)})
                    .out.toUtf8())
                .object();
        return answer.value(QStringLiteral("pairingId")).toString();
    };
    const auto pairingStatus = [&](const QString& id) {
        return QJsonDocument::fromJson(
                   quenbrook::test::runToEnd(
                       QStringLiteral("curl"),
                       {QStringLiteral("-s"),
                        QStringLiteral("http://127.0.0.1:%1/v1/pairings/%2").arg(port).arg(id)})
                       .out.toUtf8())
            .object()
            .value(QStringLiteral("status"))
            .toString();
    };

    for (const bool sheetFirst : {false, true}) {
        QString sheet;
        QImage page;
        if (sheetFirst) {
            sheet = visibleWindow(kSheetTitle);
            ASSERT_TRUE(waitForActive(sheet)) << activeWindow().toStdString();
            ASSERT_TRUE(waitForStill(clientArea(sheet)));
            page = screenArea(clientArea(sheet));
        }
        const QString pairing = requestPairing();
        ASSERT_FALSE(pairing.isEmpty()) << output().toStdString();
        ASSERT_TRUE(waitFor([&] { return !(sheet = visibleWindow(kSheetTitle)).isEmpty(); }))
            << output().toStdString();
        const QString window = visibleWindow(kMainWindowTitle);
        QString question;
        ASSERT_TRUE(waitFor([&] {
            return !(question = otherWindowTitled(kMainWindowTitle, window)).isEmpty();
        })) << output().toStdString();
        EXPECT_TRUE(waitForActive(question)) << sheetFirst << " " << activeWindow().toStdString();
        // Held a while: the sheet, or the window under it, does not take the keyboard back.
        pause(600);
        EXPECT_EQ(activeWindow(), question) << sheetFirst;
        screenshot(sheetFirst ? QStringLiteral("onboarding-pairing-question-over-the-sheet")
                              : QStringLiteral("onboarding-pairing-question-before-the-sheet"));
        keys({QStringLiteral("Return")});
        EXPECT_TRUE(waitFor([&] { return pairingStatus(pairing) == QLatin1String("denied"); }))
            << pairingStatus(pairing).toStdString();
        EXPECT_TRUE(waitFor([&] { return otherWindowTitled(kMainWindowTitle, window).isEmpty(); }));
        // The sheet has the keyboard again, still on its welcome page.
        EXPECT_EQ(visibleWindow(kSheetTitle), sheet);
        EXPECT_TRUE(waitForActive(sheet)) << activeWindow().toStdString();
        if (!page.isNull()) {
            EXPECT_TRUE(waitFor([&] { return screenArea(clientArea(sheet)) == page; }))
                << "the sheet turned its page";
        }
    }
}

}  // namespace
