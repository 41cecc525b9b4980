/*
 * Draws the outline in one clockwise pass, one branch per corner. Each branch ends where the next
 * edge begins, so the order of the four blocks matters.
 */
#include "kit/RoundedRectPath.h"

namespace quenbrook {

QPainterPath RoundedRectPath::bezierPathWithRoundedRect(const QRectF& rect, qreal radius, unsigned corners) {
    const qreal left = rect.left();
    const qreal right = rect.right();
    const qreal top = rect.top();
    const qreal bottom = rect.bottom();
    // arcTo takes the box of the full circle, hence the diameter. The radius is not clamped: above
    // half the shorter side, neighbouring arcs overlap.
    const qreal d = 2 * radius;

    QPainterPath path;
    // Top-left corner: the path starts one radius to its right (or at the corner itself).
    if (corners & TopLeft) {
        path.moveTo(left, top + radius);
        // Qt counts angles counter-clockwise from three o'clock, so a sweep of -90 is clockwise.
        // With left 0, top 0 and radius 5, the arc goes from (0, 5) to (5, 0).
        path.arcTo(QRectF(left, top, d, d), 180, -90);
    } else {
        path.moveTo(left, top);
    }
    if (corners & TopRight) {
        path.lineTo(right - radius, top);
        path.arcTo(QRectF(right - d, top, d, d), 90, -90);
    } else {
        path.lineTo(right, top);
    }
    if (corners & BottomRight) {
        path.lineTo(right, bottom - radius);
        path.arcTo(QRectF(right - d, bottom - d, d, d), 0, -90);
    } else {
        path.lineTo(right, bottom);
    }
    if (corners & BottomLeft) {
        path.lineTo(left + radius, bottom);
        path.arcTo(QRectF(left, bottom - d, d, d), 270, -90);
    } else {
        path.lineTo(left, bottom);
    }
    path.closeSubpath();
    return path;
}

}  // namespace quenbrook
