/*
 * Drives the real main window view with key presses, button clicks and setting changes, and checks
 * which filter is selected, which panel has the focus and which columns show. Most tests bring the
 * view to a known state, put the focus in a panel, press a key and then wait, because selections,
 * focus moves and column slides finish on later turns of the event loop. Two sources are often
 * compared: the panel the view reports and the panel that really holds the focus widget. Keys the
 * view leaves alone arrive at the host window, which records them, so a test can tell handled from
 * ignored.
 */
#include "CaseNames.h"
#include "MainWindowViewFixture.h"
#include "kit/SettingKeys.h"
#include "sidebar/SidebarListModel.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QVariantAnimation>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// Stands for no selected filter, which the view reports as a null pointer. Both markers are
// negative so that they cannot collide with an index into the filters.
constexpr int kAllFiles = -1;
// Stands for a selected filter that is not in the sidebar's list.
constexpr int kMissingFilter = -2;

// Turns a selection into the number used in the tables. Null is tested first, so that All Files is
// not mistaken for a filter missing from the list.
int indexOf(const std::vector<Filter*>& filters, Filter* filter) {
    if (filter == nullptr) {
        return kAllFiles;
    }
    const auto found = std::find(filters.begin(), filters.end(), filter);
    return found == filters.end() ? kMissingFilter : static_cast<int>(found - filters.begin());
}

// ---- Up and Down walk the filters while the sidebar has the focus ----------------------------------------

struct ArrowCase {
    const char* name;
    int filterCount;
    int selected;  // index, kAllFiles or kMissingFilter
    Qt::Key key;
    int expected;
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FilterArrowKeys : public MainWindowViewTest, public ::testing::WithParamInterface<ArrowCase> {};

// The filters and All Files form a ring. With three filters, Up from All Files gives index 2 and
// Down from index 2 gives All Files again. A selected filter that is not listed behaves like All
// Files, and with no filters the ring has one place, so the selection stays.
TEST_P(FilterArrowKeys, SelectTheNeighbouringFilterWrappingThroughAllFiles) {
    const ArrowCase& c = GetParam();
    auto filters = makeFilters(c.filterCount);
    Filter* missing = makeUnlistedFilter();
    if (c.selected == kMissingFilter) {
        // For kAllFiles neither branch runs, since a new view starts with no filter selected.
        view->filterManager().setSelectedFilter(missing);
    } else if (c.selected >= 0) {
        view->filterManager().setSelectedFilter(filters[static_cast<size_t>(c.selected)]);
    }
    focusPanel(FocusedPanel::sidebar);

    press(c.key);
    // The key only queues the new selection, so the queue has to run before the selection is read.
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(indexOf(filters, view->filterManager().selectedFilter()), c.expected);
    EXPECT_FALSE(reachedHost(c.key)) << "handled also when nothing changes";
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::sidebar);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowView, FilterArrowKeys,
    ::testing::Values(ArrowCase{"all files up selects the last filter", 3, kAllFiles, Qt::Key_Up, 2},
                      ArrowCase{"all files down selects the first filter", 3, kAllFiles, Qt::Key_Down, 0},
                      ArrowCase{"last filter down wraps to all files", 3, 2, Qt::Key_Down, kAllFiles},
                      ArrowCase{"all files down again selects the first", 3, kAllFiles, Qt::Key_Down, 0},
                      ArrowCase{"middle filter up", 3, 1, Qt::Key_Up, 0},
                      ArrowCase{"middle filter down", 3, 1, Qt::Key_Down, 2},
                      ArrowCase{"first filter up selects all files", 3, 0, Qt::Key_Up, kAllFiles},
                      ArrowCase{"only filter down selects all files", 1, 0, Qt::Key_Down, kAllFiles},
                      ArrowCase{"missing filter up selects the last", 3, kMissingFilter, Qt::Key_Up, 2},
                      ArrowCase{"missing filter down selects the first", 3, kMissingFilter, Qt::Key_Down, 0},
                      ArrowCase{"no filters up keeps all files", 0, kAllFiles, Qt::Key_Up, kAllFiles},
                      ArrowCase{"no filters down keeps all files", 0, kAllFiles, Qt::Key_Down, kAllFiles}),
    CaseNameOf{});

