// The small kit views: the drawn-by-function view, the hover button, where the pointer is, pinned
// children, the rounded path and the text popover.
#include "kit/ImageOperations.h"
#include "kit/RoundedRectPath.h"
#include "kit/StringUtils.h"
#include "kit/ZMKitUtils.h"
#include "kit/ui/ViewExtensions.h"
#include "kit/ui/ZMBlockDrawView.h"
#include "kit/ui/ZMHoverButton.h"

#include "CaseNames.h"
#include "KitViewsTestSupport.h"

#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::movePointer;
using quenbrook::test::sendEnter;
using quenbrook::test::sendLeave;
using quenbrook::test::showActive;

namespace {

// Copies of an icon share its cache key while each call here yields a new one, so the tests can
// tell by key which icon a button shows.
QIcon solidIcon(Qt::GlobalColor color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// ---- block-drawn view ----

TEST(ZMBlockDrawView, DrawsOnlyWhatItsFunctionDraws) {
    QWidget* seenView = nullptr;
    ZMBlockDrawView view(QRect(0, 0, 40, 30),
                         [&seenView](ZMBlockDrawView* v, QPainter& painter, const QRect&) {
                             seenView = v;
                             painter.fillRect(v->rect(), Qt::red);
                         });
    // grab() paints the view without showing it and returns when that is done, so the function has
    // run before the checks read seenView. The pixel at (20, 15) is the middle of the 40 by 30
    // view.
    const QImage image = view.grab().toImage();
    EXPECT_EQ(seenView, &view);
    EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::red));
}

TEST(ZMBlockDrawView, ReportsOpacityAsToldAndIsNotOpaqueByDefault) {
    ZMBlockDrawView view;
    EXPECT_FALSE(view.reportAsOpaque());
    view.setReportAsOpaque(true);
    EXPECT_TRUE(view.reportAsOpaque());
}

// ---- hover button ----

class ZMHoverButtonTest : public ::testing::Test {
  protected:
    // The counters are cleared last because showing the button can already run the exit block;
    // each test then counts only what it causes itself.
    void SetUp() override {
        // The window is the button's parent and deletes it, so the fixture keeps a plain pointer.
        button = new ZMHoverButton(&window);
        button->setGeometry(20, 20, 40, 30);
        button->setIcon(normal);
        button->setHoverEnterBlock([this] { ++entered; });
        button->setHoverExitBlock([this] { ++exited; });
        showActive(window, QRect(200, 200, 200, 100));
        movePointer(QPoint(20, 20));  // on the screen, away from the window
        entered = exited = 0;
    }
    // Worked out at each call, since tests move and resize the button. For the initial 40 by 30
    // size the centre is (19, 14) in the button, or (39, 34) in the window.
    QPoint insideButton() const { return button->mapToGlobal(button->rect().center()); }

    QWidget window;
    ZMHoverButton* button = nullptr;
    QIcon normal = solidIcon(Qt::blue);
    int entered = 0;
    int exited = 0;
};

// The pointer has to be moved before the enter is sent, because the button checks the pointer's
// real place and ignores an enter that does not match it.
TEST_F(ZMHoverButtonTest, ShowsTheHoverImageWhileThePointerIsInside) {
    const QIcon hover = solidIcon(Qt::green);
    button->setHoverImage(hover);
    movePointer(insideButton());
    sendEnter(button);
    EXPECT_EQ(button->icon().cacheKey(), hover.cacheKey());
    EXPECT_EQ(entered, 1);

    movePointer(QPoint(20, 20));
    sendLeave(button);
    EXPECT_EQ(button->icon().cacheKey(), normal.cacheKey());
    // Only a lower bound: the exit block must have run, but how often is left open, whereas the
    // enter above is counted exactly.
    EXPECT_GE(exited, 1);
}

