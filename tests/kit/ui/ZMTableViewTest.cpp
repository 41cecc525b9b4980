// The kit's table: context menus that follow the clicked row, Space left to the surroundings,
// drag-out reports, and the animated scroll to a row.
#include "kit/ui/RowScrolling.h"
#include "kit/ui/ZMTableView.h"

#include "CaseNames.h"
#include "KitViewsTestSupport.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <set>

using namespace quenbrook;
using quenbrook::test::showActive;

namespace {

// A window that records the keys its children leave to it.
class KeyRecorder : public QWidget {
  public:
    QList<int> keys;

  protected:
    // The event is neither ignored nor passed to the base class, so it stays accepted and stops
    // here. A key a child handles itself does not reach this list.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

// Builds a one-column model with the texts "Row 0", "Row 1" and so on. The model owns its items,
// but a view does not own its model, so the caller has to hold the returned pointer while the view
// is in use.
std::unique_ptr<QStandardItemModel> rowsModel(int rows) {
    auto model = std::make_unique<QStandardItemModel>(rows, 1);
    for (int row = 0; row < rows; ++row)
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Row %1").arg(row)));
    return model;
}

// Reduces the selection to row numbers. selectedRows() reports a row only when all its columns are
// selected, which one selected cell achieves in these one-column models; the set makes the order
// of selection irrelevant.
std::set<int> selectedRows(const ZMTableView& table) {
    std::set<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        rows.insert(index.row());
    return rows;
}

// ---- context menu ----

enum class Refusal { NoHook, Allows, Refuses };
// Names the menu whose address the test expects back; None stands for a null pointer.
enum class MenuFrom { None, Delegate, Table };

struct MenuCase {
    const char* name;
    int clickedRow;  // -1: below the last row
    std::set<int> selectedBefore;
    Refusal hook;
    bool delegateGivesMenu;
    MenuFrom expectedMenu;
    std::set<int> selectedAfter;
};

class TableContextMenu : public ::testing::TestWithParam<MenuCase> {};

// Asks menuForEvent() directly, so no menu is opened: the test compares the returned pointer and
// the selection left behind by the call.
TEST_P(TableContextMenu, FollowsTheClickedRow) {
    const MenuCase& c = GetParam();
    KeyRecorder window;
    auto* table = new ZMTableView(&window);
    auto model = rowsModel(3);
    table->setModel(model.get());
    table->setGeometry(0, 0, 300, 300);
    showActive(window, QRect(100, 100, 300, 300));
    // Select without Clear adds to what is already selected, so {0, 1} ends with both rows. Going
    // through the selection model avoids simulating clicks.
    for (int row : c.selectedBefore)
        table->selectionModel()->select(model->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QMenu delegateMenu;
    QMenu ownMenu;
    table->setMenu(&ownMenu);
    TableViewDelegate delegate;
    // NoHook leaves shouldSelectRow unset, a different case from a hook that answers true; the
    // table has to cope with an empty function.
    if (c.hook != Refusal::NoHook)
        delegate.shouldSelectRow = [&c](ZMTableView*, int) { return c.hook == Refusal::Allows; };
    if (c.delegateGivesMenu)
        delegate.contextMenuForTableView = [&delegateMenu](ZMTableView*) { return &delegateMenu; };
    else
        delegate.contextMenuForTableView = [](ZMTableView*) -> QMenu* { return nullptr; };
    table->setDelegate(delegate);

    // The y is in viewport coordinates: the middle of the clicked row, the rows being equally
    // high, or 20 pixels under the bottom edge of row 2, the last one, where no row is hit.
    const int y = c.clickedRow >= 0 ? table->rowViewportPosition(c.clickedRow) + table->rowHeight(0) / 2
                                    : table->rowViewportPosition(2) + table->rowHeight(2) + 20;
    QMenu* menu = table->menuForEvent(QPoint(10, y));
    QMenu* expected = c.expectedMenu == MenuFrom::Delegate ? &delegateMenu
                      : c.expectedMenu == MenuFrom::Table  ? &ownMenu
                                                           : nullptr;
    EXPECT_EQ(menu, expected);
    EXPECT_EQ(selectedRows(*table), c.selectedAfter);
}

// A click on an unselected row replaces the selection: with {0, 1} selected, an allowed click on
// row 2 leaves {2}. A refusal there gives no menu and keeps {0}, but on a row already selected it
// has no effect. In the last case the delegate answers null, so the table's own menu is used, and
// row 0 is selected all the same.
INSTANTIATE_TEST_SUITE_P(
    Clicks, TableContextMenu,
    ::testing::Values(
        MenuCase{"unselected row refused", 1, {0}, Refusal::Refuses, true, MenuFrom::None, {0}},
        MenuCase{"below the last row", -1, {0}, Refusal::NoHook, true, MenuFrom::None, {0}},
        MenuCase{"unselected row without a hook", 1, {0}, Refusal::NoHook, true, MenuFrom::Delegate, {1}},
        MenuCase{"unselected row allowed", 2, {0, 1}, Refusal::Allows, true, MenuFrom::Delegate, {2}},
        MenuCase{"selected row refused keeps the selection",
                 1,
                 {0, 1},
                 Refusal::Refuses,
                 true,
                 MenuFrom::Delegate,
                 {0, 1}},
        MenuCase{"delegate without a menu", 0, {}, Refusal::NoHook, false, MenuFrom::Table, {0}}),
    quenbrook::test::CaseNameOf());

// That sendEvent() returns while the menu is still visible is the proof of not blocking; a menu
// run with exec() would hold the test there until it closed.
TEST(TableContextMenuEvent, ARightClickOpensTheMenuWithoutBlocking) {
    QWidget window;
    auto* table = new ZMTableView(&window);
    auto model = rowsModel(3);
    table->setModel(model.get());
    table->setGeometry(0, 0, 300, 300);
    showActive(window, QRect(100, 100, 300, 300));
    QMenu menu;
    menu.addAction(QStringLiteral("Open"));
    table->setMenu(&menu);
    // Two pixels below the top edge of row 1 is inside that row, which explains the selection {1}
    // expected below. The event needs the same point in viewport and in global coordinates.
    const QPoint at(10, table->rowViewportPosition(1) + 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &event);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(selectedRows(*table), std::set<int>{1});
    menu.close();
}

// ---- keys ----

TEST(TableKeys, SpaceGoesToTheWindowAndOtherKeysStayInTheTable) {
    // The window is the table's parent, so it receives the key events that the table leaves
    // unaccepted.
    KeyRecorder window;
    auto* table = new ZMTableView(&window);
    auto model = rowsModel(3);
    table->setModel(model.get());
    table->setGeometry(0, 0, 300, 300);
    showActive(window, QRect(100, 100, 300, 300));
    table->setFocus();
    // Down moves relative to the current index, so the test fixes it at row 0 and can then expect
    // row 1.
    table->setCurrentIndex(model->index(0, 0));

    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(window.keys, QList<int>{Qt::Key_Space});
    QTest::keyClick(table, Qt::Key_Down);
    // The unchanged list shows that Down did not travel on to the window.
    EXPECT_EQ(window.keys, QList<int>{Qt::Key_Space});
    EXPECT_EQ(table->currentIndex().row(), 1);
}

// ---- drag out ----

class TableDragOut : public ::testing::Test {
  protected:
    // In global coordinates the window covers x 100 to 399 and y 100 to 299, the child x 450 to
    // 549 and y 100 to 199. So (200, 150) is in the window, (480, 150) in the child, and (700,
    // 500) and (10, 10) are in neither.
    void SetUp() override {
        table = new ZMTableView(&window);
        table->setGeometry(0, 0, 300, 200);
        showActive(window, QRect(100, 100, 300, 200));
        // Qt::Tool makes this a separate top-level window although it has a parent, which still
        // owns it.
        child = new QWidget(&window, Qt::Tool);
        child->setGeometry(450, 100, 100, 100);
        child->show();
        // The poll reads a pointer that stays inside; the test moves it by hand.
        table->dragOutTracker().setPointerSource([] { return QPoint(150, 150); });
        // The callbacks count instead of setting a flag, so a report made twice would show.
        delegate.draggingSessionDidMoveOutsideApplicationWindows = [this] { ++movedOut; };
        delegate.draggingSessionThatMovedOutsideApplicationWindowDidEnd = [this] { ++ended; };
        table->setDelegate(delegate);
    }

    QWidget window;
    ZMTableView* table = nullptr;
    QWidget* child = nullptr;
    TableViewDelegate delegate;
    int movedOut = 0;
    int ended = 0;
};

// The point (480, 150) is outside the main window but inside the tool window, so neither the
// leaving nor its end is reported.
TEST_F(TableDragOut, IntoAChildWindowIsNotLeaving) {
    table->draggingSessionWillBegin();
    table->draggingSessionMovedTo(QPoint(200, 150));
    table->draggingSessionMovedTo(QPoint(480, 150));
    table->draggingSessionEnded();
    EXPECT_EQ(movedOut, 0);
    EXPECT_EQ(ended, 0);
}

// The pointer passes through the child, leaves at (700, 500), moves on outside, returns at (200,
// 150) and leaves again at (10, 10). One report covers the whole session, and the flag stays set
// despite the return.
TEST_F(TableDragOut, LeavingEveryWindowIsReportedOnceAndItsEndOnce) {
    table->draggingSessionWillBegin();
    table->draggingSessionMovedTo(QPoint(480, 150));
    table->draggingSessionMovedTo(QPoint(700, 500));
    table->draggingSessionMovedTo(QPoint(720, 520));
    table->draggingSessionMovedTo(QPoint(200, 150));
    table->draggingSessionMovedTo(QPoint(10, 10));
    EXPECT_EQ(movedOut, 1);
    EXPECT_TRUE(table->draggingSessionMovedOutTheWindow());
    table->draggingSessionEnded();
    EXPECT_EQ(ended, 1);

    // The next drag starts clean.
    table->draggingSessionWillBegin();
    // Beginning a session resets the flag, so ending this one, which never left, adds nothing to
    // the count of 1.
    EXPECT_FALSE(table->draggingSessionMovedOutTheWindow());
    table->draggingSessionEnded();
    EXPECT_EQ(ended, 1);
}

// An empty delegate has neither callback set. The table then does not even raise its own flag for
// a point outside both windows.
TEST_F(TableDragOut, WithoutAListenerNothingIsTracked) {
    table->setDelegate({});
    table->draggingSessionWillBegin();
    table->draggingSessionMovedTo(QPoint(700, 500));
    EXPECT_FALSE(table->draggingSessionMovedOutTheWindow());
    table->draggingSessionEnded();
    EXPECT_EQ(movedOut, 0);
    EXPECT_EQ(ended, 0);
}

// ---- animated row scroll ----

struct CentreCase {
    const char* name;
    int rowY, rowHeight, viewportHeight, expected;
};

class CentredRowOffset : public ::testing::TestWithParam<CentreCase> {};

// The offset is rowY - (viewportHeight - rowHeight) / 2, where the half difference is rounded
// before it is subtracted.
TEST_P(CentredRowOffset, CentresTheRowRoundingHalvesAwayFromZero) {
    const CentreCase& c = GetParam();
    EXPECT_EQ(centredRowOffset(c.rowY, c.rowHeight, c.viewportHeight), c.expected);
}

// Traced: 400 - 280 / 2 = 260. With 301 the half is 140.5, rounded to 141, giving 259; rounding
// the final 259.5 instead would give 260. The tall row has -100.5, rounded to -101, giving 501.
// The first row gives -140, as the function does not clamp to the scroll range.
INSTANTIATE_TEST_SUITE_P(Rows, CentredRowOffset,
                         ::testing::Values(CentreCase{"even difference", 400, 20, 300, 260},
                                           CentreCase{"odd difference rounds away from zero", 400, 20, 301,
                                                      259},
                                           CentreCase{"row taller than the view", 400, 301, 100, 501},
                                           CentreCase{"first row", 0, 20, 300, -140}),
                         quenbrook::test::CaseNameOf());

class AnimatedRowScroll : public ::testing::Test {
  protected:
    void SetUp() override {
        model = rowsModel(200);
        view = new QListView(&window);
        view->setUniformItemSizes(true);
        // Scrolling per pixel makes the scroll bar's value a pixel offset, which can be compared
        // with centredRowOffset(); per item it would count rows.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setModel(model.get());
        view->setGeometry(0, 0, 200, 300);
        showActive(window, QRect(100, 100, 200, 300));
    }
    QWidget window;
    std::unique_ptr<QStandardItemModel> model;
    QListView* view = nullptr;
};

TEST_F(AnimatedRowScroll, EndsWithTheRowCentred) {
    const int row = 100;
    // visualRect() is relative to the viewport, so it equals the position in the content only
    // while the view is unscrolled. It has to be read before the scroll begins.
    const QRect rowRect = view->visualRect(model->index(row, 0));
    const int expected = centredRowOffset(rowRect.y(), rowRect.height(), view->viewport()->height());
    QPropertyAnimation* animation = scrollRowToVisible(view, row, true);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 500);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InOutQuad);
    // The call itself does not move the bar. Setting the animation's time to its full duration
    // then puts it at its end value without waiting 500 ms.
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    animation->setCurrentTime(animation->duration());
    EXPECT_EQ(view->verticalScrollBar()->value(), expected);
}

// Intersecting is enough here: the row may be partly cut off, and centring is not asked for.
TEST_F(AnimatedRowScroll, WithoutAnimationTheRowIsVisibleAtOnce) {
    EXPECT_EQ(scrollRowToVisible(view, 150, false), nullptr);
    EXPECT_TRUE(view->viewport()->rect().intersects(view->visualRect(model->index(150, 0))));
}

// A null result means that there is nothing to animate: row 0 is already at the top, and row 500
// is beyond the 200 rows of the model.
TEST_F(AnimatedRowScroll, TheFirstRowStaysAtTheTopAndAMissingRowDoesNothing) {
    EXPECT_EQ(scrollRowToVisible(view, 0, true), nullptr);
    EXPECT_EQ(scrollRowToVisible(view, 500, true), nullptr);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

}  // namespace
