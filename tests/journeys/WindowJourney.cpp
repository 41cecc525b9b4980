// The main window itself, its tray icon and its controls bar, used as a person uses them: the tray icon
// and the keys show and hide the window, the toolbar buttons and the panel keys move the columns and the
// focus, the search field narrows the list, and the controls bar's pickers and toggle change the list.
#include "Journey.h"

#include <QCborMap>
#include <QCborValue>

using namespace quenbrook::journey;

namespace {

// Where a person finds the window's controls, from the window's edges: the toolbar row at the top, the
// controls bar at the bottom of the items column (the favorites column, when shown, to its right).
constexpr int kToolbarRow = 22;
constexpr int kControlsBarRow = 22;  // up from the bottom
constexpr int kFavoritesColumn = 86;

QPoint filtersButton(const QRect& area) {
    return {area.left() + 21, area.top() + kToolbarRow};
}
QPoint favoritesButton(const QRect& area) {
    return {area.right() - 22, area.top() + kToolbarRow};
}
QPoint searchField(const QRect& area) {
    return {area.right() - 170, area.top() + kToolbarRow};
}
// The close box of the frame openbox draws, over the window's top right corner.
QPoint closeBox(const QRect& area) {
    return {area.right() - 9, area.top() - 11};
}
QPoint filterPopupButton(const QRect& area) {
    return {area.left() + 44 + 26, area.bottom() - kControlsBarRow};
}
QPoint activeAppToggle(const QRect& area) {
    return {area.left() + 44 + 62, area.bottom() - kControlsBarRow};
}
// The pickers' segments from the right end of the items column, favorites shown: View (compact,
// expanded), Sort (time, name), Type (files, links, both).
enum class Segment { compactRows, expandedRows, byTime, byName, files, links, both };
QPoint segment(const QRect& area, Segment which) {
    static constexpr int fromRight[] = {185, 163, 128, 106, 73, 50, 26};
    return {area.right() - kFavoritesColumn - fromRight[int(which)], area.bottom() - kControlsBarRow};
}

class WindowJourney : public Journey {
  protected:
    // The rows the list shows, top to bottom, as a person selects them all (Ctrl+2, Ctrl+A) and scripts
    // then read the selection.
    QStringList shownPaths() {
        keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+a")});
        return selectedPaths();
    }

    bool waitForShownRows(const QStringList& paths) {
        return waitFor([&] { return shownPaths() == paths; }, 5000);
    }

    // The filters' unique IDs in the sidebar's order (All Files is none of them).
    QStringList filterIDs() { return elementValues(QStringLiteral("filters"), QStringLiteral("id")); }

    // The selected filter as the program keeps it; empty for All Files.
    static QString activeFilter() { return storedSetting(QStringLiteral("ActiveFilter")).toString(); }

    static bool waitForActiveFilter(const QString& id) {
        return waitFor([&] { return activeFilter() == id; });
    }

    static bool waitForHidden() {
        return waitFor([] { return visibleWindow(kMainWindowTitle).isEmpty(); });
    }
    static bool waitForShown() {
        return waitFor([] { return !visibleWindow(kMainWindowTitle).isEmpty(); });
    }

    // A click on the search field; the keys that follow go to it once it has taken the focus (which
    // only its caret shows, and not when it had the focus already).
    static void clickSearchField(const QRect& area) {
        clickAt(searchField(area));
        pause(250);
    }

