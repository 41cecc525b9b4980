/*
 * Checks the favorites panel from the outside: keys, clicks and drags go in, and the recorded
 * services, the selection, the row states, the drawn rectangles and the order of the favorites are
 * compared with what is expected. Tables drive the keys, drop routes, show modes and animation
 * times, while single tests cover sequences whose earlier steps matter. A change to the favorites
 * is complete after settle(), and the view may need a round of events as well, so list and
 * geometry checks come after those. Most animation checks set the clock by hand instead of
 * waiting.
 */
#include "CaseNames.h"
#include "FavoritesViewHarness.h"
#include "TestPaths.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"
#include "sidebar/ui/DragSourceViewportHelper.h"
#include "sidebar/ui/RowMoveAnimator.h"
#include "sidebar/ui/StateFade.h"

#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QVariantAnimation>

#include <map>
#include <string>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// Looks objectID() up in the ManagedObject base, whatever FileItem may declare under that name.
// The result is a reference, so use it while the item is alive.
const platform::ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// ---- keys, one table ----

enum class Selected { none, A, B, C, stale };

// One key sent to a list of known size and selection. Being handled and opening something are
// separate: Down is handled but opens nothing.
struct KeyCase {
    const char* name;
    int favorites;  // 0 to 3 of A, B, C
    Selected selected;
    int key;
    bool autoRepeat;
    // False means the panel has to leave the event unaccepted, so that the key turns up in the
    // root's record.
    bool handled;
    const char* selectedAfter;  // "" for none
    // The names run together without a separator: "AC" is A followed by C, with B removed.
    const char* listAfter;      // after the favorite changes have run
    bool opens;                 // the selected favorite opened (not directly)
};

class FavoritesKeysTest : public test::FavoritesViewHarness, public ::testing::WithParamInterface<KeyCase> {};

// Who took the key is decided while the event is being sent, so that is checked before settle().
// The selection and the list are checked after it, because a removal takes effect later.
TEST_P(FavoritesKeysTest, HandlesOrLeavesToTheWindow) {
    const KeyCase& c = GetParam();
    // Takes the first names of the three: 0 gives an empty list, 1 gives just A.
    const QStringList names =
        QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}.mid(0, c.favorites);
    auto items = makeFavorites(names);
    FileItem* removed = nullptr;
    switch (c.selected) {
        case Selected::none:
            break;
        case Selected::A:
        case Selected::B:
        case Selected::C:
            // The enum has none at 0 and A, B, C at 1 to 3, so subtracting one gives the index: C
            // is 3 and becomes items[2]. Reordering the enum would break this, and a case that
            // selects C needs three favorites.
            panel->selectFavorite(items[static_cast<size_t>(c.selected) - 1]);
            break;
        case Selected::stale:
            // B selected, then removed elsewhere (the item action menu): the selection goes stale.
            panel->selectFavorite(items[1]);
            removed = items[1];
            favorites->removeFavorite(removed);
            // The removal has to be finished before the key goes out, or the key could still find
            // B in the list.
            settle();
            break;
    }
    // Drops whatever arrived during the preparation, so that the record holds the tested key or
    // nothing.
    root->keys.clear();

    key(c.key, c.autoRepeat);
    EXPECT_EQ(root->keys.empty(), c.handled) << "an ignored key reaches the window";
    settle();
    FileItem* selected = panel->selectedFavorite();
    // A null selection turns into an empty string and so matches the "" of the table. A stale
    // selection has to read as null too: with B removed, Return expects "" here.
    EXPECT_EQ(selected ? selected->displayName() : QString(), QLatin1String(c.selectedAfter));
    EXPECT_EQ(listedNames().join(QString()), QLatin1String(c.listAfter));
    if (c.opens) {
        // Has to stop the test on failure, since the next line reads opened[0].
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], (Open{panel->selectedFavorite(), false}));
    } else {
        EXPECT_TRUE(opened.empty());
    }
}

// A removal selects a neighbour: taking B out of ABC selects C, taking C out steps up to B, and
// taking out a lone A leaves nothing selected. Up and Down wrap at the ends. A stale selection
// counts as none, so Return and Delete go to the window while Down starts again at A. Left, Right
// and letters are left to the window even with B selected.
INSTANTIATE_TEST_SUITE_P(
    Keys, FavoritesKeysTest,
    ::testing::Values(
        KeyCase{"empty list Up", 0, Selected::none, Qt::Key_Up, false, false, "", "", false},
        KeyCase{"empty list Down", 0, Selected::none, Qt::Key_Down, false, false, "", "", false},
        KeyCase{"empty list Return", 0, Selected::none, Qt::Key_Return, false, false, "", "", false},
        KeyCase{"empty list Delete", 0, Selected::none, Qt::Key_Backspace, false, false, "", "", false},
        KeyCase{"nothing selected Down selects the first", 3, Selected::none, Qt::Key_Down, false, true, "A",
                "ABC", false},
        KeyCase{"nothing selected Up selects the last", 3, Selected::none, Qt::Key_Up, false, true, "C",
                "ABC", false},
        KeyCase{"Up on the first wraps to the last", 3, Selected::A, Qt::Key_Up, false, true, "C", "ABC",
                false},
        KeyCase{"Down on the last wraps to the first", 3, Selected::C, Qt::Key_Down, false, true, "A", "ABC",
                false},
        KeyCase{"Down moves on", 3, Selected::A, Qt::Key_Down, false, true, "B", "ABC", false},
        KeyCase{"Return opens the selection", 3, Selected::B, Qt::Key_Return, false, true, "B", "ABC", true},
        KeyCase{"keypad Enter opens the selection", 3, Selected::B, Qt::Key_Enter, false, true, "B", "ABC",
                true},
        KeyCase{"Return with nothing selected", 3, Selected::none, Qt::Key_Return, false, false, "", "ABC",
                false},
        KeyCase{"Backspace removes and selects the one below", 3, Selected::B, Qt::Key_Backspace, false, true,
                "C", "AC", false},
        KeyCase{"PC Delete removes the last and selects the one above", 3, Selected::C, Qt::Key_Delete, false,
                true, "B", "AB", false},
        KeyCase{"Delete on auto repeat removes too", 3, Selected::A, Qt::Key_Backspace, true, true, "B", "BC",
                false},
        KeyCase{"Delete on the only favorite clears the selection", 1, Selected::A, Qt::Key_Backspace, false,
                true, "", "", false},
        KeyCase{"stale selection Return", 3, Selected::stale, Qt::Key_Return, false, false, "", "AC", false},
        KeyCase{"stale selection Delete", 3, Selected::stale, Qt::Key_Backspace, false, false, "", "AC",
                false},
        KeyCase{"stale selection Down selects the first", 3, Selected::stale, Qt::Key_Down, false, true, "A",
                "AC", false},
        KeyCase{"Left goes to the window", 3, Selected::B, Qt::Key_Left, false, false, "B", "ABC", false},
        KeyCase{"Right goes to the window", 3, Selected::B, Qt::Key_Right, false, false, "B", "ABC", false},
        KeyCase{"a letter goes to the window", 3, Selected::B, Qt::Key_X, false, false, "B", "ABC", false}),
    test::CaseNameOf());

