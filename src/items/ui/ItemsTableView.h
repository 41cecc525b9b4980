#pragma once

#include "items/PreviewPanel.h"
#include "items/ui/ItemRowDelegate.h"
#include "kit/ui/DragOutTracker.h"

#include <QListView>
#include <QPointer>

#include <functional>
#include <memory>

class QDrag;
class QMimeData;

namespace quenbrook {

class ItemRowDelegate;
class ItemsTableCoordinator;

// The items table: a list of uniform rows painted by one delegate. Beyond a plain list it has the
// list's key bindings (in its own key handling, and as key equivalents seen anywhere in its window
// before the focused widget), Copy, the keyboard context menu, control of the preview panel, focus on
// mouse press, drag and drop through its coordinator, and hiding the main window while a row is
// dragged out of it. Every action goes to the coordinator.
class ItemsTableView : public QListView, public PreviewPanelController {
    Q_OBJECT

  public:
    explicit ItemsTableView(QWidget* parent = nullptr);
    ~ItemsTableView() override;

    void setCoordinator(ItemsTableCoordinator* coordinator);
    ItemsTableCoordinator* coordinator() const { return coordinator_; }
    void setRowDelegate(ItemRowDelegate* delegate);
    ItemRowDelegate* rowDelegate() const { return rowDelegate_; }
    // Runs after every mouse press, before the table takes the focus.
    void setOnFocus(std::function<void()> onFocus) { onFocus_ = std::move(onFocus); }
    const std::function<void()>& onFocus() const { return onFocus_; }

    void selectNextRow();
    void selectPreviousRow();
    // The selected rows, ascending.
    std::vector<int> selectedRowNumbers() const;
    // Whether the row lies (partly) in the visible part of the list.
    bool isRowInViewport(int row) const;

    // The key-down phase: the bindings, then the plain list's handling. True when a binding took it.
    bool handleKeyDown(QKeyEvent* event);
    // The key-equivalent phase for a press anywhere in the window; true when a binding took it.
    bool handleKeyEquivalent(QKeyEvent* event);

    // What Copy puts on the clipboard, or null when nothing would be copied.
    std::unique_ptr<QMimeData> copyMimeData() const;
    void copy();

    // The drag of the selected rows: one data object for all rows and a pile of their icons; null
    // without a selection.
    std::unique_ptr<QDrag> makeDrag();
    DragOutTracker& dragOutTracker() { return dragOutTracker_; }
    // Drags begun from the table so far (offscreen they are made but never run).
    int dragsBegun() const { return dragsBegun_; }

    // What the user sees of the list before its rows are replaced: the item at the top of the view
    // and how far its row starts above the view's top, whether the view was at the very top, and
    // which selected item was in view.
    struct ScrollAnchor {
        const void* topItem = nullptr;
        int topRowOffset = 0;
        bool atTop = true;
        const void* visibleSelectedItem = nullptr;
    };
    // `itemAt` names the item of a row (null past the end).
    ScrollAnchor scrollAnchor(const std::function<const void*(int row)>& itemAt) const;
    // After new rows: a list at its top stays there (new items show above the rest); otherwise the
    // item that was at the top stays where it was, and a selected item that was in view stays in it.
    // `rowOf` finds an item's new row (-1 when it is gone).
    void restoreScrollAnchor(const ScrollAnchor& anchor, const std::function<int(const void* item)>& rowOf);

    // Preview panel control.
    bool acceptsPreviewPanelControl() const override { return true; }
    void beginPreviewPanelControl(PreviewPanel& panel) override;
    void endPreviewPanelControl(PreviewPanel& panel) override;

  public Q_SLOTS:
    // The action menu's Rename and Show Menu commands reach the focused table here.
    void renameSelection();
    void showContextMenuForSelectedItems();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void selectRowAlone(int row);
    void dragMovedOut();
    bool dropComesFromThisTable(const QDropEvent* event) const;

    QPointer<ItemsTableCoordinator> coordinator_;
    QPointer<ItemRowDelegate> rowDelegate_;
    std::function<void()> onFocus_;
    DragOutTracker dragOutTracker_;
    QPoint pressPos_;
    QPoint lastMovePos_;
    int dragsBegun_ = 0;
};

}  // namespace quenbrook
