// The main window controller's showing, hiding, fading, auto-hide and first show, over a fake window,
// a fade finished by hand, a fake clock and a fake onboarding sheet.
#include "MainWindowFakes.h"
#include "StatusItemFakes.h"
#include "kit/SettingKeys.h"

#include "kit/ApplicationActivation.h"
#include "kit/SharedConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"

#include "CaseNames.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::FakeFade;
using test::FakeOnboarding;
using test::FakeSurface;

// Fixture that puts a real controller between fakes: settings live in a temporary home, time
// stands still until a test moves the clock, and delayed and main-queue blocks wait until a test
// runs them. The controller is not built in SetUp but by make(), so a test can first change the
// settings and flags that the controller starts from.
class MainWindowControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath(QStringLiteral("settings")));
        // These are registered defaults, not stored values. A test that calls setValue overrides
        // them, and hasStoredValue can still tell whether the controller itself wrote a setting.
        defaults_->registerDefaults({{QString(kFadeOutKey.name), true},
                                     {QString(kAnchorKey.name), false},
                                     {QString(kAttachedKey.name), true},
                                     {QString(kOpenAtCursorKey.name), false},
                                     {QString(kRowModeKey.name), 1}});
        // Records the flag of each visibility announcement in order, so a test can compare the
        // whole sequence: a show adds true, a hide adds false.
        visibility_ = center_.addObserver(
            QLatin1String(kMainWindowVisibilityChangedNotification), nullptr, nullptr,
            [this](const platform::Notification& note) {
                posted_.push_back(note.userInfo.value(QLatin1String(kMainWindowVisibilityKey)).toBool());
            });
    }

    // Builds the controller and must run before a test touches surface_, fade_ or controller_,
    // which are null until then.
    void make() {
        auto surface = std::make_unique<FakeSurface>();
        auto fade = std::make_unique<FakeFade>();
        // The raw pointers are taken before the unique_ptrs move into the controller. They do not
        // own anything, so they must not be used once the controller is gone.
        surface_ = surface.get();
        fade_ = fade.get();
        QBMainWindowController::Environment environment;
        environment.defaults = defaults_.get();
        environment.notifications = &center_;
        // Read through the fixture at each call, so a test can end onboarding after make() by
        // clearing the flag.
        environment.waitingForOnboarding = [this] { return waitingForOnboarding_; };
        environment.onboarding = &onboarding_;
        environment.postToMainQueue = queue_.poster();
        // The requested delay is dropped: whatever its length, the block waits for the next
        // tick().
        environment.runAfter = [this](int, std::function<void()> block) {
            timers_.push_back(std::move(block));
        };
        // Offers the sheet only while the stored version is below 4. Once the controller has
        // stored 4, the same function answers false, which is what makes the offer a single one.
        onboarding_.whatsNew = [this] {
            return upgradedFromLegacyStore_ && defaults_->get(kWhatsNewShownVersionKey) < 4;
        };
        controller_ = std::make_shared<QBMainWindowController>(std::move(environment), std::move(surface),
                                                               std::move(fade));
        // The fake's level rule asks the controller, so a show in a test gets its level from
        // keepsMainWindowNormalLevel(). The pointer is still good here because moving the
        // unique_ptr did not move the surface.
        surface_->keepsNormal = [this] { return controller_->keepsMainWindowNormalLevel(); };
    }

    // Lets go of the controller while the settings, notification center and onboarding fake it was
    // given by pointer still exist.
    void TearDown() override { controller_.reset(); }

    // Members are destroyed in reverse order, so the directory declared here outlives the settings
    // object that keeps its file in it.
    test::TempHome home_;
    test::FakeClock clock_;
    platform::NotificationCenter center_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    platform::ObserverToken visibility_;
    std::vector<bool> posted_;
    FakeOnboarding onboarding_;
    test::ManualQueue queue_;
    // Blocks waiting for their delay; `tick` runs those due now, as the delay passing would.
    std::vector<std::function<void()>> timers_;
    // Takes the list out before running it. A block that schedules itself again therefore lands in
    // the fresh list and waits for the next tick, and the loop does not walk a vector that is
    // growing.
    void tick() {
        auto due = std::move(timers_);
        timers_.clear();
        for (auto& block : due) {
            block();
        }
    }
    bool waitingForOnboarding_ = false;
    bool upgradedFromLegacyStore_ = false;
    FakeSurface* surface_ = nullptr;
    FakeFade* fade_ = nullptr;
    std::shared_ptr<QBMainWindowController> controller_;
};

