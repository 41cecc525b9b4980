#pragma once

#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace quenbrook {

// Keeps a top-level window on a screen: sized to the screen's available area (with room for the window
// manager's title bar, never below the window's own minimum) and centred in it, its title bar inside.
namespace ScreenFit {

constexpr int kTitleBarAllowance = 40;

// The frame of a window of `size` (minimum `minimum`) centred in `available`.
QRect centredFrame(const QSize& size, const QSize& minimum, const QRect& available);

// Resizes and moves `window` so; `screen` defaults to the one under the pointer, else the primary one.
void centreOnScreen(QWidget* window, QScreen* screen = nullptr);

}  // namespace ScreenFit

}  // namespace quenbrook
