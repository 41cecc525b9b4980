/*
 * Checks where the main window lands, by feeding rows of a table through the placement functions
 * and comparing the result with frames worked out by hand. Each row carries a kind that picks the
 * route: fit and attach under an icon, fit and place at the mouse, judge whether a moved window
 * still counts as attached, or only choose a screen. The two placing routes share one order,
 * choosing the screen, then shrinking the window to it, then computing the origin from the
 * shrunken size. A second, small table checks the text form of a rectangle, on which the frame
 * comparisons rest.
 */
#include "window/MainWindowPlacement.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quenbrook;

namespace {

// A 1920 x 1080 screen with a 28 px panel at the top, and one with a 40 px panel at the bottom.
const ScreenGeometry kTopPanel{QRectF(0, 0, 1920, 1080), QRectF(0, 28, 1920, 1052)};
const ScreenGeometry kBottomPanel{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)};
// A second screen to the right of the first, without panels.
const ScreenGeometry kRightScreen{QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024)};
// The order gives the indexes that the screen cases expect: 0 is the left screen with the panel, 1
// the right one. In the attach route index 0 is also the fallback when no screen holds the icon.
const std::vector<ScreenGeometry> kTwoScreens{kTopPanel, kRightScreen};

enum class Kind {
    Attach,       // fit to the screen under the icon, then attach
    Cursor,       // fit to the screen under the mouse, then place at the cursor
    AfterMove,    // the attached decision for a window moved by the user
    ScreenChoice  // which screen is under the mouse
};

// One row serves every kind, so a field that the kind does not read simply keeps its default. The
// defaults describe an attach on the single screen with the top panel, which is why the builders
// below set only what differs.
struct Case {
    std::string name;
    Kind kind = Kind::Attach;
    QRectF window;  // frame before placement
    std::vector<ScreenGeometry> screens{kTopPanel};
    std::optional<QRectF> icon;  // Attach
    std::optional<QRectF> mainScreen = kTopPanel.frame;
    QPointF mouse;                    // Cursor, ScreenChoice
    std::optional<QRectF> firstCell;  // Cursor: relative to the frame
    // Going by the rows below, 0 stands for small rows and 1 for large ones.
    int rowMode = 1;
    bool sidebarVisible = false;
    QPointF moveBy;                             // AfterMove: from the attached spot
    QRectF expectedFrame;                       // Attach, Cursor
    bool expectedAttached = false;              // AfterMove
    std::optional<std::size_t> expectedScreen;  // ScreenChoice
};

// Frames are compared as text so that a failure prints readable numbers. This makes the placement
// cases depend on describeRect, which has its own test at the end.
std::string text(const QRectF& r) {
    return placement::describeRect(r).toStdString();
}

// Runs the placement steps in sequence for the Attach and Cursor kinds and returns the final
// frame. The origin is computed from the fitted size, not the original one: a 2500 px wide window
// is first cut to 1920 and only then centred and clamped, which gives x = 0.
QRectF place(const Case& c) {
    if (c.kind == Kind::Attach) {
        // Without an icon the point (-1, -1) lies on none of the screens used here, so the lookup
        // yields nothing and value_or(0) takes the first screen.
        const QPointF iconMid = c.icon ? c.icon->center() : QPointF(-1, -1);
        const std::size_t index = placement::screenUnderMouse(iconMid, c.screens).value_or(0);
        const ScreenGeometry& screen = c.screens[index];
        const QRectF fitted = placement::fitWindowToScreen(c.window, screen);
        const QPointF origin = placement::attachedOrigin(fitted.size(), screen, c.icon, c.mainScreen);
        return QRectF(origin, fitted.size());
    }
    const auto index = placement::screenUnderMouse(c.mouse, c.screens);
    // With the mouse on no screen there is nothing to fit to, so the frame comes back unchanged,
    // size included.
    if (!index)
        return c.window;
    const ScreenGeometry& screen = c.screens[*index];
    const QRectF fitted = placement::fitWindowToScreen(c.window, screen);
    // The offset is the point inside the window that should lie under the mouse. For the cell
    // (200, 80, 300, 40) with large rows it is (200 + 25, 80 + 20) = (225, 100), so a mouse at
    // (1000, 500) puts the origin at (775, 400).
    const QPointF offset = placement::cursorAnchorOffset(c.firstCell, c.rowMode, c.sidebarVisible);
    return QRectF(placement::positionAtCursor(c.mouse, fitted.size(), screen, offset), fitted.size());
}

class MainWindowPlacementTest : public ::testing::TestWithParam<Case> {};