// The level has to be settled before the window comes to the front, and our other windows are
// restored before one of them is brought forward. The whole call list is compared, so an extra or
// missing step fails too, and the 4711 shows that the event's timestamp reaches orderFront
// unchanged.
TEST_F(MainWindowControllerTest, AShowAppliesTheLevelRuleOrdersFrontThenAnnounces) {
    make();
    controller_->toggleMainWindow(4711);
    EXPECT_TRUE(surface_->visible);
    EXPECT_EQ(surface_->alphaValue, 1.0);
    EXPECT_EQ(surface_->levelValue, kFloatingWindowLevel);
    const QStringList expected{QStringLiteral("applyLevelRule"), QStringLiteral("orderFront 4711"),
                               QStringLiteral("restoreHiddenWindows"),
                               QStringLiteral("bringOtherWindowForward")};
    EXPECT_EQ(surface_->calls, expected);
    EXPECT_EQ(posted_, std::vector<bool>{true});
}

// The clock does not move between the show and the resign, so the loss of focus counts as part of
// the show itself. The fade tests below use a gap of 200 ms, which is enough for the hide to go
// ahead.
TEST_F(MainWindowControllerTest, AResignActiveRightAfterAShowKeepsTheWindow) {
    test::LogCapture log;
    make();
    controller_->toggleMainWindow(0);
    controller_->autoHideOnResignActive();
    EXPECT_TRUE(surface_->visible);
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHideSkipped reason=hidden-or-just-shown")));
}

TEST_F(MainWindowControllerTest, AnchoredWindowStaysWhenAnotherProgramTakesTheFocus) {
    test::LogCapture log;
    defaults_->setValue(QString(kAnchorKey.name), true);
    make();
    controller_->toggleMainWindow(0);
    // Moves past the short time after a show in which a resign is ignored, so that the logged
    // reason has to be the anchor.
    clock_.advance(1);
    center_.post(QLatin1String(kApplicationDidResignActiveNotification));
    bool drained = false;
    // Queued behind the work that the notification put on the main queue. When the flag is set,
    // the resign has been handled, and the checks for nothing having happened mean something.
    platform::DispatchQueue::main().async([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained; }));
    EXPECT_TRUE(surface_->visible);
    EXPECT_EQ(fade_->starts, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHideSkipped reason=anchored")));
}

TEST_F(MainWindowControllerTest, AnotherProgramTakingTheFocusHidesTheWindowWithTheFade) {
    test::LogCapture log;
    make();
    controller_->toggleMainWindow(0);
    // 200 ms after the show the resign is no longer taken for a side effect of it.
    clock_.set(clock_.now().addMSecs(200));
    controller_->autoHideOnResignActive();
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHide reason=resigned-active")));
    EXPECT_EQ(fade_->starts, 1);
    EXPECT_EQ(fade_->lastDuration, 200);
    // The window leaves the screen only when the fade ends. Its alpha must then be 1.0 again, or
    // the next show would bring up a transparent window.
    fade_->finish();
    EXPECT_FALSE(surface_->visible);
    EXPECT_EQ(surface_->alphaValue, 1.0);
}

// A tray click right after the window hid on losing the focus is the press that took the focus only when
// the pointer is where it was at the hide: a click elsewhere followed by a quick click on the icon shows
// the window again.
TEST_F(MainWindowControllerTest, AClickRightAfterAnAutoHideIsItsPressOnlyWhereThePointerWas) {
    make();
    controller_->toggleMainWindow(0);
    clock_.set(clock_.now().addMSecs(200));
    // The pointer's place at the moment of the hide is what later clicks are compared with, so it
    // is set before the resign.
    surface_->cursor = QPointF(1500, 12);
    controller_->autoHideOnResignActive();
    fade_->finish();
    ASSERT_FALSE(surface_->visible);
    EXPECT_TRUE(controller_->wasHiddenOnDeactivationWithin(0.5, QPoint(1500, 12)));
    // 3 px to the right and 2 px down from the remembered (1500, 12) still counts as the same
    // place.
    EXPECT_TRUE(controller_->wasHiddenOnDeactivationWithin(0.5, QPoint(1503, 14))) << "a shaky hand";
    EXPECT_TRUE(controller_->wasHiddenOnDeactivationWithin(0.5)) << "no place known: the time decides";
    // The time would fit, since the clock has not moved since the hide, but the pointer is 300 px
    // to the left and 388 px down, so the place decides against it.
    EXPECT_FALSE(controller_->wasHiddenOnDeactivationWithin(0.5, QPoint(1200, 400)))
        << "hidden by a click in another program, then the icon clicked";
    // Now the place matches exactly and the time does not: 600 ms have passed and the limit asked
    // for is 0.5 s.
    clock_.set(clock_.now().addMSecs(600));
    EXPECT_FALSE(controller_->wasHiddenOnDeactivationWithin(0.5, QPoint(1500, 12)));
}

