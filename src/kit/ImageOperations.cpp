/*
 * Draws on premultiplied ARGB copies, so the caller's images stay unchanged. tintedIconPixmap
 * renders an icon for the screen's ratio and sends only mask icons through imageTintedWithColor.
 */
#include "kit/ImageOperations.h"

#include <QPainter>

namespace quenbrook {

QImage imageTintedWithColor(const QImage& image, const QColor& color) {
    if (image.isNull()) {
        return image;
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // Source-atop keeps the alpha of the image: with an opaque colour, a half-transparent edge
    // pixel takes the colour at half strength and a clear pixel stays clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter works in points: an image of 64 pixels at ratio 2 is filled as 32 by 32.
    painter.fillRect(QRectF(QPointF(0, 0), out.deviceIndependentSize()), color);
    painter.end();
    return out;
}

QImage imageWithOverlay(const QImage& base, const QImage& overlay, const QPointF& position,
                        const QSizeF& size) {
    if (overlay.isNull() || base.isNull()) {
        return base;
    }
    QImage out = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QRectF(position, size), overlay);
    painter.end();
    return out;
}

QPixmap tintedIconPixmap(const QIcon& icon, const QSize& size, qreal devicePixelRatio, const QColor& color,
                         QIcon::Mode mode) {
    if (icon.isNull() || size.isEmpty()) {
        return {};
    }
    // A ratio of zero or less counts as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap = icon.pixmap(size, ratio, mode);
    if (!icon.isMask() || pixmap.isNull()) {
        return pixmap;
    }
    QImage tinted = imageTintedWithColor(pixmap.toImage(), color);
    tinted.setDevicePixelRatio(pixmap.devicePixelRatio());
    return QPixmap::fromImage(tinted);
}

}  // namespace quenbrook
