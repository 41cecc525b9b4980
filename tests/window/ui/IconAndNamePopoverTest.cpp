/*
 * Tests the popover's placement first as plain arithmetic over a table of rectangles, then with
 * real windows. The fixture installs an editor factory that keeps the image path and the close
 * callback it is given, so a test can inspect the one and call the other. A test presents the
 * editor, waits through shownHost until the host window is exposed, and then reads its geometry or
 * sends it input. The factory is set through a static function and captures the fixture, so it is
 * removed again in TearDown.
 */
#include "window/ui/IconAndNamePopover.h"

#include "kit/ui/PopoverHost.h"
#include "window/ui/MainWindowLevelWatcher.h"

#include "CaseNames.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quenbrook {
namespace {

// An upper limit only: the waits return as soon as their condition holds.
constexpr int kWaitLimitMilliseconds = 5000;

// The expected point is the popover's top left corner, in the same coordinates as the anchor and
// the area.
struct PlacementCase {
    std::string name;
    QRectF anchor;
    PopoverHost::Edge edge;
    QPointF expected;
};

class PopoverPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// A 300 x 200 popover on a 1920 x 1052 area below a 28 px panel.
TEST_P(PopoverPlacementTest, PlacesNextToAnchor) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(PopoverHost::placement(QSizeF(300, 200), c.anchor, c.edge, QRectF(0, 28, 1920, 1052)),
              c.expected);
}

// The gap to the anchor is 8. On the right, x is 100 + 200 + 8 = 308 and y is 420 - 100 = 320. At
// 1700 the right side would need 2208 of 1920, so x becomes 1700 - 8 - 300 = 1392. Centred on y 40
// the top would be -60, so it is held at 28. Below, x is 960 - 150 = 810 and y is 541 + 8 = 549;
// from 1000 the bottom would pass 1080, so y becomes 1000 - 8 - 200 = 792.
INSTANTIATE_TEST_SUITE_P(
    Table, PopoverPlacementTest,
    ::testing::Values(PlacementCase{"right of anchor centred on it", QRectF(100, 400, 200, 40),
                                    PopoverHost::Edge::Right, QPointF(308, 320)},
                      PlacementCase{"no room on the right opens on the left", QRectF(1700, 400, 200, 40),
                                    PopoverHost::Edge::Right, QPointF(1392, 320)},
                      PlacementCase{"anchor near top kept below panel", QRectF(100, 30, 200, 20),
                                    PopoverHost::Edge::Right, QPointF(308, 28)},
                      PlacementCase{"below a middle rect", QRectF(959, 540, 2, 1), PopoverHost::Edge::Below,
                                    QPointF(810, 549)},
                      PlacementCase{"no room below opens above", QRectF(959, 1000, 2, 1),
                                    PopoverHost::Edge::Below, QPointF(810, 792)}),
    test::CaseNameOf());

class IconAndNamePopoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        main_ = std::make_unique<QWidget>();
        main_->setGeometry(200, 150, 600, 400);
        main_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get(), kWaitLimitMilliseconds));
        IconAndNamePopover::setEditorFactory([this](Filter*, const std::optional<QString>& imagePath,
                                                    std::function<void()> close) -> QWidget* {
            imagePath_ = imagePath;
            close_ = std::move(close);
            auto* editor = new QLabel(QStringLiteral("name and icon"));
            editor->setFixedSize(240, 160);
            // Held in a QPointer, which turns null when the editor is deleted, so the fixture
            // never owns it.
            editor_ = editor;
            return editor;
        });
        popover_ = std::make_unique<IconAndNamePopover>(main_.get(), [this] { ++lowered_; });
    }

    // The popover goes first because it was built on the main window's pointer. The factory is
    // cleared while the fixture it captures still exists.
    void TearDown() override {
        popover_.reset();
        IconAndNamePopover::setEditorFactory({});
        main_.reset();
    }

    // Returns null when nothing was presented, which the caller has to assert. The wait uses
    // EXPECT because gtest's fatal assertions only compile in functions returning void.
    PopoverHost* shownHost() {
        PopoverHost* host = popover_->host();
        if (host) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host, kWaitLimitMilliseconds));
        }
        return host;
    }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<IconAndNamePopover> popover_;
    std::optional<QString> imagePath_;
    std::function<void()> close_;
    QPointer<QWidget> editor_;
    int lowered_ = 0;
};

