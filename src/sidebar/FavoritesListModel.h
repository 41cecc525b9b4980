#pragma once

#include <QAbstractListModel>
#include <QPointer>

namespace quenbrook {

class FavoritesManagerWrapper;
class FileItem;

// The favorites panel's list: one row per favorite in the model's order, then the end zone (the drop
// place after the last favorite). Rows are keyed by the favorites' object IDs; a reload that keeps
// the same favorites in the same order only repaints. Main thread only.
class FavoritesListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role { ItemRole = Qt::UserRole + 1, IsEndZoneRole };

    explicit FavoritesListModel(FavoritesManagerWrapper* favorites, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The favorite of a row; null for the end zone and rows outside the list.
    FileItem* itemAt(int row) const;
    int endZoneRow() const { return favoriteCount(); }
    int favoriteCount() const;
    static QString toolTipFor(FileItem* item);

  private:
    void onFavoritesChanged();

    QPointer<FavoritesManagerWrapper> favorites_;
    std::vector<FileItem*> shown_;
};

}  // namespace quenbrook