    static void clickTrayIcon() { clickAt(trayIcon().center()); }
};

TEST_F(WindowJourney, TrayIconEscapeAndCloseBoxShowAndHideTheWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Notes/alpha-window.txt"));
    const QString zeta = addFile(QStringLiteral("Notes/zeta-window.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(zeta).isEmpty(); }));

    // The window opens under the tray icon: its top just below the icon, and as the icon sits at the
    // screen's right end, the window pushed left until its right edge meets the screen's.
    const QRect tray = trayIcon();
    ASSERT_FALSE(tray.isEmpty());
    QRect area = clientArea(window);
    screenshot(QStringLiteral("window-under-the-tray-icon"));
    EXPECT_GT(area.top(), tray.bottom() + 5) << area.top();
    EXPECT_LT(area.top(), tray.bottom() + 60) << area.top();
    EXPECT_GE(area.right(), tray.right() - 4) << area.right();

    // The tray icon hides the window and brings it back.
    clickTrayIcon();
    EXPECT_TRUE(waitForHidden()) << output().toStdString();
    clickTrayIcon();
    ASSERT_TRUE(waitForShown()) << output().toStdString();

    // Escape from the list puts the window away.
    activate(window);
    keys({QStringLiteral("ctrl+2"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden()) << output().toStdString();

    // The search field narrows the list as one types. Escape in it empties it: the list is whole again
    // and the window stays; Escape in the empty field puts the window away.
    clickTrayIcon();
    ASSERT_TRUE(waitForShown());
    activate(window);
    area = clientArea(window);
    clickSearchField(area);
    typeText(QStringLiteral("zeta-win"));
    EXPECT_TRUE(waitForShownRows({zeta})) << selectedPaths().join(' ').toStdString();
    clickSearchField(area);
    keys({QStringLiteral("Escape")});
    // The window is to stay: time for an Escape that hid it to show it.
    pause(500);
    screenshot(QStringLiteral("window-search-emptied-by-escape"));
    EXPECT_FALSE(visibleWindow(kMainWindowTitle).isEmpty()) << output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        const QStringList shown = shownPaths();
        return shown.size() > 1 && shown.contains(zeta) && shown.contains(alpha);
    })) << selectedPaths().join(' ').toStdString();
    clickSearchField(area);
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForHidden()) << output().toStdString();

    // Searched again, the close box hides the window; it comes back as it was.
    clickTrayIcon();
    ASSERT_TRUE(waitForShown());
    activate(window);
    area = clientArea(window);
    clickSearchField(area);
    typeText(QStringLiteral("zeta-win"));
    EXPECT_TRUE(waitForShownRows({zeta})) << selectedPaths().join(' ').toStdString();
    clickAt(closeBox(clientArea(window)));
    EXPECT_TRUE(waitForHidden()) << output().toStdString();
    clickTrayIcon();
    ASSERT_TRUE(waitForShown());
    EXPECT_EQ(shownPaths(), QStringList{zeta});

    // The fifth show from the tray icon offers once to start the program at login; Return takes the
    // offer, and the session's autostart folder holds the program's entry.
    clickTrayIcon();
    ASSERT_TRUE(waitForHidden());
    clickTrayIcon();
    QString offer;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& each : visibleWindows(QStringLiteral("^Quenbrook$"))) {
            if (each.trimmed() != window) {
                offer = each.trimmed();
            }
        }
        return !offer.isEmpty();
    })) << output().toStdString();
    screenshot(QStringLiteral("window-launch-at-login-offer"));
    activate(offer);
    keys({QStringLiteral("Return")});
    const QDir autostart(quenbrook::platform::Paths::configHome() + QStringLiteral("/autostart"));
    EXPECT_TRUE(waitFor([&] {
        return !autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files).isEmpty();
    })) << output().toStdString();
}