// ---- selection requests, focus and the lent key actions ----

using FavoritesViewTest = test::FavoritesViewHarness;

// The request is a number whose change matters: 0 at first selects nothing, going to 1 selects A,
// and 2 arrives while B is selected and has to leave B alone.
TEST_F(FavoritesViewTest, ASelectionRequestSelectsTheFirstOnlyWhenNothingIsSelected) {
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    panel->setSelectionRequest(0);
    EXPECT_FALSE(panel->selectedFavoriteID().has_value()) << "the first value is no request";
    panel->setSelectionRequest(1);
    EXPECT_EQ(panel->selectedFavorite(), items[0]);
    panel->selectFavorite(items[1]);
    panel->setSelectionRequest(2);
    EXPECT_EQ(panel->selectedFavorite(), items[1]);
}

// The click reaches the harness's focus handler, which calls setFocused(true); that is what fills
// the router's key actions. They call back into the panel, so they have to go when it is hidden.
TEST_F(FavoritesViewTest, ARowClickFocusesThePanelAndLendsTheKeyActionsHidingClearsThem) {
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_FALSE(router.favoritesKeyActions.has_value());
    click(contentPoint(1), 1000);
    EXPECT_EQ(panel->selectedFavorite(), items[1]);
    EXPECT_TRUE(panel->isFocused());
    ASSERT_TRUE(router.favoritesKeyActions.has_value());

    // The order matters for the comparison below: openDirectly produces the entry with true, then
    // reveal produces the one with false.
    router.favoritesKeyActions->openDirectly();
    router.favoritesKeyActions->reveal();
    router.favoritesKeyActions->rename();
    EXPECT_EQ(opened, (std::vector<Open>{{items[1], true}, {items[1], false}}))
        << "open directly, then reveal, which opens a web favorite";
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(beeps, 1) << "no items table to rename in";

    // Hiding has to be enough by itself; no setFocused(false) is sent first.
    panel->hide();
    EXPECT_FALSE(router.favoritesKeyActions.has_value());
}

// Calls setFocused directly, so this covers the panel's own state apart from Qt's focus and from
// clicks.
TEST_F(FavoritesViewTest, LosingTheFocusClearsTheKeyActions) {
    makeFavorites({QStringLiteral("A")});
    panel->setFocused(true);
    ASSERT_TRUE(router.favoritesKeyActions.has_value());
    panel->setFocused(false);
    EXPECT_FALSE(router.favoritesKeyActions.has_value());
}

// ---- rows through the mouse ----

