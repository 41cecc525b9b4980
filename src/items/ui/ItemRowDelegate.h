#pragma once

#include <functional>

#include "items/ui/ItemRowMetrics.h"

#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QAbstractItemModel;

namespace quenbrook {

class FileItem;
class FileItemIcons;
class InlineRename;
class ItemsManagerWrapper;
class RowHoverFade;
class VisibleRowsTracker;
class ZMDataModel;

namespace platform {
class UserDefaults;
}

// The delegate of the items table: one for all rows, no widget per row. It puts together the row
// layout and fonts (ItemRowMetrics), the drawing (ItemRowPainter), the hover button's fade
// (RowHoverFade), the inline rename (InlineRename) and the rows in view (VisibleRowsTracker), and itself
// answers presses and tool tips on the row buttons.
class ItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kExtendedIconSize = ItemRowMetrics::kExtendedIconSize;
    static constexpr int kCompactIconSize = ItemRowMetrics::kCompactIconSize;

    using Button = RowButton;
    using RowLayout = ItemRowLayout;

    ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view);
    ~ItemRowDelegate() override;
    // Lets go of the view for good: no more viewport events, scroll signals or repaints. The view calls
    // it first thing in its destructor, since past that point it is no longer a whole view to call into.
    void detachView();

    // Extended rows: two lines and a 42-point icon; compact rows: one line and a 22-point icon.
    void setExtendedMode(bool extended);
    bool isExtendedMode() const { return metrics_.isExtendedMode(); }

    // What the delegate works with besides the table; null takes the program's shared ones.
    void setDataModel(ZMDataModel* dataModel) { dataModel_ = dataModel; }
    void setUserDefaults(platform::UserDefaults* defaults);
    void setIcons(FileItemIcons* icons);

    // A rename request for the row at `index`: starts the inline rename unless one is running.
    void requestRename(const QModelIndex& index);
    // Whether a row's rename field is open.
    bool isRenamingRow() const;
    // The open rename field, or null.
    QLineEdit* renameEditor() const;
    // Submits or abandons the open rename, as Return and Escape do.
    void commitRename();
    void cancelRename();
    // The rows are listed afresh around an open rename, which keeps its text and keyboard across it and
    // follows its item to its new row (InlineRename::holdForReload, resumeAfterReload).
    void holdRenameForReload();
    void resumeRenameAfterReload(const std::function<QModelIndex(const FileItem*)>& rowOf);

    QFont nameFont() const { return metrics_.nameFont(); }
    QFont locationFont() const { return metrics_.locationFont(); }

    // Layout of one row, in the coordinates of `rect`.
    RowLayout layoutFor(const QRect& rect, FileItem* item, bool hoverButtonShown) const {
        return metrics_.layoutFor(rect, item, hoverButtonShown);
    }
    // The button under `position` in the row at `index` (viewport coordinates).
    Button buttonAt(const QModelIndex& index, const QPoint& position) const;

    // The hover button's opacity in the row at `index`, 0 to 1.
    double hoverOpacity(const QModelIndex& index) const;
    // Items whose rows are in view (appeared and not yet gone).
    int visibleRowCount() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  Q_SIGNALS:
    // A row was first painted in view, or went out of view (scrolled out, reset).
    void rowAppeared(FileItem* item);
    void rowWentAway(FileItem* item);
    // The link button of a row was pressed: the item's Hookmark links are to be shown. (The flag
    // buttons toggle the flag themselves.)
    void linkButtonPressed(FileItem* item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    ZMDataModel* dataModel() const;
    void settingsChanged();
    void repaintIndex(const QModelIndex& index);
    // The row's layout with the hover button where the pointer is (never in the renaming row).
    RowLayout hitLayoutFor(const QRect& rect, const QModelIndex& index) const;
    void toggleFlag(FileItem* item);
    void pressButton(Button button, FileItem* item);
    bool handleViewportMouse(QEvent* event);
    QStyleOptionViewItem optionFor(const QModelIndex& index) const;

    QAbstractItemView* view_;
    ZMDataModel* dataModel_ = nullptr;
    FileItemIcons* icons_ = nullptr;
    ItemRowMetrics metrics_;
    RowHoverFade* hover_;
    InlineRename* rename_;
    VisibleRowsTracker* visibleRows_;

    // A press taken by a row button: its moves and release are the button's too.
    bool swallowingPress_ = false;
};

}  // namespace quenbrook
