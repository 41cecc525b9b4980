#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>

namespace quenbrook {

// A copy of the image with its opaque pixels in the colour (the colour drawn source-atop).
QImage imageTintedWithColor(const QImage& image, const QColor& color);

// A new image of the base's size: the base, then the overlay scaled into the rectangle at `position`
// with `size`, both source-over. Position and size are in points (device-independent, y downwards).
// Without an overlay the base itself.
QImage imageWithOverlay(const QImage& base, const QImage& overlay, const QPointF& position,
                        const QSizeF& size);

}  // namespace quenbrook
