#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace quenbrook {

// The image dragged under the pointer for a row. With an image: that image scaled (up or down) to fit
// a square of `side` points, aspect kept. Without one: the symbol of that name drawn in the text colour,
// side x side; a transparent side x side image when there is no such symbol. The image carries the
// screen's device pixel ratio; its device-independent size is the size in points.
QImage makeDragImage(const QImage& image, const QString& symbolName, int side);
// The same from an icon (a null icon: no image); the icon's largest size is its natural size.
QImage makeDragImage(const QIcon& icon, const QString& symbolName, int side);

}  // namespace quenbrook
