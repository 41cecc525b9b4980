/*
 * Draws the item rows of a view and handles the mouse on their buttons, leaving sizes, hover,
 * rename and row tracking to helper objects. Painting and hit testing both take their rectangles
 * from `metrics_.layoutFor`, so a button answers where it is drawn. Mouse events reach the
 * delegate through an event filter on the viewport, ahead of the view, which lets it keep button
 * presses from selecting or dragging a row. A rename runs in `rename_`, which opens the view's
 * persistent editor and so comes back here through `createEditor`. After `detachView` the null
 * `view_` turns repaints, relayouts and hit tests into no-ops.
 */
#include "items/ui/ItemRowDelegate.h"

#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableRoles.h"
#include "items/ui/InlineRename.h"
#include "items/ui/ItemRowPainter.h"
#include "items/ui/RowHoverFade.h"
#include "items/ui/VisibleRowsTracker.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/StringTable.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

#include <algorithm>

namespace quenbrook {

namespace {

QString toolTipOf(RowButton button) {
    switch (button) {
        case RowButton::Flag:
            return platform::StringTable::text(QStringLiteral("Flag"));
        case RowButton::Unflag:
            return platform::StringTable::text(QStringLiteral("Unflag"));
        case RowButton::Link:
            return platform::StringTable::text(QStringLiteral("Show Hookmark Links"));
        case RowButton::None:
            break;
    }
    return {};
}

}  // namespace

ItemRowDelegate::ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view)
    : QStyledItemDelegate(view),
      view_(view),
      metrics_([this] { settingsChanged(); }),
      hover_(new RowHoverFade([this](const QModelIndex& index) { repaintIndex(index); }, this)),
      rename_(new InlineRename(
          itemsManager, view, [this](const QModelIndex& index) { repaintIndex(index); }, this)),
      visibleRows_(new VisibleRowsTracker(view, this)) {
    connect(visibleRows_, &VisibleRowsTracker::rowAppeared, this, &ItemRowDelegate::rowAppeared);
    connect(visibleRows_, &VisibleRowsTracker::rowWentAway, this, &ItemRowDelegate::rowWentAway);
    connect(visibleRows_, &VisibleRowsTracker::rowIconChanged, this,
            [this](const QModelIndex& index) { repaintIndex(index); });
    if (view_) {
        // Without mouse tracking Qt reports moves only while a button is held, and the hover would
        // not follow the pointer.
        view_->setMouseTracking(true);
        view_->viewport()->setMouseTracking(true);
        view_->viewport()->installEventFilter(this);
    }
}

ItemRowDelegate::~ItemRowDelegate() = default;

void ItemRowDelegate::detachView() {
    if (view_ == nullptr) {
        return;
    }
    // The helpers let go first, while the view is still there; `view_` is cleared last because
    // removing the filter needs it.
    rename_->detachView();
    hover_->stop();
    visibleRows_->detachView();
    view_->viewport()->removeEventFilter(this);
    view_ = nullptr;
}

void ItemRowDelegate::setExtendedMode(bool extended) {
    if (metrics_.isExtendedMode() == extended) {
        return;
    }
    metrics_.setExtendedMode(extended);
    settingsChanged();
}

void ItemRowDelegate::setUserDefaults(platform::UserDefaults* defaults) {
    metrics_.setUserDefaults(defaults);
    // The tracker takes icons and defaults as a pair, so each of the two setters passes on the
    // other's current value too.
    visibleRows_->setIconSources(icons_, defaults);
}

void ItemRowDelegate::setIcons(FileItemIcons* icons) {
    icons_ = icons;
    visibleRows_->setIconSources(icons, metrics_.userDefaults());
}

void ItemRowDelegate::settingsChanged() {
    if (!view_) {
        return;
    }
    rename_->setFont(metrics_.nameFont());
    // The row height comes from the metrics, so a changed setting needs a new layout and not just
    // a repaint.
    Q_EMIT sizeHintChanged(QModelIndex());
    view_->doItemsLayout();
    view_->viewport()->update();
}

ZMDataModel* ItemRowDelegate::dataModel() const {
    return dataModel_ ? dataModel_ : ZMDataModel::sharedDataModel();
}

void ItemRowDelegate::repaintIndex(const QModelIndex& index) {
    if (view_ && index.isValid()) {
        view_->viewport()->update(view_->visualRect(index));
    }
}

