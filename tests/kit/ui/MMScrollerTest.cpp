// The floating scroller: its knob shows while scrolling or under the pointer and fades out in ten
// steps of its own timer once left alone; it floats over the content and hides when all fits.
#include "kit/ui/MMScrollView.h"
#include "kit/ui/MMScroller.h"

#include "KitViewsTestSupport.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::sendEnter;
using quenbrook::test::sendLeave;
using quenbrook::test::showActive;

namespace {

// Counts the presses that reach the document beneath the scroller. The base handler is not called,
// so a press is accepted here and goes no further.
class PressRecorder : public QWidget {
  public:
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class MMScrollerTest : public ::testing::Test {
  protected:
    // The document is 1000 high in a view of 300, so there is something to scroll and the scroller
    // is not hidden. The window is shown before the tests begin because they depend on real
    // geometry.
    void SetUp() override {
        view = new MMScrollView(&window);
        document = new PressRecorder;
        document->resize(200, 1000);
        view->setWidget(document);
        view->setGeometry(0, 0, 200, 300);
        showActive(window, QRect(100, 100, 200, 300));
        scroller = view->scroller();
    }
    // The preferred style is static and shared by all scrollers, so it is put back here even when
    // a test stops halfway with Overlay set.
    void TearDown() override { MMScroller::setPreferredScrollerStyle(MMScroller::ScrollerStyle::Legacy); }

    // Fires fade steps until none is left; answers how many fired.
    int fadeOut() {
        int steps = 0;
        // The limit of 100 ends the loop if a faulty fade keeps asking for another step.
        while (scroller->fireFadeStep() && steps < 100)
            ++steps;
        return steps;
    }

    // The window owns the view, and setWidget gives the document to the view, so the raw pointers
    // below need no delete.
    QWidget window;
    MMScrollView* view = nullptr;
    PressRecorder* document = nullptr;
    MMScroller* scroller = nullptr;
};

// The test fires the wait and the fade steps by hand, so it does not depend on real time.
TEST_F(MMScrollerTest, AScrollShowsTheKnobWhichFadesInTenStepsAfterTheWait) {
    scroller->setValue(50);
    EXPECT_EQ(scroller->animationStep(), 10);
    // The knob is half transparent even at full strength: step 10 means an alpha of 0.5, and step
    // 0 means 0.
    EXPECT_DOUBLE_EQ(scroller->knobAlpha(), 0.5);
    EXPECT_TRUE(scroller->knobVisible());
    EXPECT_FALSE(scroller->isFadeStepPending());  // no fading during the wait
    ASSERT_TRUE(scroller->isShowKnobAfterDelayPending());

    ASSERT_TRUE(scroller->fireShowKnobAfterDelay());
    EXPECT_FALSE(scroller->disableFade());
    // The end of the wait takes the first step itself, from 10 to 9, so the fade steps fired below
    // start at 8.
    EXPECT_EQ(scroller->animationStep(), 9);
    // Each step lowers the knob by one tenth until it is gone; the tenth step only redraws.
    QList<int> steps;
    QList<bool> visible;
    while (scroller->fireFadeStep() && steps.size() < 100) {
        steps.append(scroller->animationStep());
        visible.append(scroller->knobVisible());
    }
    EXPECT_EQ(steps, (QList<int>{8, 7, 6, 5, 4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(visible, (QList<bool>{true, true, true, true, true, true, true, true, false, false}));
    EXPECT_DOUBLE_EQ(scroller->knobAlpha(), 0);
}

TEST_F(MMScrollerTest, ANewScrollDuringTheFadeShowsTheKnobAgain) {
    scroller->setValue(50);
    scroller->fireShowKnobAfterDelay();
    // The wait took the step to 9, and these two bring it to 7, well inside the fade.
    scroller->fireFadeStep();
    scroller->fireFadeStep();
    EXPECT_LT(scroller->animationStep(), 10);
    scroller->setValue(80);
    EXPECT_EQ(scroller->animationStep(), 10);
    EXPECT_TRUE(scroller->isShowKnobAfterDelayPending());
}

TEST_F(MMScrollerTest, TheSameValueAgainShowsNothing) {
    scroller->setValue(50);
    scroller->fireShowKnobAfterDelay();
    fadeOut();
    // The scroller already stands at 50, so nothing moves and no new wait begins.
    scroller->setValue(50);
    EXPECT_FALSE(scroller->knobVisible());
    EXPECT_FALSE(scroller->isShowKnobAfterDelayPending());
}

TEST_F(MMScrollerTest, TheKnobStaysWhileThePointerIsOverItAndFadesAfterItLeaves) {
    ASSERT_TRUE(scroller->hasTrackingArea());
    scroller->setValue(50);  // a scroll's wait is pending when the pointer arrives
    sendEnter(scroller);
    EXPECT_EQ(scroller->animationStep(), 10);
    EXPECT_TRUE(scroller->disableFade());
    // The wait left by the scroll may run out, but while disableFade holds it must not start the
    // fade, hence the count of 0 below.
    scroller->fireShowKnobAfterDelay();
    EXPECT_EQ(fadeOut(), 0);
    EXPECT_TRUE(scroller->knobVisible());

    // Leaving does not start the fade at once. It begins a new wait, and the ten steps follow when
    // that ends.
    sendLeave(scroller);
    EXPECT_TRUE(scroller->knobVisible());
    ASSERT_TRUE(scroller->fireShowKnobAfterDelay());
    EXPECT_EQ(fadeOut(), 10);
    EXPECT_FALSE(scroller->knobVisible());
}

TEST_F(MMScrollerTest, WithTheOverlayStyleThePointerIsNotFollowed) {
    scroller->setValue(50);
    scroller->fireShowKnobAfterDelay();
    fadeOut();
    // The static setter must reach scrollers that already exist, since this one drops its tracking
    // area without being rebuilt.
    MMScroller::setPreferredScrollerStyle(MMScroller::ScrollerStyle::Overlay);
    EXPECT_FALSE(scroller->hasTrackingArea());
    // The event is sent straight to the widget, so the scroller itself must disregard it.
    sendEnter(scroller);
    EXPECT_FALSE(scroller->knobVisible());
    MMScroller::setPreferredScrollerStyle(MMScroller::ScrollerStyle::Legacy);
    EXPECT_TRUE(scroller->hasTrackingArea());
}

TEST_F(MMScrollerTest, FloatsOverTheRightEdgeOfTheContent) {
    // The viewport keeps the full 200 pixels, so the scroller takes no room from the content. It
    // covers x 185 to 199, and the point probed at x 195 falls inside it.
    EXPECT_EQ(view->viewport()->width(), view->width());
    EXPECT_EQ(scroller->geometry(), QRect(view->width() - 15, 0, 15, view->height()));
    EXPECT_EQ(view->childAt(view->width() - 5, 10), scroller);
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
}

TEST_F(MMScrollerTest, ScrollingEitherBarMovesTheOther) {
    // The view's own bar stays out of sight but still holds the scroll position, so the two must
    // follow each other both ways.
    view->verticalScrollBar()->setValue(120);
    EXPECT_EQ(scroller->value(), 120);
    scroller->setValue(300);
    EXPECT_EQ(view->verticalScrollBar()->value(), 300);
}

TEST_F(MMScrollerTest, HidesWhileTheWholeDocumentFits) {
    EXPECT_FALSE(scroller->isHidden());
    // At 250 the document fits in the 300 high view, and at 900 it no longer does.
    document->resize(200, 250);
    EXPECT_TRUE(scroller->isHidden());
    document->resize(200, 900);
    EXPECT_FALSE(scroller->isHidden());
}

TEST_F(MMScrollerTest, AClickOnAFadedKnobGoesToTheDocument) {
    scroller->setValue(50);
    scroller->fireShowKnobAfterDelay();
    fadeOut();
    ASSERT_FALSE(scroller->knobVisible());
    // The click is sent to the scroller, which must pass it on because its knob is gone.
    QTest::mouseClick(scroller, Qt::LeftButton, {}, QPoint(7, 100));
    EXPECT_EQ(document->presses, 1);

    scroller->showScroller();
    QTest::mouseClick(scroller, Qt::LeftButton, {}, QPoint(7, 250));
    // The count stays at 1: while the knob shows, the scroller keeps the click.
    EXPECT_EQ(document->presses, 1);
}

TEST_F(MMScrollerTest, OnlyTheKnobIsDrawnAndOnlyWhileItShows) {
    // A filled background gives the content one known colour to compare against.
    document->setAutoFillBackground(true);
    scroller->setValue(200);
    // knobRect is in the scroller's coordinates, while the grabbed picture is in the view's, so
    // the scroller's position is added.
    const QPoint knobCentre = scroller->geometry().topLeft() + scroller->knobRect().center();
    const QPoint beside = knobCentre - QPoint(5, 0);  // left of the knob, inside the scroller's strip
    const QImage shown = view->grab().toImage();
    EXPECT_NE(shown.pixelColor(knobCentre), shown.pixelColor(beside));
    // The scroller paints no track: the content shows through beside the knob.
    EXPECT_EQ(shown.pixelColor(beside), document->palette().color(QPalette::Window));

    scroller->fireShowKnobAfterDelay();
    while (scroller->fireFadeStep()) {
    }
    const QImage faded = view->grab().toImage();
    EXPECT_EQ(faded.pixelColor(knobCentre), faded.pixelColor(beside));
}

TEST_F(MMScrollerTest, TheKnobIsAThinBarInsetFromTheEdge) {
    const QRect knob = scroller->knobRect();
    EXPECT_EQ(knob.width(), 4);
    // With the left edge at 6 or more and a width of 4, the knob's centre is at 7 or more. The
    // drawing test can thus step 5 pixels left and still be within the strip.
    EXPECT_GE(knob.x(), 6);
    EXPECT_GT(knob.height(), 4);
}

}  // namespace
