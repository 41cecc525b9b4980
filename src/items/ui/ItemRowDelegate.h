#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace quenbrook {

class FileItem;
class ItemsManagerWrapper;

// Paints the rows of the items table (icon, name, location line, indicators, hover buttons) and runs
// the inline rename of a row. One delegate for all rows; no widget per row.
class ItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view);
    ~ItemRowDelegate() override;

    // Extended rows: two lines and a 42-point icon; compact rows: one line and a 22-point icon.
    void setExtendedMode(bool extended);
    bool isExtendedMode() const { return extendedMode_; }

    // A rename request for the row at `index`: starts the inline rename unless one is running.
    void requestRename(const QModelIndex& index);
    // Whether a row's rename field is open.
    bool isRenamingRow() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  Q_SIGNALS:
    // A row was first painted in view, or went out of view (scrolled out, reset).
    void rowAppeared(FileItem* item);
    void rowWentAway(FileItem* item);
    // The flag button or the link button of a row was pressed.
    void linkButtonPressed(FileItem* item);

  private:
    ItemsManagerWrapper* itemsManager_;
    QAbstractItemView* view_;
    bool extendedMode_ = true;
    QPersistentModelIndex renamingIndex_;
};

}  // namespace quenbrook
