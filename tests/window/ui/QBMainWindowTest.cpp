// The real main window with its controller on the offscreen platform: keys, the close button, the
// list it shows, the preview panel and the first show's sheet.
#include "../MainWindowFakes.h"
#include "FakePreviewPanel.h"
#include "MainWindowAssemblyFixture.h"
#include "ManualClock.h"
#include "kit/SettingKeys.h"

#include "integrations/OnboardingSheetState.h"
#include "integrations/ui/OnboardingSheetView.h"
#include "items/ItemsConstants.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/PreviewPanel.h"
#include "kit/SharedConstants.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/QBAppDelegate.h"
#include "window/QBMainWindowController.h"
#include "window/ui/ControlsBarView.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/MainWindowView.h"
#include "window/ui/OnboardingSheetHost.h"
#include "window/ui/QBMainWindow.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// ---- keys ----

// What one key press asked of the delegate: "flag", "unflag", "favorite", "unfavorite".
struct ItemKeyCase {
    // Also the case's label in the test output, through test::CaseNameOf().
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The calls in order; empty means that the key must reach neither callback.
    std::vector<std::string> expected;
};

// Uses the bare window with a recording delegate, without a controller or assembly, so a failure
// here points to the window's own key handling.
class QBMainWindowItemKeys : public ::testing::TestWithParam<ItemKeyCase> {};

TEST_P(QBMainWindowItemKeys, FlagAndFavoriteOnlyWithExactlyTheirModifiers) {
    const ItemKeyCase& c = GetParam();
    // Declared before the window, so the temporary home is still there when the window is
    // destroyed.
    test::TempHome home;
    QBMainWindow window;
    std::vector<std::string> calls;
    QBMainWindow::Delegate delegate;
    // Each callback records which way it was called. Comparing the whole list catches a missing
    // call as well as a doubled or a wrong one.
    delegate.flagItems = [&](bool flag) { calls.push_back(flag ? "flag" : "unflag"); };
    delegate.favoriteItems = [&](bool favorite) { calls.push_back(favorite ? "favorite" : "unfavorite"); };
    window.setDelegate(std::move(delegate));
    window.show();
    window.activateWindow();
    // Qt matches shortcuts against the active window, so a key sent earlier could be missed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, c.key, c.modifiers);
    EXPECT_EQ(calls, c.expected);
}

// The combinations with an extra modifier matter most: Ctrl Shift F contains Ctrl, yet must record
// nothing, so a test for the Ctrl bit alone would fail here. Only adding Alt turns the action into
// its opposite.
INSTANTIATE_TEST_SUITE_P(
    Keys, QBMainWindowItemKeys,
    ::testing::Values(
        ItemKeyCase{"Ctrl F flags", Qt::Key_F, Qt::ControlModifier, {"flag"}},
        ItemKeyCase{"Ctrl Alt F unflags", Qt::Key_F, Qt::ControlModifier | Qt::AltModifier, {"unflag"}},
        ItemKeyCase{"Ctrl Shift F passes", Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, {}},
        ItemKeyCase{"Ctrl Super F passes", Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier, {}},
        ItemKeyCase{"plain F passes", Qt::Key_F, Qt::NoModifier, {}},
        ItemKeyCase{"Ctrl S favorites", Qt::Key_S, Qt::ControlModifier, {"favorite"}},
        ItemKeyCase{
            "Ctrl Alt S unfavorites", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, {"unfavorite"}},
        ItemKeyCase{"Ctrl Shift S passes", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, {}},
        ItemKeyCase{"plain S passes", Qt::Key_S, Qt::NoModifier, {}}),
    test::CaseNameOf());

// ---- the window with its controller ----

TEST_F(MainWindowAssemblyTest, TheCloseButtonHidesTheWindowWhichStaysWithItsFrameSaved) {
    // Without the fade the hide is complete when close() returns, so the checks can follow at
    // once.
    platform::UserDefaults::standard().setValue(QString(kFadeOutKey.name), false);
    build();
    // A QPointer turns null when its object is deleted, which lets the test see that closing kept
    // the window alive.
    QPointer<QBMainWindow> window = assembly_->window();
    controller().showMainWindow();
    ASSERT_TRUE(window->isVisible());
    // close() returns false when the window refuses the close event: it is hidden, not closed.
    EXPECT_FALSE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller().isMainWindowVisible());
    ASSERT_TRUE(window);
    EXPECT_FALSE(platform::UserDefaults::standard().get(kMainWindowFrameKey).isEmpty());
    // The saved frame comes back with the next window.
    const QRect frame = window->geometry();
    // The first assembly is gone before the second is built, so the size can only come from the
    // stored settings. The position is not compared.
    assembly_.reset();
    build();
    EXPECT_EQ(assembly_->window()->geometry().size(), frame.size());
}

