/*
 * Passes a double click to the owner's handler and accepts it, or falls back to QWidget's handling
 * when no handler is set.
 */
#include "kit/ui/QBCollectionViewItemView.h"

#include <QMouseEvent>

namespace quenbrook {

QBCollectionViewItemView::QBCollectionViewItemView(QWidget* parent) : QWidget(parent) {}

void QBCollectionViewItemView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (doubleClicked_) {
        doubleClicked_(this);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace quenbrook
