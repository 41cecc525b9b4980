#include "items/ui/ItemsTableView.h"

#include "items/ItemsHostWindow.h"
#include "items/ItemsTableKeyBindings.h"
#include "items/ItemsTableModel.h"
#include "items/ui/ItemRowDelegate.h"
#include "items/ui/ItemsTableCoordinator.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

namespace quenbrook {

namespace {
constexpr QLatin1StringView kGnomeCopiedFilesType{"x-special/gnome-copied-files"};

bool isOffscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}
}  // namespace

ItemsTableView::ItemsTableView(QWidget* parent) : QListView(parent) {
    setAccessibleName(platform::StringTable::text("Recent Items"));
    // Lets Qt measure one row for the whole list; the scroll restore also relies on it when it
    // takes row 0's height for every row.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Qt's editor would rename without the list knowing; renames go through the row delegate.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setAlternatingRowColors(false);
    setSpacing(0);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(&dragOutTracker_, &DragOutTracker::movedOutOfWindow, this, &ItemsTableView::dragMovedOut);
    // The key equivalents: Ctrl presses anywhere in this window, before the focused widget.
    qApp->installEventFilter(this);
}

ItemsTableView::~ItemsTableView() {
    // The filter sits on the application object, which outlives this view. The delegate may
    // already be gone, hence the weak pointer tested next.
    qApp->removeEventFilter(this);
    if (rowDelegate_) {
        rowDelegate_->detachView();
    }
}

void ItemsTableView::setCoordinator(ItemsTableCoordinator* coordinator) {
    coordinator_ = coordinator;
}

void ItemsTableView::setRowDelegate(ItemRowDelegate* delegate) {
    rowDelegate_ = delegate;
    setItemDelegate(delegate);
}

// Sorted because the selection model reports indexes in no promised order: rows picked as 5, 2, 3
// come back as 2, 3, 5. Callers depend on this, taking the last element as the lowest row on
// screen and building drag data in list order.
std::vector<int> ItemsTableView::selectedRowNumbers() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) {
        return rows;
    }
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

ItemsTableView::ScrollAnchor ItemsTableView::scrollAnchor(
    const std::function<const void*(int row)>& itemAt) const {
    ScrollAnchor anchor;
    if (model() == nullptr || model()->rowCount() == 0) {
        // The default anchor says the view was at the top, so a list filled from empty starts at
        // its first row.
        return anchor;
    }
    anchor.atTop = verticalScrollBar()->value() == verticalScrollBar()->minimum();
    // Probes one pixel in from the left on the first visible line. The row found there may begin
    // above the view, so its offset is zero or negative: a 22-pixel row with 8 pixels scrolled off
    // gives -8.
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (top.isValid()) {
        anchor.topItem = itemAt(top.row());
        anchor.topRowOffset = visualRect(top).top();
    }
    // Rows come in ascending order, so this keeps the uppermost selected item that shows at least
    // partly.
    for (const int row : selectedRowNumbers()) {
        if (isRowInViewport(row)) {
            anchor.visibleSelectedItem = itemAt(row);
            break;
        }
    }
    return anchor;
}