// Another program took the focus with a press that is still held (the start of a drag from a file
// manager): the window waits for the release, and only one outside the window hides it.
enum class AfterPress { releasedOutside, releasedOverWindow, activeAgain };

// One way for the held press to end. The last field says whether the window must start its fade at
// the moment the button comes up.
struct HeldPressCase {
    const char* name;
    AfterPress after;
    bool hiddenAtRelease;
};

class MainWindowHeldPressTest : public MainWindowControllerTest,
                                public ::testing::WithParamInterface<HeldPressCase> {};

// Plays one drag in steps: the focus is lost with the button down, the pointer wanders over the
// window, then the case decides how it ends. The controller polls the button through runAfter, so
// each change to the fake's pointer or button takes effect at the following tick().
TEST_P(MainWindowHeldPressTest, HidesOnlyWhenTheButtonComesUpOutside) {
    const HeldPressCase& c = GetParam();
    test::LogCapture log;
    make();
    controller_->toggleMainWindow(0);
    clock_.set(clock_.now().addMSecs(200));
    surface_->buttonHeld = true;
    // The shown window has its top left corner at (450, 24), so (20, 20) lies outside it. The
    // check guards the rest of the test against a change of the default placement.
    ASSERT_FALSE(surface_->frameValue.contains(QPointF(20, 20)));
    surface_->cursor = QPointF(20, 20);  // over the other program
    controller_->autoHideOnResignActive();
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHideDeferred reason=button-held")));
    EXPECT_EQ(fade_->starts, 0);
    // Two ticks, not one: the first runs the check that the resign scheduled, the second proves
    // that the check schedules itself again while the button stays down.
    tick();
    tick();
    EXPECT_TRUE(surface_->visible) << "held: the drag may still come to the window";
    EXPECT_EQ(fade_->starts, 0);

    surface_->cursor = surface_->frameValue.center();  // dragged over the window
    tick();
    // Getting the focus back calls off the waiting hide. The notification is handled by way of the
    // main queue, so the test waits for a block queued after it before letting the button go.
    if (c.after == AfterPress::activeAgain) {
        center_.post(QString(kApplicationDidBecomeActiveNotification));
        bool drained = false;
        platform::DispatchQueue::main().async([&] { drained = true; });
        ASSERT_TRUE(test::waitUntil([&] { return drained; }));
    }
    // The other two cases let go with the pointer still over the window, so they differ only in
    // whether the program became active in between.
    if (c.after == AfterPress::releasedOutside) {
        surface_->cursor = QPointF(20, 20);
    }
    surface_->buttonHeld = false;
    tick();
    EXPECT_EQ(fade_->starts, c.hiddenAtRelease ? 1 : 0);
    // Where no fade was started there is no completion to run, so this call changes nothing in the
    // two cases that keep the window.
    fade_->finish();
    EXPECT_EQ(surface_->visible, !c.hiddenAtRelease);
    // After a drop on the window the program still lacks the focus, and no further resign will
    // come to hide the window. So the watch goes on in this case, and ends in the other two.
    EXPECT_EQ(controller_->isWatchingOutsideRelease(), c.after == AfterPress::releasedOverWindow);
    // Lets a check that was still scheduled run once more; it must not schedule another.
    tick();
    if (c.after != AfterPress::releasedOverWindow) {
        EXPECT_TRUE(timers_.empty()) << "nothing is watched any more";
        return;
    }
    // Dropped on the window: it stays until the next click outside it.
    surface_->cursor = QPointF(20, 20);
    // Moving outside with no button down is not a click, so the window stays.
    tick();
    EXPECT_TRUE(surface_->visible);
    // A whole click outside: the tick between press and release lets the watch see the button down
    // before it sees it come up.
    surface_->buttonHeld = true;
    tick();
    surface_->buttonHeld = false;
    tick();
    fade_->finish();
    EXPECT_FALSE(surface_->visible);
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHide reason=released-outside")));
    // A hide by such a click is remembered like one on losing the focus, so a tray click that
    // caused it can be recognised.
    EXPECT_TRUE(controller_->wasHiddenOnDeactivationWithin(1));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, MainWindowHeldPressTest,
    ::testing::Values(HeldPressCase{"released outside hides", AfterPress::releasedOutside, true},
                      HeldPressCase{"released over the window keeps it", AfterPress::releasedOverWindow,
                                    false},
                      HeldPressCase{"active again keeps it", AfterPress::activeAgain, false}),
    test::CaseNameOf());

