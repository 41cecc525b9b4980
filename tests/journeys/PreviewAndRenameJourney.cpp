// The preview panel and the inline rename, used from the list with the keys: Space and Escape close
// the panel alone while the list keeps the keyboard, Left and Right step through a preview of several
// items; Ctrl+K renames the selected row, which stays selected through Escape and after Return.
#include "Journey.h"

using namespace quenbrook::journey;

namespace {

class PreviewAndRenameJourney : public Journey {
  protected:
    bool waitForSelection(const QStringList& paths) {
        return waitFor([&] { return selectedPaths() == paths; }, 5000);
    }

    // The preview panel, by its title: the shown item's name, and "(2 of 3)" with several selected.
    static QString panel(const QString& title) { return visibleWindow(title); }
    static bool waitForPanel(const QString& title) {
        return waitFor([&] { return !panel(title).isEmpty(); });
    }
    static bool waitForNoPanelOf(const QStringList& names) {
        return waitFor([&] {
            for (const QString& name : names) {
                if (!visibleWindows(QLatin1Char('^') + QRegularExpression::escape(name)).isEmpty()) {
                    return false;
                }
            }
            return true;
        });
    }

    // The list narrowed to `text` with the search field, then given the keyboard (Ctrl+2), which
    // selects its first row.
    void narrowTo(const QString& window, const QString& text) {
        activate(window);
        keys({QStringLiteral("ctrl+slash")});
        typeText(text);
        keys({QStringLiteral("ctrl+2")});
    }
};

TEST_F(PreviewAndRenameJourney, SpaceAndEscapeCloseOnlyThePanelAndArrowsStepThroughTheSelection) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString first = addFile(QStringLiteral("Notes/pv-first.txt"), "the first of three");
    const QString second = addFile(QStringLiteral("Notes/pv-second.txt"), "the second of three");
    const QString third = addFile(QStringLiteral("Notes/pv-third.txt"), "the third of three");
    ASSERT_TRUE(waitFor([&] { return !entry(third).isEmpty(); })) << output().toStdString();
    narrowTo(window, QStringLiteral("pv-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPaths() == QStringList{third};
    })) << selectedPaths().join(' ').toStdString();

    // Space opens the panel; the list keeps the keyboard, so Space closes it again and the window stays.
    keys({QStringLiteral("space")});
    ASSERT_TRUE(waitForPanel(QStringLiteral("pv-third.txt"))) << output().toStdString();
    screenshot(QStringLiteral("preview-open"));
    EXPECT_EQ(activeWindow(), window);
    keys({QStringLiteral("space")});
    EXPECT_TRUE(waitForNoPanelOf({QStringLiteral("pv-")}));
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
    EXPECT_EQ(activeWindow(), window);

    // Escape closes the panel alone as well; a second Escape then puts the window away as ever.
    keys({QStringLiteral("space")});
    ASSERT_TRUE(waitForPanel(QStringLiteral("pv-third.txt")));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForNoPanelOf({QStringLiteral("pv-")}));
    // The window is to stay: time for an Escape that went on to hide it to show it.
    pause(300);
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
    EXPECT_EQ(activeWindow(), window);
    screenshot(QStringLiteral("preview-closed-with-escape"));

    // The list's arrows move the selection while the panel is up, and the panel follows.
    keys({QStringLiteral("space")});
    ASSERT_TRUE(waitForPanel(QStringLiteral("pv-third.txt")));
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitForPanel(QStringLiteral("pv-second.txt")));

    // All three selected: the panel shows the first and steps through them with Right and Left, round.
    keys({QStringLiteral("ctrl+a")});
    ASSERT_TRUE(waitForSelection({third, second, first})) << selectedPaths().join(' ').toStdString();
    EXPECT_TRUE(waitForPanel(QStringLiteral("pv-third.txt (1 of 3)")));
    keys({QStringLiteral("Right")});
    EXPECT_TRUE(waitForPanel(QStringLiteral("pv-second.txt (2 of 3)")));
    screenshot(QStringLiteral("preview-second-of-three"));
    keys({QStringLiteral("Right"), QStringLiteral("Right")});
    EXPECT_TRUE(waitForPanel(QStringLiteral("pv-third.txt (1 of 3)")));
    keys({QStringLiteral("Left")});
    EXPECT_TRUE(waitForPanel(QStringLiteral("pv-first.txt (3 of 3)")));
    EXPECT_EQ(selectedPaths(), (QStringList{third, second, first}));

    // The panel lies inside the screen's work area.
    const QRect shown = geometry(panel(QStringLiteral("pv-first.txt (3 of 3)")));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();

    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForNoPanelOf({QStringLiteral("pv-")}));
    // The window is to stay: time for an Escape that went on to hide it to show it.
    pause(300);
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
}

TEST_F(PreviewAndRenameJourney, ARenamedRowStaysSelectedThroughEscapeAndAfterReturn) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    const QString older = addFile(QStringLiteral("Notes/rn-older.txt"));
    const QString newer = addFile(QStringLiteral("Notes/rn-newer.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(newer).isEmpty() && !entry(older).isEmpty(); }))
        << output().toStdString();
    narrowTo(window, QStringLiteral("rn-"));
    ASSERT_TRUE(waitFor([&] {
        keys({QStringLiteral("ctrl+2")});
        return selectedPaths() == QStringList{newer};
    })) << selectedPaths().join(' ').toStdString();
    keys({QStringLiteral("Down")});
    ASSERT_TRUE(waitForSelection({older})) << selectedPaths().join(' ').toStdString();

    // Ctrl+K opens the name field on the row; the Ctrl still held leaves the row selected.
    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(400);
    screenshot(QStringLiteral("rename-open"));
    EXPECT_EQ(selectedPaths(), QStringList{older});

    // Escape ends the rename alone: the row stays selected, the window stays.
    keys({QStringLiteral("Escape")});
    // The window is to stay: time for an Escape that went on to hide it to show it.
    pause(400);
    EXPECT_EQ(selectedPaths(), QStringList{older});
    EXPECT_EQ(visibleWindow(kMainWindowTitle), window);
    screenshot(QStringLiteral("rename-cancelled"));

    // Return commits: the file has its new name, and its row is still the one selected.
    keys({QStringLiteral("ctrl+k")});
    // The name field takes the keyboard on the program's next turn, which only its caret shows.
    pause(400);
    typeText(QStringLiteral("rn-renamed"));
    keys({QStringLiteral("Return")});
    const QString renamed = home_.filePath(QStringLiteral("Notes/rn-renamed.txt"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(renamed); })) << output().toStdString();
    EXPECT_TRUE(waitForSelection({renamed})) << selectedPaths().join(' ').toStdString();
    screenshot(QStringLiteral("rename-committed"));
}

}  // namespace