void ItemsTableView::restoreScrollAnchor(const ScrollAnchor& anchor,
                                         const std::function<int(const void* item)>& rowOf) {
    if (model() == nullptr || model()->rowCount() == 0) {
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    if (anchor.atTop) {
        bar->setValue(bar->minimum());
    } else if (const int row = anchor.topItem ? rowOf(anchor.topItem) : -1; row >= 0) {
        // Both values are measured from the viewport's top, so their difference is how far the
        // content moved. If the top row sat at -8 and three 22-pixel rows were inserted above it,
        // it now lies at 58 and the shift is 58 - (-8) = 66. An item that is gone gives row -1 and
        // never gets here, so the scroll bar keeps its value.
        const int shift = visualRect(model()->index(row, 0)).top() - anchor.topRowOffset;
        if (verticalScrollMode() == ScrollPerPixel) {
            // The bar counts pixels in this mode, so the shift applies as it is; in the other mode
            // it counts rows, and 66 pixels become 66 / 22 = 3 steps. The lower bound of 1 on the
            // height prevents a division by zero or by the -1 that a missing size hint gives.
            bar->setValue(bar->value() + shift);
        } else if (const int rowHeight = std::max(1, sizeHintForRow(0)); shift != 0) {
            bar->setValue(bar->value() + shift / rowHeight);
        }
    }
    // Runs last, so keeping the selected item in view wins over keeping the top item in place. The
    // test asks for the whole row, so one that is partly cut off is scrolled in fully.
    if (anchor.visibleSelectedItem) {
        const int row = rowOf(anchor.visibleSelectedItem);
        if (row >= 0 && !viewport()->rect().contains(visualRect(model()->index(row, 0)))) {
            scrollTo(model()->index(row, 0), EnsureVisible);
        }
    }
}

bool ItemsTableView::isRowInViewport(int row) const {
    if (model() == nullptr || row < 0 || row >= model()->rowCount()) {
        return false;
    }
    return viewport()->rect().intersects(visualRect(model()->index(row, 0)));
}

QItemSelectionModel::SelectionFlags ItemsTableView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
    // A current row set by the program (a rename field taking the focus, a type-ahead) selects that row
    // alone: a Ctrl or Shift still held from the key that asked for it must not toggle or extend.
    if (event == nullptr && selectionMode() == ExtendedSelection) {
        // An invalid index leaves the selection as it was; clearing it would lose the user's rows
        // whenever the current row is reset.
        return index.isValid() ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                               : QItemSelectionModel::NoUpdate;
    }
    return QListView::selectionCommand(index, event);
}

void ItemsTableView::selectRowAlone(int row) {
    const QModelIndex index = model()->index(row, 0);
    // Moves the current row and the selection in one call, so the next step up or down starts from
    // this row. Callers must pass an existing row and have a model set, as neither is checked
    // here.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void ItemsTableView::selectNextRow() {
    const int rows = model() != nullptr ? model()->rowCount() : 0;
    if (rows == 0) {
        return;
    }
    const auto selected = selectedRowNumbers();
    if (selected.empty()) {
        selectRowAlone(0);
        return;
    }
    const QModelIndex current = currentIndex();
    // Steps from the current row if it is selected, otherwise from the lowest selected one. With
    // rows 2 to 5 selected and 3 current, the next row is 4; with an unselected current row it is
    // 6.
    const int from =
        current.isValid() && selectionModel()->isSelected(current) ? current.row() : selected.back();
    const int target = std::min(from + 1, rows - 1);
    // Already on the last row: return before selecting, so a selection of several rows is not
    // reduced to one.
    if (target == from) {
        return;
    }
    selectRowAlone(target);
}

void ItemsTableView::selectPreviousRow() {
    const int rows = model() != nullptr ? model()->rowCount() : 0;
    if (rows == 0) {
        return;
    }
    const auto selected = selectedRowNumbers();
    if (selected.empty()) {
        // With nothing selected, moving up enters the list from the bottom, as moving down enters
        // it from the top.
        selectRowAlone(rows - 1);
        return;
    }
    const QModelIndex current = currentIndex();
    const int from =
        current.isValid() && selectionModel()->isSelected(current) ? current.row() : selected.back();
    if (from == 0) {
        return;
    }
    selectRowAlone(from - 1);
}

// ---- keys ----

namespace {
// Actions that run without a coordinator: rows that report handled anyway do nothing, the others
// report not handled.
class MissingCoordinator : public ItemsTableKeyBindings::Actions {
  public:
    explicit MissingCoordinator(ItemsTableView* table) : table_(table) {}
    bool performKeyBindingAction(ItemsTableKeyBindings::Action action) override {
        using A = ItemsTableKeyBindings::Action;
        // Moving the selection needs only the table, so those two actions still work without a
        // coordinator.
        switch (action) {
            case A::SelectNextRow:
                table_->selectNextRow();
                return true;
            case A::SelectPreviousRow:
                table_->selectPreviousRow();
                return true;
            case A::OpenSelectedItems:
            case A::ToggleQuickLook:
                return false;
            default:
                return true;
        }
    }

