/*
 * Presents the filter model as a flat list with one fixed row before the filters and one after
 * them. It keeps no copy of the filters: each call reads the filter model, so rows and filters are
 * tied by an offset of one. Row numbers shift when filters are added or moved, so code that must
 * find a row again after a reload should hold its key and go through `rowOfKey`.
 */
#include "sidebar/SidebarListModel.h"

#include "model/Filter.h"
#include "platform/foundation/StringTable.h"
#include "sidebar/FilterManagerWrapper.h"

#include <algorithm>

namespace quenbrook {

SidebarListModel::SidebarListModel(FilterManagerWrapper* filters, QObject* parent)
    : QAbstractListModel(parent), filters_(filters) {
    if (filters_) {
        // A reload may change any row: the list is small, so it is reset as a whole.
        connect(filters_, &FilterManagerWrapper::filtersChanged, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
}

SidebarListModel::~SidebarListModel() = default;

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent answers zero.
    if (parent.isValid()) {
        return 0;
    }
    // Three filters give 5 rows: 0 is All Files, 1 to 3 are the filters and 4 is the drop zone.
    // Without a filter model the two fixed rows remain.
    return 2 + (filters_ ? static_cast<int>(filters_->filters().size()) : 0);
}

SidebarListModel::RowKind SidebarListModel::kind(int row) const {
    if (row == 0) {
        return RowKind::allFiles;
    }
    // The row is not range-checked here: one past the end counts as a filter row, while `filter`
    // answers null for it.
    return row == rowCount() - 1 ? RowKind::dropZone : RowKind::filter;
}

Filter* SidebarListModel::filter(int row) const {
    if (!filters_ || row < 1 || row > static_cast<int>(filters_->filters().size())) {
        return nullptr;
    }
    return filters_->filters()[static_cast<size_t>(row - 1)];
}

int SidebarListModel::rowOf(Filter* filter) const {
    if (filter == nullptr) {
        return 0;
    }
    // Row 0 already means All Files, so a filter that can't be found needs -1 instead.
    if (!filters_) {
        return -1;
    }
    const auto& list = filters_->filters();
    const auto found = std::find(list.begin(), list.end(), filter);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin()) + 1;
}

QString SidebarListModel::key(int row) const {
    switch (kind(row)) {
        case RowKind::allFiles:
            return QString(kAllFilesKey);
        case RowKind::dropZone:
            return QString(kDropZoneKey);
        case RowKind::filter:
            return FilterManagerWrapper::uriString(filter(row));
    }
    return {};
}

int SidebarListModel::rowOfKey(const QString& key) const {
    // Compares the keys row by row; the key of a filter that has since been deleted gives -1.
    for (int row = 0; row < rowCount(); ++row) {
        if (this->key(row) == key) {
            return row;
        }
    }
    return -1;
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = index.row();
    if (role == KeyRole) {
        return key(row);
    }
    if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        switch (kind(row)) {
            case RowKind::allFiles:
                return platform::StringTable::text("All Files");
            case RowKind::dropZone:
                return {};
            case RowKind::filter: {
                // Not null here: the row lies below `rowCount` and is neither the first nor the
                // last, so it falls within the range `filter` accepts.
                Filter* f = filter(row);
                // Shown as it is: the localised title, else the stored one, else nothing.
                const QString localized = f->localizedTitle();
                // The test is for null, not for empty: a localised title that is empty but not
                // null still wins over the stored one.
                return !localized.isNull() ? localized : f->title();
            }
        }
    }
    return {};
}

}  // namespace quenbrook