// While it fades, the window is still visible but already counts as hidden on request. A third
// toggle in that state must ask for the hide again and not turn into a show.
TEST_F(MainWindowControllerTest, AToggleDuringTheFadeHidesAgain) {
    make();
    controller_->toggleMainWindow(0);
    controller_->toggleMainWindow(0);
    ASSERT_TRUE(fade_->running);
    ASSERT_TRUE(surface_->visible);  // still on screen while it fades
    controller_->toggleMainWindow(0);
    fade_->finish();
    EXPECT_FALSE(surface_->visible);
    // There is one true for the single show; nothing after it may announce the window as visible.
    EXPECT_EQ(posted_, (std::vector<bool>{true, false, false}));
}

// A hide is announced even when there is nothing to hide, with or without animation, so listeners
// get an answer to each request.
TEST_F(MainWindowControllerTest, HidingAHiddenWindowStillAnnouncesIt) {
    make();
    controller_->hideMainWindowAnimated(true);
    controller_->hideMainWindowAnimated(false);
    EXPECT_EQ(posted_, (std::vector<bool>{false, false}));
    EXPECT_FALSE(surface_->visible);
}

// With the setting off, both ways to hide, the toggle and hideMainWindow(), take the window off
// the screen within the call. No finish() is needed, and the fade must not have been started.
TEST_F(MainWindowControllerTest, WithoutFadeOutEveryHideIsImmediate) {
    defaults_->setValue(QString(kFadeOutKey.name), false);
    make();
    controller_->toggleMainWindow(0);
    controller_->toggleMainWindow(0);
    EXPECT_FALSE(surface_->visible);
    EXPECT_EQ(fade_->starts, 0);
    controller_->toggleMainWindow(0);
    controller_->hideMainWindow();
    EXPECT_FALSE(surface_->visible);
    EXPECT_EQ(fade_->starts, 0);
}

TEST_F(MainWindowControllerTest, AHideClosesThePreviewPanel) {
    make();
    controller_->toggleMainWindow(0);
    controller_->hideMainWindowAnimated(false);
    EXPECT_TRUE(surface_->calls.contains(QStringLiteral("closePreviewPanel")));
}

// The fade of a hide and a show that comes before its end: the show wins.
TEST_F(MainWindowControllerTest, AShowDuringTheFadeStopsItAndKeepsTheWindow) {
    make();
    controller_->toggleMainWindow(0);
    controller_->hideMainWindow();
    // The fake fade does not change the alpha itself, so the test sets a value from the middle of
    // a fade. The show has to put it back to 1.0.
    surface_->alphaValue = 0.4;  // half way
    controller_->showMainWindowWithoutRepositioning();
    EXPECT_FALSE(fade_->running);
    EXPECT_EQ(fade_->stops, 1);
    EXPECT_EQ(surface_->alphaValue, 1.0);
    // A completion that still arrives (the fade ended on its own as the show came) leaves it alone.
    fade_->finish();
    EXPECT_TRUE(surface_->visible);
    EXPECT_TRUE(controller_->isMainWindowVisible());
    // The hide was announced when it was asked for, not at the end of the fade. The late
    // completion adds no entry after the show's true.
    EXPECT_EQ(posted_, (std::vector<bool>{true, false, true}));
}

TEST_F(MainWindowControllerTest, AHideAfterTheInterruptingShowFadesOutAgain) {
    make();
    controller_->toggleMainWindow(0);
    controller_->hideMainWindow();
    // Takes the first fade's completion out of the fake, because the second start() would
    // overwrite it. It can then be called after the second hide has begun.
    auto staleCompletion = std::exchange(fade_->pending, {});
    controller_->showMainWindowWithoutRepositioning();
    controller_->hideMainWindow();
    staleCompletion();  // the first fade's end, late: the second hide decides
    // A stale completion may not end the newer fade early: the window goes only when the second
    // completion arrives.
    EXPECT_TRUE(surface_->visible);
    fade_->finish();
    EXPECT_FALSE(surface_->visible);
}

