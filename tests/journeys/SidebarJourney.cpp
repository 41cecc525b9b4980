// The filter column of the main window and the two filter editors, used as a person uses them: tiles
// clicked, dragged and right-clicked, the keys of the column, the controls bar's filter button, the rule
// editor's buttons and the name-and-icon editor's field, tabs and pickers. Checked through the scripting
// interface (the filters in their order and their items, the rows the list shows), the store after a
// quit (the Filter table), the window manager's windows and the screen.
#include "Journey.h"

#include "PdfFixtures.h"

#include <QStandardPaths>

using namespace quenbrook::journey;

namespace {

// Places in the main window's client area: a 48 px toolbar, then the 44 px filter column with All
// Files first (its 36 px tile 4 px down) and a 38 px row per filter; the controls bar's filter button
// at the left end of the 44 px bar along the bottom.
constexpr int kToolbarHeight = 48;
constexpr int kColumnCentre = 22;
constexpr int kAllFilesCentre = 22;
constexpr int kFirstFilterCentre = 60;
constexpr int kFilterRowHeight = 38;
constexpr int kFilterButtonX = 69;
constexpr int kFilterButtonFromBottom = 22;

// The name-and-icon editor's popover: its 360 x 420 editor inside an 11 px shadow margin.
const QSize kPopoverSize(382, 442);
const QPoint kSymbolsTab(134, 104);
const QPoint kEmojiTab(199, 104);
const QPoint kFirstEmojiCell(56, 220);
const QPoint kFirstSymbolCell(70, 198);
const QPoint kNameField(200, 52);
// The sheet of a new filter holds the same editor without the shadow margin.
const QPoint kShadow(11, 11);
const QPoint kConfirmButton(312, 397);

// The rule editor's window (828 x 480 at first): its step buttons along the top, the scope check
// boxes and "Only Flagged Items" under them, the rule rows, + and − under the rules, the drop-a-file
// view at the right, Reset and Apply at the bottom right.
const QPoint kExtensionsStep(230, 24);
const QPoint kExcludedStep(322, 24);
const QPoint kIncludeFilesCheckbox(50, 47);
const QPoint kIncludeLinksCheckbox(160, 47);
const QPoint kOnlyFlaggedCheckbox(740, 47);
const QPoint kFirstRuleRow(200, 100);
constexpr int kRuleRowHeight = 30;
const QPoint kPlusButton(26, 432);
const QPoint kMinusButton(64, 432);
const QPoint kDropFileView(742, 142);
const QPoint kResetButton(690, 459);
const QPoint kApplyButton(776, 459);
// The editor's Cancel, left of Confirm; the tabs Built-ins and Image; the third built-in icon (the
// names sorted: c-all, c-app, c-documents); the Image tab's "Browse...".
const QPoint kCancelButton(221, 399);
const QPoint kBuiltInsTab(60, 104);
const QPoint kImageTab(260, 104);
const QPoint kThirdBuiltInCell(150, 150);
const QPoint kBrowseButton(275, 284);

// Settings, General: "Hide window when dragging or clicking outside".
const QPoint kHideOutsideCheckbox(36, 173);

// Where the other program's window goes: left of the main window.
const QPoint kPeerPlace(200, 400);
const QString kDragPeer = QStringLiteral(QB_DRAG_PEER_HELPER);

// Sends xdotool steps aimed at a window: points are in its client area.
void clickIn(const QString& window, const QPoint& at, int button = 1) {
    // No --sync: it waits for a motion that never comes when the pointer is there already.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
             QString::number(at.y()), QStringLiteral("click"), QString::number(button)});
}

class SidebarJourney : public Journey {
  protected:
    // A click that changes what the window shows (a tab, a cell chosen, a rule row added), and the
    // window's area on the screen once it shows the change.
    static void clickAndWaitForRepaint(const QString& window, const QPoint& at) {
        const QRect area = clientArea(window);
        const QImage before = screenArea(area);
        clickIn(window, at);
        EXPECT_TRUE(waitForRepaint(area, before)) << "no change after a click at " << at.x() << ',' << at.y();
    }

    // The filters' titles in their order, as scripts see them.
    QStringList filterTitles() {
        const FinishedProcess answer = script(QStringLiteral("Elements"), {QStringLiteral("filters")});
        static const QRegularExpression title(QStringLiteral(R"('title': <'([^']*)'>)"));
        QStringList titles;
        for (auto match = title.globalMatch(answer.out); match.hasNext();) {
            titles << match.next().captured(1);
        }
        return titles;
    }

    bool waitForTitles(const QStringList& expected) {
        return waitFor([&] { return filterTitles() == expected; });
    }

    // The scripting ID of the filter with the title.
    QString filterID(const QString& title) {
        const FinishedProcess answer = script(QStringLiteral("Elements"), {QStringLiteral("filters")});
        static const QRegularExpression filter(
            QStringLiteral(R"('id': <'([^']*)'>, 'index': <\d+>, 'title': <'([^']*)'>)"));
        for (auto match = filter.globalMatch(answer.out); match.hasNext();) {
            const auto found = match.next();
            if (found.captured(2) == title) {
                return found.captured(1);
            }
        }
        return {};
    }

    // The rows the items list shows now, read as a person would select them: the keyboard to the list,
    // every row selected, the selection's paths. The keyboard stays on the list.
    QStringList listedPaths() {
        // The keys reach the list in the program's own time: callers ask again until the answer is the
        // one they wait for.
        keys({QStringLiteral("ctrl+2"), QStringLiteral("ctrl+a")});
        const FinishedProcess answer =
            script(QStringLiteral("Elements"), {QStringLiteral("selectedEntries")});
        static const QRegularExpression fullpath(QStringLiteral(R"('fullpath': <'([^']*)'>)"));
        QStringList paths;
        for (auto match = fullpath.globalMatch(answer.out); match.hasNext();) {
            paths << match.next().captured(1);
        }
        paths.sort();
        return paths;
    }

    // Every stored item's path: what All Files lists.
    QStringList allPaths() {
        QStringList paths;
        for (const QJsonValue& value : entries()) {
            paths << value.toObject().value(QStringLiteral("fullpath")).toString();
        }
        return paths;
    }

    bool waitForListed(QStringList expected) {
        expected.sort();
        return waitFor([&] { return listedPaths() == expected; }, 5000);
    }

