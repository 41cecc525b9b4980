/*
 * Calculates where the main window goes, in coordinates whose y grows downwards. One route hangs
 * the window below an icon, another sets it at the mouse using an offset from cursorAnchorOffset,
 * and a third moves an existing frame off the icon. All three clamp through clampX and clampTop,
 * so they settle conflicts at the screen edges alike. Apart from the two functions that read Qt's
 * screens, the calculations use only the values passed in.
 */
#include "window/MainWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quenbrook::placement {

namespace {

double rightOf(const QRectF& r) {
    return r.x() + r.width();
}
double bottomOf(const QRectF& r) {
    return r.y() + r.height();
}
double midX(const QRectF& r) {
    return r.x() + r.width() / 2.0;
}

// x kept inside the area: the left edge wins over the right one when the window is wider.
double clampX(double x, double width, const QRectF& area) {
    // The max is applied last, which decides the conflict: in an area from 0 to 1000 a window 1200
    // wide gives at most -200 from the min, and the max raises that to 0.
    return std::max(area.x(), std::min(rightOf(area) - width, x));
}

// A window's top kept inside the area: its bottom edge wins over its top edge when it is taller.
double clampTop(double top, double height, const QRectF& area) {
    // Here the min is applied last: in an area from 0 to 800 a window 900 high always gets the top
    // -100, so its upper part lies outside.
    return std::min(bottomOf(area) - height, std::max(area.y(), top));
}

// Gives the shortest digits that read back as the same number, with at least one decimal. 5
// becomes "5.0"; 1920 is first matched as "1.92e+03", and since that has an exponent it is written
// again as "1920.0".
QString describeNumber(double value) {
    QString text = QString::number(value, 'g', 17);
    // Shortest form that reads back the same value.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (text.contains(QLatin1Char('e')))
        text = QString::number(value, 'f', 1);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace

ScreenGeometry screenGeometry(const QScreen& screen) {
    return ScreenGeometry{QRectF(screen.geometry()), QRectF(screen.availableGeometry())};
}

std::vector<ScreenGeometry> currentScreens() {
    std::vector<ScreenGeometry> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(screenGeometry(*screen));
    return screens;
}

// Only ever shrinks the window. The height must also leave kFitHeightMargin free, and the outer
// max stops a very small screen from producing a negative size. The position is not clamped here.
QRectF fitWindowToScreen(const QRectF& windowFrame, const ScreenGeometry& screen) {
    const double width = std::max(0.0, std::min(screen.available.width(), windowFrame.width()));
    const double height =
        std::max(0.0, std::min(screen.available.height() - kFitHeightMargin, windowFrame.height()));
    // Left and top edges stay.
    return QRectF(windowFrame.x(), windowFrame.y(), width, height);
}

QPointF attachedOrigin(const QSizeF& size, const ScreenGeometry& screen,
                       const std::optional<QRectF>& iconFrame, const std::optional<QRectF>& mainScreenFrame,
                       bool iconHasParent) {
    // The anchor is the middle of the icon, else the middle of the main screen, else 0.
    double anchorX = 0.0;
    if (iconFrame)
        anchorX = midX(*iconFrame);
    else if (mainScreenFrame)
        anchorX = midX(*mainScreenFrame);
    // An icon without a parent whose anchor is too near the left edge is not followed; the window
    // is centred on the screen instead. An anchor left of the screen counts as well, because the
    // difference is then negative.
    if (!iconHasParent && anchorX - screen.frame.x() < kLeftEdgeCentring)
        anchorX = midX(screen.frame);

    // Rounded down to a whole coordinate: anchor 500 and width 333 give 333.5, which becomes 333.
    double x = std::floor(anchorX - 0.5 * size.width());
    double top = iconFrame ? bottomOf(*iconFrame) + kAttachGap : screen.available.y();

    // Clamping comes last, so staying inside the available area outranks both the centring and the
    // gap below the icon.
    x = clampX(x, size.width(), screen.available);
    top = clampTop(top, size.height(), screen.available);
    return {x, top};
}

// Each axis has its own tolerance, and a distance equal to the limit already counts as detached.
bool isAttachedAt(const QPointF& windowTopLeft, const QPointF& attachedTopLeft) {
    return std::abs(windowTopLeft.x() - attachedTopLeft.x()) < kAttachedSideways &&
           std::abs(windowTopLeft.y() - attachedTopLeft.y()) < kAttachedVertical;
}

// Stands in when the first cell's rectangle is unknown. Row mode 1 with the sidebar gives (21 +
// 76, 74) = (97, 74); another row mode without it gives (31, 64).
QPointF fallbackCursorOffset(int rowMode, bool sidebarVisible) {
    const double dx = (rowMode == 1 ? 21.0 : 11.0) + (sidebarVisible ? 76.0 : 20.0);
    const double dy = rowMode == 1 ? 74.0 : 64.0;
    return {dx, dy};
}

// The offset runs from the window's top left corner to a point at half the height of the first
// cell. A cell at (76, 50) with height 48 in row mode 1 gives (76 + 4 + 21, 50 + 24) = (101, 74).
// An empty rectangle is treated like a missing one.
QPointF cursorAnchorOffset(const std::optional<QRectF>& firstCellInFrame, int rowMode, bool sidebarVisible) {
    if (!firstCellInFrame || firstCellInFrame->isEmpty())
        return fallbackCursorOffset(rowMode, sidebarVisible);
    const QRectF& cell = *firstCellInFrame;
    const double dx = cell.x() + 4.0 + (rowMode == 1 ? 21.0 : 11.0);
    const double dy = cell.y() + cell.height() / 2.0;
    return {dx, dy};
}

// Subtracting the offset brings the anchor point under the mouse: mouse (500, 400) with offset
// (97, 74) puts the corner at (403, 326). Near an edge the clamp shifts the window and the point
// no longer matches.
QPointF positionAtCursor(const QPointF& mouse, const QSizeF& size, const ScreenGeometry& screen,
                         const QPointF& anchorOffset) {
    const double x = clampX(mouse.x() - anchorOffset.x(), size.width(), screen.available);
    const double top = clampTop(mouse.y() - anchorOffset.y(), size.height(), screen.available);
    return {x, top};
}

QRectF keepInWorkAreaAndOffIcon(const QRectF& windowFrame, const ScreenGeometry& screen,
                                const std::optional<QRectF>& iconFrame) {
    const auto inside = [&](QPointF topLeft) {
        return QPointF(clampX(topLeft.x(), windowFrame.width(), screen.available),
                       clampTop(topLeft.y(), windowFrame.height(), screen.available));
    };
    // Clamped before the overlap test, because the clamp itself can push the window onto the icon.
    QRectF placed(inside(windowFrame.topLeft()), windowFrame.size());
    if (!iconFrame || iconFrame->isEmpty() || !placed.intersects(*iconFrame)) {
        return placed;
    }
    const QRectF& icon = *iconFrame;
    // The window goes to the side with more room: below an icon in the upper half, otherwise above
    // it. An icon exactly at mid-height counts as lower.
    const bool iconInUpperHalf = icon.center().y() < screen.frame.center().y();
    const double top =
        iconInUpperHalf ? bottomOf(icon) + kAttachGap : icon.y() - kAttachGap - placed.height();
    // Clamped again after the move. Where the area is too short for both, staying inside it wins
    // and the window may still cover the icon.
    placed.moveTopLeft(inside(QPointF(placed.x(), top)));
    return placed;
}

// Right and bottom edges are exclusive, so with screens from 0 to 1920 and from 1920 to 3840 a
// mouse at x 1920 belongs to the second alone. If frames overlap, the first in the list wins; a
// point outside all of them gives none.
std::optional<std::size_t> screenUnderMouse(const QPointF& mouse,
                                            const std::vector<ScreenGeometry>& screens) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const QRectF& f = screens[i].frame;
        if (mouse.x() >= f.x() && mouse.x() < rightOf(f) && mouse.y() >= f.y() && mouse.y() < bottomOf(f))
            return i;
    }
    return std::nullopt;
}

// The order is x, y, width, height, for example "(0.0, 24.0, 800.0, 600.0)".
QString describeRect(const QRectF& rect) {
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(describeNumber(rect.x()), describeNumber(rect.y()), describeNumber(rect.width()),
             describeNumber(rect.height()));
}

QString describePoint(const QPointF& point) {
    return QStringLiteral("(%1, %2)").arg(describeNumber(point.x()), describeNumber(point.y()));
}

}  // namespace quenbrook::placement