// Walks on from the selection each key leaves behind, where the table above starts every step
// afresh. Each wait must finish before the next key, because that key moves on from the selection
// it finds.
TEST_F(MainWindowViewTest, UpThenDownThenDownWalkFromAllFilesAroundTheThreeFilters) {
    auto filters = makeFilters(3);
    focusPanel(FocusedPanel::sidebar);

    press(Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return view->filterManager().selectedFilter() == filters[2]; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return view->filterManager().selectedFilter() == nullptr; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return view->filterManager().selectedFilter() == filters[0]; }));
}

TEST_F(MainWindowViewTest, TheSelectionLandsOneTurnAfterTheKey) {
    auto filters = makeFilters(2);
    focusPanel(FocusedPanel::sidebar);

    press(Qt::Key_Down);
    // Must be read before the queue is drained: the key has been delivered, but the selection
    // still has its old value.
    EXPECT_EQ(view->filterManager().selectedFilter(), nullptr);
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(view->filterManager().selectedFilter(), filters[0]);
}

// ---- digits pick a filter by its place --------------------------------------------------------------------

struct DigitCase {
    const char* name;
    Qt::Key key;
    // Used only for repeated presses, where the event is built by hand; otherwise QTest derives
    // the text from the key.
    const char* text;
    bool repeat;
    int expected;  // index, kAllFiles; for an ignored key the selection stays on the second filter
    // Tells apart rows that end on the same index: 3 selects the second filter and 4 is ignored,
    // and both leave index 1.
    bool handled;
};

class FilterDigitKeys : public MainWindowViewTest, public ::testing::WithParamInterface<DigitCase> {};

// Digit n selects the filter at index n - 2, so 2 gives index 0, while 4 would need index 2 and is
// ignored with two filters. An ignored digit must reach the host window.
TEST_P(FilterDigitKeys, OneIsAllFilesAndTwoToNineTheFirstEightFilters) {
    const DigitCase& c = GetParam();
    auto filters = makeFilters(2);
    // Starts on the second filter, so that a jump to All Files or to the first filter shows as a
    // change.
    view->filterManager().setSelectedFilter(filters[1]);
    focusPanel(FocusedPanel::sidebar);

    if (c.repeat) {
        // QTest::keyClick sends no auto-repeat events, so a held key needs an event of its own
        // with the repeat flag set.
        pressRepeat(c.key, QString::fromLatin1(c.text));
    } else {
        press(c.key);
    }
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(indexOf(filters, view->filterManager().selectedFilter()), c.expected);
    EXPECT_EQ(reachedHost(c.key), !c.handled);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowView, FilterDigitKeys,
    ::testing::Values(DigitCase{"1 selects all files", Qt::Key_1, "1", false, kAllFiles, true},
                      DigitCase{"2 selects the first filter", Qt::Key_2, "2", false, 0, true},
                      DigitCase{"3 selects the second filter", Qt::Key_3, "3", false, 1, true},
                      DigitCase{"repeated 2 selects the first filter", Qt::Key_2, "2", true, 0, true},
                      DigitCase{"4 without a third filter is ignored", Qt::Key_4, "4", false, 1, false},
                      DigitCase{"9 is ignored", Qt::Key_9, "9", false, 1, false},
                      DigitCase{"0 is never acted on", Qt::Key_0, "0", false, 1, false},
                      DigitCase{"a letter is ignored", Qt::Key_A, "a", false, 1, false}),
    CaseNameOf{});

struct DecimalCase {
    const char* name;
    QString text;
    std::optional<int> value;
};

// Needs no window, since decimalValue is called on the class itself.
class DecimalValue : public ::testing::TestWithParam<DecimalCase> {};