  private:
    ItemsTableView* table_;
};
}  // namespace

bool ItemsTableView::handleKeyDown(QKeyEvent* event) {
    bool handled = false;
    // The weak pointer turns null when the coordinator is destroyed, so the choice is made afresh
    // on each press.
    if (coordinator_) {
        handled = ItemsTableKeyBindings::handle(event->key(), event->modifiers(),
                                                ItemsTableKeyBindings::KeyDown, *coordinator_);
    } else {
        MissingCoordinator actions(this);
        handled = ItemsTableKeyBindings::handle(event->key(), event->modifiers(),
                                                ItemsTableKeyBindings::KeyDown, actions);
    }
    if (handled) {
        event->accept();
        return true;
    }
    // A press that no binding took gets the list's standard handling. The false result speaks only
    // of the bindings; the list may still have used the key.
    QListView::keyPressEvent(event);
    return false;
}

bool ItemsTableView::handleKeyEquivalent(QKeyEvent* event) {
    if (coordinator_) {
        return ItemsTableKeyBindings::handle(event->key(), event->modifiers(),
                                             ItemsTableKeyBindings::KeyEquivalent, *coordinator_);
    }
    MissingCoordinator actions(this);
    return ItemsTableKeyBindings::handle(event->key(), event->modifiers(),
                                         ItemsTableKeyBindings::KeyEquivalent, actions);
}

bool ItemsTableView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return QListView::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The filter sees the events of the whole application, so the quick tests come first. Qt also
    // delivers key events to window objects that are not widgets, so the widget test must precede
    // the cast below. A hidden table claims nothing.
    if (!(key->modifiers() & Qt::ControlModifier) || !watched->isWidgetType() || !isVisible()) {
        return QListView::eventFilter(watched, event);
    }
    auto* target = static_cast<QWidget*>(watched);
    // Presses in other windows, dialogs included, keep their own meaning for the same keys.
    if (target->window() != window()) {
        return QListView::eventFilter(watched, event);
    }
    // Only looks the key up and runs nothing, so an action cannot fire during the override stage
    // and again on the press.
    if (!ItemsTableKeyBindings::match(key->key(), key->modifiers(), ItemsTableKeyBindings::KeyEquivalent)) {
        return QListView::eventFilter(watched, event);
    }
    if (type == QEvent::ShortcutOverride) {
        // Claims the key before a line edit's own binding (Ctrl+K) or a shortcut takes it; the press
        // that follows comes here.
        key->accept();
        return true;
    }
    // False lets the press go on to the widget it was meant for.
    return handleKeyEquivalent(key);
}

void ItemsTableView::keyPressEvent(QKeyEvent* event) {
    // Tested ahead of the bindings and the list's own handling, so Copy goes through this class's
    // clipboard data.
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    const auto reduced = ItemsTableKeyBindings::reducedModifiers(event->modifiers());
    if ((event->key() == Qt::Key_Menu && reduced == Qt::NoModifier) ||
        (event->key() == Qt::Key_F10 && reduced == Qt::ShiftModifier)) {
        if (coordinator_) {
            coordinator_->showContextMenuForSelection();
        }
        // Accepted even without a coordinator, so the key does not travel on to a parent widget.
        event->accept();
        return;
    }
    // With the preview of several selected items up, Left and Right step through them (they move the
    // focus between the window's columns otherwise).
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && reduced == Qt::NoModifier) {
        const auto panel = PreviewPanel::shared();
        // When the panel is hidden or its step reports false, the arrow falls through to the
        // normal key handling below.
        if (panel && panel->isVisible() && panel->step(event->key() == Qt::Key_Right ? 1 : -1)) {
            event->accept();
            return;
        }
    }
    handleKeyDown(event);
}