TEST_F(MainWindowAssemblyTest, TheControlsBarPickersAndToggleGoThroughTheWindowsActions) {
    // The controller's settings apart from the standard ones: a write there came through its actions.
    platform::UserDefaults controllerDefaults(home_.filePath(QStringLiteral("controller.cbor")));
    MainWindowAssembly::Options options;
    options.environment.defaults = &controllerDefaults;
    build(std::move(options));
    ControlsBarView* bar = assembly_->view()->controlsBar();
    ASSERT_NE(bar, nullptr);
    // The button's id in the group is the value stored: id 0 for the row mode here, id 1 for the
    // sort mode below.
    bar->pickerGroup(QString(kRowModeKey.name))->button(0)->click();
    bar->pickerGroup(QString(kSortModeKey.name))->button(1)->click();
    bar->activeAppToggle()->click();
    // The fallback of -1 tells a missing value from a stored 0.
    EXPECT_EQ(controllerDefaults.integerValue(QString(kRowModeKey.name), -1), 0);
    EXPECT_EQ(controllerDefaults.integerValue(QString(kSortModeKey.name), -1), 1);
    EXPECT_TRUE(controllerDefaults.boolValue(QString(kOnlyActiveAppKey.name), false));
    // The other half of the proof: a bar that wrote its settings directly would leave values in
    // the standard store.
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(QString(kRowModeKey.name)));
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(QString(kSortModeKey.name)));
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(QString(kOnlyActiveAppKey.name)));
}

TEST_F(MainWindowAssemblyTest, AnItemAddedWhileHiddenIsListedAfterTheShow) {
    build();
    ItemsManagerWrapper* items = assembly_->itemsManager();
    // Taken before the change, so that the later wait recognises a new list by its higher version.
    const qint64 before = items->itemsVersion();
    source_->items = {webItem(QStringLiteral("https://added.example/"))};
    platform::NotificationCenter::defaultCenter().post(
        QString(ZMDataModel::kItemsListShouldRefreshNotification));
    // Lets the work queued on the main queue by the notification run before the pending flag is
    // read.
    drainMain();
    ASSERT_TRUE(items->pendingRefresh());  // hidden: the refresh waits
    controller().showMainWindow();
    // The will-notice found the window visible and started the refresh.
    ASSERT_FALSE(source_->pendingRefreshes.empty());
    // The fake source holds each refresh until told to finish, so the test decides when the result
    // arrives. The list is updated some time after that, hence the wait.
    source_->completeAll();
    ASSERT_TRUE(test::waitUntil([&] { return items->itemsVersion() > before; }));
    ASSERT_EQ(items->filteredItems().size(), 1u);
    EXPECT_EQ(items->filteredItems().front()->url(), QUrl(QStringLiteral("https://added.example/")));
}

TEST_F(MainWindowAssemblyTest, AHideClosesAVisiblePreviewPanel) {
    auto panel = std::make_shared<FakePreviewPanel>();
    // Replaces the shared panel with the fake, whose counter shows whether a hide closed it.
    PreviewPanel::setShared(panel);
    build();
    controller().showMainWindow();
    controller().hideMainWindowAnimated(false);
    EXPECT_EQ(panel->closes, 0);  // not shown: nothing to close
    controller().showMainWindow();
    panel->show();
    controller().hideMainWindowAnimated(true);
    // Checked straight after the call: even with an animated hide the panel must not wait for the
    // end of a fade.
    EXPECT_EQ(panel->closes, 1);
    EXPECT_FALSE(panel->visible);
}