// Text without an ASCII digit gives nullopt, a lone sign included. The two non-ASCII digits both
// mean 3 to QChar::digitValue, so the rows fail if the parser starts using it. Twenty nines give
// 1000000000 instead of overflowing an int, which is still far from any filter's place.
TEST_P(DecimalValue, ReadsAnOptionalSignAndAsciiDigitsOnly) {
    EXPECT_EQ(MainWindowView::decimalValue(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowView, DecimalValue,
    ::testing::Values(DecimalCase{"digit", QStringLiteral("7"), 7},
                      DecimalCase{"plus sign", QStringLiteral("+3"), 3},
                      DecimalCase{"minus sign", QStringLiteral("-3"), -3},
                      DecimalCase{"sign alone", QStringLiteral("+"), std::nullopt},
                      DecimalCase{"empty", QString(), std::nullopt},
                      DecimalCase{"arabic indic digit", QString(QChar(0x0663)), std::nullopt},
                      DecimalCase{"fullwidth digit", QString(QChar(0xFF13)), std::nullopt},
                      DecimalCase{"very long number stays out of range",
                                  QStringLiteral("99999999999999999999"), 1000000000}),
    CaseNameOf{});

// ---- the sidebar's keys do nothing while another panel has the focus ---------------------------------

struct ElsewhereCase {
    const char* name;
    FocusedPanel panel;
    Qt::Key key;
};

class SidebarKeysElsewhere : public MainWindowViewTest,
                             public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(SidebarKeysElsewhere, LeaveTheFilterSelectionAlone) {
    const ElsewhereCase& c = GetParam();
    auto filters = makeFilters(3);
    // With the middle of three filters selected, each tested key would change something if the
    // sidebar took it: Up would give index 0, Down index 2 and the digit 2 index 0.
    view->filterManager().setSelectedFilter(filters[1]);
    focusPanel(c.panel);

    press(c.key);
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(view->filterManager().selectedFilter(), filters[1]);
    EXPECT_EQ(view->focusedPanel(), c.panel);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowView, SidebarKeysElsewhere,
    ::testing::Values(ElsewhereCase{"up in the list", FocusedPanel::main, Qt::Key_Up},
                      ElsewhereCase{"down in the list", FocusedPanel::main, Qt::Key_Down},
                      ElsewhereCase{"digit in the list", FocusedPanel::main, Qt::Key_2},
                      ElsewhereCase{"up in favorites", FocusedPanel::favorites, Qt::Key_Up},
                      ElsewhereCase{"down in favorites", FocusedPanel::favorites, Qt::Key_Down},
                      ElsewhereCase{"digit in favorites", FocusedPanel::favorites, Qt::Key_2}),
    CaseNameOf{});

// The fake table handles no keys, so what arrives at the host shows that the view itself did not
// take them either. No draining is needed, because the key presses are delivered before press()
// returns.
TEST_F(MainWindowViewTest, UpAndDownInTheListReachTheWindowUnhandled) {
    makeFilters(2);
    focusPanel(FocusedPanel::main);
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    press(Qt::Key_5);
    EXPECT_TRUE(reachedHost(Qt::Key_Up));
    EXPECT_TRUE(reachedHost(Qt::Key_Down));
    EXPECT_TRUE(reachedHost(Qt::Key_5));
}

// ---- Left and Right walk the panels ----------------------------------------------------------------------

struct WalkCase {
    const char* name;
    std::optional<FocusedPanel> from;
    bool sidebarShown;
    bool favoritesShown;
    Qt::Key key;
    std::optional<FocusedPanel> to;
};

// The panels form a ring of sidebar, list and favorites, and a hidden column is skipped. Left from
// the sidebar goes to favorites, or to the list when favorites are hidden. From the list with both
// columns hidden the focus stays, and with no panel focused either key leads to the list.
class PanelWalk : public MainWindowViewTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(PanelWalk, MovesTheFocusSkippingHiddenColumns) {
    const WalkCase& c = GetParam();
    if (!c.sidebarShown) {
        view->hideSidebar();
    }
    if (!c.favoritesShown) {
        view->hideFavorites();
    }
    // The columns must have finished sliding before the focus is placed, or the focus changes that
    // come with hiding could mix with the starting state.
    settle();
    // An empty start is not passed to focusPanel, which would focus the search field, where Left
    // and Right belong to the text cursor.
    if (c.from) {
        focusPanel(c.from);
    } else {
        // Nothing of the panels holds the focus, and the keys reach the view itself.
        view->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view; }));
        ASSERT_FALSE(view->focusedPanel().has_value());
    }
    // Both counts are taken after the start panel has the focus, since reaching that panel may
    // already have raised them.
    const int requests = view->favoriteSelectionRequest();
    const size_t tableRequests = table->focusRequests.size();

    press(c.key);
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == c.to; }));
    // When the focus is expected to stay, the wait above succeeds at once. Draining gives an
    // unwanted late move time to happen before the checks.
    ASSERT_TRUE(drainMainQueue());

    EXPECT_EQ(view->focusedPanel(), c.to);
    EXPECT_EQ(panelOfFocusWidget(), c.to);
    EXPECT_FALSE(reachedHost(c.key)) << "handled also when the focus stays";
    const bool moved = c.to != c.from;
    // Arriving in favorites asks for a selection; arriving in the list has the table pick its first row.
    EXPECT_EQ(view->favoriteSelectionRequest(),
              requests + (moved && c.to == FocusedPanel::favorites ? 1 : 0));
    if (moved && c.to == FocusedPanel::main) {
        ASSERT_EQ(table->focusRequests.size(), tableRequests + 1);
        // The recorded flag is the selectLast argument, so false means that the table was asked to
        // fall back to its first row.
        EXPECT_FALSE(table->focusRequests.back()) << "first row is the fallback";
        EXPECT_EQ(table->selectedRow, 0);
    }
}

