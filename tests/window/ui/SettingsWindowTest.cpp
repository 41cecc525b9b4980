// The settings window and its controller, offscreen: one window for the run, the main window lowered
// at every show, the tab kept across a close, and the main window's level once the window is hidden.
#include "CaseNames.h"
#include "SettingsFixture.h"
#include "shell/ui/ProductMenuBinding.h"
#include "window/MainWindowLevelCoordinator.h"
#include "window/ProductMenuServices.h"
#include "window/ui/MainWindowLevelWatcher.h"
#include "window/ui/QBSettingsController.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// The expected levels come from the coordinator's own constants, so the comparisons below follow
// any change of those values.
constexpr int kFloating = MainWindowLevelCoordinator::kFloatingLevel;
constexpr int kNormal = MainWindowLevelCoordinator::kNormalLevel;

// The hooks link the shared controller to this fixture's watcher. Lowering counts the call and
// sets the level directly, while restoring has the coordinator work the level out again and
// records the result. The tests then read those records instead of observing the window system.
class SettingsWindowTest : public ::testing::Test, public test::SettingsFixture {
  protected:
    void SetUp() override {
        main = std::make_unique<QWidget>();
        main->setWindowTitle(QStringLiteral("main"));
        // The onboarding lambda reads the member on each call, so a test can change the flag after
        // SetUp has run. The last callback discards what it is given, so the tests ask the watcher
        // for the level.
        watcher = std::make_unique<MainWindowLevelWatcher>(
            main.get(), [this] { return onboardingPending; }, [](QWidget*, int) {});
        ASSERT_TRUE(showActive(main.get()));
        QBSettingsController::Hooks hooks;
        hooks.lowerMainWindowLevel = [this] {
            ++lowered;
            watcher->setMainWindowLevel(kNormal);
        };
        hooks.restoreMainWindowLevel = [this] {
            // The rule has to run before the level is read, or the entry would hold the value left
            // by the lowering.
            watcher->coordinator().applyLevelRule();
            levelsAfterHide.push_back(watcher->mainWindowLevel());
        };
        controller().setHooks(std::move(hooks));
    }
    void TearDown() override {
        // The order matters. Closing still runs with the hooks installed, and they use the
        // watcher. They capture this fixture, so they are cleared before it goes away, because the
        // controller is shared and outlives it. Deferred deletions are then delivered by hand, and
        // the watcher goes before the widget it was given.
        controller().closeSettings();
        controller().setHooks({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        watcher.reset();
        main.reset();
    }

    static QBSettingsController& controller() { return QBSettingsController::shared(); }

    SettingsWindow* showSettings() {
        controller().showSettings();
        SettingsWindow* window = controller().settingsWindow();
        // A null window is returned as it is, so a caller that needs one must assert. A failed
        // exposure wait is recorded but does not stop the test.
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }

    std::unique_ptr<QWidget> main;
    std::unique_ptr<MainWindowLevelWatcher> watcher;
    bool onboardingPending = false;
    int lowered = 0;
    // One entry per restore call, oldest first. Comparing with a one-element vector therefore
    // checks both the level and that the hook ran exactly once.
    std::vector<int> levelsAfterHide;
};

TEST_F(SettingsWindowTest, TwoShowsBuildOneWindowAndLowerTheMainWindowTwice) {
    SettingsWindow* first = showSettings();
    ASSERT_NE(first, nullptr);
    SettingsWindow* second = showSettings();
    EXPECT_EQ(first, second);
    // The second show finds the window already up and must still lower the main window, hence two
    // and not one.
    EXPECT_EQ(lowered, 2);
    EXPECT_EQ(watcher->mainWindowLevel(), kNormal);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quenbrook Settings"));
    EXPECT_EQ(first->size(), QSize(500, 450));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(SettingsWindowTest, TheTabSurvivesACloseAndReopen) {
    SettingsWindow* window = showSettings();
    window->settingsView()->setCurrentIndex(2);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(showSettings(), window);
    EXPECT_EQ(window->settingsView()->currentTag(), QStringLiteral("tracking"));
}

TEST_F(SettingsWindowTest, AfterCloseSettingsANewWindowOpensCentredOnGeneral) {
    SettingsWindow* window = showSettings();
    window->settingsView()->setCurrentIndex(3);
    // A QPointer becomes null when its object is destroyed, which the raw pointer could not show.
    QPointer<SettingsWindow> old(window);
    controller().closeSettings();
    // The controller must let go of the window at once, before the deferred deletion is delivered
    // below.
    EXPECT_EQ(controller().settingsWindow(), nullptr);
    EXPECT_EQ(levelsAfterHide, std::vector<int>{kFloating});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    SettingsWindow* fresh = showSettings();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->settingsView()->currentTag(), QStringLiteral("general"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The distance is the horizontal plus the vertical offset: 5 and 3 pixels give 8 and pass, 5
    // and 4 give 9 and fail.
    EXPECT_LE((fresh->frameGeometry().center() - available.center()).manhattanLength(), 8);
}

TEST_F(SettingsWindowTest, CloseSettingsOnAHiddenWindowStillRestoresTheLevel) {
    SettingsWindow* window = showSettings();
    window->close();
    // Drops what the plain close recorded, so the check below sees only the restore made by
    // closeSettings.
    levelsAfterHide.clear();
    controller().closeSettings();
    EXPECT_EQ(levelsAfterHide, std::vector<int>{kFloating});
}

TEST_F(SettingsWindowTest, TheProductMenuOpensTheSettingsWindowThroughTheApplicationDelegate) {
    QBAppDelegate delegate({});
    installProductMenuServices(delegate, nullptr);
    ProductMenuServices::shared()->showSettings();
    // The default services go back before the first assertion that can end the test early, so
    // later tests never find the ones installed here.
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>());
    ASSERT_NE(controller().settingsWindow(), nullptr);
    EXPECT_TRUE(controller().settingsWindow()->isVisible());
    EXPECT_EQ(lowered, 1);
}

enum class CloseBy { escape, ctrlPeriod, closeButton };
enum class Situation { alone, onboardingPending, otherWindowUp };

struct CloseCase {
    const char* name;
    CloseBy by;
    Situation situation;
    int level;
};

// SettingsWindowTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second Test base.
class SettingsWindowCloses : public SettingsWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(SettingsWindowCloses, TheLevelIsReadAfterTheWindowIsHidden) {
    const CloseCase& c = GetParam();
    // Declared at test scope so that the other window is still up when the level is worked out
    // after the close.
    std::unique_ptr<QWidget> other;
    if (c.situation == Situation::otherWindowUp) {
        other = std::make_unique<QWidget>();
        other->setWindowTitle(QStringLiteral("another ordinary window"));
        ASSERT_TRUE(showActive(other.get()));
    }
    onboardingPending = c.situation == Situation::onboardingPending;
    SettingsWindow* window = showSettings();
    ASSERT_TRUE(showActive(window));
    switch (c.by) {
        case CloseBy::escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case CloseBy::ctrlPeriod:
            QTest::keyClick(window, Qt::Key_Period, Qt::ControlModifier);
            break;
        case CloseBy::closeButton:
            // The window manager's close button sends a close event.
            window->windowHandle()->close();
            break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(levelsAfterHide, std::vector<int>{c.level});
    // Kept for the next show.
    EXPECT_EQ(controller().settingsWindow(), window);
}

// Floating is expected only when nothing else holds the main window down. Escape alone gives
// kFloating, while the same key with onboarding pending or another window up gives kNormal. The
// names pass through caseName because GoogleTest does not accept spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Closes, SettingsWindowCloses,
    ::testing::Values(
        CloseCase{"escape alone", CloseBy::escape, Situation::alone, kFloating},
        CloseCase{"ctrl period alone", CloseBy::ctrlPeriod, Situation::alone, kFloating},
        CloseCase{"close button alone", CloseBy::closeButton, Situation::alone, kFloating},
        CloseCase{"escape while onboarding", CloseBy::escape, Situation::onboardingPending, kNormal},
        CloseCase{"close button while onboarding", CloseBy::closeButton, Situation::onboardingPending,
                  kNormal},
        CloseCase{"escape with another window", CloseBy::escape, Situation::otherWindowUp, kNormal},
        CloseCase{"ctrl period with another window", CloseBy::ctrlPeriod, Situation::otherWindowUp, kNormal}),
    [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace quenbrook
