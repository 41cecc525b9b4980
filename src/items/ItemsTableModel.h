#pragma once

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace quenbrook {

class FileItem;

// The rows of the items table: a snapshot of the list model's items, replaced as a whole. Row i is
// element i; the FileItem is under FileItemRole.
class ItemsTableModel : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit ItemsTableModel(QObject* parent = nullptr);

    using ItemList = std::shared_ptr<const std::vector<FileItem*>>;

    const std::vector<FileItem*>& items() const { return *items_; }
    const ItemList& sharedItems() const { return items_; }
    // Replaces every row (a reset, also for an equal list).
    void setItems(std::vector<FileItem*> items);
    // The same, keeping a list shared with the items manager instead of a copy of it (null: no rows).
    void setSharedItems(ItemList items);
    // Resets without new items: the rows are painted and measured again.
    void reload();
    FileItem* itemAt(int row) const;
    // The first row holding the item with that object, or -1.
    int rowOfItem(const FileItem* item) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The rows' items in row order.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

  private:
    ItemList items_ = std::make_shared<const std::vector<FileItem*>>();
};

}  // namespace quenbrook