TEST_F(IconAndNamePopoverTest, WithoutAnchorOpensInMiddleOfMainWindow) {
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(lowered_, 1);
    const QPoint middle = main_->mapToGlobal(main_->rect().center());
    const QRect frame = host->frameGeometry();
    // Centres of integer rectangles are rounded, so a difference of up to 2 pixels is accepted.
    EXPECT_LE(std::abs(frame.center().x() - middle.x()), 2) << frame.center().x() << " vs " << middle.x();
    EXPECT_GE(frame.top(), middle.y());            // opens under the middle
    EXPECT_EQ(host->parentWidget(), main_.get());  // transient for the main window
    EXPECT_NE(host->windowType(), Qt::Popup);
    EXPECT_TRUE(MainWindowLevelWatcher::leavesLevelToRule(host));
}

TEST_F(IconAndNamePopoverTest, WithAnchorOpensOnItsRight) {
    // In screen coordinates, inside the main window set up at 200, 150. Its right edge is 370, and
    // the host must start there or further right.
    const QRectF anchor(250, 300, 120, 30);
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, anchor);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);
    EXPECT_GE(host->frameGeometry().left(), anchor.x() + anchor.width());
}

// Beside a tile near the top of the window, centred on the tile it would reach over the window's title
// bar: it starts at the top of the window's own area instead, still on the tile's right.
TEST_F(IconAndNamePopoverTest, BesideAnAnchorNearTheWindowsTopItStaysBelowTheTitleBar) {
    const QPoint top = main_->mapToGlobal(QPoint(0, 0));
    // The anchor's centre lies 28 below the window's top. The editor alone is 160 high, so centred
    // there it would start 52 above that top.
    const QRectF anchor(top.x() + 4, top.y() + 10, 36, 36);
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, anchor);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);
    const QRect frame = host->frameGeometry();
    EXPECT_EQ(frame.top(), top.y());
    EXPECT_GE(frame.left(), anchor.right());
    EXPECT_GE(frame.bottom(), anchor.bottom());
}

TEST_F(IconAndNamePopoverTest, DroppedImageIsPreselected) {
    popover_->presentIconAndNameEditor(nullptr, QStringLiteral("/images/dropped.png"), std::nullopt);
    ASSERT_NE(shownHost(), nullptr);
    // Compared as an optional, so a path that never reached the factory fails as well as a wrong
    // one.
    EXPECT_EQ(imagePath_, QStringLiteral("/images/dropped.png"));
}

TEST_F(IconAndNamePopoverTest, EditorCanCloseItsPopover) {
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);
    // This callback is filled only when the factory runs, so the editor must have been presented
    // before. The host is still read afterwards: closing is expected to hide it, not to delete it
    // at once.
    close_();
    EXPECT_FALSE(host->isVisible());
}

TEST_F(IconAndNamePopoverTest, WithoutEditorNothingShows) {
    IconAndNamePopover::setEditorFactory({});
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    // Both outcomes are accepted: no host at all, or one that exists but stays hidden.
    EXPECT_TRUE(popover_->host() == nullptr || !popover_->host()->isVisible());
}

TEST_F(IconAndNamePopoverTest, WithoutMainWindowNothingHappens) {
    // A second popover, counting into the same member as the fixture's own. The count staying 0
    // shows that the main window is not lowered when there is nothing to open over.
    IconAndNamePopover popover(nullptr, [this] { ++lowered_; });
    popover.presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    EXPECT_EQ(popover.host(), nullptr);
    EXPECT_EQ(lowered_, 0);
}

TEST_F(IconAndNamePopoverTest, EscapeCloses) {
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);
    QTest::keyClick(host, Qt::Key_Escape);
    EXPECT_FALSE(host->isVisible());
}

TEST_F(IconAndNamePopoverTest, FileDialogFromPopoverLeavesItOpen) {
    popover_->presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    PopoverHost* host = shownHost();
    ASSERT_NE(host, nullptr);

    // Parented to the editor, so the dialog belongs to the popover's own widget tree. Qt's own
    // dialog is used because a native one could not be clicked through QTest.
    QFileDialog chooser(editor_, QStringLiteral("Choose an image"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser, kWaitLimitMilliseconds));
    QTest::mouseClick(&chooser, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // Lets events already queued by the click run first, so that a close they would cause shows in
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->isVisible());
    chooser.reject();
    EXPECT_TRUE(host->isVisible());

    // A click into the main window closes it.
    QTest::mouseClick(main_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host->isVisible(); }, kWaitLimitMilliseconds));
}

}  // namespace
}  // namespace quenbrook