TEST_F(MainWindowAssemblyTest, TheFadeHidesTheWindowAtItsEndAndAShowDuringItKeepsTheWindow) {
    // Created before the window, so the test moves the fade's time itself and no real time has to
    // pass.
    test::ManualClock clock;
    build();
    QBMainWindow* window = assembly_->window();
    controller().showMainWindow();
    controller().hideMainWindow();
    ASSERT_TRUE(controller().isFading());
    // A show in the middle of a fade must cancel it and restore full opacity at once.
    controller().showMainWindowWithoutRepositioning();
    EXPECT_FALSE(controller().isFading());
    EXPECT_EQ(window->windowOpacity(), 1.0);
    // If the cancelled fade were still running, it would reach its end here and hide the window.
    clock.advance(QBMainWindowController::kFadeMilliseconds * 2);  // past the end the fade would have had
    EXPECT_TRUE(window->isVisible());

    controller().hideMainWindow();
    // This fade is left undisturbed. It hides the window at its end and sets the opacity back to
    // 1, since the next show would otherwise bring up a transparent window.
    ASSERT_TRUE(clock.advanceUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(window->windowOpacity(), 1.0);
}

TEST_F(MainWindowAssemblyTest, HidingTheProgramHidesOurOtherWindowsAndTheNextShowBringsThemBack) {
    platform::UserDefaults::standard().setValue(QString(kFadeOutKey.name), false);
    build();
    // A window without a parent that is never handed to the controller, so the hide has to find it
    // by itself.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window of ours"));
    other.show();
    controller().showMainWindow();
    controller().hideMainWindowAndApplication(false);
    EXPECT_FALSE(assembly_->window()->isVisible());
    EXPECT_FALSE(other.isVisible());
    // Showing the main window must also restore what the hide took down, without the test showing
    // the other window again.
    controller().showMainWindow();
    EXPECT_TRUE(assembly_->window()->isVisible());
    EXPECT_TRUE(other.isVisible());
}

TEST_F(MainWindowAssemblyTest, ANewUsersFirstShowBringsTheSheetOnAVisibleWindow) {
    waitingForOnboarding_ = true;
    build();
    QBMainWindow* window = assembly_->window();
    controller().showMainWindow();
    // The window is up but fully transparent until the sheet is presented; only then does its
    // opacity become 1.
    EXPECT_EQ(window->windowOpacity(), 0.0);
    OnboardingSheetHost* sheet = assembly_->onboardingSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return sheet->isPresented(); }));
    EXPECT_EQ(window->windowOpacity(), 1.0);
    EXPECT_EQ(sheet->sheet()->parentWidget(), window);
    // Window modal: the sheet blocks the main window it belongs to, not the program's other
    // windows.
    EXPECT_EQ(sheet->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->allowsTips());
    EXPECT_TRUE(controller().keepsMainWindowNormalLevel());
    // The first show for a new user stores a hot key; preparing the sheet ahead, in the next test,
    // must not.
    EXPECT_TRUE(platform::UserDefaults::standard().hasStoredValue(QString(kHotKeyKey.name)));

    // Changed before the accept, because the normal level must end as soon as the sheet closes.
    waitingForOnboarding_ = false;  // the sheet finished onboarding
    sheet->sheet()->accept();
    EXPECT_FALSE(sheet->isPresented());
    EXPECT_TRUE(sheet->allowsTips());
    EXPECT_FALSE(controller().keepsMainWindowNormalLevel());
}

TEST_F(MainWindowAssemblyTest, ASheetBuiltAheadPresentsNothingUntilTheShowAndIsTheOneShown) {
    waitingForOnboarding_ = true;
    build();
    OnboardingSheetHost* host = assembly_->onboardingSheet();
    ASSERT_NE(host, nullptr);
    // A step left over from an earlier sheet: the present starts again from the first page.
    OnboardingSheetState::shared().setStep(2);
    // Builds the sheet's view under the window but presents nothing: one hidden view exists, and
    // there is no dialog yet.
    controller().prepareOnboardingIfNeeded();
    const QList<OnboardingSheetView*> built = assembly_->window()->findChildren<OnboardingSheetView*>();
    ASSERT_EQ(built.size(), 1);
    EXPECT_FALSE(built.first()->isVisible());
    EXPECT_FALSE(host->isPresented());
    EXPECT_EQ(host->sheet(), nullptr);
    // Preparing must leave the settings alone; storing the hot key belongs to the show.
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(QString(kHotKeyKey.name)));

    controller().showMainWindow();
    // The order of the conditions matters: sheet() is null until the sheet is presented, and the
    // dialog may become visible slightly later.
    ASSERT_TRUE(test::waitUntil([&] { return host->isPresented() && host->sheet()->isVisible(); }));
    // The same object as before, so the show reuses the prepared view. The count of one below
    // rules out a second view beside it.
    EXPECT_EQ(host->sheetView(), built.first());
    EXPECT_EQ(host->sheetView()->flow(), OnboardingSheetState::Flow::newUser);
    // The step was set to 2 above, so the welcome page proves that presenting resets it. The
    // hidden back button fits a first page.
    EXPECT_EQ(host->sheetView()->currentPage(), OnboardingSheetView::Page::welcome);
    EXPECT_FALSE(host->sheetView()->backButton()->isVisible());
    EXPECT_EQ(assembly_->window()->findChildren<OnboardingSheetView*>().size(), 1);

    waitingForOnboarding_ = false;
    host->sheet()->accept();
    EXPECT_FALSE(host->isPresented());
}

}  // namespace
}  // namespace quenbrook