    // A tile's centre in the main window: row 0 is All Files, row n the n-th filter.
    static QPoint tile(int row) {
        return {kColumnCentre,
                kToolbarHeight +
                    (row == 0 ? kAllFilesCentre : kFirstFilterCentre + (row - 1) * kFilterRowHeight)};
    }

    // A right click on a tile and the menu entry reached with `downs` presses of Down (the menu skips
    // its separators) and Return.
    void chooseFromTileMenu(const QString& window, int row, int downs) {
        ASSERT_FALSE(openPopup([&] { clickIn(window, tile(row), 3); }).isEmpty());
        QStringList presses(downs, QStringLiteral("Down"));
        presses << QStringLiteral("Return");
        keys(presses);
    }

    // The controls bar's filter button and the entry reached with `downs` presses of Down.
    void chooseFromFilterButton(const QString& window, int downs) {
        ASSERT_FALSE(openPopup([&] {
                         clickIn(window,
                                 QPoint(kFilterButtonX, geometry(window).height() - kFilterButtonFromBottom));
                     }).isEmpty());
        QStringList presses(downs, QStringLiteral("Down"));
        presses << QStringLiteral("Return");
        keys(presses);
    }

    // Alt+F4 to the window, as the window manager closes it.
    void closeWindow(const QString& window) {
        activate(window);
        keys({QStringLiteral("alt+F4")});
    }

    // The program's visible top-level window of that size other than the main window.
    QString programWindowOfSize(const QSize& size) {
        for (const QString& window : programWindows()) {
            if (geometry(window).size() == size) {
                return window;
            }
        }
        return {};
    }

    QString waitForIconAndNameEditor() {
        QString window;
        waitFor([&] { return !(window = programWindowOfSize(kPopoverSize)).isEmpty(); });
        return window;
    }

    bool waitForNoIconAndNameEditor() {
        return waitFor([&] { return programWindowOfSize(kPopoverSize).isEmpty(); });
    }

