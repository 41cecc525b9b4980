#include "window/MainWindowPlacement.h"

namespace quenbrook::placement {

QRectF fitWindowToScreen(const QRectF& windowFrame, const ScreenGeometry&) {
    return windowFrame;
}

QPointF attachedOrigin(const QSizeF&, const ScreenGeometry&, const std::optional<QRectF>&,
                       const std::optional<QRectF>&, bool) {
    return {};
}

bool isAttachedAt(const QPointF&, const QPointF&) {
    return false;
}

QPointF cursorAnchorOffset(const std::optional<QRectF>&, int, bool) {
    return {};
}
QPointF fallbackCursorOffset(int, bool) {
    return {};
}

QPointF positionAtCursor(const QPointF&, const QSizeF&, const ScreenGeometry&, const QPointF&) {
    return {};
}

std::optional<std::size_t> screenUnderMouse(const QPointF&, const std::vector<ScreenGeometry>&) {
    return {};
}

QString describeRect(const QRectF&) {
    return {};
}
QString describePoint(const QPointF&) {
    return {};
}

}  // namespace quenbrook::placement
