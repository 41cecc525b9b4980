/*
 * Presents a shared, read-only list of FileItem pointers to Qt views as a flat list model and
 * packs dragged rows into MIME data. The list is never edited in place: setItems() and
 * setSharedItems() replace it whole inside a model reset, and a row number is simply a position in
 * it. The other methods read through itemAt() or the list directly, so the items must outlive
 * their stay here.
 */
#include "items/ItemsTableModel.h"

#include "items/ItemsTableRoles.h"
#include "model/FileItem.h"
#include "platform/foundation/Prefetch.h"

#include <QMimeData>

#include <algorithm>

namespace quenbrook {

ItemsTableModel::ItemsTableModel(QObject* parent) : QAbstractListModel(parent) {}

void ItemsTableModel::setItems(std::vector<FileItem*> items) {
    setSharedItems(std::make_shared<const std::vector<FileItem*>>(std::move(items)));
}

// Null becomes an empty list because the other methods dereference items_ unchecked. The swap sits
// between the begin and end calls so that views drop their old indexes along with the old rows.
void ItemsTableModel::setSharedItems(ItemList items) {
    if (!items) {
        items = std::make_shared<const std::vector<FileItem*>>();
    }
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

// Keeps the list but makes views read every row again; as a full reset, it also invalidates
// persistent indexes.
void ItemsTableModel::reload() {
    beginResetModel();
    endResetModel();
}

FileItem* ItemsTableModel::itemAt(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= items_->size()) {
        return nullptr;
    }
    return (*items_)[static_cast<size_t>(row)];
}

// Matches by identifier, not by address, so another object standing for the same record is found
// too. Gives -1 for null or no match.
int ItemsTableModel::rowOfItem(const FileItem* item) const {
    if (item == nullptr) {
        return -1;
    }
    const auto* wanted = static_cast<const platform::ManagedObject*>(item);
    const qint64 key = wanted->primaryKey();
    const std::vector<FileItem*>& items = *items_;
    // The key first, read in the object itself; the whole identifier only where it matches.
    for (size_t i = 0; i < items.size(); ++i) {
        platform::prefetchAhead(items, i);
        const auto* object = static_cast<const platform::ManagedObject*>(items[i]);
        if (object->primaryKey() == key && object->objectID() == wanted->objectID()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int ItemsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_->size());
}

QVariant ItemsTableModel::data(const QModelIndex& index, int role) const {
    FileItem* item = itemAt(index.row());
    if (item == nullptr || index.parent().isValid()) {
        return {};
    }
    switch (role) {
        case FileItemRole:
            // Stored as a void pointer made from a FileItem pointer, so readers must cast back to
            // exactly that type.
            return QVariant::fromValue(static_cast<void*>(item));
        case Qt::DisplayRole:
            return item->displayName();
        default:
            return {};
    }
}

Qt::ItemFlags ItemsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        // The invalid index stands for the list as a whole: drops land there, never on a single
        // row.
        return Qt::ItemIsDropEnabled;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList ItemsTableModel::mimeTypes() const {
    return {QString(FileItem::kURIListMimeType)};
}

QMimeData* ItemsTableModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (itemAt(index.row()) != nullptr) {
            rows.push_back(index.row());
        }
    }
    // Indexes can come unordered and repeated: rows 4, 1, 4 become 1, 4. Sorting must come first,
    // as unique() only removes neighbors.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<FileItem*> items;
    items.reserve(rows.size());
    for (const int row : rows) {
        items.push_back(itemAt(row));
    }
    if (items.empty()) {
        // With null, Qt views start no drag. Otherwise the caller takes ownership of the released
        // data.
        return nullptr;
    }
    return FileItem::mimeDataForItems(items).release();
}

// Overridden because Qt's default falls back to the drop actions, which would offer drag targets a
// copy only.
Qt::DropActions ItemsTableModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ItemsTableModel::supportedDropActions() const {
    return Qt::CopyAction;
}

}  // namespace quenbrook