TEST_F(WindowJourney, ToolbarButtonsPanelKeysAndControlsBarChangeTheWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString alpha = addFile(QStringLiteral("Notes/alpha-window.txt"));
    const QString zeta = addFile(QStringLiteral("Notes/zeta-window.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(alpha).isEmpty() && !entry(zeta).isEmpty(); }));
    const QStringList filters = filterIDs();
    ASSERT_GE(filters.size(), 3) << filters.join(' ').toStdString();
    activate(window);
    QRect area = clientArea(window);

    // The Filters button hides and shows the sidebar.
    clickAt(filtersButton(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("SidebarVisible"), false));
    clickAt(filtersButton(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("SidebarVisible"), true));

    // Ctrl+1 gives the sidebar the keyboard: Down, Up and the digits choose the filter.
    keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+1"), QStringLiteral("Down")});
    EXPECT_TRUE(waitForActiveFilter(filters[0])) << activeFilter().toStdString();
    keys({QStringLiteral("3")});
    EXPECT_TRUE(waitForActiveFilter(filters[1])) << activeFilter().toStdString();
    keys({QStringLiteral("Up")});
    EXPECT_TRUE(waitForActiveFilter(filters[0])) << activeFilter().toStdString();
    keys({QStringLiteral("1")});
    EXPECT_TRUE(waitForActiveFilter(QString())) << activeFilter().toStdString();
    keys({QStringLiteral("Up")});
    EXPECT_TRUE(waitForActiveFilter(filters.last())) << activeFilter().toStdString();
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitForActiveFilter(QString())) << activeFilter().toStdString();

    // Ctrl+1 on the focused sidebar hides it, again shows it and gives it the keyboard back.
    keys({QStringLiteral("ctrl+1")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("SidebarVisible"), false));
    keys({QStringLiteral("ctrl+1")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("SidebarVisible"), true));
    // The sidebar takes the keyboard a moment after it shows, which only its highlight tells.
    pause(300);
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitForActiveFilter(filters[0])) << activeFilter().toStdString();

    // Left and Right walk the panels: sidebar, favorites, sidebar again; then the list, which keeps
    // Down for itself; and back to the sidebar.
    keys({QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Down")});
    EXPECT_TRUE(waitForActiveFilter(filters[1])) << activeFilter().toStdString();
    keys({QStringLiteral("Right"), QStringLiteral("Down")});
    // The filter is to stay: time for a Down that reached the sidebar to change it.
    pause(300);
    EXPECT_EQ(activeFilter(), filters[1]);
    keys({QStringLiteral("Left"), QStringLiteral("1")});
    EXPECT_TRUE(waitForActiveFilter(QString())) << activeFilter().toStdString();

    // Ctrl+3 focuses the favorites column, again hides it, again shows it; so does the Favorites button.
    keys({QStringLiteral("ctrl+3"), QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("FavoritesVisible"), false));
    keys({QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitForSetting(QStringLiteral("FavoritesVisible"), true));
    clickAt(favoritesButton(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("FavoritesVisible"), false));
    const QImage withoutFavorites = screenArea(area);
    clickAt(favoritesButton(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("FavoritesVisible"), true));
    // The column slides in; the search field's click waits until it is in place.
    EXPECT_TRUE(waitForRepaint(area, withoutFavorites));

    // The search field narrows the list as one types; Down hands the keyboard to the list.
    clickSearchField(area);
    typeText(QStringLiteral("window"));
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitFor([&] { return selectedPaths() == QStringList{zeta}; }))
        << selectedPaths().join(' ').toStdString();
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitFor([&] { return selectedPaths() == QStringList{alpha}; }))
        << selectedPaths().join(' ').toStdString();
    // Up in the search field hands the keyboard to the list with its selection: a second Up moves it.
    clickSearchField(area);
    keys({QStringLiteral("Up"), QStringLiteral("Up")});
    EXPECT_TRUE(waitFor([&] { return selectedPaths() == QStringList{zeta}; }))
        << selectedPaths().join(' ').toStdString();
    ASSERT_TRUE(waitForShownRows({zeta, alpha})) << selectedPaths().join(' ').toStdString();
    screenshot(QStringLiteral("window-searched"));

    // The controls bar: row size, sort order, item type.
    clickAt(segment(area, Segment::compactRows));
    EXPECT_TRUE(waitForSetting(QStringLiteral("RowMode"), 0));
    screenshot(QStringLiteral("window-compact-rows"));
    clickAt(segment(area, Segment::expandedRows));
    EXPECT_TRUE(waitForSetting(QStringLiteral("RowMode"), 1));
    clickAt(segment(area, Segment::byName));
    EXPECT_TRUE(waitForSetting(QStringLiteral("SortMode"), 1));
    EXPECT_TRUE(waitForShownRows({alpha, zeta})) << selectedPaths().join(' ').toStdString();
    clickAt(segment(area, Segment::byTime));
    EXPECT_TRUE(waitForSetting(QStringLiteral("SortMode"), 0));
    EXPECT_TRUE(waitForShownRows({zeta, alpha})) << selectedPaths().join(' ').toStdString();
    clickAt(segment(area, Segment::links));
    EXPECT_TRUE(waitForSetting(QStringLiteral("ItemType"), 1));
    EXPECT_TRUE(waitForShownRows({})) << selectedPaths().join(' ').toStdString();
    clickAt(segment(area, Segment::files));
    EXPECT_TRUE(waitForSetting(QStringLiteral("ItemType"), 0));
    EXPECT_TRUE(waitForShownRows({zeta, alpha})) << selectedPaths().join(' ').toStdString();
    clickAt(segment(area, Segment::both));
    EXPECT_TRUE(waitForSetting(QStringLiteral("ItemType"), 2));

    // The current-application toggle.
    clickAt(activeAppToggle(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("OnlyActiveApp"), true));
    screenshot(QStringLiteral("window-only-current-app"));
    clickAt(activeAppToggle(area));
    EXPECT_TRUE(waitForSetting(QStringLiteral("OnlyActiveApp"), false));
    EXPECT_TRUE(waitForShownRows({zeta, alpha})) << selectedPaths().join(' ').toStdString();

    // The filter menu button: with All Files chosen, "Add Filter..." is its one entry that acts.
    ASSERT_FALSE(openPopup([&] { clickAt(filterPopupButton(area)); }).isEmpty());
    screenshot(QStringLiteral("window-filter-menu"));
    keys({QStringLiteral("Down"), QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([] { return !visibleWindows(QStringLiteral("^Adding a New Filter")).isEmpty(); }))
        << output().toStdString();
    screenshot(QStringLiteral("window-add-filter"));
}

}  // namespace