TEST_F(MainWindowControllerTest, HideAndDeactivateHidesOurOtherWindowsAndTheNextShowBringsThemBack) {
    // Without a fade the hide is finished when the call returns, so the list of calls below is
    // complete.
    defaults_->setValue(QString(kFadeOutKey.name), false);
    make();
    controller_->toggleMainWindow(0);
    // Drops the calls made by the show, leaving only those of the hide to compare.
    surface_->calls.clear();
    controller_->hideMainWindowAndDeactivate();
    EXPECT_EQ(surface_->calls, (QStringList{QStringLiteral("closePreviewPanel"), QStringLiteral("orderOut"),
                                            QStringLiteral("hideOtherWindows")}));
    surface_->calls.clear();
    controller_->toggleMainWindow(0);
    // Windows hidden by the deactivation come back first, and only then is one of them brought
    // forward.
    EXPECT_LT(surface_->calls.indexOf(QStringLiteral("restoreHiddenWindows")),
              surface_->calls.indexOf(QStringLiteral("bringOtherWindowForward")));
}

// Reading the flag clears it, so the first caller gets true and later ones get false.
TEST_F(MainWindowControllerTest, TheInitialItemsFocusIsHandedOutOnce) {
    make();
    EXPECT_TRUE(controller_->takeNeedsInitialItemsFocus());
    EXPECT_FALSE(controller_->takeNeedsInitialItemsFocus());
}

// ---- placement at the show ----

struct ShowPlacementCase {
    const char* name;
    bool atCursor;
    bool attached;
    // Passed on as the first argument of the show. When it is false, the window stays where it
    // was, whatever the two settings say.
    bool reposition;
    QPointF expectedTopLeft;
};

class MainWindowShowPlacement : public MainWindowControllerTest,
                                public ::testing::WithParamInterface<ShowPlacementCase> {};

TEST_P(MainWindowShowPlacement, PlacesTheWindow) {
    const ShowPlacementCase& c = GetParam();
    defaults_->setValue(QString(kOpenAtCursorKey.name), c.atCursor);
    defaults_->setValue(QString(kAttachedKey.name), c.attached);
    defaults_->setValue(QString(kSidebarVisibleKey.name), true);
    make();
    // Only the cursor case uses this: 900 - 97 = 803 and 500 - 74 = 426. Attached without an icon,
    // the window is centred instead, (1600 - 700) / 2 = 450, with its top at 24, just below the
    // panel.
    surface_->cursor = QPointF(900, 500);
    controller_->showMainWindowRepositioning(c.reposition, 0);
    EXPECT_EQ(surface_->frameValue.topLeft(), c.expectedTopLeft);
}

// The last two cases have both settings on. The cursor wins over the attached place, and without
// repositioning neither has a say, so the frame keeps the fake's starting point (100, 300).
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowShowPlacement,
    ::testing::Values(
        // No tray icon: centred on the screen, at the top of the free area.
        ShowPlacementCase{"attached without an icon", false, true, true, QPointF(450, 24)},
        ShowPlacementCase{"detached stays", false, false, true, QPointF(100, 300)},
        // Large rows with the sidebar: the pointer 97 px in, 74 px down.
        ShowPlacementCase{"at the cursor", true, true, true, QPointF(803, 426)},
        ShowPlacementCase{"without repositioning", true, true, false, QPointF(100, 300)}),
    test::CaseNameOf());

// Where a show puts the window with the tray icon in the screen's top right corner, on a screen whose
// panel reserves no room (the icon lies inside the work area).
struct IconPlacementCase {
    const char* name;
    bool atCursor;
    bool attached;
    // Where the window stands before the show; the detached cases start from it and are corrected
    // only as far as needed.
    QRectF frameBefore;
    QPointF cursor;
    QPointF expectedTopLeft;
};

class MainWindowIconPlacement : public MainWindowControllerTest,
                                public ::testing::WithParamInterface<IconPlacementCase> {};