    // A one-colour picture in the home's Pictures folder, for the icon editor to take.
    QString writePicture(const QString& name, const QColor& colour) {
        const QString path = home_.filePath(QStringLiteral("Pictures/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(32, 32, QImage::Format_ARGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(path));
        return path;
    }

    // The main window has to stay while another program holds the pointer: Settings (Ctrl+,), General,
    // "Hide window when dragging or clicking outside" off; Escape closes Settings.
    void keepTheWindowWhileDragging(const QString& window, const QString& shot = {}) {
        activate(window);
        keys({QStringLiteral("ctrl+comma")});
        const QString settings = waitForWindowTitled(QStringLiteral("^Quenbrook Settings$"));
        ASSERT_FALSE(settings.isEmpty()) << output().toStdString();
        ASSERT_TRUE(waitForActive(settings)) << activeWindow().toStdString();
        clickIn(settings, kHideOutsideCheckbox);
        EXPECT_TRUE(waitForSetting(QStringLiteral("Anchor"), true));
        if (!shot.isEmpty()) {
            screenshot(shot);
        }
        keys({QStringLiteral("Escape")});
        EXPECT_TRUE(
            waitFor([&] { return visibleWindows(QStringLiteral("^Quenbrook Settings$")).isEmpty(); }));
    }

    // The program's question in front of `window`: its boxes carry the program's name as title.
    static QString question(const QString& window) {
        for (const QString& each : visibleWindows(QStringLiteral("^Quenbrook$"))) {
            if (each.trimmed() != window) {
                return each.trimmed();
            }
        }
        return {};
    }

    static QString waitForQuestion(const QString& window) {
        QString found;
        waitFor([&] { return !(found = question(window)).isEmpty(); });
        return found;
    }

    QString waitForWindowTitled(const QString& titlePattern) {
        QString window;
        waitFor([&] {
            const QStringList found = visibleWindows(titlePattern);
            window = found.isEmpty() ? QString() : found.first().trimmed();
            return !window.isEmpty();
        });
        return window;
    }

    // A press on one point of the window, a drag through the others and a release, as one xdotool run
    // with short pauses so that the program's drag loop sees each move.
    static void drag(const QString& window, const QList<QPoint>& points) {
        QStringList steps;
        for (qsizetype i = 0; i < points.size(); ++i) {
            steps << QStringLiteral("mousemove") << QStringLiteral("--window") << window
                  << QString::number(points[i].x()) << QString::number(points[i].y())
                  << QStringLiteral("sleep") << QStringLiteral("0.1");
            if (i == 0) {
                steps << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
                      << QStringLiteral("0.15");
            }
        }
        steps << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup")
              << QStringLiteral("1");
        xdotool(steps);
    }

    // The items of the filter, as a script asks for them after refreshing it: which of `candidates`
    // it holds, sorted.
    QStringList heldBy(const QString& filter, const QStringList& candidates) {
        (void)script(QStringLiteral("RefreshFilters"), {QStringLiteral("['%1']").arg(filter)});
        const QString answer = script(QStringLiteral("FilterEntries"), {filter}).out;
        QStringList held;
        for (const QString& candidate : candidates) {
            if (answer.contains(candidate)) {
                held << candidate;
            }
        }
        held.sort();
        return held;
    }

    bool waitForHeld(const QString& filter, const QStringList& candidates, QStringList expected) {
        expected.sort();
        return waitFor([&] { return heldBy(filter, candidates) == expected; }, 5000);
    }

    // Another program's window holding the file, and the xdotool steps that press the button on it
    // (at `from`); the caller's moves make the drag.
    struct Press {
        std::unique_ptr<ProgramProcess> peer;
        QStringList steps;
        QPoint from;
    };
    Press pressInAnotherProgram(const QString& path) {
        auto peer = std::make_unique<ProgramProcess>(
            kDragPeer, SessionBus::keep,
            QStringList{QString::number(kPeerPlace.x()), QString::number(kPeerPlace.y()), path},
            quenbrook::test::Display::keep);
        EXPECT_TRUE(peer->waitForOutput(QStringLiteral("ready")));
        const QPoint from = kPeerPlace + QPoint(150, 150);
        QStringList steps{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"),     QStringLiteral("0.2"),     QStringLiteral("mousedown"),
                          QStringLiteral("1"),         QStringLiteral("sleep"),   QStringLiteral("0.2")};
        return {std::move(peer), steps, from};
    }

    // A file dragged out of another program's window and dropped at a point of the screen. The other
    // program stays until the caller ends it: its window going moves the keyboard, which would close a
    // popup the drop opened before it could be looked at.
    std::unique_ptr<ProgramProcess> dropFromAnotherProgram(const QString& path, const QPoint& at) {
        Press press = pressInAnotherProgram(path);
        const QPoint& from = press.from;
        QStringList& steps = press.steps;
        for (const QPoint& step :
             {from + QPoint(10, 0), from + QPoint(20, 5), at + QPoint(-30, -20), at + QPoint(-2, -2), at}) {
            steps << QStringLiteral("mousemove") << QString::number(step.x()) << QString::number(step.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.2");
        }
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        xdotool(steps);
        EXPECT_TRUE(press.peer->waitForOutput(QStringLiteral("dragged")))
            << press.peer->output().toStdString();
        return std::move(press.peer);
    }

    // A file dragged out of another program's window onto a tile of the main window and let go there.
    // The other program stays until the caller ends it; it prints "dragged" when the drop ended.
    std::unique_ptr<ProgramProcess> dragOntoTile(const QString& window, const QString& path, int row) {
        Press press = pressInAnotherProgram(path);
        const QPoint& from = press.from;
        QStringList& steps = press.steps;
        for (const QPoint& step : {from + QPoint(10, 0), from + QPoint(20, 5), from + QPoint(300, 0)}) {
            steps << QStringLiteral("mousemove") << QString::number(step.x()) << QString::number(step.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.15");
        }
        for (const QPoint& step : {tile(row) + QPoint(0, -30), tile(row) + QPoint(0, -2), tile(row)}) {
            steps << QStringLiteral("mousemove") << QStringLiteral("--window") << window
                  << QString::number(step.x()) << QString::number(step.y()) << QStringLiteral("sleep")
                  << QStringLiteral("0.2");
        }
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        xdotool(steps);
        return std::move(press.peer);
    }

    // The pixels of the window's region of the screen that are clearly green, and those clearly red:
    // the colours the drop test's answer is written in.
    static std::pair<int, int> greenAndRedIn(const QImage& screen, const QRect& region) {
        int green = 0;
        int red = 0;
        const QRect inside = region.intersected(screen.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.green() > 90 && c.red() < 60 && c.blue() < 60) {
                    ++green;
                } else if (c.red() > 190 && c.green() < 70 && c.blue() < 70) {
                    ++red;
                }
            }
        }
        return {green, red};
    }

    // The stored filters' titles by their order, read back after a quit.
    QString storedTitles() {
        return storeQuery(
            QStringLiteral("SELECT group_concat(title, ',') FROM (SELECT title FROM Filter "
                           "ORDER BY position)"));
    }
};

using FilterEditorJourney = SidebarJourney;

const QStringList kFirstFilters = {QStringLiteral("Flagged"),   QStringLiteral("Applications"),
                                   QStringLiteral("Documents"), QStringLiteral("Images"),
                                   QStringLiteral("Videos"),    QStringLiteral("Audio"),
                                   QStringLiteral("Folders")};

// More filters than the column's height holds: a scroll bar stands beside the tiles, Up from All Files
// scrolls to the last filter's tile, and a lower window keeps the selected tile in view.
TEST_F(SidebarJourney, AColumnWithMoreFiltersThanFitScrollsAndKeepsTheSelectionInView) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    activate(window);
    const auto resizeTo = [&](int width, int height) {
        xdotool({QStringLiteral("windowsize"), window, QString::number(width), QString::number(height)});
        EXPECT_TRUE(waitFor([&] { return clientArea(window).size() == QSize(width, height); }))
            << clientArea(window).width() << 'x' << clientArea(window).height();
        EXPECT_TRUE(waitForSettledPlace(window));
    };
    // What shows just right of a 44 px column, along its height.
    const auto besideTheTiles = [&] {
        const QRect area = clientArea(window);
        return QRect(area.x() + 46, area.y() + kToolbarHeight + 20, 6, area.height() - kToolbarHeight - 80);
    };
    // Accent-coloured pixels in the column: the selected tile while the column has the keyboard.
    const auto selectedTileShown = [&](const QString& name) {
        const QRect area = clientArea(window);
        const QImage column =
            screenshot(name).copy(area.x(), area.y() + kToolbarHeight, 44, area.height() - kToolbarHeight);
        int accent = 0;
        for (int y = 0; y < column.height(); ++y) {
            for (int x = 0; x < column.width(); ++x) {
                const QRgb p = column.pixel(x, y);
                accent += qBlue(p) - qRed(p) > 30 ? 1 : 0;
            }
        }
        return accent > 100;
    };

    // Tall enough for every tile: no bar. Lower: the bar shows beside whole tiles.
    resizeTo(700, 600);
    ASSERT_TRUE(waitForStill(besideTheTiles()));
    const QImage withoutBar = screenArea(besideTheTiles());
    resizeTo(700, 320);
    ASSERT_TRUE(waitForStill(besideTheTiles()));
    screenshot(QStringLiteral("sidebar-scroll-bar"));
    EXPECT_NE(screenArea(besideTheTiles()).copy(0, 0, 6, 150), withoutBar.copy(0, 0, 6, 150))
        << "a scroll bar beside the tiles";

    // The column takes the keyboard on All Files; Up goes round to the last filter, below the bottom,
    // and the column scrolls to its tile.
    clickIn(window, tile(0));
    keys({QStringLiteral("Up")});
    EXPECT_TRUE(waitFor([&] { return selectedTileShown(QStringLiteral("sidebar-scrolled-to-last")); }));
    // Lower still, the selected tile stays in view.
    resizeTo(700, 300);
    EXPECT_TRUE(waitFor([&] { return selectedTileShown(QStringLiteral("sidebar-lower-keeps-selection")); }));
}

TEST_F(SidebarJourney, ChooseMoveRenameAndDeleteFiltersInTheColumn) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    const QString text = addFile(QStringLiteral("Notes/journey-notes.txt"));
    const QString picture =
        addFile(QStringLiteral("Notes/journey-picture.png"),
                QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEh"
                                       "QGAhKmMIQAAAABJRU5ErkJggg=="));
    ASSERT_TRUE(waitFor([&] { return !entry(text).isEmpty() && !entry(picture).isEmpty(); }));
    activate(window);

    // A click on the Documents tile narrows the list to the text file, one on Images to the picture,
    // one on All Files shows both.
    clickIn(window, tile(3));
    EXPECT_TRUE(waitForListed({text})) << listedPaths().join(u',').toStdString();
    clickIn(window, tile(4));
    EXPECT_TRUE(waitForListed({picture})) << listedPaths().join(u',').toStdString();
    clickIn(window, tile(0));
    EXPECT_TRUE(waitForListed(allPaths())) << listedPaths().join(u',').toStdString();
    screenshot(QStringLiteral("sidebar-all-files"));

    // The keys of the column: a click gives it the keyboard; Up goes to the filter above, Down to the
    // one below, a digit to All Files (1) or the filter at that place (2 the first).
    clickIn(window, tile(4));
    keys({QStringLiteral("Up")});
    EXPECT_TRUE(waitForListed({text})) << listedPaths().join(u',').toStdString();
    clickIn(window, tile(3));
    keys({QStringLiteral("Down")});
    EXPECT_TRUE(waitForListed({picture})) << listedPaths().join(u',').toStdString();
    clickIn(window, tile(4));
    keys({QStringLiteral("4")});
    EXPECT_TRUE(waitForListed({text})) << listedPaths().join(u',').toStdString();
    clickIn(window, tile(3));
    keys({QStringLiteral("1")});
    EXPECT_TRUE(waitForListed(allPaths())) << listedPaths().join(u',').toStdString();

    // Folders dragged onto the Flagged tile lands above it.
    drag(window, {tile(7), tile(7) - QPoint(0, 6), tile(4), tile(1) - QPoint(0, 6), tile(1) - QPoint(0, 4)});
    EXPECT_TRUE(waitForTitles({QStringLiteral("Folders"), QStringLiteral("Flagged"),
                               QStringLiteral("Applications"), QStringLiteral("Documents"),
                               QStringLiteral("Images"), QStringLiteral("Videos"), QStringLiteral("Audio")}))
        << filterTitles().join(u',').toStdString();

    // The tile's menu: "Edit Icon and Name..." opens the editor at the tile with the name selected in
    // its field; a new name typed and Return rename the filter.
    chooseFromTileMenu(window, 4, 2);
    const QString editor = waitForIconAndNameEditor();
    ASSERT_FALSE(editor.isEmpty()) << output().toStdString();
    screenshot(QStringLiteral("sidebar-icon-and-name-editor"));
    // The name opens selected, as a rename's does: what is typed replaces it.
    ASSERT_TRUE(waitForActive(editor)) << activeWindow().toStdString();
    pause(300);
    typeText(QStringLiteral("Papers"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    EXPECT_TRUE(waitFor([&] { return filterTitles().value(3) == QLatin1String("Papers"); }))
        << filterTitles().join(u',').toStdString();

    // Escape leaves the editor without a change.
    chooseFromTileMenu(window, 4, 2);
    ASSERT_FALSE(waitForIconAndNameEditor().isEmpty());
    typeText(QStringLiteral("Lost"));
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    EXPECT_EQ(filterTitles().value(3), QStringLiteral("Papers"));

    // "Delete" (drawn in red) asks first: Escape keeps the Videos filter, Return deletes it.
    activate(window);
    ASSERT_FALSE(openPopup([&] { clickIn(window, tile(6), 3); }).isEmpty());
    screenshot(QStringLiteral("sidebar-tile-menu-delete"));
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
          QStringLiteral("Return")});
    QString box = waitForQuestion(window);
    ASSERT_FALSE(box.isEmpty()) << output().toStdString();
    screenshot(QStringLiteral("sidebar-delete-question"));
    activate(box);
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return question(window).isEmpty(); }));
    EXPECT_EQ(filterTitles().value(5), QStringLiteral("Videos")) << filterTitles().join(u',').toStdString();
    activate(window);
    chooseFromTileMenu(window, 6, 4);
    box = waitForQuestion(window);
    ASSERT_FALSE(box.isEmpty()) << output().toStdString();
    activate(box);
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(
        waitForTitles({QStringLiteral("Folders"), QStringLiteral("Flagged"), QStringLiteral("Applications"),
                       QStringLiteral("Papers"), QStringLiteral("Images"), QStringLiteral("Audio")}))
        << filterTitles().join(u',').toStdString();

    // "Edit Filter..." of the tile opens the rule editor on its filter; Escape closes it, and so
    // does Ctrl+W.
    activate(window);
    chooseFromTileMenu(window, 5, 1);
    QString rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Images'"));
    ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
    activate(rules);
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }));
    activate(window);
    chooseFromTileMenu(window, 5, 1);
    rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Images'"));
    ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
    activate(rules);
    keys({QStringLiteral("ctrl+w")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }));

    // The controls bar's filter button offers the same for the selected filter (Images, from the
    // click above): "Edit Filter...", "Edit Icon and Name...", "Delete Filter".
    activate(window);
    clickIn(window, tile(5));
    chooseFromFilterButton(window, 1);
    rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Images'"));
    EXPECT_FALSE(rules.isEmpty()) << output().toStdString();
    screenshot(QStringLiteral("sidebar-rule-editor"));
    closeWindow(rules);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }));
    activate(window);
    chooseFromFilterButton(window, 3);
    ASSERT_FALSE(waitForIconAndNameEditor().isEmpty()) << output().toStdString();
    keys({QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("Pictures"));
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([&] { return filterTitles().value(4) == QLatin1String("Pictures"); }))
        << filterTitles().join(u',').toStdString();
    // "Delete Filter" asks as the tile menu's "Delete" does; Return deletes.
    activate(window);
    chooseFromFilterButton(window, 4);
    box = waitForQuestion(window);
    ASSERT_FALSE(box.isEmpty()) << output().toStdString();
    activate(box);
    keys({QStringLiteral("Return")});
    EXPECT_TRUE(
        waitForTitles({QStringLiteral("Folders"), QStringLiteral("Flagged"), QStringLiteral("Applications"),
                       QStringLiteral("Papers"), QStringLiteral("Audio")}))
        << filterTitles().join(u',').toStdString();

    // Folders dragged below the last tile, into the empty end of the column, goes last (the path keeps
    // off the other tiles, whose insertion marks would shift the rows under the pointer).
    activate(window);
    drag(window, {tile(1), tile(1) + QPoint(0, 6), tile(1) + QPoint(0, 20), tile(6) + QPoint(0, 30),
                  tile(6) + QPoint(0, 32)});
    EXPECT_TRUE(waitForTitles({QStringLiteral("Flagged"), QStringLiteral("Applications"),
                               QStringLiteral("Papers"), QStringLiteral("Audio"), QStringLiteral("Folders")}))
        << filterTitles().join(u',').toStdString();
    // The tiles slide to their places over 0.25 s.
    EXPECT_TRUE(waitForStill(clientArea(window)));
    screenshot(QStringLiteral("sidebar-moved-to-the-end"));
    quit();

    // The built-in filters keep their title keys; the renamed one has its new name.
    EXPECT_EQ(storedTitles(),
              QStringLiteral("FLAGGED_FILTER,APPLICATIONS_FILTER,Papers,AUDIO_FILTER,FOLDERS_FILTER"));
}

