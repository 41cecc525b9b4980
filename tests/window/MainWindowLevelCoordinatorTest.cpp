/*
 * Checks how the coordinator picks the main window's level from the other windows on screen. A
 * fake window system hands it a front-to-back list and records the levels set and the windows
 * raised. The table sends one event per case: if some other ordinary window counts, the main
 * window has to go to level 0, otherwise to 3, unless the keep-normal callback holds it at 0. The
 * remaining tests ask directly which ordinary window comes first and whether it is raised.
 */
#include "window/MainWindowLevelCoordinator.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quenbrook;

namespace {

using State = LevelWindowSystem::WindowState;
using Event = MainWindowLevelCoordinator::WindowEvent;

constexpr LevelWindowSystem::WindowId kMain = 1;
constexpr LevelWindowSystem::WindowId kOther = 2;
constexpr LevelWindowSystem::WindowId kThird = 3;

class FakeWindows : public LevelWindowSystem {
  public:
    std::vector<State> windows;
    // Set by default; a case empties it to stand for a main window that no longer exists.
    std::optional<WindowId> main = kMain;
    // Keeps each level set, not just the last, so a test can tell a repeated call from a single
    // one and from none.
    std::vector<int> levelsSet;
    std::vector<WindowId> raised;

    std::vector<State> orderedWindows() const override { return windows; }
    std::optional<WindowId> mainWindow() const override { return main; }
    void setMainWindowLevel(int level) override { levelsSet.push_back(level); }
    void makeKeyAndOrderFront(WindowId window) override { raised.push_back(window); }
};

// Already at level 3, the floating level, so cases that expect 3 check that the level is set
// again, not that it changes.
State mainWindow() {
    return State{kMain, true, false, true, 3, false, false};
}
// A window that counts against floating: visible, not minimised, able to take the focus, at level
// 0 and not a sheet. The cases that must not count each change one of these properties.
State ordinary(LevelWindowSystem::WindowId id = kOther) {
    return State{id, true, false, true, 0, false, false};
}
// Starts from an ordinary window and lets the caller change a single property, so a case shows
// exactly what takes its window out of the count.
template <typename Change>
State ordinaryWith(Change change, LevelWindowSystem::WindowId id = kOther) {
    State s = ordinary(id);
    change(s);
    return s;
}

struct Case {
    std::string name;
    std::vector<State> windows;  // front to back
    Event event = Event::VisibilityChanged;
    // The window the event is about; it may be empty, as in the case of a restore that names none.
    std::optional<LevelWindowSystem::WindowId> window;
    bool keepsNormal = false;
    std::optional<int> expectedLevel;  // none: the level is not touched
    bool mainWindowGone = false;
};

class MainWindowLevelCoordinatorTest : public ::testing::TestWithParam<Case> {};

// The coordinator keeps referring to the fake, so the list must be filled in before the event is
// sent. One event must lead to exactly one level being set, or to none when the main window is
// gone.
TEST_P(MainWindowLevelCoordinatorTest, SetsTheLevel) {
    const Case& c = GetParam();
    FakeWindows windows;
    windows.windows = c.windows;
    if (c.mainWindowGone)
        windows.main.reset();
    MainWindowLevelCoordinator coordinator(windows, [&] { return c.keepsNormal; });
    coordinator.windowEvent(c.event, c.window);
    if (c.expectedLevel) {
        ASSERT_EQ(windows.levelsSet.size(), 1u);
        EXPECT_EQ(windows.levelsSet.back(), *c.expectedLevel);
    } else {
        EXPECT_TRUE(windows.levelsSet.empty());
    }
}

// Position in the list does not matter for the level: an ordinary window behind the main one still
// brings it down to 0. A closing window is still listed when its event arrives, so it has to be
// left out by its id: closing kOther alone gives 3, but with kThird also open the result is 0. A
// sheet does not decide by itself either: alone it leaves 3, over another ordinary window the
// result is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowLevelCoordinatorTest,
    ::testing::Values(
        Case{"only main window floats", {mainWindow()}, Event::BecameKey, kMain, false, 3},
        Case{"only main window after a restore floats",
             {mainWindow()},
             Event::Restored,
             std::nullopt,
             false,
             3},
        Case{"ordinary window becoming key drops main window",
             {ordinary(), mainWindow()},
             Event::BecameKey,
             kOther,
             false,
             0},
        Case{"ordinary window shown behind main window drops it",
             {mainWindow(), ordinary()},
             Event::VisibilityChanged,
             kOther,
             false,
             0},
        Case{"closing only ordinary window floats again",
             {ordinary(), mainWindow()},
             Event::WillClose,
             kOther,
             false,
             3},
        Case{"closing one of two ordinary windows stays normal",
             {ordinary(), ordinary(kThird), mainWindow()},
             Event::WillClose,
             kOther,
             false,
             0},
        Case{"minimised ordinary window floats",
             {ordinaryWith([](State& s) { s.minimized = true; }), mainWindow()},
             Event::Minimized,
             kOther,
             false,
             3},
        Case{"restored ordinary window drops main window",
             {ordinary(), mainWindow()},
             Event::Restored,
             kOther,
             false,
             0},
        Case{"hidden window does not count",
             {ordinaryWith([](State& s) { s.visible = false; }), mainWindow()},
             Event::VisibilityChanged,
             kOther,
             false,
             3},
        Case{"sheet becoming key leaves level to rule",
             {ordinaryWith([](State& s) { s.sheet = true; }), mainWindow()},
             Event::BecameKey,
             kOther,
             false,
             3},
        Case{"sheet over ordinary window follows rule",
             {ordinaryWith([](State& s) { s.sheet = true; }), ordinary(kThird), mainWindow()},
             Event::BecameKey,
             kOther,
             false,
             0},
        Case{"alert becoming key leaves level to rule",
             {ordinaryWith([](State& s) { s.leavesLevelToRule = true; }), mainWindow()},
             Event::BecameKey,
             kOther,
             false,
             3},
        Case{"window refusing focus does not count",
             {ordinaryWith([](State& s) { s.canBecomeKey = false; }), mainWindow()},
             Event::VisibilityChanged,
             kOther,
             false,
             3},
        Case{"floating window does not count",
             {ordinaryWith([](State& s) { s.level = 3; }), mainWindow()},
             Event::BecameKey,
             kOther,
             false,
             3},
        Case{"keep normal holds main window at normal", {mainWindow()}, Event::BecameKey, kMain, true, 0},
        Case{"main window key with editor open stays normal",
             {mainWindow(), ordinary()},
             Event::BecameKey,
             kMain,
             false,
             0},
        Case{"main window gone sets nothing",
             {ordinary()},
             Event::BecameKey,
             kOther,
             false,
             std::nullopt,
             true}),
    quenbrook::test::CaseNameOf());