TEST_P(MainWindowIconPlacement, PlacesInsideTheWorkAreaOffTheIcon) {
    const IconPlacementCase& c = GetParam();
    defaults_->setValue(QString(kOpenAtCursorKey.name), c.atCursor);
    defaults_->setValue(QString(kAttachedKey.name), c.attached);
    defaults_->setValue(QString(kSidebarVisibleKey.name), true);
    make();
    // Screen and work area are the same rectangle here, so keeping inside the work area is not
    // enough to keep off the icon. That has to come from the icon's own frame.
    surface_->screen = ScreenGeometry{QRectF(0, 0, 1600, 1000), QRectF(0, 0, 1600, 1000)};
    auto icon = std::make_shared<test::FakeStatusItemButton>();
    icon->frameRect = QRect(1500, 0, 22, 22);
    controller_->setStatusItem(icon);
    surface_->frameValue = c.frameBefore;
    surface_->cursor = c.cursor;
    controller_->showMainWindowRepositioning(true, 0);
    EXPECT_EQ(surface_->frameValue.topLeft(), c.expectedTopLeft);
    EXPECT_FALSE(surface_->frameValue.intersects(QRectF(icon->frameRect)));
}

// The icon ends at y = 22 and the window starts 5 px below it, at 27. A window 700 px wide fits no
// further right than 1600 - 700 = 900. Over the icon, only the top changes: x stays 850 and y goes
// from 0 to 27. Off the screen, both change: 1400 becomes 900, and 900 becomes 1000 - 500 = 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainWindowIconPlacement,
    ::testing::Values(
        // Attached: under the icon, pushed left to the screen's edge.
        IconPlacementCase{"attached under the icon", false, true, QRectF(100, 300, 700, 500),
                          QPointF(400, 400), QPointF(900, 27)},
        // The pointer on the icon would put the window's top at the screen's top, over the icon.
        IconPlacementCase{"at the cursor on the icon goes under it", true, true, QRectF(100, 300, 700, 500),
                          QPointF(1510, 10), QPointF(900, 27)},
        IconPlacementCase{"detached over the icon goes under it", false, false, QRectF(850, 0, 700, 500),
                          QPointF(400, 400), QPointF(850, 27)},
        IconPlacementCase{"detached off the screen comes back inside", false, false,
                          QRectF(1400, 900, 700, 500), QPointF(400, 400), QPointF(900, 500)}),
    test::CaseNameOf());

// Being attached is a stored setting that moves can change, and the window system reports the
// controller's own moves as well. A placement at the cursor must not be taken for the user
// dragging the window away.
TEST_F(MainWindowControllerTest, TheCursorPlacementsOwnMovesLeaveTheWindowAttachedForLater) {
    defaults_->setValue(QString(kOpenAtCursorKey.name), true);
    make();
    auto icon = std::make_shared<test::FakeStatusItemButton>();
    icon->frameRect = QRect(1500, 0, 22, 22);
    controller_->setStatusItem(icon);
    surface_->cursor = QPointF(300, 600);
    controller_->toggleMainWindow(0);
    // The placement has to differ from the attached spot, or the reported move would prove nothing
    // about detaching.
    ASSERT_NE(surface_->frameValue.topLeft(), QPointF(900, 27));
    // The window manager reports the placement's move late, as a move of its own.
    controller_->windowDidMove();
    EXPECT_TRUE(defaults_->boolValue(QString(kAttachedKey.name)));
    // This toggle hides the window. The fade is on by default, so it has to be finished before the
    // next toggle can count as a show.
    controller_->toggleMainWindow(0);
    fade_->finish();
    ASSERT_FALSE(surface_->visible);

    // "At cursor" turned off: the next show attaches under the icon again.
    defaults_->setValue(QString(kOpenAtCursorKey.name), false);
    controller_->toggleMainWindow(0);
    EXPECT_EQ(surface_->frameValue.topLeft(), QPointF(900, 27));
}

TEST_F(MainWindowControllerTest, AMoveFarFromTheAttachedSpotDetachesAndNearItAttaches) {
    make();
    controller_->toggleMainWindow(0);
    ASSERT_EQ(surface_->frameValue.topLeft(), QPointF(450, 24));
    // 99 px right and 19 px down of (450, 24) still counts as attached. In a straight line that is
    // about 100.8 px, so the two directions are not judged by one common limit of 100.
    surface_->frameValue.moveTopLeft(QPointF(549, 43));
    controller_->windowDidMove();
    EXPECT_TRUE(defaults_->boolValue(QString(kAttachedKey.name)));
    // One pixel further, 550 - 450 = 100, detaches, even with no vertical offset at all.
    surface_->frameValue.moveTopLeft(QPointF(550, 24));
    controller_->windowDidMove();
    EXPECT_FALSE(defaults_->boolValue(QString(kAttachedKey.name)));
    // Coming back to within 10 px and 6 px attaches the window again, so the setting follows each
    // move in both directions.
    surface_->frameValue.moveTopLeft(QPointF(460, 30));
    controller_->windowDidMove();
    EXPECT_TRUE(defaults_->boolValue(QString(kAttachedKey.name)));
}

