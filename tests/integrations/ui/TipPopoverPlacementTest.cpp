// Under a real window manager: a tip's popover at a button on the right edge of the screen stays on
// the screen, beside its anchor, and leaves the keyboard in its window.
#include "TestPaths.h"
#include "integrations/OnboardingSheetState.h"
#include "integrations/TipCenter.h"
#include "integrations/ui/TipPopover.h"
#include "kit/ui/PopoverHost.h"

#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::TempHome;

namespace {

TEST(TipPopoverPlacement, AtTheRightEdgeTheTipStaysOnScreenBesideItsAnchor) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display";
    }
    TempHome home;
    TipCenter center(TipCenter::featureTips(), home.filePath(QStringLiteral("Tips.json")));
    bool loaded = false;
    center.load([&](std::optional<platform::Error>) { loaded = true; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }));
    OnboardingSheetState state(&center);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* button = new QPushButton(QStringLiteral("Favorites"), &window);
    layout->addWidget(button);
    window.resize(220, 60);
    window.move(screen.right() - 220, screen.top() + 40);
    window.show();
    ASSERT_TRUE(test::waitUntil(
        [&] { return window.isVisible() && window.frameGeometry().right() >= screen.right() - 40; }));

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    TipAnchor anchor(button, QString(TipCenter::kFiltersTip), &center, &state);
    center.setOnboardingCompleted(true);
    center.invalidate(QString(TipCenter::kWatchedFoldersTip), TipCenter::InvalidationReason::actionPerformed);
    center.invalidate(QString(TipCenter::kFavoritesTip), TipCenter::InvalidationReason::actionPerformed);
    state.setAllowsTips(true);
    ASSERT_TRUE(test::waitUntil([&] { return anchor.isShowing(); }));
    PopoverHost* popover = anchor.popover();
    const QRect anchorRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Wait for the window manager to settle the popover where it was put.
    ASSERT_TRUE(test::waitUntil([&] { return screen.contains(popover->frameGeometry()); }))
        << "popover " << popover->frameGeometry().x() << "," << popover->frameGeometry().y() << " "
        << popover->frameGeometry().width() << "x" << popover->frameGeometry().height();
    EXPECT_FALSE(popover->frameGeometry().intersects(anchorRect));
    // Beside: directly below the anchor, within a small gap.
    EXPECT_GE(popover->frameGeometry().top(), anchorRect.bottom());
    EXPECT_LE(popover->frameGeometry().top() - anchorRect.bottom(), 24);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(test::drainMainQueue());
    // The tip only informs: the keyboard stays in the window.
    EXPECT_TRUE(window.isActiveWindow());
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral(QB_SCREENSHOT_DIR "/tip-popover-right-edge.png"));
}

}  // namespace
