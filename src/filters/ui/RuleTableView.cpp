/*
 * Draws and drives the rule table, with the model's roles deciding how a row behaves: CloudRole
 * gives it a button, a valid PathRole a path control, and a row with neither keeps the standard
 * delegate's look. The delegate draws both controls without real widgets, so painting, mouse
 * presses, tool tips and the view's own lookups rely on shared rectangle functions. Clicks on them
 * leave as signals of the view, which does not carry them out itself. Deletions and drops go to
 * the model, and its reset signal brings the accessible name and the placeholder up to date.
 */
#include "filters/ui/RuleTableView.h"

#include "filters/ui/RuleListModel.h"
#include "kit/ui/QBPathControl.h"
#include "kit/ui/QBPathTableCellView.h"
#include "kit/ui/QBTablePlaceholderView.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace quenbrook {

using platform::StringTable;

namespace {

// Paints a folder row as the kit's path cell shows itself (the path control, and at its right end the
// caution image while the folder is not tracked; the tool tip says why) and the cloud folder's row with
// its button. A press on a path's menu arrow opens the path menu; a click on the cloud row's button
// reveals the cloud folder. Everything else is the table's own (a click selects the row).
class PathCellDelegate : public QStyledItemDelegate {
  public:
    explicit PathCellDelegate(RuleTableView* table) : QStyledItemDelegate(table), table_(table) {}