// With no hover image set, the icon is null during the hover. The button therefore has to keep its
// normal icon apart from the one it shows, or the leave could not bring it back.
TEST_F(ZMHoverButtonTest, WithoutAHoverImageShowsNoImageAndGetsItsImageBack) {
    movePointer(insideButton());
    sendEnter(button);
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_EQ(entered, 1);

    movePointer(QPoint(20, 20));
    sendLeave(button);
    EXPECT_EQ(button->icon().cacheKey(), normal.cacheKey());
}

// SetUp left the pointer at (20, 20) on the screen, outside the button, so the event alone must
// not start the hover look.
TEST_F(ZMHoverButtonTest, AnEnterWhileThePointerIsElsewhereChangesNothing) {
    sendEnter(button);
    EXPECT_EQ(button->icon().cacheKey(), normal.cacheKey());
    EXPECT_EQ(entered, 0);
}

// A change of geometry makes the button look at the pointer again and run the exit block if it is
// outside, even if no enter came before. An exit block must therefore bear being called without a
// matching enter.
TEST_F(ZMHoverButtonTest, MovingOrResizingWhileThePointerIsElsewhereCallsTheExitOncePerUpdate) {
    button->move(30, 25);
    EXPECT_EQ(exited, 1);
    button->resize(50, 30);
    EXPECT_EQ(exited, 2);
    EXPECT_EQ(entered, 0);
}

TEST_F(ZMHoverButtonTest, AHiddenButtonHasNoTrackingAndCallsNothingUntilShown) {
    EXPECT_TRUE(button->hasTrackingArea());
    button->hide();
    EXPECT_FALSE(button->hasTrackingArea());

    movePointer(insideButton());
    // The pointer stays inside through both changes: it is at (39, 34) in the window, and the
    // button now starts at (25, 25) and measures 45 by 35. The zero counts below thus come from
    // the button being hidden, not from the pointer being elsewhere.
    button->move(25, 25);
    button->resize(45, 35);
    sendEnter(button);
    sendLeave(button);
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(exited, 0);

    // Moved away before the button is shown, so that the update made by show() finds the pointer
    // outside and runs the exit block once, with no enter.
    movePointer(QPoint(20, 20));
    button->show();
    EXPECT_TRUE(button->hasTrackingArea());
    EXPECT_EQ(exited, 1);  // the look follows the pointer at once
}

TEST_F(ZMHoverButtonTest, AnInactiveWindowDoesNotFollowThePointer) {
    QWidget other;
    showActive(other, QRect(500, 400, 100, 100));
    // A precondition rather than a result: if the first window were still active, the enter below
    // would rightly count and the test would say nothing.
    ASSERT_FALSE(window.isActiveWindow());
    movePointer(insideButton());
    // Cleared after the pointer has moved, so the count covers just the enter sent next; the icon
    // check still covers the move.
    entered = 0;
    sendEnter(button);
    EXPECT_EQ(entered, 0);
    EXPECT_EQ(button->icon().cacheKey(), normal.cacheKey());
}

// ---- where the pointer is ----

struct PointerCase {
    // `local` is in the coordinates of the view under test, not of its window or the screen.
    const char* name;
    QPoint local;
    bool inside;
};

class MouseInside : public ::testing::TestWithParam<PointerCase> {};

TEST_P(MouseInside, AnswersFromThePointersCurrentPlace) {
    QWidget window;
    auto* view = new QWidget(&window);
    view->setGeometry(10, 10, 50, 40);
    showActive(window, QRect(100, 100, 200, 200));
    // No event is sent or processed between placing the cursor and asking, so both functions have
    // to read the cursor itself and cannot rely on an earlier enter or move event.
    QCursor::setPos(view->mapToGlobal(GetParam().local));
    EXPECT_EQ(zm_mouseLocation(view), GetParam().local);
    EXPECT_EQ(zm_mouseInside(view), GetParam().inside);
}