// Short names that keep the rows of the walk table readable; kNone, an empty optional, means that
// none of the three panels has the focus.
constexpr auto kSidebar = FocusedPanel::sidebar;
constexpr auto kMain = FocusedPanel::main;
constexpr auto kFavorites = FocusedPanel::favorites;
constexpr std::optional<FocusedPanel> kNone;

INSTANTIATE_TEST_SUITE_P(
    MainWindowView, PanelWalk,
    ::testing::Values(
        WalkCase{"sidebar left goes to favorites", kSidebar, true, true, Qt::Key_Left, kFavorites},
        WalkCase{"sidebar left without favorites goes to the list", kSidebar, true, false, Qt::Key_Left,
                 kMain},
        WalkCase{"sidebar right goes to the list", kSidebar, true, true, Qt::Key_Right, kMain},
        WalkCase{"list left goes to the sidebar", kMain, true, true, Qt::Key_Left, kSidebar},
        WalkCase{"list left without sidebar goes to favorites", kMain, false, true, Qt::Key_Left, kFavorites},
        WalkCase{"list left with both hidden stays", kMain, false, false, Qt::Key_Left, kMain},
        WalkCase{"list right goes to favorites", kMain, true, true, Qt::Key_Right, kFavorites},
        WalkCase{"list right without favorites goes to the sidebar", kMain, true, false, Qt::Key_Right,
                 kSidebar},
        WalkCase{"list right with both hidden stays", kMain, false, false, Qt::Key_Right, kMain},
        WalkCase{"favorites left goes to the list", kFavorites, true, true, Qt::Key_Left, kMain},
        WalkCase{"favorites right goes to the sidebar", kFavorites, true, true, Qt::Key_Right, kSidebar},
        WalkCase{"favorites right without sidebar goes to the list", kFavorites, false, true, Qt::Key_Right,
                 kMain},
        WalkCase{"no panel left goes to the list", kNone, true, true, Qt::Key_Left, kMain},
        WalkCase{"no panel right goes to the list", kNone, true, true, Qt::Key_Right, kMain}),
    CaseNameOf{});

// While a rename is under way both arrows must pass through the view untouched, because the name
// editor needs them to move its cursor. Here they end at the host, as the fake table has no
// editor.
TEST_F(MainWindowViewTest, LeftAndRightAreLeftToTheTextWhileTheListRenames) {
    focusPanel(FocusedPanel::main);
    wrapper->setIsRenaming(true);

    press(Qt::Key_Left);
    press(Qt::Key_Right);
    ASSERT_TRUE(drainMainQueue());

    EXPECT_TRUE(reachedHost(Qt::Key_Left));
    EXPECT_TRUE(reachedHost(Qt::Key_Right));
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
}

// ---- Escape
// ------------------------------------------------------------------------------------------------

struct EscapeCase {
    const char* name;
    bool fadeOut;
};

class EscapeKey : public MainWindowViewTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeKey, ClosesTheOpenPreviewFirstThenHidesWindowAndProgram) {
    // Written after the window was built, so the rows also show that the view does not settle on
    // the value it found at construction.
    platform::UserDefaults::standard().setValue(QString(kFadeOutKey.name), GetParam().fadeOut);
    auto preview = std::make_shared<FakePreviewPanel>();
    // The view asks the shared preview panel whether it is open, so the fake must be visible and
    // installed before the first Escape.
    preview->visible = true;
    PreviewPanel::setShared(preview);
    focusPanel(FocusedPanel::main);

    press(Qt::Key_Escape);
    EXPECT_EQ(preview->closes, 1);
    EXPECT_TRUE(services->applicationHides.empty()) << "only the preview closes";

    press(Qt::Key_Escape);
    // The count stays at 1: the second Escape finds the preview closed and goes on to the window.
    EXPECT_EQ(preview->closes, 1);
    // Exactly one hide is expected, and its animated flag must equal the fade-out setting.
    EXPECT_EQ(services->applicationHides, std::vector<bool>{GetParam().fadeOut});
    EXPECT_FALSE(reachedHost(Qt::Key_Escape));
}