    // The button sits at the cell's right end, centred vertically and at least 2 pixels lower than
    // the cell. In a cell at (0, 0) of 300 by 24 pixels, whose right() is 299, a title 90 wide in
    // a font 16 high gives a width of 114, a height of min(22, 24) = 22, a left edge of 299 - 3 -
    // 114 = 182 and a top of 1.
    static QRect cloudButtonRect(const QRect& cell, const QWidget* widget) {
        const QFontMetrics metrics = widget->fontMetrics();
        const int width = metrics.horizontalAdvance(cloudButtonTitle()) + 24;
        const int height = std::min(cell.height() - 2, metrics.height() + 8);
        return QRect(cell.right() - 3 - width, cell.top() + (cell.height() - height) / 2, width, height);
    }
    static QString cloudButtonTitle() { return StringTable::text(QStringLiteral("Select Folder\u2026")); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool iCloud = index.data(RuleListModel::CloudRole).toBool();
        const QVariant path = index.data(RuleListModel::PathRole);
        if (!iCloud && !path.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        // initStyleOption has just filled in the text and icon. Clearing them after it leaves the
        // style only the background and selection to draw, so the row's text does not show under
        // the content painted below.
        panel.text.clear();
        panel.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QColor textColor = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        if (iCloud) {
            const QRect button = cloudButtonRect(option.rect, widget);
            painter->save();
            painter->setPen(textColor);
            // The text starts 6 pixels in and ends 6 short of the button: with right() at 299 and
            // the button's left edge at 182, the right side moves by -117 - 6 to 176.
            painter->drawText(option.rect.adjusted(6, 0, -(option.rect.right() - button.left()) - 6, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            QStyleOptionButton push;
            if (widget)
                push.initFrom(widget);
            push.rect = button;
            push.text = cloudButtonTitle();
            // Replaces the state that initFrom took from the widget, so the table's own focus or
            // hover does not show on the button.
            push.state = QStyle::State_Raised;
            if (option.state & QStyle::State_Enabled)
                push.state |= QStyle::State_Enabled;
            if (pressedRow_ == index.row())
                push.state |= QStyle::State_Sunken;
            style->drawControl(QStyle::CE_PushButton, &push, painter, widget);
            return;
        }
        // The row's caution flag goes into this call and into the pathControlRect calls for the
        // press, the tool tip and pathMenuArrowRect alike; with another flag they could look for
        // the control where it was not drawn.
        QBPathTableCellView::paintCell(painter, option.rect, path.toString(),
                                       index.data(RuleListModel::CautionRole).toBool(), widget, textColor);
    }

    // Handles left-button events in an enabled row and leaves the rest to the base class; true
    // marks the event as used. The cloud button acts on the release, and only after a press on the
    // same row's button, while the menu arrow acts on the press already.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !(option.state & QStyle::State_Enabled))
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const QPoint at = mouse->position().toPoint();
        if (index.data(RuleListModel::CloudRole).toBool() &&
            cloudButtonRect(option.rect, option.widget).contains(at)) {
            if (type == QEvent::MouseButtonRelease) {
                // A press on row 3's button stores 3; the release there finds 3, puts back -1 and
                // then emits. Clearing first means that a slot which opens a dialog or changes the
                // rows finds no press left over.
                const bool wasPressed = pressedRow_ == index.row();
                pressedRow_ = -1;
                if (wasPressed)
                    Q_EMIT table_->cloudButtonClicked();
            } else {
                pressedRow_ = index.row();
            }
            return true;
        }
        // A release elsewhere in the cell forgets the press, so sliding off the button before
        // letting go cancels the click.
        if (type == QEvent::MouseButtonRelease)
            pressedRow_ = -1;
        const QVariant path = index.data(RuleListModel::PathRole);
        if (type == QEvent::MouseButtonPress && path.isValid()) {
            const QRect control = QBPathTableCellView::pathControlRect(
                option.rect, option.widget, index.data(RuleListModel::CautionRole).toBool());
            // Only the arrow asks for the menu; a press on the rest of the path control falls
            // through to the base class.
            if (QBPathControl::menuArrowRect(control).contains(at)) {
                Q_EMIT table_->pathMenuRequested(index.row(), control);
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    // As the kit's cell: the caution image tells why, the path control shows the whole path.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QVariant path = index.data(RuleListModel::PathRole);
        if (event->type() != QEvent::ToolTip || !path.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const bool caution = index.data(RuleListModel::CautionRole).toBool();
        QString tip;
        if (caution && QBPathTableCellView::cautionRect(option.rect, option.widget).contains(event->pos()))
            tip = index.data(Qt::ToolTipRole).toString();
        else if (QBPathTableCellView::pathControlRect(option.rect, option.widget, caution)
                     .contains(event->pos()))
            tip = QDir::toNativeSeparators(path.toString());
        // Off both parts, or when the model has no caution text, a tip still showing from another
        // spot is hidden. Returning here also keeps the base class from showing the ToolTipRole
        // text for the whole cell.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

  private:
    RuleTableView* table_;
    // Row whose cloud button took the mouse press, -1 for none; paint draws that button sunken.
    int pressedRow_ = -1;
};

}  // namespace

RuleTableView::RuleTableView(RuleListModel* rules, QWidget* parent) : QTableView(parent), rules_(rules) {
    setObjectName(QStringLiteral("ruleTable"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Files can be dropped in, but rows cannot be dragged out.
    setDragDropMode(QAbstractItemView::DropOnly);
    setModel(rules);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // A view does not take ownership of its delegate, so the table is also passed as the parent
    // that deletes it.
    setItemDelegate(new PathCellDelegate(this));
    setShowGrid(false);
    setAlternatingRowColors(true);
    // As a child of the viewport it covers the rows but not the header.
    placeholder_ = new QBTablePlaceholderView(viewport());
    placeholder_->setObjectName(QStringLiteral("placeholderView"));
    placeholder_->hide();
    // A new step, or rows added or removed.
    connect(rules, &QAbstractItemModel::modelReset, this, [this] {
        setAccessibleName(rules_->step().columnTitle);
        showOrHidePlaceholder();
    });
}

void RuleTableView::showOrHidePlaceholder() {
    // After the current change has reached the list.
    QTimer::singleShot(0, this, [this] {
        // The count is read when the timer fires, not at the call, so several resets in a row end
        // in the state of the last one.
        const bool empty = rules_->rowCount() == 0;
        if (empty) {
            placeholder_->textField()->setText(rules_->step().placeholder);
            placeholder_->setGeometry(viewport()->rect());
            placeholder_->show();
            placeholder_->raise();
        } else {
            placeholder_->hide();
        }
    });
}

// Committing comes before closing, because closeEditor lets the editor go without writing its text
// to the model. NoHint keeps the view from moving on to edit a neighbouring cell.
void RuleTableView::endEditing() {
    if (state() != QAbstractItemView::EditingState)
        return;
    if (QWidget* editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void RuleTableView::startEditing(int row) {
    const QModelIndex index = rules_->index(row, 0);
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // A new text row starts in edit mode with its text selected.
    QTimer::singleShot(0, this, [this, index = QPersistentModelIndex(index)] {
        if (index.isValid())
            edit(index);
    });
}

void RuleTableView::removeSelectedRules() {
    // selectedRows() gives one index per selected row, so a row is not passed on twice.
    rules_->removeRules(selectionModel()->selectedRows());
}

QRect RuleTableView::cloudButtonRect(int row) const {
    const QModelIndex index = rules_->index(row, 0);
    if (!index.isValid() || !index.data(RuleListModel::CloudRole).toBool())
        return {};
    return PathCellDelegate::cloudButtonRect(visualRect(index), viewport());
}

// Goes through the same two rectangle functions as the delegate's press test, starting from the
// cell's place in the viewport. A row that does not exist or has no path gives an empty rectangle.
QRect RuleTableView::pathMenuArrowRect(int row) const {
    const QModelIndex index = rules_->index(row, 0);
    if (!index.isValid() || !index.data(RuleListModel::PathRole).isValid())
        return {};
    return QBPathControl::menuArrowRect(QBPathTableCellView::pathControlRect(
        visualRect(index), viewport(), index.data(RuleListModel::CautionRole).toBool()));
}

void RuleTableView::keyPressEvent(QKeyEvent* event) {
    // While a cell is edited the two keys go to the base class, so erasing text does not remove
    // the selected rules.
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && !isEditing()) {
        removeSelectedRules();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Qt sends the move and drop events only after the enter event was accepted, so a drag refused
// here goes no further.
void RuleTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && rules_->canTakeDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RuleTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls() && rules_->canTakeDrop(event->mimeData()->urls())) {
        // Copy is forced here and in dropEvent whatever the source proposes, so that it does not
        // take the drag for a move and remove its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// takeDrop both adds and answers, and false refuses the drop. The model gets only the URLs, so the
// place in the table where they are let go makes no difference.
void RuleTableView::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls() && rules_->takeDrop(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace quenbrook
