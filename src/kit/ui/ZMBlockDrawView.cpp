/*
 * Hands the widget's painting to a stored function, passing it the widget, a painter opened on it
 * and the rectangle to redraw. Without a function, QWidget's own painting runs.
 */
#include "kit/ui/ZMBlockDrawView.h"

#include <QPaintEvent>
#include <QPainter>

namespace quenbrook {

ZMBlockDrawView::ZMBlockDrawView(QWidget* parent) : QWidget(parent) {}

ZMBlockDrawView::ZMBlockDrawView(const QRect& frame, DrawRectBlock drawBlock, QWidget* parent)
    : QWidget(parent), drawRectBlock_(std::move(drawBlock)) {
    setGeometry(frame);
}

void ZMBlockDrawView::setDrawRectBlock(DrawRectBlock block) {
    drawRectBlock_ = std::move(block);
    // Schedules a repaint, so the old function's drawing does not linger.
    update();
}

void ZMBlockDrawView::paintEvent(QPaintEvent* event) {
    if (!drawRectBlock_) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawRectBlock_(this, painter, event->rect());
}

}  // namespace quenbrook
