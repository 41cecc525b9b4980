/*
 * Draws the insertion mark, two dots joined by a line, either as a widget of its own or through
 * the static paint into a band of another view. paintEvent only calls paint with the whole
 * rectangle and full progress, so both uses share one geometry.
 */
#include "sidebar/ui/InsertionIndicator.h"

#include <QPainter>

#include <algorithm>

namespace quenbrook {

InsertionIndicator::InsertionIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("InsertionIndicator"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

InsertionIndicator::~InsertionIndicator() = default;

QSize InsertionIndicator::sizeHint() const {
    // The narrowest useful size: 2 * 6 + 2 * 4 = 20 wide and 14 high, where the dots touch and the
    // line has no length.
    return {2 * kDotDiameter + 2 * kInset, kHeight};
}

QSize InsertionIndicator::minimumSizeHint() const {
    return sizeHint();
}

void InsertionIndicator::paint(QPainter& painter, const QRectF& band, const QColor& accent, qreal progress) {
    const QRectF inner = band.adjusted(kInset, 0, -kInset, 0);
    // Any narrower and the dots would overlap and the line's width would turn negative.
    if (inner.width() < 2 * kDotDiameter || progress <= 0.0) {
        return;
    }
    progress = std::min<qreal>(progress, 1.0);
    const qreal centreY = band.center().y();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (progress < 1.0) {
        // Grows from its top edge while it fades in.
        const qreal scale = kEnteringScale + (1.0 - kEnteringScale) * progress;
        // Moving the anchor to the origin and back keeps the top edge fixed while scaling. At
        // progress 0.5 the scale is 0.9, so the 14 px frame is 12.6 px high.
        const QPointF anchor(band.center().x(), centreY - kHeight / 2.0);
        painter.translate(anchor);
        painter.scale(scale, scale);
        painter.translate(-anchor);
        painter.setOpacity(painter.opacity() * progress);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    const qreal top = centreY - kDotDiameter / 2.0;
    painter.drawEllipse(QRectF(inner.left(), top, kDotDiameter, kDotDiameter));
    painter.drawEllipse(QRectF(inner.right() - kDotDiameter, top, kDotDiameter, kDotDiameter));
    painter.drawRect(QRectF(inner.left() + kDotDiameter, centreY - kLineHeight / 2.0,
                            inner.width() - 2 * kDotDiameter, kLineHeight));
    painter.restore();
}

void InsertionIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette().color(QPalette::Highlight));
}

}  // namespace quenbrook