TEST_P(MainWindowPlacementTest, PlacesAsExpected) {
    const Case& c = GetParam();
    // There is no default branch, so a new kind needs its own case here; without one its rows
    // would pass with nothing checked.
    switch (c.kind) {
        case Kind::Attach:
        case Kind::Cursor:
            EXPECT_EQ(text(place(c)), text(c.expectedFrame));
            break;
        case Kind::AfterMove: {
            // The window size is used as it stands, without fitting. For the rows built by moved()
            // the icon's middle is 962, so the attached spot is (962 - 200, 28 + 5) = (762, 33).
            const QPointF attached =
                placement::attachedOrigin(c.window.size(), c.screens[0], c.icon, c.mainScreen);
            EXPECT_EQ(placement::isAttachedAt(attached + c.moveBy, attached), c.expectedAttached);
            break;
        }
        case Kind::ScreenChoice:
            EXPECT_EQ(placement::screenUnderMouse(c.mouse, c.screens), c.expectedScreen);
            break;
    }
}

// Leaves kind, screens and main screen at their defaults. A row that needs others changes the
// returned case inside a lambda, as the bottom panel row does.
Case attach(std::string name, QRectF window, std::optional<QRectF> icon, QRectF expected) {
    Case c;
    c.name = std::move(name);
    c.window = window;
    c.icon = icon;
    c.expectedFrame = expected;
    return c;
}

// Uses both screens and a 400 x 600 window. Without a cell the offset is fixed by row size and
// sidebar: (41, 74) for large rows, 56 px more in x with the sidebar, 10 px less each way for
// small rows. An empty rectangle as the cell counts as no cell, as the small row case with the
// sidebar shows.
Case cursor(std::string name, QPointF mouse, std::optional<QRectF> cell, int rowMode, bool sidebar,
            QRectF expected) {
    Case c;
    c.name = std::move(name);
    c.kind = Kind::Cursor;
    c.window = QRectF(300, 300, 400, 600);
    c.mouse = mouse;
    c.firstCell = cell;
    c.rowMode = rowMode;
    c.sidebarVisible = sidebar;
    c.screens = kTwoScreens;
    c.expectedFrame = expected;
    return c;
}

// The rows pin both limits as exclusive: 99 px sideways with 19 px up or down still counts as
// attached, while 100 px sideways or 20 px down alone does not.
Case moved(std::string name, QPointF by, bool attached) {
    Case c;
    c.name = std::move(name);
    c.kind = Kind::AfterMove;
    c.window = QRectF(0, 0, 400, 600);
    c.icon = QRectF(950, 0, 24, 28);
    c.moveBy = by;
    c.expectedAttached = attached;
    return c;
}

// The expected value is an index into the given screens, or nullopt for none. At x = 1920 the
// answer is 1, so a screen's right edge is outside it; QRectF::contains alone would also accept
// that point for the left screen.
Case screenAt(std::string name, QPointF mouse, std::vector<ScreenGeometry> screens,
              std::optional<std::size_t> expected) {
    Case c;
    c.name = std::move(name);
    c.kind = Kind::ScreenChoice;
    c.mouse = mouse;
    c.screens = std::move(screens);
    c.expectedScreen = expected;
    return c;
}