INSTANTIATE_TEST_SUITE_P(MainWindowView, EscapeKey,
                         ::testing::Values(EscapeCase{"fading", true}, EscapeCase{"at once", false}),
                         CaseNameOf{});

// The fake controller only records the request and the window stays up, which is why a second
// panel can be tried in the same test. One hide per Escape makes two.
TEST_F(MainWindowViewTest, EscapeFromTheSidebarAndFavoritesHidesTheWindow) {
    focusPanel(FocusedPanel::sidebar);
    press(Qt::Key_Escape);
    focusPanel(FocusedPanel::favorites);
    press(Qt::Key_Escape);
    EXPECT_EQ(services->applicationHides.size(), 2u);
}

// With no controller to call, Escape must still count as handled, so it does not travel on to the
// host window.
TEST_F(MainWindowViewTest, EscapeWithoutAControllerDoesNothingAndIsHandled) {
    ItemsHostWindow::setShared(nullptr);
    focusPanel(FocusedPanel::main);
    press(Qt::Key_Escape);
    EXPECT_FALSE(reachedHost(Qt::Key_Escape));
}

// ---- Ctrl+1, Ctrl+2, Ctrl+3
// ---------------------------------------------------------------------------------

TEST_F(MainWindowViewTest, CtrlOneThreeTimesFocusesHidesAndShowsTheSidebar) {
    focusPanel(FocusedPanel::main);
    // Focusing the list made the table pick a row. Clearing it lets the check after the sidebar is
    // hidden prove that the table was asked for its fallback row again.
    table->selectedRow = -1;

    press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::sidebar; }));
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::sidebar);
    EXPECT_TRUE(view->isSidebarShown());

    // The same key acts by state: it focuses a shown sidebar without the focus, hides one that has
    // it, and shows a hidden one. Hiding flips the shown flag at once, while the focus move is
    // waited for.
    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(view->isSidebarShown());
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }));
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
    EXPECT_EQ(table->selectedRow, 0);

    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(view->isSidebarShown());
    // Checked before any events run, to pin the order: the column is shown first and takes the
    // focus on a later turn.
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main) << "the sidebar takes the focus a moment later";
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::sidebar; }));
    EXPECT_EQ(panelOfFocusWidget(), FocusedPanel::sidebar);
}

// The empty start puts the focus in the search field, so the shortcut is also tried from a text
// field. Each round sets its own start, so the rounds do not depend on one another.
TEST_F(MainWindowViewTest, CtrlTwoFocusesTheListFromAnywhereInTheWindow) {
    for (const std::optional<FocusedPanel> from :
         std::vector<std::optional<FocusedPanel>>{kNone, kSidebar, kFavorites}) {
        focusPanel(from);
        press(Qt::Key_2, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }))
            << focusedPanelName(from);
        EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
    }
}

TEST_F(MainWindowViewTest, CtrlThreeOnHiddenFavoritesStoresShowsThenFocusesWithASelection) {
    view->hideFavorites();
    settle();
    // Hiding the column has stored false, so a true value found after the key press must come from
    // the shortcut.
    ASSERT_FALSE(platform::UserDefaults::standard().boolValue(QString(kFavoritesVisibleKey.name)));
    focusPanel(FocusedPanel::main);
    const int requests = view->favoriteSelectionRequest();

    press(Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QString(kFavoritesVisibleKey.name)));
    // The setting and the shown state change within the key press; only the focus and the
    // selection request come later.
    EXPECT_TRUE(view->showFavorites());
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main) << "the focus follows once the column is in";
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::favorites; }));
    EXPECT_EQ(panelOfFocusWidget(), FocusedPanel::favorites);
    // One request in all: showing the column and then focusing it must not each ask for a
    // selection.
    EXPECT_EQ(view->favoriteSelectionRequest(), requests + 1);
    EXPECT_EQ(view->favoritesPanel()->selectedFavorite(), view->favoritesManager()->favoriteItems().front())
        << "first favorite selected";
}

TEST_F(MainWindowViewTest, CtrlThreeFocusesShownFavoritesThenHidesThem) {
    focusPanel(FocusedPanel::main);
    press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::favorites; }));
    EXPECT_TRUE(view->showFavorites());

    press(Qt::Key_3, Qt::ControlModifier);
    EXPECT_FALSE(view->showFavorites());
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }));
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
    // showFavorites() turns false as soon as the key is handled, but the panel stays visible until
    // its slide has ended, so visibility is checked only after settling.
    settle();
    EXPECT_FALSE(view->favoritesPanel()->isVisible());
}

