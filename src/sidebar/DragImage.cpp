/*
 * Draws the image carried under the pointer, in device pixels with the screen's ratio set so that
 * its size reads in points. The icon overload renders the icon's largest size and hands it to the
 * image overload, which scales it to fit. A missing picture at either stage ends in the symbol
 * drawing.
 */
#include "sidebar/DragImage.h"

#include "kit/ImageOperations.h"
#include "model/QBFilterIconRenderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace quenbrook {

namespace {

qreal screenRatio() {
    return qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
}

QImage blankImage(QSizeF points, qreal ratio) {
    // At least one pixel each way, since a QImage without pixels is null and cannot be painted on:
    // 0.2 points at ratio 2 round to 0 and become 1.
    const QSize pixels(std::max(1, qRound(points.width() * ratio)),
                       std::max(1, qRound(points.height() * ratio)));
    QImage blank(pixels, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    blank.setDevicePixelRatio(ratio);
    return blank;
}

QImage symbolImage(const QString& symbolName, int side) {
    const qreal ratio = screenRatio();
    QImage result = blankImage(QSizeF(side, side), ratio);
    const QIcon symbol = QBFilterIconRenderer::symbolImageWithName(symbolName, QString());
    if (symbol.isNull()) {
        return result;
    }
    const QColor color = QGuiApplication::palette().color(QPalette::Text);
    const QPixmap drawn = tintedIconPixmap(symbol, QSize(side, side), ratio, color);
    QPainter painter(&result);
    painter.drawPixmap(QRectF(0, 0, side, side), drawn, QRectF(drawn.rect()));
    return result;
}

}  // namespace

QImage makeDragImage(const QImage& image, const QString& symbolName, int side) {
    if (image.isNull() || side <= 0) {
        return symbolImage(symbolName, side);
    }
    const QSizeF natural = image.deviceIndependentSize();
    // The smaller factor makes both sides fit: 200 x 100 points with side 50 gives min(0.25, 0.5),
    // so 50 x 12.5 points.
    const qreal scale = std::min(side / natural.width(), side / natural.height());
    const QSizeF points(natural.width() * scale, natural.height() * scale);
    const qreal ratio = screenRatio();
    QImage result = blankImage(points, ratio);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), points), image);
    return result;
}

QImage makeDragImage(const QIcon& icon, const QString& symbolName, int side) {
    if (icon.isNull()) {
        return makeDragImage(QImage(), symbolName, side);
    }
    QSize natural(side, side);
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) {
        // Largest by area; an icon that lists no sizes keeps side x side.
        natural = *std::max_element(sizes.begin(), sizes.end(), [](const QSize& a, const QSize& b) {
            return a.width() * a.height() < b.width() * b.height();
        });
    }
    const qreal ratio = screenRatio();
    // Template icons take the text colour, as they do in the rows.
    QImage drawn = icon.isMask() ? tintedIconPixmap(icon, natural, ratio,
                                                    QGuiApplication::palette().color(QPalette::Text))
                                       .toImage()
                                 : icon.pixmap(natural, ratio).toImage();
    if (drawn.isNull()) {
        return makeDragImage(QImage(), symbolName, side);
    }
    // Sets the ratio from the pixels actually delivered, so the width in points equals the natural
    // width: 128 pixels for a natural 64 give 2, and 64 pixels give 1.
    drawn.setDevicePixelRatio(drawn.width() / static_cast<qreal>(natural.width()));
    return makeDragImage(drawn, symbolName, side);
}

}  // namespace quenbrook