// The view is 50 by 40, so its pixels run from 0 to 49 across and 0 to 39 down. (49, 39) is the
// last one inside, and 50 or 40 is already outside.
INSTANTIATE_TEST_SUITE_P(Points, MouseInside,
                         ::testing::Values(PointerCase{"top left corner", {0, 0}, true},
                                           PointerCase{"bottom right pixel", {49, 39}, true},
                                           PointerCase{"just right of it", {50, 10}, false},
                                           PointerCase{"just below it", {10, 40}, false},
                                           PointerCase{"left of it", {-1, 10}, false}),
                         quenbrook::test::CaseNameOf());

TEST(AddSubviewConstrainedToBounds, TheSubviewFollowsEveryResize) {
    QWidget view;
    // The view is shown before the resize because Qt holds back the resize event of a hidden
    // widget until it is shown, and the subview's new size is checked right after resize().
    showActive(view, QRect(100, 100, 100, 80));
    // Created without a parent: the call below makes it a child of the view, which then owns and
    // deletes it.
    auto* subview = new QWidget;
    addSubviewConstrainedToBounds(&view, subview);
    EXPECT_EQ(subview->parentWidget(), &view);
    EXPECT_EQ(subview->geometry(), QRect(0, 0, 100, 80));
    view.resize(140, 30);
    EXPECT_EQ(subview->geometry(), QRect(0, 0, 140, 30));
}

// ---- rounded path ----

struct CornerCase {
    const char* name;
    // One bit for each corner, clockwise from the top left: 1, 2, 4, 8. They add up, so 15 rounds
    // all four.
    unsigned mask;
    bool topLeft, topRight, bottomRight, bottomLeft;  // rounded (the corner pixel lies outside)
    // The path's first point. With the top left rounded it is the lower end of that arc, (0, 15)
    // for a radius of 15; otherwise it is the corner (0, 0) itself, whatever the other corners
    // are.
    QPointF start;
};

class RoundedRectCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(RoundedRectCorners, RoundsExactlyTheMaskedCornersAsSeenOnScreen) {
    const CornerCase& c = GetParam();
    const QRectF rect(0, 0, 100, 60);
    const QPainterPath path = RoundedRectPath::bezierPathWithRoundedRect(rect, 15, c.mask);
    // A point one unit in from both edges tells the two shapes apart. The arc's centre is (15,
    // 15), and (1, 1) is about 19.8 away from it, more than the radius of 15, so a rounded corner
    // leaves it out while a square one contains it.
    EXPECT_EQ(!path.contains(QPointF(1, 1)), c.topLeft);
    EXPECT_EQ(!path.contains(QPointF(99, 1)), c.topRight);
    EXPECT_EQ(!path.contains(QPointF(99, 59)), c.bottomRight);
    EXPECT_EQ(!path.contains(QPointF(1, 59)), c.bottomLeft);
    EXPECT_TRUE(path.contains(QPointF(50, 30)));
    EXPECT_EQ(path.boundingRect(), rect);
    // It starts at the top-left corner and goes along the top edge first (clockwise on screen).
    EXPECT_EQ(QPointF(path.elementAt(0)), c.start);
    // A tenth of the way is far enough to be past the first arc. For mask 1 the outline is about
    // 313.6 long, so the point lies 31.4 along it; the arc takes 23.6, which leaves it on the top
    // edge near x = 22.8. A path going the other way round would be down the left edge here, with
    // a larger y.
    EXPECT_LT(path.pointAtPercent(0.1).y(), 1.0);
    EXPECT_GT(path.pointAtPercent(0.1).x(), c.start.x());
}

INSTANTIATE_TEST_SUITE_P(
    Masks, RoundedRectCorners,
    ::testing::Values(CornerCase{"mask 0 plain rectangle", 0, false, false, false, false, {0, 0}},
                      CornerCase{"mask 1 top left", 1, true, false, false, false, {0, 15}},
                      CornerCase{"mask 2 top right", 2, false, true, false, false, {0, 0}},
                      CornerCase{"mask 4 bottom right", 4, false, false, true, false, {0, 0}},
                      CornerCase{"mask 8 bottom left", 8, false, false, false, true, {0, 0}},
                      CornerCase{"mask 15 all corners", 15, true, true, true, true, {0, 15}}),
    quenbrook::test::CaseNameOf());

