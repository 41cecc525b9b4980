#include "kit/ui/PopoverHost.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>

namespace quenbrook {

PopoverHost::PopoverHost(QWidget* content) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setContent(content);
}

PopoverHost::~PopoverHost() = default;

void PopoverHost::setContent(QWidget* content) {
    content_ = content;
}

void PopoverHost::showRelativeTo(QWidget*, const QRectF&, Edge) {}

QPointF PopoverHost::placement(const QSizeF&, const QRectF& anchor, Edge, const QRectF&) {
    return anchor.topLeft();
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}
void PopoverHost::keyPressEvent(QKeyEvent* event) {
    QWidget::keyPressEvent(event);
}
void PopoverHost::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
}
void PopoverHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

}  // namespace quenbrook
