// A tip's popover at its anchor: shown only while its tip is current and tips are allowed; its close
// button ends the tip for good.
#include "TestPaths.h"
#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"
#include "integrations/ui/TipPopover.h"
#include "kit/ui/PopoverHost.h"

#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

namespace {

class TipPopoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        center =
            std::make_unique<TipCenter>(TipCenter::featureTips(), home.filePath(QStringLiteral("Tips.json")));
        bool done = false;
        center->load([&](std::optional<platform::Error>) { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        state = std::make_unique<OnboardingSheetState>(center.get());
        window.resize(300, 120);
        auto* layout = new QVBoxLayout(&window);
        favorites = new QPushButton(QStringLiteral("Favorites"), &window);
        layout->addWidget(favorites);
        window.show();
    }
    void TearDown() override {
        anchor.reset();
        center->flushForTesting();
    }

    TempHome home;
    std::unique_ptr<TipCenter> center;
    std::unique_ptr<OnboardingSheetState> state;
    QWidget window;
    QPushButton* favorites = nullptr;
    std::unique_ptr<TipAnchor> anchor;
};

TEST_F(TipPopoverTest, ShowsOnlyWhileCurrentAndAllowed) {
    anchor =
        std::make_unique<TipAnchor>(favorites, QString(TipCenter::kFavoritesTip), center.get(), state.get());
    center->setOnboardingCompleted(true);
    state->setAllowsTips(true);
    ASSERT_TRUE(test::drainMainQueue());
    // The watched-folders tip comes first.
    EXPECT_FALSE(anchor->isShowing());
    center->invalidate(QString(TipCenter::kWatchedFoldersTip),
                       TipCenter::InvalidationReason::actionPerformed);
    EXPECT_TRUE(test::waitUntil([&] { return anchor->isShowing(); }));
    // The onboarding sheet comes up: tips go away until it is closed.
    state->setAllowsTips(false);
    EXPECT_FALSE(anchor->isShowing());
    state->setAllowsTips(true);
    EXPECT_TRUE(test::waitUntil([&] { return anchor->isShowing(); }));
    // The user toggles the favorites: the tip is done.
    anchor->actionPerformed();
    EXPECT_FALSE(anchor->isShowing());
    EXPECT_EQ(center->invalidationReason(QString(TipCenter::kFavoritesTip)),
              TipCenter::InvalidationReason::actionPerformed);
    EXPECT_EQ(center->currentTipIdentifier(), QString(TipCenter::kFiltersTip));
}

TEST_F(TipPopoverTest, TheCloseButtonInvalidatesTheTipWithTipClosed) {
    anchor = std::make_unique<TipAnchor>(favorites, QString(TipCenter::kWatchedFoldersTip), center.get(),
                                         state.get());
    center->setOnboardingCompleted(true);
    state->setAllowsTips(true);
    ASSERT_TRUE(test::waitUntil([&] { return anchor->isShowing(); }));
    TipView* view = anchor->view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("Manage Watched Folders"));
    EXPECT_EQ(view->closeButton()->accessibleName(), QStringLiteral("Close tip"));
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    EXPECT_TRUE(anchor->popover()->grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/tip-popover.png")));
    view->closeButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !anchor->isShowing(); }));
    EXPECT_EQ(center->invalidationReason(QString(TipCenter::kWatchedFoldersTip)),
              TipCenter::InvalidationReason::tipClosed);
}

// Two tips in a row: the second waits a pause after the first went, then lies inside the window under
// its anchor, its arrow pointing at the anchor's middle.
TEST_F(TipPopoverTest, TheNextTipWaitsAPauseAndPointsAtItsAnchorFromInsideTheWindow) {
    window.resize(600, 400);
    auto* folders = new QPushButton(QStringLiteral("Folders"), &window);
    static_cast<QVBoxLayout*>(window.layout())->insertWidget(0, folders);
    static_cast<QVBoxLayout*>(window.layout())->addStretch(1);
    ASSERT_TRUE(test::waitUntil([&] { return folders->isVisible() && window.height() >= 400; }));
    auto first = std::make_unique<TipAnchor>(folders, QString(TipCenter::kWatchedFoldersTip), center.get(),
                                             state.get());
    anchor =
        std::make_unique<TipAnchor>(favorites, QString(TipCenter::kFavoritesTip), center.get(), state.get());
    center->setOnboardingCompleted(true);
    state->setAllowsTips(true);
    ASSERT_TRUE(test::waitUntil([&] { return first->isShowing(); }));

    first->view()->closeButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !first->isShowing(); }));
    ASSERT_EQ(center->currentTipIdentifier(), QString(TipCenter::kFavoritesTip));
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_FALSE(anchor->isShowing());
    ASSERT_TRUE(test::waitUntil([&] { return anchor->isShowing(); }, 15000));

    const QRect tip = anchor->popover()->geometry();
    const QRect inside = window.geometry();
    const QRect button(favorites->mapToGlobal(QPoint(0, 0)), favorites->size());
    EXPECT_TRUE(inside.contains(tip))
        << tip.x() << "," << tip.y() << " " << tip.width() << "x" << tip.height();
    EXPECT_GT(tip.top(), button.bottom());
    TipView* view = anchor->view();
    ASSERT_TRUE(view->arrowOffset().has_value());
    EXPECT_EQ(view->arrowEdge(), TipView::ArrowEdge::Top);
    EXPECT_NEAR(view->mapToGlobal(QPoint(*view->arrowOffset(), 0)).x(), button.center().x(), 1);
    EXPECT_TRUE(anchor->popover()->grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/tip-popover-arrow.png")));
}

}  // namespace

// Natively on Wayland a program cannot place a window of its own: a tip is a tool tip there, which the
// compositor shows beside its owner window; an editor that takes the keyboard stays a tool window, as
// every host is on X11.
TEST(PopoverHostWindowKind, ATipIsAToolTipOnlyNativelyOnWayland) {
    const auto kind = [](bool activates, const char* platform) {
        return PopoverHost::windowFlagsFor(activates, QString::fromLatin1(platform)) & Qt::WindowType_Mask;
    };
    EXPECT_EQ(kind(false, "wayland"), Qt::ToolTip);
    EXPECT_EQ(kind(false, "wayland-egl"), Qt::ToolTip);
    EXPECT_EQ(kind(true, "wayland"), Qt::Tool);
    EXPECT_EQ(kind(false, "xcb"), Qt::Tool);
    EXPECT_EQ(kind(true, "xcb"), Qt::Tool);
    EXPECT_TRUE(PopoverHost::windowFlagsFor(false, u"wayland").testFlag(Qt::FramelessWindowHint));
}