TEST_F(FilterEditorJourney, AddAFilterNamedWithAnEmojiThenGiveItARuleAndAnotherFilterASymbol) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    const QString report = addFile(QStringLiteral("Work/journey-report.pdf"));
    const QString notes = addFile(QStringLiteral("Work/journey-notes.txt"));
    ASSERT_TRUE(waitFor([&] { return !entry(report).isEmpty() && !entry(notes).isEmpty(); }));
    activate(window);

    // "Add Filter..." of a tile's menu opens the rule editor for a new filter and, on it, the sheet that
    // asks for its name and icon. Escape there makes nothing and takes the editor away with the sheet.
    chooseFromTileMenu(window, 1, 3);
    ASSERT_FALSE(waitForWindowTitled(QStringLiteral("^Add Filter$")).isEmpty()) << output().toStdString();
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^ADDING A NEW FILTER")).isEmpty(); }));
    EXPECT_EQ(filterTitles(), kFirstFilters);
    activate(window);
    chooseFromTileMenu(window, 1, 3);
    const QString rules = waitForWindowTitled(QStringLiteral("^ADDING A NEW FILTER"));
    ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
    const QString sheet = waitForWindowTitled(QStringLiteral("^Add Filter$"));
    ASSERT_FALSE(sheet.isEmpty()) << output().toStdString();
    activate(sheet);
    clickIn(sheet, kNameField - kShadow);
    typeText(QStringLiteral("Reports"));
    // The Emoji tab and its first emoji; Confirm.
    clickAndWaitForRepaint(sheet, kEmojiTab - kShadow);
    clickAndWaitForRepaint(sheet, kFirstEmojiCell - kShadow);
    screenshot(QStringLiteral("filter-editor-add-sheet"));
    clickIn(sheet, kConfirmButton - kShadow);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Add Filter$")).isEmpty(); }));
    // The named filter is the editor's now.
    EXPECT_FALSE(waitForWindowTitled(QStringLiteral("^Editing Filter 'Reports'")).isEmpty());

    // The rules: step 3, the extensions; + adds a row ready for typing; Apply saves the filter, which
    // the column then selects.
    activate(rules);
    clickIn(rules, kExtensionsStep);
    clickAndWaitForRepaint(rules, kPlusButton);
    typeText(QStringLiteral("pdf"));
    keys({QStringLiteral("Return")});
    screenshot(QStringLiteral("filter-editor-rules"));
    clickIn(rules, kApplyButton);
    EXPECT_TRUE(
        waitFor([&] { return visibleWindows(QStringLiteral("^Editing Filter 'Reports'")).isEmpty(); }));
    QStringList withReports = kFirstFilters;
    withReports << QStringLiteral("Reports");
    ASSERT_TRUE(waitForTitles(withReports)) << filterTitles().join(u',').toStdString();
    const QString reportsID = filterID(QStringLiteral("Reports"));
    // Its items, as a script asks for them after refreshing it.
    const auto filterEntries = [&] {
        (void)script(QStringLiteral("RefreshFilters"), {QStringLiteral("['%1']").arg(reportsID)});
        return script(QStringLiteral("FilterEntries"), {reportsID}).out;
    };
    EXPECT_TRUE(waitFor([&] { return filterEntries().contains(report); })) << filterEntries().toStdString();
    EXPECT_FALSE(filterEntries().contains(notes));
    activate(window);
    EXPECT_TRUE(waitForListed({report})) << listedPaths().join(u',').toStdString();

    // The Audio filter gets the first symbol of the symbol picker.
    chooseFromTileMenu(window, 6, 2);
    const QString editor = waitForIconAndNameEditor();
    ASSERT_FALSE(editor.isEmpty()) << output().toStdString();
    clickAndWaitForRepaint(editor, kSymbolsTab);
    clickAndWaitForRepaint(editor, kFirstSymbolCell);
    screenshot(QStringLiteral("filter-editor-symbol-picker"));
    clickIn(editor, kConfirmButton);
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    QThread::msleep(300);
    quit();

    EXPECT_EQ(storeQuery(QStringLiteral("SELECT position FROM Filter WHERE title = 'Reports'")),
              QStringLiteral("8"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT instr(info, CAST('emoji' AS BLOB)) > 0 FROM Filter "
                                        "WHERE title = 'Reports'")),
              QStringLiteral("1"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT instr(info, CAST('sfSymbol' AS BLOB)) > 0 FROM Filter "
                                        "WHERE title = 'Audio'")),
              QStringLiteral("1"));
}