TEST_F(FavoritesViewTest, ClicksSelectOpenRevealAndATripleClickDoesNothingMore) {
    // Row 0 is the folder, which can be revealed, and row 1 the web page, which serves as the
    // other row.
    const auto [folder, web] = makeFolderAndWebFavorites(QStringLiteral("Reports"), QStringLiteral("Site"));

    click(contentPoint(0), 1000);
    EXPECT_EQ(panel->selectedFavorite(), folder);
    EXPECT_TRUE(opened.empty());
    // Comes 100 ms after the first click on the same row, so the two make a pair. The next one, at
    // 1200, is the third of the same run and must not start a second pair.
    click(contentPoint(0), 1100);
    EXPECT_EQ(opened, (std::vector<Open>{{folder, false}})) << "a double click opens";
    click(contentPoint(0), 1200);
    EXPECT_EQ(opened.size(), 1u) << "a triple click does nothing more";

    // Nearly four seconds after the last click, so counting starts afresh. Without the gap the
    // Ctrl click would be the fifth of one run and not the second.
    click(contentPoint(0), 5000);
    // Only the second click of the pair carries Ctrl, so the modifier that counts is the one held
    // when the pair is completed.
    click(contentPoint(0), 5100, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(revealed, (std::vector<FileItem*>{folder})) << "Ctrl-double-click reveals";
    EXPECT_EQ(opened.size(), 1u);

    // Two clicks on different rows are two single clicks.
    click(contentPoint(0), 9000);
    // Soon enough after the last click for a double click, so the change of row alone keeps the
    // two apart.
    click(contentPoint(1), 9100);
    EXPECT_EQ(panel->selectedFavorite(), web);
    EXPECT_EQ(opened.size(), 1u);
    // Clicks far apart in time are single clicks.
    click(contentPoint(1), 20000);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(FavoritesViewTest, ARightClickSelectsTheRowThenShowsTheMenuForThatFavoriteAlone) {
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    // A is selected beforehand to show that the menu belongs to the row under the pointer and not
    // to the old selection.
    panel->selectFavorite(items[0]);
    QMenu* shown = nullptr;
    QObject::connect(panel, &FavoritesView::menuShown, [&](QMenu* menu) { shown = menu; });
    // Only a press is sent, so selecting the row and showing the menu must both happen without
    // waiting for the release.
    mouse(QEvent::MouseButtonPress, contentPoint(1), 1000, Qt::RightButton);
    EXPECT_EQ(panel->selectedFavorite(), items[1]);
    EXPECT_EQ(menuItems, (std::vector<FileItem*>{items[1]}));
    ASSERT_NE(shown, nullptr);
    // The menu would otherwise stay open after the checks; the signal is how the test gets hold of
    // it.
    shown->close();
}

TEST_F(FavoritesViewTest, ADragStartsPastThreePointsWithTheFavoritesURLAndMarksItAsDragged) {
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    const QPoint start = contentPoint(1);
    mouse(QEvent::MouseButtonPress, start, 1000);
    mouse(QEvent::MouseMove, start + QPoint(3, 0), 1010);
    EXPECT_TRUE(dragURLs.empty()) << "3 points is still a click";
    // One point further down makes the distance about 3.16 in a straight line, or 4 as a sum of
    // both axes, so it is past 3 either way.
    mouse(QEvent::MouseMove, start + QPoint(3, 1), 1020);
    ASSERT_EQ(dragURLs.size(), 1u);
    EXPECT_EQ(dragURLs[0], QList<QUrl>{items[1]->url()});
    // This was recorded inside startDrag, while the next line looks after it has returned. A mark
    // left behind would make a later drag from elsewhere pass for a favorite being moved.
    EXPECT_EQ(draggedDuringDrag, (std::vector<FileItem*>{items[1]}));
    EXPECT_EQ(favorites->draggedFavorite(), nullptr) << "cleared when the drag ends";
    mouse(QEvent::MouseButtonRelease, start + QPoint(3, 1), 1030);
    EXPECT_FALSE(panel->selectedFavoriteID().has_value()) << "the release of a drag is no click";
}

// Fitting works in both directions and keeps the proportions: 64 by 32 is halved to 32 by 16, and
// 16 by 8 is doubled to the same size. Sizes are compared in device independent units, so the
// screen's scale factor plays no part.
TEST_F(FavoritesViewTest, TheDragImageIsTheIconFittedIntoThirtyTwoOrTheDocSymbol) {
    QPixmap wide(64, 32);
    wide.fill(Qt::red);
    QPixmap small(16, 8);
    small.fill(Qt::red);
    EXPECT_EQ(FavoritesView::makeDragImage(wide, QStringLiteral("doc"), 32).deviceIndependentSize().toSize(),
              QSize(32, 16));
    EXPECT_EQ(FavoritesView::makeDragImage(small, QStringLiteral("doc"), 32).deviceIndependentSize().toSize(),
              QSize(32, 16));
    // Without an icon the named symbol takes its place and gets the full square, 32 by 32, instead
    // of a fitted size.
    const QPixmap symbol = FavoritesView::makeDragImage(QPixmap(), QStringLiteral("doc"), 32);
    EXPECT_EQ(symbol.deviceIndependentSize().toSize(), QSize(32, 32));
    const QImage drawn = symbol.toImage();
    bool painted = false;
    // The size alone would not show that anything was drawn, so this searches for one pixel that
    // is not fully transparent and stops at the first.
    for (int y = 0; y < drawn.height() && !painted; ++y) {
        for (int x = 0; x < drawn.width() && !painted; ++x) {
            painted = drawn.pixelColor(x, y).alpha() > 0;
        }
    }
    EXPECT_TRUE(painted) << "the symbol is drawn";
    // A name without a symbol still has to give an image of the full size; what is in it is not
    // checked.
    EXPECT_EQ(FavoritesView::makeDragImage(QPixmap(), QStringLiteral("no-such-symbol-anywhere"), 32)
                  .deviceIndependentSize()
                  .toSize(),
              QSize(32, 32));
}

// ---- drops over the rows: where they go ----

enum class Payload { file, webURL, draggedFavorite, draggedFileFavorite, listItem };
// Places in a list of two rows: the folder is row 0, the web page row 1, and the area below them
// is the end zone. The strip and the content of the folder's row lead to different targets.
enum class Where { folderContent, folderStrip, webContent, belowLastRow };

// Holds the expected answers for each stage of a drag: operation, fileHighlight and indicatorRow
// while it hovers, dropped and transferred for the drop itself, and listAfter once the favorites
// have settled.
struct RouteCase {
    const char* name;
    Payload payload;
    Where where;
    Qt::DropAction operation;
    bool fileHighlight;
    int indicatorRow;  // -1 none; 2 is the end zone
    bool dropped;
    // Together with dropped this tells who took the drop: both true means the folder received
    // files, dropped alone means the favorites list changed.
    bool transferred;
    const char* listAfter;
};

class FavoritesRouteTest : public test::FavoritesViewHarness,
                           public ::testing::WithParamInterface<RouteCase> {};

TEST_P(FavoritesRouteTest, GoesToTheInnermostTarget) {
    const RouteCase& c = GetParam();
    FileItem* folder = file(makeFolder(QStringLiteral("Inbox")));
    makeFavorite(folder);
    FileItem* web = page(QStringLiteral("Site"));
    makeFavorite(web);
    FileItem* shown = page(QStringLiteral("New"));
    // The items list shows New and nothing else, which separates the payloads: New may become a
    // favorite, while a file that is not shown here may not.
    showItems({shown});
    QApplication::processEvents();

    QMimeData data;
    switch (c.payload) {
        case Payload::file:
            // The file exists on disk but is not in the items list, so the folder can take it and
            // the favorites have to refuse it.
            data.setUrls({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("a.txt"))))});
            break;
        case Payload::webURL:
            // The address of the page New that the items list shows, so this drop ends as the
            // favorite New.
            data.setUrls({QUrl(QStringLiteral("https://example.org/New"))});
            break;
        case Payload::draggedFavorite:
            // The data holds no more than an ordinary URL; this mark is what tells the panel that
            // one of its own favorites is being dragged.
            favorites->setDraggedFavorite(web);
            data.setUrls({web->url()});
            break;
        case Payload::draggedFileFavorite:
            favorites->setDraggedFavorite(folder);
            data.setUrls({folder->url()});
            break;
        case Payload::listItem:
            data.setUrls({shown->url()});
            break;
    }
    QPoint pos;
    switch (c.where) {
        case Where::folderContent:
            pos = contentPoint(0);
            break;
        case Where::folderStrip:
            pos = stripPoint(0);
            break;
        case Where::webContent:
            pos = contentPoint(1);
            break;
        case Where::belowLastRow:
            // Five pixels above the bottom edge of the viewport, which lies below both rows at the
            // harness's window height.
            pos = QPoint(40, list()->viewport()->height() - 5);
            break;
    }
    EXPECT_EQ(dragOver(pos, &data), c.operation);
    // Without a highlight the optional is empty and differs from the folder's ID, so one
    // comparison covers both outcomes.
    EXPECT_EQ(panel->rowStates().fileDropTargetID == std::optional(idOf(folder)), c.fileHighlight);
    // The targeted row counts while the indicator shows and is read as -1 otherwise.
    EXPECT_EQ(panel->rowStates().showsIndicator ? panel->rowStates().targetedRow : -1, c.indicatorRow);
    // The drop is sent even when the hover was refused, since the drop handling has to come to the
    // right answer by itself.
    EXPECT_EQ(drop(pos, &data), c.dropped);
    // The highlight must be gone after any drop, including one that was refused.
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value());
    ASSERT_EQ(transfers.size(), c.transferred ? 1u : 0u);
    if (c.transferred) {
        EXPECT_FALSE(transfers[0].copy) << "no key held: a move, though Qt proposes a copy";
    }
    // The favorites change after the drop has been answered, so the order is read once that work
    // is done.
    settle();
    EXPECT_EQ(listedNames().join(QLatin1Char(',')), QLatin1String(c.listAfter));
}