// ---- popover ----

struct PopoverCase {
    const char* name;
    QString text;
};

class TextPopover : public ::testing::TestWithParam<PopoverCase> {};

TEST_P(TextPopover, IsTheTextsSizePlusItsMargins) {
    QWidget window;
    showActive(window, QRect(100, 100, 300, 200));
    // The null rectangle makes the popover use the whole view as its anchor, so the bottom edge
    // lies at the window's height.
    QWidget* popover = ZMKitUtils::displayPopoverWithText(GetParam().text, &window, Qt::BottomEdge, QRect());
    ASSERT_NE(popover, nullptr);
    auto* content = popover->findChild<ZMBlockDrawView*>(QStringLiteral("popoverContent"));
    ASSERT_NE(content, nullptr);
    // Empty text counts as no size at all rather than as one empty line, so its content is just
    // the margins, 30 by 20. Flags of 0 let a newline start a new line, which makes the third case
    // taller.
    const QSize text =
        GetParam().text.isEmpty() ? QSize(0, 0) : QFontMetrics(popover->font()).size(0, GetParam().text);
    EXPECT_EQ(content->size(), text + QSize(30, 20));
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    // Below the view's rectangle when given none.
    EXPECT_EQ(popover->pos().y(), window.mapToGlobal(QPoint(0, window.height())).y());
    popover->close();
}

INSTANTIATE_TEST_SUITE_P(Texts, TextPopover,
                         ::testing::Values(PopoverCase{"empty text", QString()},
                                           PopoverCase{"one line", QStringLiteral("Added to the list")},
                                           PopoverCase{"two lines", QStringLiteral("First\nSecond line")}),
                         quenbrook::test::CaseNameOf());

// Only the distance from the anchor is checked, not how the popover is aligned along that side.
TEST(TextPopoverPlacement, SitsBesideTheGivenRectangleOnTheGivenSide) {
    QWidget window;
    showActive(window, QRect(100, 100, 300, 200));
    const QRect anchor(50, 60, 40, 20);
    QWidget* right = ZMKitUtils::displayPopoverWithText(QStringLiteral("x"), &window, Qt::RightEdge, anchor);
    // QRect's right edge is its last pixel: 50 + 40 - 1 = 89. The popover starts one further, at
    // 90 in the window, touching the anchor without covering it.
    EXPECT_EQ(right->pos().x(), window.mapToGlobal(anchor.topRight()).x() + 1);
    right->close();
    QWidget* top = ZMKitUtils::displayPopoverWithText(QStringLiteral("x"), &window, Qt::TopEdge, anchor);
    // Above the anchor the popover's own height counts: its top plus its height must meet the
    // anchor's top, 60 in the window.
    EXPECT_EQ(top->pos().y() + top->height(), window.mapToGlobal(anchor.topLeft()).y());
    top->close();
}

}  // namespace

// Theme symbols are drawn with a fixed dark fill; a template icon must come out in the colour asked for,
// keeping its transparent pixels, while a colour icon keeps its own colours.
TEST(TintedIconPixmap, TintsOnlyTemplateIconsAndKeepsTheirShape) {
    QPixmap source(16, 16);
    source.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // icons are made from it.
        QPainter painter(&source);
        // The square covers pixels 4 to 11 both ways, so (8, 8) below samples the shape and (1, 1)
        // the transparent border.
        painter.fillRect(QRect(4, 4, 8, 8), QColor(0x2e, 0x34, 0x36));
    }
    QIcon templateIcon(source);
    // This flag is the only difference between the two icons, as both come from the same pixmap;
    // the tint must depend on it and not on the colours found.
    templateIcon.setIsMask(true);
    const QImage tinted = tintedIconPixmap(templateIcon, QSize(16, 16), 1.0, Qt::red).toImage();
    EXPECT_EQ(tinted.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(tinted.pixelColor(1, 1).alpha(), 0);

    const QIcon colourIcon(source);
    const QImage kept = tintedIconPixmap(colourIcon, QSize(16, 16), 1.0, Qt::red).toImage();
    EXPECT_EQ(kept.pixelColor(8, 8), QColor(0x2e, 0x34, 0x36));

    EXPECT_TRUE(tintedIconPixmap(QIcon(), QSize(16, 16), 1.0, Qt::red).isNull());
}