TEST_F(SidebarJourney, AnImageFromAnotherProgramDroppedOnATileOpensTheEditorWithIt) {
    const QString image = writePicture(QStringLiteral("journey-icon.png"), QColor(200, 40, 40));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    ASSERT_NO_FATAL_FAILURE(keepTheWindowWhileDragging(window, QStringLiteral("sidebar-settings-anchored")));
    ASSERT_FALSE(visibleWindow(kMainWindowTitle).isEmpty());

    // The file dragged out of another program's window onto the Documents tile.
    const auto dragged = dragOntoTile(window, image, 3);
    ProgramProcess& peer = *dragged;
    EXPECT_TRUE(peer.waitForOutput(QStringLiteral("dragged"))) << peer.output().toStdString();

    // The editor opens on its Image tab with the picture chosen; Confirm keeps a copy of it among the
    // filter icons and gives it to the filter.
    const QString editor = waitForIconAndNameEditor();
    screenshot(QStringLiteral("sidebar-image-dropped"));
    peer.signal(SIGTERM);
    peer.finish();
    ASSERT_FALSE(editor.isEmpty()) << peer.output().toStdString() << output().toStdString();
    clickIn(editor, kConfirmButton);
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    const QDir icons(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/com.zellmoor.quenbrook/Filter Icons"));
    EXPECT_TRUE(waitFor([&] { return icons.entryList(QDir::Files).size() == 1; }))
        << icons.path().toStdString();
    QThread::msleep(300);
    quit();

    EXPECT_EQ(storeQuery(QStringLiteral("SELECT instr(info, CAST('image' AS BLOB)) > 0 FROM Filter "
                                        "WHERE title = 'Documents'")),
              QStringLiteral("1"));
}

// A PDF of 300 kB whose page inflates to 300 MB, dragged from another program onto a tile: scripts are
// answered all the while the drop is handled, the longest round trip of one measuring how long the
// program kept a caller waiting. The page is never drawn, so nothing opens; a picture dropped next
// opens the editor, so the tile still takes drops.
TEST_F(SidebarJourney, AHostilePdfDroppedOnATileLeavesTheProgramAnswering) {
    const QString hostile = home_.filePath(QStringLiteral("Pictures/hostile.pdf"));
    QDir().mkpath(QFileInfo(hostile).absolutePath());
    {
        QFile file(hostile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(quenbrook::test::hostilePagePdf());
    }
    const QString picture = writePicture(QStringLiteral("after-hostile.png"), QColor(40, 40, 200));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    ASSERT_NO_FATAL_FAILURE(keepTheWindowWhileDragging(window));

    const auto peer = dragOntoTile(window, hostile, 3);
    // Calls until the drag's source heard how the drop ended, and a few more.
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    qint64 longestMs = 0;
    int calls = 0;
    int failed = 0;
    while ((calls < 5 || !peer->waitForOutput(QStringLiteral("dragged"), 0)) && sinceDrop.elapsed() < 60000) {
        QElapsedTimer roundTrip;
        roundTrip.start();
        failed += script(QStringLiteral("Count"), {QStringLiteral("entries")}).exitCode != 0 ? 1 : 0;
        longestMs = std::max(longestMs, roundTrip.elapsed());
        ++calls;
    }
    EXPECT_TRUE(peer->waitForOutput(QStringLiteral("dragged"))) << peer->output().toStdString();
    EXPECT_EQ(failed, 0);
    EXPECT_LT(longestMs, 3000) << "ms the longest script call waited, of " << calls;
    peer->signal(SIGTERM);
    peer->finish();

    const auto next = dragOntoTile(window, picture, 3);
    EXPECT_TRUE(next->waitForOutput(QStringLiteral("dragged"))) << next->output().toStdString();
    const QString editor = waitForIconAndNameEditor();
    screenshot(QStringLiteral("sidebar-picture-after-hostile-pdf"));
    next->signal(SIGTERM);
    next->finish();
    ASSERT_FALSE(editor.isEmpty()) << output().toStdString();
    keys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    quit();
}

TEST_F(FilterEditorJourney, RemoveRulesTestDroppedFilesSwitchScopesResetAndChooseIcons) {
    const QString image = writePicture(QStringLiteral("journey-browsed.png"), QColor(40, 40, 200));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    ASSERT_NO_FATAL_FAILURE(keepTheWindowWhileDragging(window));

    // A web page as a browser hands it over (loopback, titled, so nothing is fetched), three files,
    // and a fourth flagged in the list with Ctrl+F (the newest, so the first row).
    const QString page = QStringLiteral("http://127.0.0.1:9/page");
    const FinishedProcess opened = quenbrook::test::runToEnd(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
         QStringLiteral("com.zellmoor.Quenbrook"), QStringLiteral("--object-path"),
         QStringLiteral("/com/zellmoor/Quenbrook"), QStringLiteral("--method"),
         QStringLiteral("com.zellmoor.Quenbrook.Application.Open"),
         QStringLiteral(
             "['quenbrook-add://url?url=http%3A%2F%2F127.0.0.1%3A9%2Fpage&title=Journey%20Page']")});
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    ASSERT_TRUE(waitFor([&] { return allPaths().join(u' ').contains(page); }))
        << allPaths().join(u',').toStdString();
    const QString report = addFile(QStringLiteral("Plans/journey-report.pdf"));
    const QString notes = addFile(QStringLiteral("Plans/journey-notes.txt"));
    const QString trace = addFile(QStringLiteral("Plans/journey-trace.log"));
    const QString plan = addFile(QStringLiteral("Plans/journey-plan.pdf"));
    ASSERT_TRUE(waitFor([&] { return !entry(plan).isEmpty() && !entry(trace).isEmpty(); }));
    const QStringList everything = {page, report, notes, trace, plan};
    activate(window);
    ASSERT_TRUE(waitForListed(allPaths())) << listedPaths().join(u',').toStdString();
    keys({QStringLiteral("Home"), QStringLiteral("ctrl+f")});
    ASSERT_TRUE(waitFor([&] { return entry(plan).value(QStringLiteral("flagged")).toBool(); }))
        << QJsonDocument(entry(plan)).toJson().toStdString();

    // "Cancel" in the sheet of a new filter makes none and takes the editor away with it.
    activate(window);
    chooseFromTileMenu(window, 1, 3);
    QString sheet = waitForWindowTitled(QStringLiteral("^Add Filter$"));
    ASSERT_FALSE(sheet.isEmpty()) << output().toStdString();
    clickIn(sheet, kCancelButton - kShadow);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^ADDING A NEW FILTER")).isEmpty(); }));
    EXPECT_EQ(filterTitles(), kFirstFilters);

    // A new filter "Plans" with the third built-in icon, and three extension rules.
    activate(window);
    chooseFromTileMenu(window, 1, 3);
    QString rules = waitForWindowTitled(QStringLiteral("^ADDING A NEW FILTER"));
    ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
    sheet = waitForWindowTitled(QStringLiteral("^Add Filter$"));
    ASSERT_FALSE(sheet.isEmpty()) << output().toStdString();
    activate(sheet);
    clickIn(sheet, kNameField - kShadow);
    typeText(QStringLiteral("Plans"));
    clickAndWaitForRepaint(sheet, kBuiltInsTab - kShadow);
    clickAndWaitForRepaint(sheet, kThirdBuiltInCell - kShadow);
    screenshot(QStringLiteral("filter-editor-built-in-icon"));
    clickIn(sheet, kConfirmButton - kShadow);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Add Filter$")).isEmpty(); }));
    rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Plans'"));
    ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
    activate(rules);
    clickIn(rules, kExtensionsStep);
    for (const QString& extension : {QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("log")}) {
        clickAndWaitForRepaint(rules, kPlusButton);
        typeText(extension);
        keys({QStringLiteral("Return")});
    }
    clickIn(rules, kApplyButton);
    QStringList withPlans = kFirstFilters;
    withPlans << QStringLiteral("Plans");
    ASSERT_TRUE(waitForTitles(withPlans)) << filterTitles().join(u',').toStdString();
    const QString plans = filterID(QStringLiteral("Plans"));
    EXPECT_TRUE(waitForHeld(plans, everything, {page, report, notes, trace, plan}))
        << heldBy(plans, everything).join(u',').toStdString();

    // The rule editor again, the rules in alphabetical order: the Delete key takes the first row ("log")
    // away, "−" the second of the two left ("txt"). A file dropped on "Drop a File to Test" gets the answer
    // in a popup under the view, in green when the edited filter would take it, in red when not.
    const auto editPlans = [&] {
        activate(window);
        chooseFromTileMenu(window, 8, 1);
        rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Plans'"));
        ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
        activate(rules);
    };
    editPlans();
    clickIn(rules, kExtensionsStep);
    screenshot(QStringLiteral("filter-editor-three-rules"));
    clickIn(rules, kFirstRuleRow);
    keys({QStringLiteral("Delete")});
    // Apart, so that the two clicks are not one double click.
    QThread::msleep(600);
    clickIn(rules, kFirstRuleRow + QPoint(0, kRuleRowHeight));
    clickIn(rules, kMinusButton);
    screenshot(QStringLiteral("filter-editor-rules-removed"));
    const QPoint dropView = geometry(rules).topLeft() + kDropFileView;
    for (const auto& [file, passes] : {std::pair{report, true}, std::pair{notes, false}}) {
        const QStringList before = programWindows();
        const auto peer = dropFromAnotherProgram(file, dropView);
        const QString popup = waitForNewWindow(before);
        // The answer is read off the screen: once the popup is drawn and holds still.
        EXPECT_TRUE(waitForRepaint(geometry(popup), QImage())) << output().toStdString();
        const QImage shot = screenshot(passes ? QStringLiteral("filter-editor-drop-test-passes")
                                              : QStringLiteral("filter-editor-drop-test-fails"));
        EXPECT_FALSE(popup.isEmpty()) << output().toStdString();
        // The first line is green for a file the filter takes and red for one it does not; a red line
        // under it may tell that the global tracking settings refuse the file (its folder is not
        // watched).
        const auto [green, red] = greenAndRedIn(shot, geometry(popup));
        EXPECT_EQ(green > 20, passes) << green << " green, " << red << " red";
        EXPECT_GT(red, 20);
        peer->signal(SIGTERM);
        peer->finish();
        // A click outside closes the popup.
        clickIn(rules, kFirstRuleRow + QPoint(0, 4 * kRuleRowHeight));
        EXPECT_TRUE(waitFor([&] { return !programWindows().contains(popup); }));
    }
    // "Include Links" off: the web page, which no extension rule concerns, leaves too.
    activate(rules);
    clickIn(rules, kIncludeLinksCheckbox);
    clickIn(rules, kApplyButton);
    EXPECT_TRUE(waitForHeld(plans, everything, {report, plan}))
        << heldBy(plans, everything).join(u',').toStdString();

    // "Only Flagged Items" leaves the flagged file alone.
    editPlans();
    clickIn(rules, kOnlyFlaggedCheckbox);
    clickIn(rules, kApplyButton);
    EXPECT_TRUE(waitForHeld(plans, everything, {plan})) << heldBy(plans, everything).join(u',').toStdString();

    // Edits dropped with "Reset" change nothing at Apply.
    editPlans();
    clickIn(rules, kOnlyFlaggedCheckbox);
    clickIn(rules, kIncludeLinksCheckbox);
    clickIn(rules, kResetButton);
    EXPECT_TRUE(waitForStill(clientArea(rules)));
    screenshot(QStringLiteral("filter-editor-reset"));
    clickIn(rules, kApplyButton);
    EXPECT_TRUE(waitFor([&] { return visibleWindows(QStringLiteral("^Editing Filter 'Plans'")).isEmpty(); }));
    EXPECT_TRUE(waitForHeld(plans, everything, {plan})) << heldBy(plans, everything).join(u',').toStdString();

    // Not only flagged, links back in, files out: the web page alone.
    editPlans();
    clickIn(rules, kOnlyFlaggedCheckbox);
    clickIn(rules, kIncludeLinksCheckbox);
    clickIn(rules, kIncludeFilesCheckbox);
    screenshot(QStringLiteral("filter-editor-links-only"));
    clickIn(rules, kApplyButton);
    EXPECT_TRUE(waitForHeld(plans, everything, {page})) << heldBy(plans, everything).join(u',').toStdString();

    // "Cancel" in the name-and-icon editor keeps the name.
    activate(window);
    chooseFromTileMenu(window, 8, 2);
    QString editor = waitForIconAndNameEditor();
    ASSERT_FALSE(editor.isEmpty()) << output().toStdString();
    keys({QStringLiteral("ctrl+a")});
    typeText(QStringLiteral("Lost"));
    clickIn(editor, kCancelButton);
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    EXPECT_EQ(filterTitles(), withPlans);

    // The Image tab's "Browse..." opens a file chooser; a typed path and Return choose the picture,
    // Confirm keeps a copy of it among the filter icons for Documents.
    activate(window);
    chooseFromTileMenu(window, 3, 2);
    editor = waitForIconAndNameEditor();
    ASSERT_FALSE(editor.isEmpty()) << output().toStdString();
    clickAndWaitForRepaint(editor, kImageTab);
    const QImage noImage = screenArea(clientArea(editor));
    const QStringList before = programWindows();
    clickIn(editor, kBrowseButton);
    const QString chooser = waitForNewWindow(before);
    ASSERT_FALSE(chooser.isEmpty()) << output().toStdString();
    screenshot(QStringLiteral("filter-editor-browse"));
    typeText(image);
    // The chooser's list of completions can come up under the field as the path is typed, and then
    // takes a Return for itself: Return until the chooser and its list have gone.
    EXPECT_TRUE(waitFor([&] {
        keys({QStringLiteral("Return")});
        return waitForClosedAllBut(before, 2000);
    })) << output().toStdString();
    // The editor shows the image it read from the file.
    EXPECT_TRUE(waitForRepaint(clientArea(editor), noImage)) << output().toStdString();
    screenshot(QStringLiteral("filter-editor-browsed-image"));
    clickIn(editor, kConfirmButton);
    EXPECT_TRUE(waitForNoIconAndNameEditor());
    const QDir icons(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/com.zellmoor.quenbrook/Filter Icons"));
    EXPECT_TRUE(waitFor([&] { return icons.entryList(QDir::Files).size() == 1; }))
        << icons.path().toStdString();
    QThread::msleep(300);
    quit();

    // The store: Plans with the built-in icon chosen, its one extension rule left, not flagged-only;
    // Documents with the image.
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT instr(info, CAST('builtIn' AS BLOB)) > 0 AND "
                                        "instr(info, CAST('c-documents' AS BLOB)) > 0 FROM Filter "
                                        "WHERE title = 'Plans'")),
              QStringLiteral("1"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT coalesce(flagged, 0) FROM Filter WHERE title = 'Plans'")),
              QStringLiteral("0"));
    EXPECT_EQ(storeQuery(QStringLiteral("SELECT instr(info, CAST('image' AS BLOB)) > 0 FROM Filter "
                                        "WHERE title = 'Documents'")),
              QStringLiteral("1"));
}