int ItemRowDelegate::visibleRowCount() const {
    return visibleRows_->count();
}

double ItemRowDelegate::hoverOpacity(const QModelIndex& index) const {
    // A row being renamed counts as not hovered, which keeps the hover button from being laid out
    // or painted beside the open field.
    return rename_->isRenaming(index) ? 0.0 : hover_->opacity(index);
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width stays the base class's; the height is the same for every row and does not depend
    // on the index.
    size.setHeight(metrics_.rowHeight());
    return size;
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Painted before the item is looked up, so a row without an item still gets its background.
    ItemRowPainter::paintBackground(painter, opt);

    FileItem* item = fileItemAt(index);
    if (!item) {
        return;
    }
    ItemRowPainter::Row row;
    row.item = item;
    // The tracker learns here that the row is being painted and gives back the icon to draw.
    row.icon = visibleRows_->rowPainted(item, index);
    row.hoverOpacity = hoverOpacity(index);
    // Any opacity above 0 selects the hover layout, so the button keeps its place until the fade
    // has ended.
    row.layout = metrics_.layoutFor(opt.rect, item, row.hoverOpacity > 0.0);
    row.nameFont = metrics_.nameFont();
    row.locationFont = metrics_.locationFont();
    row.extended = metrics_.isExtendedMode();
    // The rename field lies over the name, which would otherwise show around and behind it.
    row.nameHidden = rename_->isRenaming(index);
    ItemRowPainter::paintContent(painter, opt, row);
}

// ---- buttons and tool tips -----------------------------------------------------------------------------

ItemRowDelegate::RowLayout ItemRowDelegate::hitLayoutFor(const QRect& rect, const QModelIndex& index) const {
    // The hover button answers only in the row under the pointer.
    const bool hovered = hover_->isHovered(index) && !rename_->isRenaming(index);
    // `paint` goes by the opacity, this by the pointer: a row the pointer has left may still be
    // drawn with the hover layout at opacity 0.3, but its hover button no longer takes clicks or
    // shows a tool tip.
    return metrics_.layoutFor(rect, fileItemAt(index), hovered);
}

ItemRowDelegate::Button ItemRowDelegate::buttonAt(const QModelIndex& index, const QPoint& position) const {
    if (!view_ || !index.isValid()) {
        return Button::None;
    }
    const RowLayout layout = hitLayoutFor(view_->visualRect(index), index);
    for (const auto& placed : layout.buttons) {
        if (placed.rect.contains(position)) {
            return placed.button;
        }
    }
    return Button::None;
}

void ItemRowDelegate::toggleFlag(FileItem* item) {
    if (isItemGone(item)) {
        return;
    }
    ItemsManagerWrapper::setFlag(dataModel(), !item->flaggedValue(), {item});
}

void ItemRowDelegate::pressButton(Button button, FileItem* item) {
    switch (button) {
        // Both buttons toggle: the new value comes from the item's flag at the time of the press,
        // not from which button was drawn.
        case Button::Flag:
        case Button::Unflag:
            toggleFlag(item);
            break;
        case Button::Link:
            Q_EMIT linkButtonPressed(item);
            break;
        case Button::None:
            break;
    }
}

bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    FileItem* item = fileItemAt(index);
    // An item that is gone has nothing to press, and the event is reported as not handled.
    if (isItemGone(item)) {
        return false;
    }
    const RowLayout layout = hitLayoutFor(option.rect, index);
    const QPoint position = mouse->position().toPoint();
    for (const auto& placed : layout.buttons) {
        if (!placed.rect.contains(position)) {
            continue;
        }
        // Each press (the second click of a double click included) presses the button once; the
        // release is the button's too, so the row is neither selected nor dragged.
        if (type != QEvent::MouseButtonRelease) {
            pressButton(placed.button, item);
        }
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ItemRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && view && event->type() == QEvent::ToolTip) {
        const RowLayout layout = hitLayoutFor(option.rect, index);
        for (const auto& placed : layout.buttons) {
            if (placed.rect.contains(event->pos())) {
                // Given the button's rectangle, Qt hides the tip once the pointer leaves it.
                // Buttons are tried before the location line, whose tip exists only in extended
                // mode.
                QToolTip::showText(event->globalPos(), toolTipOf(placed.button), view->viewport(),
                                   placed.rect);
                return true;
            }
        }
        if (metrics_.isExtendedMode() && !layout.line.toolTip.isEmpty() &&
            layout.location.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), layout.line.toolTip, view->viewport(), layout.location);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Stands in for the option the view would pass, since the event filter runs outside the view's own
