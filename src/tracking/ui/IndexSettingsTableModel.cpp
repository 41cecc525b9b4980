/*
 * Feeds a one-column table from the rule rows of one type. Changing the context or the type ends
 * in refetch, which fetches, sorts and then either replaces rows_ or just announces changed
 * values. rows_ holds plain pointers to the context's objects, so the owner has to refetch after
 * deleting a row. Edits go straight into the row object through setData, and the owner hears of
 * them through edited_.
 */
#include "tracking/ui/IndexSettingsTableModel.h"

#include "model/IndexSettings.h"
#include "model/generated/IndexSettingsAttributes.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFileInfo>

#include <algorithm>

namespace quenbrook {

IndexSettingsTableModel::IndexSettingsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void IndexSettingsTableModel::setContext(std::shared_ptr<platform::ManagedObjectContext> context) {
    context_ = std::move(context);
    refetch();
}

void IndexSettingsTableModel::setType(int type, Order order) {
    type_ = type;
    order_ = order;
    refetch();
}

void IndexSettingsTableModel::setHeaderTitle(const QString& title) {
    headerTitle_ = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

// With "/a/Zeta" and "/b/alpha", LastPathComponent compares "Zeta" with "alpha" and puts the
// second path first; Text compares the whole strings and puts "/a/Zeta" first.
bool IndexSettingsTableModel::lessThan(const QString& a, const QString& b, Order order) {
    if (order == Order::LastPathComponent)
        return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

void IndexSettingsTableModel::refetch() {
    std::vector<IndexSettings*> rows;
    if (context_) {
        rows = context_->fetchAs<IndexSettings>(
            IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), type_));
        // Stable, so values that compare equal, such as "Doc" and "doc", stay in the order they
        // were fetched.
        std::stable_sort(rows.begin(), rows.end(), [this](IndexSettings* a, IndexSettings* b) {
            return lessThan(a->value(), b->value(), order_);
        });
    }
    // Same objects in the same order: a reset would throw away the view's selection and cell
    // widgets, so the rows are reported as changed in place.
    if (rows == rows_) {
        if (!rows_.empty())
            Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, 0));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

IndexSettings* IndexSettingsTableModel::rowAt(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : nullptr;
}

int IndexSettingsTableModel::rowOf(const IndexSettings* setting) const {
    const auto found = std::find(rows_.begin(), rows_.end(), setting);
    return found == rows_.end() ? -1 : int(found - rows_.begin());
}

int IndexSettingsTableModel::rowCount(const QModelIndex& parent) const {
    // The model is flat, so a valid parent has no rows below it.
    return parent.isValid() ? 0 : int(rows_.size());
}

int IndexSettingsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant IndexSettingsTableModel::data(const QModelIndex& index, int role) const {
    IndexSettings* row = rowAt(index.row());
    if (!row || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    // Rows that cannot be edited as text are drawn by their own cell widgets.
    if (role == Qt::DisplayRole && !editable_)
        return {};
    return row->value();
}

bool IndexSettingsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    IndexSettings* row = rowAt(index.row());
    if (!row || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    // Unchanged text counts as accepted but reports no edit.
    if (text == row->value())
        return true;
    row->setValue(text);
    // The row keeps its place here even if the new value sorts elsewhere; the next refetch moves
    // it.
    Q_EMIT dataChanged(index, index);
    if (edited_)
        edited_(row);
    return true;
}

Qt::ItemFlags IndexSettingsTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (editable_ && index.isValid())
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant IndexSettingsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return headerTitle_;
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace quenbrook