// The answer of "Drop a File to Test" stays until the next click or key, which closes it and still does
// what it was for: the first click on Apply applies and closes the editor, and Ctrl+W closes it.
TEST_F(FilterEditorJourney, TheDropTestAnswerLetsTheNextClickOrKeyThrough) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    ASSERT_NO_FATAL_FAILURE(keepTheWindowWhileDragging(window));
    const QString report = addFile(QStringLiteral("Plans/journey-answer.pdf"));
    ASSERT_TRUE(waitFor([&] { return !entry(report).isEmpty(); }));

    for (const bool withKey : {false, true}) {
        activate(window);
        chooseFromTileMenu(window, 3, 1);
        const QString rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Documents'"));
        ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
        const QStringList before = programWindows();
        auto peer = dropFromAnotherProgram(report, geometry(rules).topLeft() + kDropFileView);
        const QString answer = waitForNewWindow(before);
        ASSERT_FALSE(answer.isEmpty()) << output().toStdString();
        EXPECT_TRUE(waitForRepaint(geometry(answer), QImage()));
        screenshot(withKey ? QStringLiteral("filter-editor-drop-answer-before-ctrl-w")
                           : QStringLiteral("filter-editor-drop-answer-before-apply"));
        if (withKey) {
            // The other program gone and the editor given the keyboard, the answer is still up.
            peer->signal(SIGTERM);
            peer->finish();
            activate(rules);
            EXPECT_TRUE(programWindows().contains(answer));
            keys({QStringLiteral("ctrl+w")});
        } else {
            clickIn(rules, kApplyButton);
        }
        EXPECT_TRUE(waitForClosed(answer)) << withKey;
        EXPECT_TRUE(waitFor([] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }))
            << (withKey ? "Ctrl+W" : "the click on Apply") << " did not reach the editor";
        if (!withKey) {
            peer->signal(SIGTERM);
            peer->finish();
        }
    }
}

