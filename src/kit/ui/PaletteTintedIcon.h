#pragma once

#include <QIcon>
#include <QPalette>

#include <functional>

class QWidget;

namespace quenbrook {

// An icon that draws `symbol` through tintedIconPixmap in the colour `widget`'s palette gives `role`
// at the moment it is drawn. A light/dark switch, another palette or another screen scale therefore
// need no new icon: the next repaint picks the new colour and size. Disabled draws use the palette's
// disabled colour, selected ones (and active ones: a menu's entry under the pointer) `activeRole`.
// Without the widget (gone, or none given) the application's palette is used. An icon that is not a
// template (QIcon::isMask()) is drawn as it is.
QIcon paletteTintedIcon(const QIcon& symbol, const QWidget* widget,
                        QPalette::ColorRole role = QPalette::ButtonText,
                        QPalette::ColorRole activeRole = QPalette::ButtonText);

// The same for an entry of `menu`: its text colour, and the highlighted text's under the pointer.
QIcon menuTintedIcon(const QIcon& symbol, const QWidget* menu);

// Runs `apply` now and again whenever `widget`'s palette changes or it moves to another parent: a
// light/dark switch reaches every widget as such a change. For looks worked out from the palette (a
// shaded text colour, a picture tinted once) that would otherwise keep the colours of their start.
void followPalette(QWidget* widget, std::function<void()> apply);

// The widget's text (WindowText and ButtonText) in the application palette's `role` colour at `alpha`, kept
// so across palette changes.
void shadeText(QWidget* widget, QPalette::ColorRole role, qreal alpha);

}  // namespace quenbrook
