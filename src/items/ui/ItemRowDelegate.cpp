#include "items/ui/ItemRowDelegate.h"

#include "items/ItemsTableRoles.h"

#include <QAbstractItemView>

namespace quenbrook {

ItemRowDelegate::ItemRowDelegate(ItemsManagerWrapper* itemsManager, QAbstractItemView* view)
    : QStyledItemDelegate(view), itemsManager_(itemsManager), view_(view) {}

ItemRowDelegate::~ItemRowDelegate() = default;

void ItemRowDelegate::setExtendedMode(bool extended) {
    extendedMode_ = extended;
}

void ItemRowDelegate::requestRename(const QModelIndex&) {}

bool ItemRowDelegate::isRenamingRow() const {
    return renamingIndex_.isValid();
}

void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(extendedMode_ ? 44 : 24);
    return size;
}

}  // namespace quenbrook
