/*
 * Presents the favorites as a flat list with one extra row at the end, the end zone, which has no
 * item. The model keeps its own list of the items shown and, when the manager signals a change,
 * compares it with the new one by object ID. The same IDs in the same order refresh the rows in
 * place; anything else resets the model.
 */
#include "sidebar/FavoritesListModel.h"

#include "model/FileItem.h"
#include "sidebar/FavoritesManagerWrapper.h"

namespace quenbrook {

namespace {

const platform::ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// Order counts: A, B against B, A is a difference, so a reorder leads to a reset.
bool sameIDs(const std::vector<FileItem*>& a, const std::vector<FileItem*>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (idOf(a[i]) != idOf(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

FavoritesListModel::FavoritesListModel(FavoritesManagerWrapper* favorites, QObject* parent)
    : QAbstractListModel(parent), favorites_(favorites) {
    if (favorites_) {
        shown_ = favorites_->favoriteItems();
        connect(favorites_, &FavoritesManagerWrapper::favoriteItemsChanged, this,
                &FavoritesListModel::onFavoritesChanged);
    }
}

void FavoritesListModel::onFavoritesChanged() {
    const std::vector<FileItem*>& next = favorites_->favoriteItems();
    if (sameIDs(shown_, next)) {
        // Equal IDs do not prove equal pointers, so the new ones are taken over.
        shown_ = next;
        // With three favorites this covers rows 0 to 2. With none, the last index would be row -1.
        if (!shown_.empty()) {
            Q_EMIT dataChanged(index(0), index(static_cast<int>(shown_.size()) - 1));
        }
        return;
    }
    beginResetModel();
    shown_ = next;
    endResetModel();
}

int FavoritesListModel::favoriteCount() const {
    return static_cast<int>(shown_.size());
}

int FavoritesListModel::rowCount(const QModelIndex& parent) const {
    // Three favorites give four rows, and an empty list still has its end zone. Rows have no
    // children, hence 0 under a valid parent.
    return parent.isValid() ? 0 : favoriteCount() + 1;
}

// The end zone's row lies one past the last favorite and gives null, which is how data()
// recognises it.
FileItem* FavoritesListModel::itemAt(int row) const {
    return row >= 0 && row < favoriteCount() ? shown_[static_cast<size_t>(row)] : nullptr;
}

QString FavoritesListModel::toolTipFor(FileItem* item) {
    if (item == nullptr) {
        return {};
    }
    if (item->isURLItem()) {
        return item->url().toString();
    }
    return item->fullpath().isNull() ? QString() : item->fullpath();
}

QVariant FavoritesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    FileItem* item = itemAt(index.row());
    switch (role) {
        case IsEndZoneRole:
            return item == nullptr;
        case ItemRole:
            // The pointer travels as void*, so a reader must take it out as void* and cast it back
            // to FileItem*; it is null for the end zone.
            return QVariant::fromValue(static_cast<void*>(item));
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item != nullptr ? item->displayName() : QVariant();
        case Qt::ToolTipRole:
            return item != nullptr ? QVariant(toolTipFor(item)) : QVariant();
        default:
            return {};
    }
}

Qt::ItemFlags FavoritesListModel::flags(const QModelIndex& index) const {
    // The panel keeps its own selection and does its own drag and drop.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace quenbrook
