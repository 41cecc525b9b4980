#include "window/ui/ControlsBarIcon.h"

#include "model/QBFilterIconRenderer.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <cmath>

namespace quenbrook {

namespace {

QString artworkPath(const QString& name) {
    return QStringLiteral(":/controls-bar/") + name + QStringLiteral(".svg");
}

// Paints the alpha of `image` in one colour.
void tint(QImage& image, const QColor& color) {
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

QPixmap missingSymbol(const QColor& color, qreal devicePixelRatio) {
    const QIcon symbol = QBFilterIconRenderer::symbolImageWithName(QString(kMissingIconSymbol), {});
    const int pixels = int(std::lround(kSymbolOwnSize * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!symbol.isNull()) {
        QPainter painter(&image);
        // Drawn as it is: no smoothing, the symbol keeps its own size.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawPixmap(image.rect(), symbol.pixmap(QSize(pixels, pixels), 1.0));
    }
    tint(image, color);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace

bool hasControlsBarArtwork(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(artworkPath(name));
}

QPixmap controlsBarPixmap(const QString& name, int height, const QColor& color, qreal devicePixelRatio,
                          bool* found) {
    QSvgRenderer renderer;
    const bool exists = hasControlsBarArtwork(name) && renderer.load(artworkPath(name)) && renderer.isValid();
    if (found) {
        *found = exists;
    }
    if (!exists || height <= 0) {
        return missingSymbol(color, devicePixelRatio);
    }
    const QSizeF natural = renderer.defaultSize();
    const qreal width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
    const QSize pixels(int(std::lround(width * devicePixelRatio)),
                       int(std::lround(height * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    tint(image, color);
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QLabel* controlsBarIcon(const QString& name, int height, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    const QColor color = parent ? parent->palette().color(QPalette::ButtonText) : QColor(Qt::black);
    const QPixmap pixmap = controlsBarPixmap(name, height, color, ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.deviceIndependentSize().toSize());
    label->setAccessibleName(name);
    return label;
}

}  // namespace quenbrook