std::vector<Case> cases() {
    const QRectF window(100, 100, 400, 600);
    std::vector<Case> all{
        // The icon's middle at 962.5: x = floor(962.5 - 200), top 5 px under the icon's bottom (28).
        attach("icon mid panel centred below it floored", window, QRectF(951, 0, 23, 28),
               QRectF(762, 33, 400, 600)),
        attach("tray frame under 32 px from left edge centres", window, QRectF(4, 0, 24, 28),
               QRectF(760, 33, 400, 600)),
        attach("cursor rect under 32 px from left edge centres", window, QRectF(20, 14, 1, 1),
               QRectF(760, 28, 400, 600)),
        attach("icon at 32 px from left edge stays", QRectF(0, 0, 40, 600), QRectF(20, 0, 24, 28),
               QRectF(12, 33, 40, 600)),
        attach("near right edge pushed left to available edge", window, QRectF(1890, 0, 24, 28),
               QRectF(1520, 33, 400, 600)),
        attach("wider than screen shrunk to its width", QRectF(100, 100, 2500, 600), QRectF(950, 0, 24, 28),
               QRectF(0, 33, 1920, 600)),
        attach("taller than screen shrunk to height minus 50", QRectF(100, 100, 400, 1100),
               QRectF(950, 0, 24, 28), QRectF(762, 33, 400, 1002)),
        attach("no icon frame centred on main screen at available top", window, std::nullopt,
               QRectF(760, 28, 400, 600)),
        [&] {
            Case c =
                attach("no icon and no main screen centres", window, std::nullopt, QRectF(760, 28, 400, 600));
            // The main screen frame is dropped as well, so the centring has only the chosen screen
            // to go by: (1920 - 400) / 2 = 760.
            c.mainScreen.reset();
            return c;
        }(),
        [&] {
            // A bottom panel: the top would be under the icon, off the usable area, so it is clamped
            // up until the window's bottom meets the panel.
            Case c = attach("bottom panel clamped above it", window, QRectF(950, 1040, 24, 40),
                            QRectF(762, 440, 400, 600));
            // The raw top would be 1080 + 5 = 1085; the lowest top that keeps 600 px above the
            // panel is 1040 - 600 = 440.
            c.screens = {kBottomPanel};
            return c;
        }(),
        [&] {
            // Less usable height than the 50 px margin: the height stops at zero instead of going
            // negative.
            Case c = attach("screen lower than margin gives zero height not negative", window,
                            QRectF(950, 0, 24, 28), QRectF(762, 33, 400, 0));
            // The usable height is 40, and 40 - 50 would be -10.
            c.screens = {ScreenGeometry{QRectF(0, 0, 1920, 68), QRectF(0, 28, 1920, 40)}};
            return c;
        }(),
        [&] {
            // The icon's middle at x = 2512 selects the right screen, giving x = 2512 - 200 = 2312
            // and y = 24 + 5 = 29. That screen has no panel, so the top is not pushed down to 28
            // or below.
            Case c = attach("icon on second screen attaches there", window, QRectF(2500, 0, 24, 24),
                            QRectF(2312, 29, 400, 600));
            c.screens = kTwoScreens;
            return c;
        }(),
        // Large rows: 4 + 21 px right of the cell's left edge, at the row's middle.
        cursor("cursor large rows on first cell", QPointF(1000, 500), QRectF(200, 80, 300, 40), 1, true,
               QRectF(775, 400, 400, 600)),
        cursor("cursor small rows on first cell", QPointF(1000, 500), QRectF(200, 80, 300, 30), 0, true,
               QRectF(785, 405, 400, 600)),
        cursor("empty list small rows no sidebar", QPointF(1000, 500), std::nullopt, 0, false,
               QRectF(969, 436, 400, 600)),
        cursor("empty list small rows sidebar", QPointF(1000, 500), QRectF(), 0, true,
               QRectF(913, 436, 400, 600)),
        cursor("empty list large rows no sidebar", QPointF(1000, 500), std::nullopt, 1, false,
               QRectF(959, 426, 400, 600)),
        cursor("empty list large rows sidebar", QPointF(1000, 500), std::nullopt, 1, true,
               QRectF(903, 426, 400, 600)),
        cursor("cursor near bottom right clamped", QPointF(1910, 1070), std::nullopt, 1, true,
               QRectF(1520, 480, 400, 600)),
        cursor("cursor near top left clamped below panel", QPointF(5, 30), std::nullopt, 1, true,
               QRectF(0, 28, 400, 600)),
        cursor("cursor on second screen fitted and placed there", QPointF(2500, 500), std::nullopt, 1, true,
               QRectF(2403, 424, 400, 600)),
        [&] {
            // The 1100 px height shrinks to 1024 - 50 = 974. The mouse asks for a top of 500 - 74
            // = 426, but the window's bottom may not pass 1024, so the top becomes 1024 - 974 =
            // 50.
            Case c = cursor("cursor on short second screen shrinks window", QPointF(2500, 500), std::nullopt,
                            1, true, QRectF(2403, 50, 400, 974));
            c.window = QRectF(300, 300, 400, 1100);
            return c;
        }(),
        [&] {
            Case c = cursor("no screen under cursor leaves window", QPointF(-50, -50), std::nullopt, 1, true,
                            QRectF(300, 300, 400, 600));
            return c;
        }(),
        moved("moved 99 sideways 19 down stays attached", QPointF(99, 19), true),
        moved("moved 99 left 19 up stays attached", QPointF(-99, -19), true),
        moved("moved 100 sideways detaches", QPointF(100, 0), false),
        moved("moved 20 down detaches", QPointF(0, 20), false),
        moved("not moved stays attached", QPointF(0, 0), true),
        screenAt("mouse on first screen", QPointF(10, 10), kTwoScreens, 0),
        screenAt("mouse on shared edge belongs to right screen", QPointF(1920, 10), kTwoScreens, 1),
        screenAt("mouse below short screen is on none", QPointF(2000, 1050), kTwoScreens, std::nullopt),
        screenAt("no screen", QPointF(10, 10), {}, std::nullopt),
    };
    return all;
}

// GoogleTest requires the names within one instantiation to be unique, so two rows must not end up
// with the same name once CaseNameOf has formed it.
INSTANTIATE_TEST_SUITE_P(Table, MainWindowPlacementTest, ::testing::ValuesIn(cases()),
                         quenbrook::test::CaseNameOf());

struct TextCase {
    std::string name;
    QRectF rect;
    QString expected;
};

class PlacementLogTextTest : public ::testing::TestWithParam<TextCase> {};

// Whole numbers keep one decimal, as in 28.0, and others get only the digits they need, as in
// 0.25. A change to this format alters both sides of the frame comparisons above alike, so only
// this test would notice it.
TEST_P(PlacementLogTextTest, WritesShortestNumbers) {
    EXPECT_EQ(placement::describeRect(GetParam().rect), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacementLogTextTest,
    ::testing::Values(TextCase{"whole numbers", QRectF(0, 28, 1920, 1052), "(0.0, 28.0, 1920.0, 1052.0)"},
                      TextCase{"halves", QRectF(872.5, -3.5, 0.25, 1), "(872.5, -3.5, 0.25, 1.0)"}),
    quenbrook::test::CaseNameOf());

}  // namespace