// ---- the first show ----

TEST_F(MainWindowControllerTest, ANewUsersFirstShowIsCentredTransparentThenShowsTheSheetAtNormalLevel) {
    test::LogCapture log;
    waitingForOnboarding_ = true;
    make();
    // The free area is 976 px high and starts at 24, so the centred top is 24 + (976 - 500) / 2 =
    // 262, and the left edge is (1600 - 700) / 2 = 450.
    controller_->toggleMainWindow(0);
    // Centred on the free area, shown but transparent, the sheet on its way.
    EXPECT_EQ(surface_->frameValue, QRectF(450, 262, 700, 500));
    EXPECT_TRUE(surface_->visible);
    // The window stays transparent until the queued block runs, because the sheet is presented
    // from there and needs a visible parent.
    EXPECT_EQ(surface_->alphaValue, 0.0);
    EXPECT_EQ(surface_->levelValue, kNormalWindowLevel);
    // The fake starts with tips allowed and no sheet has been presented yet, so it was the
    // controller that turned them off.
    EXPECT_FALSE(onboarding_.tips);
    EXPECT_TRUE(onboarding_.presentations.empty());
    // A new user gets a hot key stored at the first show, even before the sheet appears.
    EXPECT_TRUE(defaults_->hasStoredValue(QString(kHotKeyKey.name)));

    queue_.runAll();
    EXPECT_EQ(surface_->alphaValue, 1.0);
    EXPECT_EQ(surface_->levelValue, kNormalWindowLevel);
    EXPECT_EQ(onboarding_.presentations, std::vector<OnboardingFlow>{OnboardingFlow::newUser});
    // The fake starts with this flag set to true, so false can only come from the call to
    // present().
    EXPECT_FALSE(onboarding_.lastReTriggered);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[INFO][Window] firstLaunchPlacement=centered parentVisible=true flow=newUser")));
}

// The hot key is stored for a new user only where there is none; a value already there must come
// through the first show unchanged.
TEST_F(MainWindowControllerTest, ANewUsersStoredHotKeyIsKept) {
    waitingForOnboarding_ = true;
    const QVariantMap own{{QStringLiteral("keyCode"), 0x28}, {QStringLiteral("modifierFlags"), 0x100000}};
    defaults_->setValue(QString(kHotKeyKey.name), own);
    make();
    controller_->toggleMainWindow(0);
    EXPECT_EQ(defaults_->value(QString(kHotKeyKey.name)).toMap(), own);
}

TEST_F(MainWindowControllerTest, WhatsNewIsOfferedOnceAfterAnUpgrade) {
    upgradedFromLegacyStore_ = true;
    // One below the version that the fixture's whatsNew compares with, so the sheet is due at the
    // first show.
    defaults_->set(kWhatsNewShownVersionKey, 3);
    make();
    controller_->toggleMainWindow(0);
    // Stored during the show, before the queue has run the block that presents the sheet. A later
    // show therefore finds nothing to offer.
    EXPECT_EQ(defaults_->get(kWhatsNewShownVersionKey), 4);
    // An upgrading user is not a new one, so no hot key is written to the settings.
    EXPECT_FALSE(defaults_->hasStoredValue(QString(kHotKeyKey.name)));
    queue_.runAll();
    EXPECT_EQ(onboarding_.presentations, std::vector<OnboardingFlow>{OnboardingFlow::whatsNew});
    // The fake ignores present() while a sheet is up. Without this line a second offer would be
    // swallowed there and the count below would stay at 1 regardless.
    onboarding_.presented = false;  // dismissed
    controller_->hideMainWindowAnimated(false);
    controller_->toggleMainWindow(0);
    queue_.runAll();
    EXPECT_EQ(onboarding_.presentations.size(), 1u);
    EXPECT_EQ(surface_->alphaValue, 1.0);
}

// False for newUser means an upgrading user, who would be offered the other sheet.
struct HiddenBeforeSheetCase {
    const char* name;
    bool newUser;
    size_t presentationsAfterNextShow;
};

class MainWindowHiddenBeforeTheSheet : public MainWindowControllerTest,
                                       public ::testing::WithParamInterface<HiddenBeforeSheetCase> {};