namespace {

// Where the text layout puts each position of a one-line text, in logical order.
std::vector<qreal> caretPositions(const QString& text) {
    QTextLayout layout(text, QFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the text does not wrap, since only the first line is laid out and asked for
    // positions.
    line.setLineWidth(10000);
    layout.endLayout();
    std::vector<qreal> positions;
    // The end of the text is a position too, so n characters give n + 1 values.
    for (int i = 0; i <= text.size(); ++i) {
        positions.push_back(line.cursorToX(i));
    }
    return positions;
}

// Left-to-right text has x growing with the position, and a run drawn from right to left makes it
// fall. Equal neighbours pass, which characters without width need, such as the isolates put
// around a name.
bool drawnInLogicalOrder(const QString& text) {
    const std::vector<qreal> positions = caretPositions(text);
    return std::is_sorted(positions.begin(), positions.end());
}

}  // namespace

// A name with directional controls is drawn in the order of its characters: "a<RLO>fdp.exe" must not
// read "aexe.pdf", and a name of its own direction (Hebrew) keeps it, isolated from the text around it.
TEST(ZMKit, NamesAreDrawnInTheirRealOrder) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
        // Whether the raw text already fails the order check. Just the override does, because it
        // forces even Latin letters to run right to left; the embedding and the isolate set a
        // surrounding direction in which Latin words still read left to right. Their controls are
        // replaced all the same.
        bool reorderedAsItIs;
    };
    const QString fffd(QChar(QChar::ReplacementCharacter));
    const Case cases[] = {
        {"RightToLeftOverride", QStringLiteral("invoice\u202Efdp.exe"),
         QStringLiteral("invoice") + fffd + QStringLiteral("fdp.exe"), true},
        {"RightToLeftEmbedding", QStringLiteral("a\u202Bb c\u202Cd"),
         QStringLiteral("a") + fffd + QStringLiteral("b c") + fffd + QStringLiteral("d"), false},
        {"RightToLeftIsolate", QStringLiteral("x\u2067txt.exe\u2069"),
         QStringLiteral("x") + fffd + QStringLiteral("txt.exe") + fffd, false},
        {"Plain", QStringLiteral("notes 2024.txt"), QStringLiteral("notes 2024.txt"), false},
        // "café" as Latin-1 spells it: the byte that is not UTF-8 is held as a lone surrogate.
        {"ByteThatIsNotUtf8", QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".txt"),
         QStringLiteral("caf") + fffd + QStringLiteral(".txt"), false},
    };
    for (const Case& c : cases) {
        const QString shown = isolatedForDisplay(c.text);
        // `shown` in the table leaves out the enclosing pair, added here: a first-strong isolate,
        // which takes its direction from the name's first letter with one, and its closing mark. A
        // closing mark inside the name has to be replaced, as in the isolate case, or it would end
        // this pair early.
        const QString isolated = QString(QChar(0x2068)) + c.shown + QString(QChar(0x2069));
        EXPECT_EQ(shown, isolated) << c.name;
        // The override reorders the name as it is; the shown form keeps the real order.
        EXPECT_EQ(drawnInLogicalOrder(c.text), !c.reorderedAsItIs) << c.name;
        EXPECT_TRUE(drawnInLogicalOrder(shown)) << c.name;
    }
    // Right-to-left letters keep their own order; only the controls are neutralised.
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    // Not put through drawnInLogicalOrder: Hebrew rightly runs right to left, so its x positions
    // fall and that check would fail for correct output.
    EXPECT_EQ(isolatedForDisplay(hebrew), QString(QChar(0x2068)) + hebrew + QString(QChar(0x2069)));
}