// Goes from front to back and skips the main window, then kOther because it cannot take the focus,
// so kThird is the one raised.
TEST(MainWindowLevelCoordinator, BringsFirstOrdinaryWindowForward) {
    FakeWindows windows;
    windows.windows = {mainWindow(), ordinaryWith([](State& s) { s.canBecomeKey = false; }),
                       ordinary(kThird)};
    MainWindowLevelCoordinator coordinator(windows, [] { return false; });
    coordinator.bringOtherWindowForward();
    EXPECT_EQ(windows.raised, std::vector<LevelWindowSystem::WindowId>{kThird});
}

// The main window is not a candidate for itself: with no other window in the list, nothing is
// raised.
TEST(MainWindowLevelCoordinator, BringsNothingForwardWhenAlone) {
    FakeWindows windows;
    windows.windows = {mainWindow()};
    MainWindowLevelCoordinator coordinator(windows, [] { return false; });
    coordinator.bringOtherWindowForward();
    EXPECT_TRUE(windows.raised.empty());
}

// The optional argument leaves one window out, as is needed for a window that is about to close.
// With kOther left out, only the main window remains and the answer is empty.
TEST(MainWindowLevelCoordinator, RuleLeavesOutTheGivenWindow) {
    FakeWindows windows;
    windows.windows = {ordinary(), mainWindow()};
    MainWindowLevelCoordinator coordinator(windows, [] { return false; });
    EXPECT_EQ(coordinator.firstOtherOrdinaryWindow(), kOther);
    EXPECT_EQ(coordinator.firstOtherOrdinaryWindow(kOther), std::nullopt);
}

}  // namespace
