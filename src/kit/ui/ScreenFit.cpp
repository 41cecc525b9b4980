/*
 * Works out a frame for a top-level window inside a screen's available area, then applies it.
 * centreOnScreen settles which screen and which minimum size to use and leaves the arithmetic to
 * centredFrame, which touches no widget.
 */
#include "kit/ui/ScreenFit.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quenbrook::ScreenFit {

QRect centredFrame(const QSize& size, const QSize& minimum, const QRect& available) {
    if (available.isEmpty()) {
        return {QPoint(0, 0), size};
    }
    const QSize room(available.width(), available.height() - kTitleBarAllowance);
    // The minimum is applied last, so it wins over the room. On a 1000 by 700 area at the origin,
    // a 1200 by 900 window with a 400 by 300 minimum becomes 1000 by 660, placed at y 20.
    const QSize fitted = size.boundedTo(room).expandedTo(minimum);
    // The title bar's room goes above the window; a window larger than the area keeps its top left in it.
    const int x = available.x() + std::max(0, (available.width() - fitted.width()) / 2);
    const int y = available.y() + kTitleBarAllowance / 2 +
                  std::max(0, (available.height() - kTitleBarAllowance - fitted.height()) / 2);
    return {QPoint(x, y), fitted};
}

void centreOnScreen(QWidget* window, QScreen* screen) {
    if (!window) {
        return;
    }
    if (!screen) {
        screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QRect frame = centredFrame(window->size(), minimum, screen->availableGeometry());
    window->resize(frame.size());
    window->move(frame.topLeft());
}

}  // namespace quenbrook::ScreenFit