TEST_F(MainWindowViewTest, ShortcutsFireWhileTheSearchFieldIsEdited) {
    focusPanel(kNone);
    press(Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::favorites; }));
}

// Showing queues a focus step for when the column is in. If hiding did not cancel it, the focus
// would later go to a hidden panel, and the request count would rise.
TEST_F(MainWindowViewTest, HidingFavoritesWhileTheySlideInDropsTheirFocusStep) {
    view->hideFavorites();
    settle();
    focusPanel(FocusedPanel::main);
    const int requests = view->favoriteSelectionRequest();

    view->showFavoritesAndFocus();
    // Called with no events run in between, so the slide in has not finished when it is reversed.
    view->hideFavorites();
    settle();

    EXPECT_FALSE(view->showFavorites());
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
    EXPECT_EQ(view->favoriteSelectionRequest(), requests);
}

// ---- toolbar buttons and settings
// ---------------------------------------------------------------------------

TEST_F(MainWindowViewTest, FiltersButtonHidesTheFocusedSidebarAndTheListTakesTheFocus) {
    focusPanel(FocusedPanel::sidebar);
    // Cleared so that row 0 below can only come from the table picking its fallback when it takes
    // over the focus.
    table->selectedRow = -1;
    EXPECT_EQ(view->filtersButton()->toolTip(), QStringLiteral("Hide Filters (Ctrl+1)"));

    view->filtersButton()->click();

    EXPECT_FALSE(view->isSidebarShown());
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }));
    EXPECT_EQ(table->selectedRow, 0);
    EXPECT_EQ(view->filtersButton()->toolTip(), QStringLiteral("Show Filters (Ctrl+1)"));
    // The shown flag and the tooltip change with the click, while the widget disappears only at
    // the end of the slide.
    settle();
    EXPECT_FALSE(view->sidebar()->isVisible());
}

TEST_F(MainWindowViewTest, FiltersButtonShowsTheSidebarThenFocusesIt) {
    view->hideSidebar();
    settle();
    focusPanel(FocusedPanel::main);

    view->filtersButton()->click();

    EXPECT_EQ(view->filtersButton()->toolTip(), QStringLiteral("Hide Filters (Ctrl+1)"));
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::sidebar; }));
    EXPECT_EQ(panelOfFocusWidget(), FocusedPanel::sidebar);
    settle();
    // No filters were made here, so no scroll bar is needed and the column has exactly its base
    // width. The scrolling test below covers the wider case.
    EXPECT_EQ(view->sidebar()->width(), MainWindowView::kSidebarWidth);
}

// Fourteen filters in a 700 x 500 window do not all fit: the column shows a scroll bar beside whole
// tiles, the last one is reached by selecting it, and a lower window keeps the selected tile in view.
TEST_F(MainWindowViewTest, AColumnWithMoreFiltersThanFitScrollsAndKeepsTheSelectedTileInView) {
    const std::vector<Filter*> filters = makeFilters(14);
    settle();
    SidebarView* sidebar = view->sidebar();
    // True only if the whole tile lies within the viewport; a tile cut off at an edge counts as
    // not shown.
    const auto tileShown = [&](Filter* filter) {
        return sidebar->viewport()->rect().contains(sidebar->tileRect(sidebar->listModel()->rowOf(filter)));
    };
    ASSERT_FALSE(tileShown(filters.back())) << "the last tiles lie below the bottom";
    EXPECT_TRUE(sidebar->verticalScrollBar()->isVisible());
    // The bar's width is added to the column and not taken from the tiles, so the column is wider
    // than its base width and the viewport is still at least that wide.
    EXPECT_GT(sidebar->width(), MainWindowView::kSidebarWidth);
    EXPECT_GE(sidebar->viewport()->width(), MainWindowView::kSidebarWidth) << "whole tiles beside the bar";

    // A tile near the bottom, in view as it is: a lower window keeps it in view.
    view->filterManager().setSelectedFilter(filters[9]);
    settle();
    ASSERT_TRUE(tileShown(filters[9]));
    // The tenth filter must be in view without scrolling. Then only the smaller window can push it
    // out, and its staying in view has to come from a scroll made on resize.
    ASSERT_EQ(sidebar->verticalScrollBar()->value(), 0);
    const int tall = sidebar->height();
    host->resize(700, 380);
    // The window loses 120 px of height. Waiting until the sidebar has lost at least 100 makes
    // sure that the new layout has reached it.
    ASSERT_TRUE(waitUntil([&] { return sidebar->height() <= tall - 100; }));
    EXPECT_TRUE(tileShown(filters[9]));
    // The last tile, below the bottom, is scrolled to when it is selected.
    view->filterManager().setSelectedFilter(filters.back());
    ASSERT_TRUE(waitUntil([&] {
        // The scroll is animated, so the tile's place is reliable only once the animation has
        // stopped.
        return sidebar->scrollAnimation()->state() == QAbstractAnimation::Stopped &&
               tileShown(filters.back());
    }));

    // Hidden and shown again, the column comes back as wide, its bar beside the tiles.
    view->toggleSidebar();
    settle();
    view->toggleSidebar();
    settle();
    // The width is compared with what the view computes now, not with a number saved earlier, and
    // the next check confirms that it still includes the bar.
    EXPECT_EQ(sidebar->width(), view->sidebarWidth());
    EXPECT_GT(view->sidebarWidth(), MainWindowView::kSidebarWidth);
}