TEST_F(FavoritesViewTest, AFavoriteDroppedAnywhereOnAFolderFavoritesRowMovesBeforeItWithTheMark) {
    FileItem* inbox = file(makeFolder(QStringLiteral("Inbox")));
    makeFavorite(inbox);
    FileItem* outbox = file(makeFolder(QStringLiteral("Outbox")));
    makeFavorite(outbox);
    QApplication::processEvents();
    // Both items are folders, so by its URL alone Outbox could be moved into Inbox as a file. The
    // mark set here has to win and turn the drag into a reorder.
    favorites->setDraggedFavorite(outbox);
    QMimeData data;
    data.setUrls({outbox->url()});

    EXPECT_EQ(dragOver(contentPoint(0), &data), Qt::MoveAction);
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value()) << "a favorite never goes into another";
    EXPECT_TRUE(panel->rowStates().showsIndicator);
    EXPECT_EQ(panel->rowStates().targetedRow, 0);
    EXPECT_TRUE(drop(contentPoint(0), &data));
    EXPECT_TRUE(transfers.empty());
    settle();
    EXPECT_EQ(listedNames().join(QLatin1Char(',')), QLatin1String("Outbox,Inbox"));
    // The mark was set by hand, without the panel's own drag code that clears it at the end, so
    // the drop has to have cleared it.
    EXPECT_EQ(favorites->draggedFavorite(), nullptr);
}

// A plain file over the folder's content is moved in and leaves the list as it was, while the same
// file over the strip is refused. Site over the folder gets indicator row 0 and ends as
// "Site,Inbox". Site over its own row is accepted with a move while hovering, yet shows no mark
// and its drop answers no, since the order would stay the same. Indicator row 2 is the place after
// the second row, where New is added last.
INSTANTIATE_TEST_SUITE_P(
    Routes, FavoritesRouteTest,
    ::testing::Values(
        RouteCase{"a plain file drag over a folder moves it in whatever the source proposes", Payload::file,
                  Where::folderContent, Qt::MoveAction, true, -1, true, true, "Inbox,Site"},
        RouteCase{"a file the list does not show over the strip is refused", Payload::file,
                  Where::folderStrip, Qt::IgnoreAction, false, -1, false, false, "Inbox,Site"},
        RouteCase{"a file the list does not show below the rows is refused", Payload::file,
                  Where::belowLastRow, Qt::IgnoreAction, false, -1, false, false, "Inbox,Site"},
        RouteCase{"a web address over a folder is for the favorites", Payload::webURL, Where::folderContent,
                  Qt::CopyAction, false, 0, true, false, "New,Inbox,Site"},
        RouteCase{"a dragged folder favorite over its own row changes nothing", Payload::draggedFileFavorite,
                  Where::folderContent, Qt::MoveAction, false, -1, false, false, "Inbox,Site"},
        RouteCase{"a dragged web favorite over a folder moves before it", Payload::draggedFavorite,
                  Where::folderContent, Qt::MoveAction, false, 0, true, false, "Site,Inbox"},
        RouteCase{"a dragged favorite over the strip moves before it", Payload::draggedFavorite,
                  Where::folderStrip, Qt::MoveAction, false, 0, true, false, "Site,Inbox"},
        RouteCase{"a dragged favorite over its own row shows no indicator", Payload::draggedFavorite,
                  Where::webContent, Qt::MoveAction, false, -1, false, false, "Inbox,Site"},
        RouteCase{"the last favorite below the rows shows no indicator", Payload::draggedFavorite,
                  Where::belowLastRow, Qt::MoveAction, false, -1, false, false, "Inbox,Site"},
        RouteCase{"a list item below the rows is added last", Payload::listItem, Where::belowLastRow,
                  Qt::CopyAction, false, 2, true, false, "Inbox,Site,New"}),
    test::CaseNameOf());

// A drag moving over the list after it entered.
Qt::DropAction dragMoveOver(QWidget* viewport, const QPoint& pos, const QMimeData* data) {
    // Sends a move without an enter before it, to follow the pointer within one drag; the answer
    // is read as in the harness's dragOver.
    QDragMoveEvent event(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
}

// One drag visits content, strip, content and the web row without leaving the list, and the
// answers go move, copy, move, copy. At each stop either the folder highlight or the indicator is
// on, not both, so switching one on has to switch the other off.
TEST_F(FavoritesViewTest, AFileDragMovingBetweenContentAndStripSwitchesBetweenHighlightAndIndicator) {
    const FileItem* folder = makeFolderAndWebFavorites(QStringLiteral("Inbox"), QStringLiteral("Site")).first;
    // A file the items list shows: the strip takes it as a new favorite.
    QMimeData data;
    FileItem* shown = file(makeFile(home.filePath(QStringLiteral("a.txt"))));
    showItems({shown});
    data.setUrls({shown->url()});
    auto indicatorRow = [&] {
        return panel->rowStates().showsIndicator ? panel->rowStates().targetedRow : -1;
    };

    ASSERT_EQ(dragOver(contentPoint(0), &data), Qt::MoveAction);
    EXPECT_EQ(panel->rowStates().fileDropTargetID, std::optional(idOf(folder)));
    EXPECT_EQ(indicatorRow(), -1);

    EXPECT_EQ(dragMoveOver(list()->viewport(), stripPoint(0), &data), Qt::CopyAction);
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value()) << "the strip is the move destination's";
    EXPECT_EQ(indicatorRow(), 0);

    EXPECT_EQ(dragMoveOver(list()->viewport(), contentPoint(0), &data), Qt::MoveAction);
    EXPECT_EQ(panel->rowStates().fileDropTargetID, std::optional(idOf(folder)));
    EXPECT_EQ(indicatorRow(), -1);

    // The web row has no use for files, so its content acts like a strip here: the file would be
    // inserted as a favorite before row 1.
    EXPECT_EQ(dragMoveOver(list()->viewport(), contentPoint(1), &data), Qt::CopyAction);
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value()) << "a web favorite takes no files";
    EXPECT_EQ(indicatorRow(), 1);

    dragLeave();
    EXPECT_FALSE(panel->rowStates().fileDropTargetID.has_value());
    EXPECT_EQ(indicatorRow(), -1);
    // The router remembers the row it last targeted; the leave has to clear that as well as the
    // two marks, or a later drag would start with an old target.
    EXPECT_FALSE(panel->dragHelper()->router().targetedKey().has_value());
}

