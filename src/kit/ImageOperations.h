#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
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

// The icon drawn at `size` (points) for a screen of `devicePixelRatio`. A template icon (`QIcon::isMask()`,
// as the filter icon renderer marks symbols) is tinted in `color`: theme symbols carry a fixed dark fill
// that Qt does not recolour, so selected rows and dark palettes need this. Other icons are drawn as
// they are. `mode` picks the icon's own disabled or selected look.
QPixmap tintedIconPixmap(const QIcon& icon, const QSize& size, qreal devicePixelRatio, const QColor& color,
                         QIcon::Mode mode = QIcon::Normal);

}  // namespace quenbrook
