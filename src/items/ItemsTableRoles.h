#pragma once

#include <QModelIndex>
#include <QVariant>

namespace quenbrook {

class FileItem;

// The data roles of the items table's list model beyond Qt's own.
enum ItemsTableRole {
    // The row's FileItem, as a pointer (void* in the QVariant).
    FileItemRole = Qt::UserRole + 1,
};

inline FileItem* fileItemAt(const QModelIndex& index) {
    return static_cast<FileItem*>(index.data(FileItemRole).value<void*>());
}

}  // namespace quenbrook
