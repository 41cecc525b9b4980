/*
 * Both functions paint on a premultiplied ARGB copy and leave their inputs unchanged; a null base
 * image comes back as it is.
 */
#include "kit/ZMImageOperations.h"

#include <QPainter>

namespace quenbrook {

QImage imageTintedWithColor(const QImage& image, const QColor& color) {
    if (image.isNull()) {
        return image;
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    // SourceAtop keeps the alpha of the image, so transparent pixels stay transparent and soft
    // edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // The painter uses logical units: 32 by 32 pixels at ratio 2 are filled by a 16 by 16
    // rectangle.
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
    // Position and size are in the base's logical units too, and the overlay is stretched to fit
    // them.
    painter.drawImage(QRectF(position, size), overlay);
    painter.end();
    return out;
}

}  // namespace quenbrook
