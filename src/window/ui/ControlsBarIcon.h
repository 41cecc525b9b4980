#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace quenbrook {

// The symbol drawn where the named artwork is missing, and the size it is drawn at (its own).
inline constexpr QLatin1StringView kMissingIconSymbol{"questionmark"};
inline constexpr int kSymbolOwnSize = 16;

// The controls bar's and the product menu's artwork by name, as an image of the given height; the width
// follows the artwork's aspect ratio. The artwork is an outline drawn in `color`, so it reads on light
// and dark backgrounds alike. Without artwork of that name: the "questionmark" symbol at its own size,
// not scaled; `found`, when given, tells which.
QPixmap controlsBarPixmap(const QString& name, int height, const QColor& color, qreal devicePixelRatio = 1.0,
                          bool* found = nullptr);

// The same artwork (or stand-in) as a template icon, for buttons that tint it with paletteTintedIcon,
// and the size in points it is shown at for `height`.
QIcon controlsBarSymbol(const QString& name);
QSize controlsBarIconSize(const QString& name, int height);

// The same image in an image view (antialiased artwork; the symbol stand-in as it is).
QLabel* controlsBarIcon(const QString& name, int height, QWidget* parent = nullptr);

// Whether artwork of that name is part of the program.
bool hasControlsBarArtwork(const QString& name);

}  // namespace quenbrook