void ItemsTableView::renameSelection() {
    if (coordinator_) {
        coordinator_->renameSelectedItem();
    }
}

void ItemsTableView::showContextMenuForSelectedItems() {
    if (coordinator_) {
        coordinator_->showContextMenuForSelection();
    }
}

// ---- Copy ----

std::unique_ptr<QMimeData> ItemsTableView::copyMimeData() const {
    if (!coordinator_) {
        return nullptr;
    }
    const QList<QUrl> urls = coordinator_->selectedOpenURLs();
    if (urls.isEmpty()) {
        return nullptr;
    }
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    const QString text = coordinator_->selectedCopyTexts().join(QLatin1Char('\n'));
    if (!text.isEmpty()) {
        data->setText(text);
    }
    // A single web address among the URLs leaves out the file manager format, which is offered for
    // local files only.
    const bool allFiles =
        std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
    if (allFiles) {
        QByteArray files("copy");
        for (const QUrl& url : urls) {
            files += '\n' + url.toEncoded();
        }
        data->setData(QString(kGnomeCopiedFilesType), files);
    }
    return data;
}

void ItemsTableView::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto data = copyMimeData();
    if (!data) {
        // Copy with nothing to copy empties the clipboard instead of leaving its earlier content.
        clipboard->clear();
        return;
    }
    // The clipboard takes ownership of the data, hence the release.
    clipboard->setMimeData(data.release());
}

// ---- mouse ----

void ItemsTableView::mousePressEvent(QMouseEvent* event) {
    pressPos_ = event->position().toPoint();
    lastMovePos_ = pressPos_;
    QListView::mousePressEvent(event);
    // After the list's own press handling: the window's content is told, then the table takes the
    // keys.
    QTimer::singleShot(0, this, [this] {
        // Using the view as the timer's context drops this call if the view is destroyed first.
        // The callback runs before the focus change, so the table ends up with the focus even if
        // the callback moves it.
        if (onFocus_) {
            onFocus_();
        }
        setFocus(Qt::MouseFocusReason);
    });
}

void ItemsTableView::mouseMoveEvent(QMouseEvent* event) {
    // Must be stored before the base call, since that is what starts a drag, and the drag start
    // compares this position with the press position.
    lastMovePos_ = event->position().toPoint();
    QListView::mouseMoveEvent(event);
}

void ItemsTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // No editor and no `activated`: the coordinator decides.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (coordinator_) {
        // Row -1 tells the coordinator that the double click hit no row.
        coordinator_->tableViewDoubleClick(index.isValid() ? index.row() : -1, event->modifiers());
    }
    event->accept();
}

void ItemsTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (!coordinator_) {
        return;
    }
    // A menu asked for by key concerns the selection, so the row under the event's position is not
    // looked up.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        coordinator_->showContextMenuForSelection();
        return;
    }
    const QModelIndex index = indexAt(event->pos());
    QMenu* menu = coordinator_->menuForClickedRow(index.isValid() ? index.row() : -1);
    if (menu != nullptr) {
        // Returns at once rather than running the menu in a nested event loop.
        menu->popup(event->globalPos());
    }
    event->accept();
}

// ---- drag ----

std::unique_ptr<QDrag> ItemsTableView::makeDrag() {
    const auto rows = selectedRowNumbers();
    if (rows.empty() || model() == nullptr) {
        return nullptr;
    }
    QModelIndexList indexes;
    for (const int row : rows) {
        indexes << model()->index(row, 0);
    }
    // The data has no owner until it is handed to the drag below.
    QMimeData* data = model()->mimeData(indexes);
    if (data == nullptr) {
        return nullptr;
    }
    auto drag = std::make_unique<QDrag>(this);
    drag->setMimeData(data);
    if (coordinator_) {
        const QPixmap pile = coordinator_->dragPixmapForRows(rows);
        if (!pile.isNull()) {
            drag->setPixmap(pile);
            // Centres the pointer on the icon size: 11 for 22-pixel icons, 21 for 42-pixel ones in
            // extended mode.
            drag->setHotSpot(QPoint(coordinator_->dragImageSize() / 2, coordinator_->dragImageSize() / 2));
        }
    }
    return drag;
}