// The router is asked by a key made from the favorite and not from the row number. After B moves
// from row 1 to row 0, the same objects have to answer at the new place, which is why the pointers
// are compared.
TEST_F(FavoritesViewTest, EachFavoriteKeepsItsBehaviourAndDropTargetThroughReordersUntilItGoes) {
    auto items = makeFavorites({QStringLiteral("A"), QStringLiteral("B")});
    // Hides the harness's focus router of the same name; below, router is the one that distributes
    // drag events to the rows.
    DragSourceEventRouter& router = panel->dragHelper()->router();
    // Taken while B is still a favorite, because the last check asks for this key after B has been
    // removed.
    const QString keyB = FavoritesView::rowKey(items[1]);
    QMimeData data;
    FileItem* other = page(QStringLiteral("other"));
    showItems({other});
    data.setUrls({other->url()});

    ASSERT_EQ(dragOver(contentPoint(1), &data), Qt::CopyAction);
    EXPECT_EQ(router.targetedKey(), std::optional(keyB));
    DragSourceDropTarget* target = router.dropTarget(keyB);
    DragSourceBehavior* behavior = router.behavior(keyB);
    ASSERT_NE(target, nullptr);
    // Ends the drag before the rows change, so the next dragOver begins a new one.
    dragLeave();

    // The second argument is the favorite to go in front of: B is placed before A.
    favorites->moveFavorite(items[1], items[0]);
    settle();
    QApplication::processEvents();
    ASSERT_EQ(listedNames(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
    ASSERT_EQ(dragOver(contentPoint(0), &data), Qt::CopyAction);
    EXPECT_EQ(router.targetedKey(), std::optional(keyB)) << "the row follows its favorite";
    EXPECT_EQ(router.dropTarget(keyB), target);
    EXPECT_EQ(router.behavior(keyB), behavior);
    // The key stayed the same while the row number changed from 1 to 0, so row numbers have to be
    // worked out anew after a reorder.
    EXPECT_EQ(panel->rowStates().targetedRow, 0);
    dragLeave();

    favorites->removeFavorite(items[1]);
    settle();
    QApplication::processEvents();
    EXPECT_EQ(router.dropTarget(keyB), nullptr) << "a favorite that went takes no drops";
}

// On a row, two clicks 100 ms apart would open it, a right press would bring up its menu and a
// move of ten points would start a drag. Below the rows there is no favorite to act on, so all
// three have to come to nothing.
TEST_F(FavoritesViewTest, PressesAndRightClicksBelowTheRowsDoNothing) {
    auto items = makeFavorites({QStringLiteral("A")});
    const QPoint below(40, list()->viewport()->height() - 5);
    click(below, 1000);
    click(below, 1100);
    mouse(QEvent::MouseButtonPress, below, 2000, Qt::RightButton);
    EXPECT_FALSE(panel->selectedFavoriteID().has_value());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(menuItems.empty());
    mouse(QEvent::MouseButtonPress, below, 3000);
    mouse(QEvent::MouseMove, below + QPoint(0, -10), 3010);
    mouse(QEvent::MouseButtonRelease, below + QPoint(0, -10), 3020);
    EXPECT_TRUE(dragURLs.empty()) << "the end zone drags nothing";
}

TEST_F(FavoritesViewTest, AnItemDroppedOnTheEmptyStateBecomesTheOnlyFavorite) {
    FileItem* shown = page(QStringLiteral("New"));
    showItems({shown});
    ASSERT_TRUE(panel->showsEmptyState());
    QMimeData data;
    data.setUrls({shown->url()});
    // The geometry is relative to the empty state's parent, so the parent's own position is added
    // to get a point in the panel. This covers one level of nesting; a deeper one would need
    // mapTo.
    const QPoint pos = panel->emptyState()->geometry().center() + panel->emptyState()->parentWidget()->pos();
    // Goes to the panel itself and not to the list's viewport, so the harness's dragOver and drop
    // cannot be used here.
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropEvent(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(panel, &dropEvent);
    EXPECT_TRUE(dropEvent.isAccepted());
    settle();
    // settle() completes the new favorite, and the pending events let the panel change from the
    // empty state to the list.
    QApplication::processEvents();
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("New")});
    EXPECT_FALSE(panel->showsEmptyState());
}

// A file the list does not show, over the empty state: the move that follows the enter answers no, so
// the other program is told no before any drop.
TEST_F(FavoritesViewTest, AFileTheListDoesNotShowIsRefusedOverTheEmptyState) {
    // One page is shown, so the refusal below comes from the file not being in the items list and
    // not from that list being empty.
    showItems({page(QStringLiteral("New"))});
    ASSERT_TRUE(panel->showsEmptyState());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("elsewhere.txt"))))});
    const QPoint pos = panel->emptyState()->geometry().center() + panel->emptyState()->parentWidget()->pos();
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &enter);
    // Looks at the action and not at isAccepted(): in Qt a widget that ignores the enter gets no
    // moves, so acceptance of the enter alone does not mean yes.
    EXPECT_EQ(enter.dropAction(), Qt::IgnoreAction);
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    EXPECT_FALSE(move.isAccepted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(panel, &leave);
    EXPECT_TRUE(panel->showsEmptyState());
}

// ---- show modes and pictures ----

struct ModeCase {
    const char* name;
    // The raw number as stored in the settings. Numbers outside the known modes, such as 3 and -1,
    // have to give icons and text, just as 0 does.
    int stored;
    FavoritesShowMode mode;
};

class FavoritesShowModeTest : public test::FavoritesViewHarness,
                              public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FavoritesShowModeTest, FollowsTheSetting) {
    platform::UserDefaults::standard().setValue(QString(kFavoritesShowKey.name), GetParam().stored);
    // The panel hears of a changed setting through a notification, so the mode is waited for and
    // not read at once.
    ASSERT_TRUE(test::waitUntil([&] { return panel->showMode() == GetParam().mode; }));
    // The defaults are shared by the whole process; a value left here would set the mode of later
    // tests.
    platform::UserDefaults::standard().removeValue(QString(kFavoritesShowKey.name));
}

INSTANTIATE_TEST_SUITE_P(Modes, FavoritesShowModeTest,
                         ::testing::Values(ModeCase{"1 icons only", 1, FavoritesShowMode::iconsOnly},
                                           ModeCase{"2 text only", 2, FavoritesShowMode::textOnly},
                                           ModeCase{"0 icons and text", 0, FavoritesShowMode::iconsAndText},
                                           ModeCase{"3 icons and text", 3, FavoritesShowMode::iconsAndText},
                                           ModeCase{"minus 1 icons and text", -1,
                                                    FavoritesShowMode::iconsAndText}),
                         test::CaseNameOf());

TEST_F(FavoritesViewTest, RowHeightsFollowTheMode) {
    makeFavorites({QStringLiteral("A")});
    auto height = [&] {
        list()->doItemsLayout();
        return rowRect(0).height();
    };
    auto& defaults = platform::UserDefaults::standard();
    const int both = height();
    defaults.setValue(QString(kFavoritesShowKey.name), 1);
    ASSERT_TRUE(test::waitUntil([&] { return panel->showMode() == FavoritesShowMode::iconsOnly; }));
    const int icons = height();
    defaults.setValue(QString(kFavoritesShowKey.name), 2);
    ASSERT_TRUE(test::waitUntil([&] { return panel->showMode() == FavoritesShowMode::textOnly; }));
    const int text = height();
    defaults.removeValue(QString(kFavoritesShowKey.name));
    EXPECT_EQ(icons, FavoriteRowDelegate::kStripHeight + 2 * FavoriteRowDelegate::kPadding + 32);
    // The height of the name depends on the font, so it is derived: a text row less its strip and
    // two paddings. A row with both is an icon row plus the spacing plus that name height, with
    // strip and paddings counted once.
    EXPECT_EQ(both, icons + FavoriteRowDelegate::kSpacing +
                        (text - FavoriteRowDelegate::kStripHeight - 2 * FavoriteRowDelegate::kPadding));
}