// The excluded paths' "+" chooser: a typed name that names nothing, then Return, is refused with the
// chooser's warning and adds nothing (the folder the chooser shows, the home, is not excluded in its
// place, which would empty the filter); a typed folder that is there is excluded.
TEST_F(FilterEditorJourney, AnExcludedPathTypedThatNamesNothingAddsNothing) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitForTitles(kFirstFilters)) << filterTitles().join(u',').toStdString();
    const QString report = addFile(QStringLiteral("Plans/journey-kept.pdf"));
    ASSERT_TRUE(waitFor([&] { return !entry(report).isEmpty(); }));
    const QString documents = filterID(QStringLiteral("Documents"));
    ASSERT_TRUE(waitForHeld(documents, {report}, {report}))
        << heldBy(documents, {report}).join(u',').toStdString();

    const auto typeIntoTheChooser = [&](const QString& typed, bool namesAFolder) {
        activate(window);
        chooseFromTileMenu(window, 3, 1);
        const QString rules = waitForWindowTitled(QStringLiteral("^Editing Filter 'Documents'"));
        ASSERT_FALSE(rules.isEmpty()) << output().toStdString();
        activate(rules);
        clickAndWaitForRepaint(rules, kExcludedStep);
        const QStringList before = programWindows();
        clickIn(rules, kPlusButton);
        const QString chooser = waitForNewWindow(before);
        ASSERT_FALSE(chooser.isEmpty()) << output().toStdString();
        ASSERT_TRUE(waitForActive(chooser)) << activeWindow().toStdString();
        typeText(typed);
        if (namesAFolder) {
            // A list of completions can come up under the field and take a Return for itself.
            EXPECT_TRUE(waitFor([&] {
                keys({QStringLiteral("Return")});
                return waitForClosedAllBut(before, 2000);
            })) << output().toStdString();
        } else {
            const QStringList withChooser = programWindows();
            keys({QStringLiteral("Return")});
            const QString warning = waitForNewWindow(withChooser);
            ASSERT_FALSE(warning.isEmpty()) << output().toStdString();
            EXPECT_TRUE(waitForActive(warning)) << activeWindow().toStdString();
            screenshot(QStringLiteral("filter-editor-excluded-path-names-nothing"));
            keys({QStringLiteral("Return")});
            EXPECT_TRUE(waitForClosed(warning));
            // The chooser is still up for another answer; Escape puts it away.
            EXPECT_TRUE(programWindows().contains(chooser));
            EXPECT_TRUE(waitForActive(chooser)) << activeWindow().toStdString();
            keys({QStringLiteral("Escape")});
            EXPECT_TRUE(waitForClosedAllBut(before)) << output().toStdString();
        }
        screenshot(namesAFolder ? QStringLiteral("filter-editor-excluded-path-added")
                                : QStringLiteral("filter-editor-excluded-path-none-added"));
        clickIn(rules, kApplyButton);
        EXPECT_TRUE(waitFor([] { return visibleWindows(QStringLiteral("^Editing Filter")).isEmpty(); }));
    };

    typeIntoTheChooser(home_.filePath(QStringLiteral("no-such-folder")), false);
    // Nothing was excluded: the filter still holds the file.
    EXPECT_TRUE(waitForHeld(documents, {report}, {report}))
        << heldBy(documents, {report}).join(u',').toStdString();

    typeIntoTheChooser(home_.filePath(QStringLiteral("Plans")), true);
    EXPECT_TRUE(waitForHeld(documents, {report}, {})) << heldBy(documents, {report}).join(u',').toStdString();
}

}  // namespace