TEST_P(MainWindowHiddenBeforeTheSheet, NoSheetAndTheNextShowDecidesAgain) {
    const HiddenBeforeSheetCase& c = GetParam();
    waitingForOnboarding_ = c.newUser;
    upgradedFromLegacyStore_ = !c.newUser;
    make();
    controller_->toggleMainWindow(0);
    // Hides the window between the show and the queue's next turn, while the sheet is scheduled
    // but not yet presented.
    controller_->hideMainWindowAnimated(false);
    queue_.runAll();
    EXPECT_TRUE(onboarding_.presentations.empty());
    // The pending mark has to be cleared even though no sheet came up, since a show that finds it
    // set schedules nothing.
    EXPECT_FALSE(controller_->onboardingPresentationPending());
    controller_->toggleMainWindow(0);
    queue_.runAll();
    EXPECT_EQ(onboarding_.presentations.size(), c.presentationsAfterNextShow);
}

// The new user is still waiting for onboarding at the second show, so the sheet comes then. For
// the upgrade, the first show already stored version 4, so the offer is used up although the sheet
// was not seen.
INSTANTIATE_TEST_SUITE_P(Cases, MainWindowHiddenBeforeTheSheet,
                         ::testing::Values(HiddenBeforeSheetCase{"new user gets it at the next show", true,
                                                                 1},
                                           HiddenBeforeSheetCase{"whats new is not offered again", false, 0}),
                         test::CaseNameOf());

TEST_F(MainWindowControllerTest, ASecondShowWhileTheSheetIsPendingSchedulesNoSecondOne) {
    waitingForOnboarding_ = true;
    make();
    controller_->toggleMainWindow(0);
    // A second show before the queue has run; it must find the first one's block still waiting and
    // add none of its own.
    controller_->showMainWindow();
    EXPECT_EQ(queue_.blocks.size(), 1u);
    queue_.runAll();
    EXPECT_EQ(onboarding_.presentations.size(), 1u);
}

TEST_F(MainWindowControllerTest, WhileTheSheetIsUpAutoHideAndMoveDetectionLeaveTheWindowAlone) {
    test::LogCapture log;
    waitingForOnboarding_ = true;
    make();
    controller_->toggleMainWindow(0);
    queue_.runAll();
    // Well past the short time after a show, so only the sheet can be the reason for skipping the
    // hide.
    clock_.advance(5);
    controller_->autoHideOnResignActive();
    EXPECT_TRUE(surface_->visible);
    EXPECT_TRUE(log.contains(QStringLiteral("[DEBUG][Window] autoHideSkipped reason=onboarding")));

    // Dragged far away while the sheet is up: still attached, the position kept.
    controller_->windowWillMove();
    // Far from the attached spot, a move that would detach the window at any other time.
    surface_->frameValue.moveTopLeft(QPointF(10, 700));
    controller_->windowDidMove();
    EXPECT_TRUE(defaults_->boolValue(QString(kAttachedKey.name)));
    EXPECT_TRUE(controller_->keepsOnboardingPosition());

    // Onboarding done: the next user move counts.
    onboarding_.presented = false;
    waitingForOnboarding_ = false;
    // The frame is not changed again: the window is still at (10, 700), and this second move is
    // judged from there, now that no sheet is in the way.
    controller_->windowWillMove();
    controller_->windowDidMove();
    EXPECT_FALSE(defaults_->boolValue(QString(kAttachedKey.name)));
}

TEST_F(MainWindowControllerTest, TheNextOrdinaryShowAfterOnboardingPlacesAndAllowsTips) {
    waitingForOnboarding_ = true;
    make();
    controller_->toggleMainWindow(0);
    queue_.runAll();
    onboarding_.presented = false;
    waitingForOnboarding_ = false;
    controller_->hideMainWindowAnimated(false);
    // The show after onboarding goes back to the attached place: the top is at 24, not at the
    // centred 262, and the level is the floating one again.
    controller_->toggleMainWindow(0);
    EXPECT_FALSE(controller_->keepsOnboardingPosition());
    // Presenting the sheet turned tips off in the fake, so this show must have allowed them again.
    EXPECT_TRUE(onboarding_.tips);
    EXPECT_EQ(surface_->frameValue.topLeft(), QPointF(450, 24));
    EXPECT_EQ(surface_->levelValue, kFloatingWindowLevel);
}

}  // namespace
}  // namespace quenbrook