// The setting is written on each change but not read at start: a new view shows the sidebar even
// though the stored value says hidden.
TEST_F(MainWindowViewTest, EveryVisibilityChangeRewritesSidebarVisibleButANewViewShowsTheSidebar) {
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_FALSE(defaults.hasStoredValue(QString(kSidebarVisibleKey.name))) << "not written at start";
    view->toggleSidebar();
    // The fallback passed here is the opposite of the expected value, so a missing entry fails the
    // check instead of passing by accident. The next read does the same with false.
    EXPECT_FALSE(defaults.boolValue(QString(kSidebarVisibleKey.name), true));
    view->toggleSidebar();
    EXPECT_TRUE(defaults.boolValue(QString(kSidebarVisibleKey.name), false));
    // The third change leaves the sidebar hidden and false stored, which is the state the new
    // window must ignore.
    view->toggleSidebar();
    settle();

    // Destroys the old window with its view before the new one is built, so the two do not exist
    // together. The data model and the items wrapper live on, as they do not belong to the window.
    host.reset();
    buildWindow();
    EXPECT_TRUE(view->isSidebarShown());
    EXPECT_TRUE(view->sidebar()->isVisible());
    EXPECT_FALSE(defaults.boolValue(QString(kSidebarVisibleKey.name), true)) << "stays until the next change";
}

TEST_F(MainWindowViewTest, FavoritesButtonStoresShowsAndFocusesThenHidesAndReturnsToTheList) {
    view->favoritesButton()->click();  // shown at start: hides
    settle();
    EXPECT_EQ(view->favoritesButton()->toolTip(), QStringLiteral("Show Favorites (Ctrl+3)"));
    focusPanel(FocusedPanel::main);
    const int requests = view->favoriteSelectionRequest();

    view->favoritesButton()->click();
    // Read straight after the click, without running events, since the setting is stored before
    // the focus moves.
    EXPECT_TRUE(platform::UserDefaults::standard().boolValue(QString(kFavoritesVisibleKey.name)));
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::favorites; }));
    EXPECT_EQ(view->favoriteSelectionRequest(), requests + 1);
    EXPECT_EQ(view->favoritesButton()->toolTip(), QStringLiteral("Hide Favorites (Ctrl+3)"));

    view->favoritesButton()->click();
    // The fallback is true, so the check passes only if false has really been stored.
    EXPECT_FALSE(platform::UserDefaults::standard().boolValue(QString(kFavoritesVisibleKey.name), true));
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }));
}

TEST_F(MainWindowViewTest, TheFavoritesColumnFollowsItsSettingAcrossViewsAndChanges) {
    auto& defaults = platform::UserDefaults::standard();
    // Changes the setting directly, not through the view, so the column must react to the change
    // itself.
    defaults.setValue(QString(kFavoritesVisibleKey.name), false);
    settle();
    EXPECT_FALSE(view->showFavorites());
    EXPECT_FALSE(view->favoritesPanel()->isVisible());

    host.reset();
    // Unlike the sidebar, a new view takes the favorites column's state from the setting, so it
    // starts hidden here.
    buildWindow();
    EXPECT_FALSE(view->showFavorites());
    EXPECT_FALSE(view->favoritesPanel()->isVisible());

    defaults.setValue(QString(kFavoritesVisibleKey.name), true);
    settle();
    EXPECT_TRUE(view->favoritesPanel()->isVisible());
    // The width is compared after settling, because it changes while the column slides in.
    EXPECT_EQ(view->favoritesPanel()->width(), MainWindowView::kFavoritesWidth);
}

// ---- focus state
// --------------------------------------------------------------------------------------------

