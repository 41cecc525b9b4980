/*
 * Adds three behaviours to a row-selecting table: a context menu tied to the clicked row, Space
 * passed on to the surrounding widgets, and notice of drags that leave the window. Decisions go
 * through the optional hooks in delegate_, with menu_ as the fallback menu. For a drag, startDrag
 * calls the begin and end steps around the base class, and tracker_ carries the state between
 * them.
 */
#include "kit/ui/ZMTableView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

namespace quenbrook {

ZMTableView::ZMTableView(QWidget* parent) : QTableView(parent) {
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    connect(&tracker_, &DragOutTracker::movedOutOfWindow, this, [this] {
        if (delegate_.draggingSessionDidMoveOutsideApplicationWindows)
            delegate_.draggingSessionDidMoveOutsideApplicationWindows();
    });
}

QMenu* ZMTableView::menuForEvent(const QPoint& viewportPos) {
    const int row = rowAt(viewportPos.y());
    // rowAt gives -1 for a click below the last row.
    if (row < 0 || model() == nullptr)
        return nullptr;
    QItemSelectionModel* selection = selectionModel();
    const bool alreadySelected = selection != nullptr && selection->isRowSelected(row, rootIndex());
    // The delegate is not asked about a row that is already selected, so a click inside a multiple
    // selection keeps the whole selection and still gets a menu.
    const bool maySelect =
        !delegate_.shouldSelectRow || alreadySelected || delegate_.shouldSelectRow(this, row);
    if (!maySelect)
        return nullptr;
    if (!alreadySelected && selection != nullptr) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Asked only after the selection has moved, so the delegate can build its menu for the row
    // just clicked.
    if (delegate_.contextMenuForTableView) {
        if (QMenu* menu = delegate_.contextMenuForTableView(this))
            return menu;
    }
    return menu_;
}

void ZMTableView::contextMenuEvent(QContextMenuEvent* event) {
    // Delivered through the viewport, so the position is already in its coordinates.
    QMenu* menu = menuForEvent(event->pos());
    if (menu == nullptr) {
        // Accepted even without a menu, otherwise the event would travel on to the parent widget.
        event->accept();
        return;
    }
    menu->popup(event->globalPos());
    event->accept();
}

void ZMTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // Left to the widgets around the table (a preview handler further up).
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ZMTableView::draggingSessionWillBegin() {
    tracker_.end();
    // Without a listener there is nothing to report: the tracker only watches when someone asks.
    if (delegate_.draggingSessionDidMoveOutsideApplicationWindows)
        tracker_.begin(window());
    else
        tracker_.begin(nullptr);
}

void ZMTableView::draggingSessionMovedTo(const QPoint& globalPoint) {
    if (!delegate_.draggingSessionDidMoveOutsideApplicationWindows)
        return;
    tracker_.movedTo(globalPoint);
}

void ZMTableView::draggingSessionEnded() {
    // end() stands first so that the session is closed even when no hook is set; its result then
    // decides whether the hook runs.
    if (tracker_.end() && delegate_.draggingSessionThatMovedOutsideApplicationWindowDidEnd)
        delegate_.draggingSessionThatMovedOutsideApplicationWindowDidEnd();
}

void ZMTableView::startDrag(Qt::DropActions supportedActions) {
    draggingSessionWillBegin();
    // The base class runs the drag to its finish before returning, so the end step comes after the
    // drop or cancel.
    QTableView::startDrag(supportedActions);
    draggingSessionEnded();
}

}  // namespace quenbrook
