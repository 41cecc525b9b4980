#pragma once

#include "kit/ui/DragOutTracker.h"

#include <QPointer>
#include <QTableView>

#include <functional>

class QMenu;

namespace quenbrook {

class ZMTableView;

// What a table asks of its owner. Every hook is optional; an empty one counts as not implemented.
struct TableViewDelegate {
    // Whether `row` may be selected.
    std::function<bool(ZMTableView* table, int row)> shouldSelectRow;
    // The context menu for the (new) selection; null falls back to the table's own menu.
    std::function<QMenu*(ZMTableView* table)> contextMenuForTableView;
    // A drag from the table has left its window and every window the window owns (once per drag).
    std::function<void()> draggingSessionDidMoveOutsideApplicationWindows;
    // Such a drag has ended.
    std::function<void()> draggingSessionThatMovedOutsideApplicationWindowDidEnd;
};

// A plain table (rows only, no grid) with a context menu that follows the clicked row, Space left to
// the widgets around it (a preview handler further up), and drag-out detection.
class ZMTableView : public QTableView {
    Q_OBJECT

  public:
    explicit ZMTableView(QWidget* parent = nullptr);

    void setDelegate(TableViewDelegate delegate) { delegate_ = std::move(delegate); }
    const TableViewDelegate& delegate() const { return delegate_; }

    // The table's own menu, used when the delegate gives none. Not owned.
    void setMenu(QMenu* menu) { menu_ = menu; }
    QMenu* menu() const { return menu_; }

    // The menu for a context click at `viewportPos`, selecting the clicked row first when it may be
    // selected; null when the click hits no row or a row that may not be selected.
    QMenu* menuForEvent(const QPoint& viewportPos);

    // The drag-out steps; startDrag runs them around the drag, tests call them directly.
    void draggingSessionWillBegin();
    void draggingSessionMovedTo(const QPoint& globalPoint);
    void draggingSessionEnded();
    bool draggingSessionMovedOutTheWindow() const { return tracker_.draggingSessionMovedOutTheWindow(); }
    DragOutTracker& dragOutTracker() { return tracker_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

  private:
    TableViewDelegate delegate_;
    QPointer<QMenu> menu_;
    DragOutTracker tracker_;
};

}  // namespace quenbrook