TEST_F(MainWindowViewTest, TheFocusStateFollowsTheFocusAndNoneForTheSearchField) {
    // Sets the focus on the widgets themselves and not through setFocusedPanel, so the state has
    // to follow the real focus, as it must after a mouse click.
    view->sidebar()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::sidebar; }));
    table->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::main; }));
    view->favoritesPanel()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::favorites; }));
    view->searchField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return !view->focusedPanel().has_value(); }));
}

// Only a focus change inside this window may alter the state. The helper returns once the other
// window's text field has the focus, so the loss has already happened when the state is read.
TEST_F(MainWindowViewTest, AnotherWindowTakingTheFocusKeepsTheState) {
    focusPanel(FocusedPanel::favorites);
    showOtherWindow();
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::favorites);
}

TEST_F(MainWindowViewTest, FavoritesLendTheirKeyActionsOnlyWhileFocusedAndOnScreen) {
    focusPanel(FocusedPanel::favorites);
    EXPECT_TRUE(view->focusRouter().favoritesKeyActions.has_value());
    focusPanel(FocusedPanel::main);
    EXPECT_FALSE(view->focusRouter().favoritesKeyActions.has_value());
    focusPanel(FocusedPanel::favorites);
    // The favorites still have the focus when they are hidden, so this covers the actions being
    // withdrawn because the column leaves the screen.
    view->hideFavorites();
    settle();
    EXPECT_FALSE(view->focusRouter().favoritesKeyActions.has_value());
}

TEST_F(MainWindowViewTest, WithTheTableGoneMovingToTheListOnlySetsTheFocusState) {
    // Deleting a child widget also removes it from its parent, so the window will not delete it
    // again. The fixture's pointer is cleared because it would dangle otherwise.
    delete table;
    table = nullptr;
    EXPECT_EQ(view->focusRouter().itemsTable(), nullptr);
    focusPanel(FocusedPanel::sidebar);

    press(Qt::Key_Right);
    // Only the view's own state is checked, as there is no table left to take the keyboard focus.
    ASSERT_TRUE(waitUntil([&] { return view->focusedPanel() == FocusedPanel::main; }));
    EXPECT_FALSE(reachedHost(Qt::Key_Right));
}

// The lookup depends on the active window, not on whether the items manager exists: the wrapper is
// still alive when the second check expects null.
TEST_F(MainWindowViewTest, TheFocusedItemsManagerIsTheActiveMainWindowsOnly) {
    EXPECT_EQ(MainWindowView::focusedItemsManager(), wrapper.get());
    showOtherWindow();
    EXPECT_EQ(MainWindowView::focusedItemsManager(), nullptr);
}

TEST_F(MainWindowViewTest, NoFilterActionsUntilTheControllerSetsThem) {
    EXPECT_FALSE(view->filterActions().has_value());
    int edits = 0;
    // Only the edit action is filled in, as the test calls no other. Its lambda ignores its
    // argument, so a null filter can be passed below.
    view->setFilterActions(FilterActions{[&](Filter*) { ++edits; }, {}, {}, {}});
    ASSERT_TRUE(view->filterActions().has_value());
    view->filterActions()->edit(nullptr);
    EXPECT_EQ(edits, 1);
}

// ---- search text ------------------------------------------------------------------------------------------

TEST_F(MainWindowViewTest, EveryKeystrokeNarrowsTheListAndClearingPassesTheEmptyText) {
    focusPanel(kNone);
    QTest::keyClicks(view->searchField(), QStringLiteral("rep"));
    // One entry per key, in order, with no waiting: the text must be passed on directly, and two
    // keystrokes must not be merged into one.
    EXPECT_EQ(source->texts, (QStringList{QStringLiteral("r"), QStringLiteral("re"), QStringLiteral("rep")}));
    EXPECT_EQ(wrapper->textFilter(), QStringLiteral("rep"));

    // Clearing must pass on the empty text too, or the list would stay narrowed to the last
    // search.
    view->searchField()->clear();
    EXPECT_EQ(source->texts.last(), QString());
    EXPECT_EQ(view->searchText(), QString());
}

// Text set through the view must reach both the field and the items wrapper, so that what the user
// reads matches what the list is filtered by.
TEST_F(MainWindowViewTest, SearchTextSetElsewhereShowsInTheField) {
    view->setSearchText(QStringLiteral("invoice"));
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("invoice"));
    EXPECT_EQ(wrapper->textFilter(), QStringLiteral("invoice"));
}

}  // namespace
