#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quenbrook {

// A rectangle path with a chosen set of rounded corners. The mask bits name the corners as they
// appear on screen, whatever the direction of the y axis.
class RoundedRectPath {
  public:
    enum Corner : unsigned {
        TopLeft = 1,
        TopRight = 2,
        BottomRight = 4,
        BottomLeft = 8,
        AllCorners = 15,
    };

    // A closed path around `rect` (y grows downwards), starting at the top-left corner and running
    // clockwise on screen: along the top edge, down the right edge, back along the bottom edge and up
    // the left edge. A corner in `corners` is a line to one radius before it and an arc through it to
    // one radius after it; any other corner is a line to the corner point.
    static QPainterPath bezierPathWithRoundedRect(const QRectF& rect, qreal radius, unsigned corners);
};

}  // namespace quenbrook