void ItemsTableView::startDrag(Qt::DropActions supportedActions) {
    // A mostly vertical motion extends the selection rather than dragging.
    const QPoint motion = lastMovePos_ - pressPos_;
    // A motion of 4 across and 10 down is left to selection; 10 across and 4 down drags, and so
    // does an exact diagonal.
    if (std::abs(motion.y()) > std::abs(motion.x())) {
        return;
    }
    auto drag = makeDrag();
    if (!drag) {
        return;
    }
    // Counted before the offscreen exit, so a drag that is made but not run is included.
    ++dragsBegun_;
    // Offscreen a drag would wait for a mouse that never comes.
    if (isOffscreen()) {
        return;
    }
    // Tracking has to begin before exec, which blocks until the drag finishes; the window is
    // hidden from the tracker's signal in the meantime.
    dragOutTracker_.begin(window());
    QDrag* raw = drag.release();
    // Whatever the operation, rows are never removed here and nothing is recycled: a Move reported
    // by a file manager's Trash is a move, not a delete.
    raw->exec(supportedActions, Qt::CopyAction);
    // Qt deletes the drag itself once the target has read its data (which may come after exec).
    const bool movedOut = dragOutTracker_.end();
    auto services = ItemsHostWindow::shared();
    // Brings the window back only if the drag really left it, the setting is on and the window is
    // not already showing. Without the setting it stays hidden after the drag.
    if (movedOut && services && platform::UserDefaults::standard().get(kAnchorKey)) {
        if (services->mainWindow() == nullptr || !services->isMainWindowVisible()) {
            services->showMainWindowRepositioning(false);
        }
    }
}

void ItemsTableView::dragMovedOut() {
    auto services = ItemsHostWindow::shared();
    if (!services) {
        return;
    }
    services->hideMainWindowAnimated(platform::UserDefaults::standard().get(kFadeOutKey));
}

// ---- drop ----

bool ItemsTableView::dropComesFromThisTable(const QDropEvent* event) const {
    // The source is null for a drag from another application, so such a drag never counts as the
    // table's own.
    return event->source() == this;
}

void ItemsTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (coordinator_ && event->mimeData()->hasUrls() &&
        coordinator_->validateDroppedPaths(event->mimeData(), dropComesFromThisTable(event))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ItemsTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (coordinator_ &&
        coordinator_->validateDroppedPaths(event->mimeData(), dropComesFromThisTable(event))) {
        // The drop goes onto the whole table, never between rows.
        event->setDropAction(Qt::CopyAction);
        // Accepting the whole viewport tells Qt that the answer holds anywhere inside it, so it
        // may send fewer move events.
        event->accept(viewport()->rect());
        return;
    }
    event->ignore();
}

void ItemsTableView::dropEvent(QDropEvent* event) {
    // The coordinator decides again at the drop itself; a refusal here reports the drop as not
    // taken.
    if (coordinator_ && coordinator_->acceptDrop(event->mimeData(), dropComesFromThisTable(event))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

// ---- preview panel ----

void ItemsTableView::beginPreviewPanelControl(PreviewPanel& panel) {
    // The panel gets a plain pointer to the coordinator as its source; ending control resets it to
    // null so the panel stops asking this table for items.
    panel.setDataSource(coordinator_);
}

void ItemsTableView::endPreviewPanelControl(PreviewPanel& panel) {
    panel.setDataSource(nullptr);
}

}  // namespace quenbrook
