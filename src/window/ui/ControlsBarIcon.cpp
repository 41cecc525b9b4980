/*
 * Turns SVG artwork from the program's resources into pixmaps, mask icons, sizes and labels,
 * falling back to a symbol where a name has no usable artwork. controlsBarIcon() wraps
 * controlsBarPixmap(), which in turn tints the icon from controlsBarSymbol(). Callers give the
 * height, and the width follows from the file's own proportions.
 */
#include "window/ui/ControlsBarIcon.h"

#include "kit/ImageOperations.h"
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

QPixmap missingSymbol(const QColor& color, qreal devicePixelRatio) {
    const QIcon symbol = QBFilterIconRenderer::symbolImageWithName(QString(kMissingIconSymbol), {});
    // At a device pixel ratio of 1.5 the 16 points become 24 pixels; the ratio set on the pixmap
    // below brings it back to 16 on screen.
    const int pixels = int(std::lround(kSymbolOwnSize * devicePixelRatio));
    QPixmap pixmap = tintedIconPixmap(symbol, QSize(pixels, pixels), 1.0, color);
    // A transparent square keeps the expected size when the symbol cannot be drawn either.
    if (pixmap.isNull()) {
        pixmap = QPixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

}  // namespace

bool hasControlsBarArtwork(const QString& name) {
    // A slash would point into another resource folder, so such a name counts as missing.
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
    // Artwork of 24 by 12 at height 16 gives width 32, so 64 by 32 pixels at ratio 2. A natural
    // height of 0 gives a square and avoids the division.
    const qreal width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
    const QSize pixels(int(std::lround(width * devicePixelRatio)),
                       int(std::lround(height * devicePixelRatio)));
    QPixmap pixmap = tintedIconPixmap(controlsBarSymbol(name), pixels, 1.0, color);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon controlsBarSymbol(const QString& name) {
    QIcon icon = hasControlsBarArtwork(name)
                     ? QIcon(artworkPath(name))
                     : QBFilterIconRenderer::symbolImageWithName(QString(kMissingIconSymbol), {});
    // Outlines: drawn in the colour of the text around them.
    icon.setIsMask(true);
    return icon;
}

QSize controlsBarIconSize(const QString& name, int height) {
    QSvgRenderer renderer;
    if (!hasControlsBarArtwork(name) || !renderer.load(artworkPath(name)) || !renderer.isValid()) {
        return QSize(kSymbolOwnSize, kSymbolOwnSize);
    }
    const QSizeF natural = renderer.defaultSize();
    const qreal width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
    return QSize(int(std::lround(width)), height);
}

QLabel* controlsBarIcon(const QString& name, int height, QWidget* parent) {
    auto* label = new QLabel(parent);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    // The colour is fixed into the pixmap here, so the label does not follow a later palette
    // change.
    const QColor color = parent ? parent->palette().color(QPalette::ButtonText) : QColor(Qt::black);
    const QPixmap pixmap = controlsBarPixmap(name, height, color, ratio);
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.deviceIndependentSize().toSize());
    label->setAccessibleName(name);
    return label;
}

}  // namespace quenbrook