TEST_F(FavoritesViewTest, ALongNameWrapsToTwoLinesAndIsCutAfterTheSecond) {
    const QFont font = FavoriteRowDelegate::captionFont();
    // The name is far longer than two lines of 70 pixels can hold, so the rest has to end in an
    // ellipsis, the character U+2026 tested below.
    const QStringList lines = FavoriteRowDelegate::nameLines(
        QStringLiteral("Quarterly reports and other long documents of the year"), font, 70);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_EQ(FavoriteRowDelegate::nameLines(QStringLiteral("Short"), font, 70),
              QStringList{QStringLiteral("Short")});
}

// A scroll bar narrows the column: a name is never cut inside a word ("chapter-7.m" over "d"); a
// word wider than the column is elided at its end, as the items list elides.
TEST_F(FavoritesViewTest, ANameNarrowerThanItsColumnBreaksOnlyBetweenWordsAndElidesAWordTooWide) {
    const QFont font = FavoriteRowDelegate::captionFont();
    const QFontMetrics metrics(font);
    const QString name = QStringLiteral("chapter-7.md");
    // Exactly as wide as the name without its last letter, so the whole name just fails to fit.
    // Wrapping by characters would put a lone "d" on a second line.
    const int width = metrics.horizontalAdvance(QStringLiteral("chapter-7.m"));
    const QStringList lines = FavoriteRowDelegate::nameLines(name, font, width);
    // No break between a hyphen and a digit: one line, elided at its end.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("chapter"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();

    // Words that fit still go onto lines of their own.
    const int wordsWidth = std::max(metrics.horizontalAdvance(QStringLiteral("notes of")),
                                    metrics.horizontalAdvance(QStringLiteral("chapter"))) +
                           2;
    // The width is that of the wider expected line plus two pixels of slack: "notes of" fits,
    // "notes of chapter" does not, and the break falls at the space.
    EXPECT_EQ(FavoriteRowDelegate::nameLines(QStringLiteral("notes of chapter"), font, wordsWidth),
              (QStringList{QStringLiteral("notes of"), QStringLiteral("chapter")}));
    const QStringList wordLines =
        FavoriteRowDelegate::nameLines(QStringLiteral("Quarterlyreportofthewholeyear.txt"), font, 70);
    ASSERT_EQ(wordLines.size(), 1) << wordLines.join('|').toStdString();
    EXPECT_TRUE(wordLines[0].startsWith(QStringLiteral("Quarterly"))) << wordLines[0].toStdString();
    EXPECT_TRUE(wordLines[0].endsWith(QChar(0x2026))) << wordLines[0].toStdString();
    // The ellipsis has to fit into the 70 pixels as well, so the text is cut early enough to leave
    // room for it.
    EXPECT_LE(metrics.horizontalAdvance(wordLines[0]), 70) << wordLines[0].toStdString();
}

// Neither item is made a favorite, because toolTipFor is static and works from the item alone.
TEST_F(FavoritesViewTest, TheTooltipIsThePathOrTheWebAddress) {
    FileItem* folder = file(makeFolder(QStringLiteral("Reports")));
    FileItem* web = page(QStringLiteral("Site"));
    EXPECT_EQ(FavoritesListModel::toolTipFor(folder), folder->fullpath());
    EXPECT_EQ(FavoritesListModel::toolTipFor(web), QStringLiteral("https://example.org/Site"));
}

// Saves pictures of the panel for people to look at. The pictures themselves are not compared with
// anything; the checks around them make sure that the panel is in the state the picture is named
// after.
class FavoritesPicturesTest : public test::FavoritesViewHarness {
  protected:
    void shoot(const QString& name) {
        // Pending layout and setting changes run first, then the list paints at once, so the grab
        // shows the present state.
        QApplication::processEvents();
        list()->viewport()->repaint();
        const QImage image = root->grab().toImage();
        // Succeeds without doing anything when the directory is already there.
        QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
        EXPECT_TRUE(
            image.save(QStringLiteral(QB_SCREENSHOT_DIR "/favorites-") + name + QStringLiteral(".png")));
    }
};

// One panel goes through all the states, so the order counts: the empty picture has to come before
// the first favorite, and later steps rely on the folder being row 0, the web page row 1 and the
// text file row 2.
TEST_F(FavoritesPicturesTest, ThePanelInItsStates) {
    shoot(QStringLiteral("empty"));
    FileItem* folder = file(makeFolder(QStringLiteral("Reports")));
    makeFavorite(folder);
    FileItem* web = page(QStringLiteral("A rather long page title that wraps"));
    makeFavorite(web);
    FileItem* doc = file(makeFile(home.filePath(QStringLiteral("notes.txt"))));
    makeFavorite(doc);
    QApplication::processEvents();
    auto& defaults = platform::UserDefaults::standard();
    for (int mode : {0, 1, 2}) {
        defaults.setValue(QString(kFavoritesShowKey.name), mode);
        // Works because the stored numbers 0, 1 and 2 are also the values of the enum; renumbering
        // the enum would break this loop.
        ASSERT_TRUE(test::waitUntil([&] { return static_cast<int>(panel->showMode()) == mode; }));
        shoot(QStringLiteral("mode-%1").arg(mode));
    }
    defaults.removeValue(QString(kFavoritesShowKey.name));
    // The row heights differ by mode, so the panel has to be back to icons and text before the
    // next pictures and drag points are taken.
    ASSERT_TRUE(test::waitUntil([&] { return panel->showMode() == FavoritesShowMode::iconsAndText; }));

    panel->selectFavorite(web);
    panel->setFocused(true);
    shoot(QStringLiteral("selected-focused"));
    panel->setFocused(false);
    shoot(QStringLiteral("selected-unfocused"));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("a.txt"))))});
    ASSERT_EQ(dragOver(contentPoint(0), &files), Qt::MoveAction);
    // Takes the highlight's fade to its end; a picture taken right after the drag entered would
    // show it faint or not at all.
    panel->finishAnimations();
    shoot(QStringLiteral("file-drop"));
    dragLeave();

    QMimeData item;
    FileItem* other = page(QStringLiteral("other"));
    showItems({other});
    item.setUrls({other->url()});
    ASSERT_EQ(dragOver(stripPoint(2), &item), Qt::CopyAction);
    panel->finishAnimations();
    shoot(QStringLiteral("indicator"));
    dragLeave();
    panel->finishAnimations();

    // A reorder caught halfway: the last favorite slides up past the other two.
    panel->moveAnimator()->setHeldAtStart(true);
    favorites->moveFavorite(doc, folder);
    settle();
    // Stops here if no slide began, since the next line reaches into its animation to set it to
    // the half.
    ASSERT_TRUE(panel->moveAnimator()->isAnimating());
    panel->moveAnimator()->animation()->setCurrentTime(FavoritesView::kMoveDurationMs / 2);
    shoot(QStringLiteral("reorder-midway"));
}