// delegate calls. The button hit test in `editorEvent` reads only the rectangle. Needs a non-null
// `view_`.
QStyleOptionViewItem ItemRowDelegate::optionFor(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    option.rect = view_->visualRect(index);
    option.widget = view_;
    option.palette = view_->palette();
    option.font = view_->font();
    return option;
}

// Returning true keeps the event from the view. A press on a row button sets `swallowingPress_`;
// the moves that follow still update the hover but are withheld, so no drag starts, and the
// release is withheld too and ends the state, wherever the pointer is by then.
bool ItemRowDelegate::handleViewportMouse(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            hover_->setHoveredIndex(view_->indexAt(mouse->position().toPoint()));
            return swallowingPress_;
        }
        case QEvent::Leave:
            hover_->setHoveredIndex(QModelIndex());
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint position = mouse->position().toPoint();
            const QModelIndex index = view_->indexAt(position);
            // Set before the hit test: `buttonAt` counts the hover button only in the hovered row,
            // and a press can arrive without a move before it.
            hover_->setHoveredIndex(index);
            // Other presses are left to the view, which calls `editorEvent` itself; calling it
            // here as well would handle them twice.
            if (mouse->button() != Qt::LeftButton || buttonAt(index, position) == Button::None) {
                return false;
            }
            // The view never sees a press on a row button: it would select the row or start a drag.
            if (editorEvent(event, view_->model(), optionFor(index), index)) {
                swallowingPress_ = true;
                return true;
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            if (swallowingPress_) {
                swallowingPress_ = false;
                return true;
            }
            return false;
        default:
            return false;
    }
}

// ---- rename --------------------------------------------------------------------------------------------

void ItemRowDelegate::requestRename(const QModelIndex& index) {
    rename_->begin(index);
}

bool ItemRowDelegate::isRenamingRow() const {
    return rename_->isRunning();
}

QLineEdit* ItemRowDelegate::renameEditor() const {
    // Null when no field is open, which includes the time between `holdRenameForReload` and
    // `resumeRenameAfterReload`, although `isRenamingRow` stays true then.
    return rename_->field();
}

void ItemRowDelegate::commitRename() {
    rename_->commit();
}

void ItemRowDelegate::cancelRename() {
    rename_->cancel();
}

void ItemRowDelegate::holdRenameForReload() {
    // Call this before the rows are replaced and `resumeRenameAfterReload` once they are listed
    // again: the field is closed by its old index, and the new one comes from `rowOf`.
    rename_->holdForReload();
}

void ItemRowDelegate::resumeRenameAfterReload(const std::function<QModelIndex(const FileItem*)>& rowOf) {
    rename_->resumeAfterReload(rowOf);
}

QWidget* ItemRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex&) const {
    // The index is not needed because one rename runs at a time. `createField` fills in the text
    // that `rename_` holds, so a field reopened after a reload shows what was typed.
    return rename_->createField(parent, metrics_.nameFont());
}

void ItemRowDelegate::setEditorData(QWidget*, const QModelIndex&) const {
    // The field keeps what the user typed; the model's data never overwrites it.
}

void ItemRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // Renames go through the list model's rename, on Return only.
}

void ItemRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    // Laid out as not hovered, matching how `paint` lays out a row being renamed.
    const RowLayout layout = metrics_.layoutFor(option.rect, fileItemAt(index), false);
    const int height = std::max(layout.name.height() + 4, editor->sizeHint().height());
    editor->setGeometry(QRect(layout.name.left() - 2, layout.name.center().y() - height / 2,
                              layout.name.width() + 2, height));
}

bool ItemRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (view_ && watched == view_->viewport()) {
        return handleViewportMouse(event);
    }
    // Returning false lets the key travel on to the filter that `createField` installed, where
    // Return commits and Tab is held back.
    if (rename_->field() && watched == rename_->field()) {
        // The field's keys are the rename's own. Not the base class: it commits and closes on focus loss.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace quenbrook