// ---- animations ----

class FavoritesAnimationTest : public test::FavoritesViewHarness {
  protected:
    // The same key the rows carry, so that a test can look up an item in the maps below after the
    // rows have changed places.
    static QString keyOf(const FileItem* item) { return idOf(item).uriRepresentation(); }
    // Gives the places where the rows are drawn at this moment, which differ from the layout
    // during a slide. The scroll offset turns viewport positions into positions in the content, so
    // scrolling between two readings does not look like movement.
    std::map<QString, int> drawnTops() const {
        std::map<QString, int> tops;
        const int offset = list()->verticalScrollBar()->value();
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            tops[FavoriteRowDelegate::rowKey(list()->model()->index(row, 0))] =
                panel->moveAnimator()->drawnRect(row).top() + offset;
        }
        return tops;
    }
    // Gives the places where the rows come to rest, in the same coordinates as drawnTops(), so the
    // two maps can be compared directly: equal maps mean nothing is under way.
    std::map<QString, int> layoutTops() const {
        std::map<QString, int> tops;
        const int offset = list()->verticalScrollBar()->value();
        for (int row = 0; row < list()->model()->rowCount(); ++row) {
            tops[FavoriteRowDelegate::rowKey(list()->model()->index(row, 0))] = rowRect(row).top() + offset;
        }
        return tops;
    }
    // repaint() paints before it returns, so the record read next belongs to that paint. A missing
    // key means the row was not drawn, and a count of 2 that it was drawn at two places at once.
    std::map<QString, int> paintedCounts() const {
        list()->viewport()->repaint();
        std::map<QString, int> counts;
        for (const auto& row : panel->moveAnimator()->lastPainted()) {
            ++counts[row.key];
        }
        return counts;
    }
    // Three favorites, settled, with slides held at their start.
    std::vector<FileItem*> threeFavorites() {
        std::vector<FileItem*> items =
            makeFavorites({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        settle();
        EXPECT_EQ(listedNames().join(QLatin1Char(',')), QStringLiteral("One,Two,Three"));
        // Ends whatever adding the favorites has set in motion, so that each test begins with the
        // rows at rest.
        panel->finishAnimations();
        // From here on a slide advances when the test sets its time, so the readings do not depend
        // on the speed of the machine.
        panel->moveAnimator()->setHeldAtStart(true);
        return items;
    }
};

struct FavoriteSlideCase {
    std::string name;
    int timeMs;
    // The share of the way covered at timeMs: 0 is the old place, 1 the new one.
    double fraction;
};

class FavoritesSlideTest : public FavoritesAnimationTest,
                           public ::testing::WithParamInterface<FavoriteSlideCase> {};

TEST_P(FavoritesSlideTest, RowsSlideFromTheirOldPlacesToTheNewOnes) {
    const FavoriteSlideCase& c = GetParam();
    const std::vector<FileItem*> items = threeFavorites();
    // Read at rest and before the move; afterwards the layout already has the new places and the
    // old ones could not be recovered from it.
    const std::map<QString, int> before = drawnTops();
    favorites->moveFavorite(items[2], items[0]);
    settle();
    ASSERT_EQ(listedNames().join(QLatin1Char(',')), QStringLiteral("Three,One,Two"));
    ASSERT_TRUE(panel->moveAnimator()->isAnimating());
    panel->moveAnimator()->animation()->setCurrentTime(c.timeMs);
    const std::map<QString, int> after = layoutTops();
    const std::map<QString, int> drawn = drawnTops();
    for (const FileItem* item : items) {
        const QString key = keyOf(item);
        // A row on its way from 200 to 0 has to be drawn at 100 when the fraction is 0.5. The
        // tolerance of one pixel below allows for rounding to whole pixels.
        const double expected = before.at(key) + (after.at(key) - before.at(key)) * c.fraction;
        EXPECT_NEAR(drawn.at(key), expected, 1.0) << item->displayName().toStdString();
    }
    // Makes sure something really moved: with equal places before and after, the loop above would
    // pass for any fraction. Three goes from last to first, so its top gets smaller.
    EXPECT_LT(after.at(keyOf(items[2])), before.at(keyOf(items[2])));
    EXPECT_EQ(panel->moveAnimator()->isAnimating(), c.fraction < 1.0);
    // Checked while the rows are between places, when a row might be drawn both where it was and
    // where it is going.
    if (c.fraction < 1.0) {
        const std::map<QString, int> counts = paintedCounts();
        EXPECT_EQ(counts.size(), static_cast<size_t>(list()->model()->rowCount()));
        for (const auto& [key, count] : counts) {
            EXPECT_EQ(count, 1) << key.toStdString();
        }
    }
}

// A slide lasts 250 ms, so 125 is its middle, where the rows have to be exactly halfway.
INSTANTIATE_TEST_SUITE_P(Times, FavoritesSlideTest,
                         ::testing::Values(FavoriteSlideCase{"at the start", 0, 0.0},
                                           FavoriteSlideCase{"midway", 125, 0.5},
                                           FavoriteSlideCase{"at the end", 250, 1.0}),
                         test::CaseNameOf());

// The layout already holds the final places of the first move, so starting the second slide from
// there would make the rows jump. Three goes before One, then Two before Three, which gives Two,
// Three, One.
TEST_F(FavoritesAnimationTest, ASecondMoveMidwayStartsFromWhereTheRowsAreDrawn) {
    const std::vector<FileItem*> items = threeFavorites();
    favorites->moveFavorite(items[2], items[0]);
    settle();
    panel->moveAnimator()->animation()->setCurrentTime(FavoritesView::kMoveDurationMs / 2);
    const std::map<QString, int> midway = drawnTops();
    favorites->moveFavorite(items[1], items[2]);
    settle();
    ASSERT_EQ(listedNames().join(QLatin1Char(',')), QStringLiteral("Two,Three,One"));
    ASSERT_TRUE(panel->moveAnimator()->isAnimating());
    // The second move gets a slide of its own from time 0 and does not use up the rest of the
    // first.
    EXPECT_EQ(panel->moveAnimator()->animation()->currentTime(), 0);
    const std::map<QString, int> restarted = drawnTops();
    for (const FileItem* item : items) {
        // Right after the restart the rows have to be where the last reading at the middle of the
        // first slide found them, within a pixel.
        EXPECT_NEAR(restarted.at(keyOf(item)), midway.at(keyOf(item)), 1.0)
            << item->displayName().toStdString();
    }
    for (const auto& [key, count] : paintedCounts()) {
        EXPECT_EQ(count, 1) << key.toStdString();
    }
    panel->moveAnimator()->animation()->setCurrentTime(FavoritesView::kMoveDurationMs);
    EXPECT_FALSE(panel->moveAnimator()->isAnimating());
    EXPECT_EQ(drawnTops(), layoutTops());
}

TEST_F(FavoritesAnimationTest, AFavoriteRemovedMidwayVanishesAndTheOthersSettle) {
    const std::vector<FileItem*> items = threeFavorites();
    favorites->moveFavorite(items[2], items[0]);
    settle();
    panel->moveAnimator()->animation()->setCurrentTime(FavoritesView::kMoveDurationMs / 2);
    // The key is made from the item, so it is taken before the item stops being a favorite.
    const QString goneKey = keyOf(items[0]);
    favorites->removeFavorite(items[0]);
    settle();
    ASSERT_EQ(listedNames().join(QLatin1Char(',')), QStringLiteral("Three,Two"));
    const std::map<QString, int> counts = paintedCounts();
    EXPECT_EQ(counts.count(goneKey), 0u);
    for (const auto& [key, count] : counts) {
        EXPECT_EQ(count, 1) << key.toStdString();
    }
    // Whether a removal lets the slide go on or ends it is left open; either way the rows have to
    // finish at their layout places.
    if (panel->moveAnimator()->isAnimating()) {
        panel->moveAnimator()->animation()->setCurrentTime(FavoritesView::kMoveDurationMs);
    }
    EXPECT_FALSE(panel->moveAnimator()->isAnimating());
    EXPECT_EQ(drawnTops(), layoutTops());
}

TEST_F(FavoritesAnimationTest, ASlideRunsToItsEndOnItsOwn) {
    const std::vector<FileItem*> items = threeFavorites();
    // Lifts the hold before the move, so the animation's own timer has to bring the slide to its
    // end.
    panel->moveAnimator()->setHeldAtStart(false);
    favorites->moveFavorite(items[2], items[0]);
    settle();
    ASSERT_EQ(listedNames().join(QLatin1Char(',')), QStringLiteral("Three,One,Two"));
    // Asks for an animation and not for a running one, since the slide is in real time here and
    // might be over already.
    ASSERT_NE(panel->moveAnimator()->animation(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !panel->moveAnimator()->isAnimating(); }));
    EXPECT_EQ(drawnTops(), layoutTops());
}

TEST_F(FavoritesAnimationTest, AHiddenPanelMovesAtOnceAndRunsNoTimer) {
    const std::vector<FileItem*> items = threeFavorites();
    panel->moveAnimator()->setHeldAtStart(false);
    favorites->moveFavorite(items[2], items[0]);
    settle();
    // The slide is under way when the window goes, so hiding has to end it and stop its timer at
    // once.
    root->hide();
    EXPECT_FALSE(panel->moveAnimator()->isAnimating());
    EXPECT_NE(panel->moveAnimator()->animation()->state(), QAbstractAnimation::Running);
    // A second move while hidden: the order still changes, but no slide may begin where nobody
    // could see it.
    favorites->moveFavorite(items[0], items[2]);
    settle();
    EXPECT_FALSE(panel->moveAnimator()->isAnimating());
    EXPECT_FALSE(panel->highlightFade()->isAnimating());
}

struct HighlightCase {
    std::string name;
    bool indicator;  // the insertion mark, else the file-drop highlight
    // False first completes the entrance and then leaves, so the fade runs from 1 back to 0.
    bool entering;
    int timeMs;
    double progress;
};

class FavoritesHighlightTest : public FavoritesAnimationTest,
                               public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(FavoritesHighlightTest, EasesInAndOut) {
    const HighlightCase& c = GetParam();
    FileItem* folder = file(makeFolder(QStringLiteral("Inbox")));
    makeFavorite(folder);
    settle();
    panel->finishAnimations();
    QMimeData data;
    if (c.indicator) {
        // An item the list shows, which the strip would add.
        FileItem* shown = page(QStringLiteral("New"));
        showItems({shown});
        data.setUrls({shown->url()});
    } else {
        data.setUrls({QUrl::fromLocalFile(makeFile(home.filePath(QStringLiteral("a.txt"))))});
    }
    // The strip brings up the insertion mark and the content the file highlight, so the point has
    // to suit the payload chosen above.
    const QPoint at = c.indicator ? stripPoint(0) : contentPoint(0);
    ASSERT_NE(dragOver(at, &data), Qt::IgnoreAction);
    if (!c.entering) {
        // Without this the leaving fade would set out from a value near 0 and not from the full 1
        // that the table assumes.
        panel->finishAnimations();
        dragLeave();
    }
    StateFade* fade = c.indicator ? panel->indicatorFade() : panel->highlightFade();
    // Each fade keeps its animations by row key. The insertion mark is kept under the row it
    // stands before, so the folder's key serves both kinds.
    QVariantAnimation* animation = fade->animation(keyOf(folder));
    ASSERT_NE(animation, nullptr);
    // Keeps the running clock from moving the fade on between setting the time and reading the
    // value.
    animation->pause();
    animation->setCurrentTime(c.timeMs);
    EXPECT_NEAR(fade->value(keyOf(folder)), c.progress, 1e-6);
    // Setting the time to the full duration ends the animation even though it was paused, so at
    // 150 the fade has to count as finished.
    EXPECT_EQ(fade->isAnimating(), c.timeMs < FavoritesView::kHighlightDurationMs);
}

// Entering and leaving mirror each other over 150 ms: at 75 both stand at 0.5, while at 150
// entering has reached 1 and leaving 0.
INSTANTIATE_TEST_SUITE_P(
    Times, FavoritesHighlightTest,
    ::testing::Values(HighlightCase{"mark entering at the start", true, true, 0, 0.0},
                      HighlightCase{"mark entering midway", true, true, 75, 0.5},
                      HighlightCase{"mark entering at the end", true, true, 150, 1.0},
                      HighlightCase{"mark leaving midway", true, false, 75, 0.5},
                      HighlightCase{"mark leaving at the end", true, false, 150, 0.0},
                      HighlightCase{"highlight entering midway", false, true, 75, 0.5},
                      HighlightCase{"highlight entering at the end", false, true, 150, 1.0},
                      HighlightCase{"highlight leaving midway", false, false, 75, 0.5},
                      HighlightCase{"highlight leaving at the end", false, false, 150, 0.0}),
    test::CaseNameOf());

}  // namespace
