#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

class QScreen;

namespace quenbrook {

// A screen as placement sees it: its whole frame and the part windows may use (without panels), both
// in Qt's global y-down coordinates.
struct ScreenGeometry {
    QRectF frame;
    QRectF available;
};

// Where the main window goes: shrunk to fit its screen, attached under the tray icon, or at the cursor
// with the pointer on the first row. Pure functions over frame geometry (the window's frame including
// its decorations, as `move()` places it) in Qt's y-down coordinates; edges are computed as x + width
// and y + height, never with QRect's inclusive right()/bottom().
namespace placement {

// A screen's frame and available geometry; the program's screens in the system's order.
ScreenGeometry screenGeometry(const QScreen& screen);
std::vector<ScreenGeometry> currentScreens();

inline constexpr double kAttachGap = 5.0;           // between the icon's bottom and the window's top
inline constexpr double kLeftEdgeCentring = 32.0;   // an icon closer to the left edge centres the window
inline constexpr double kFitHeightMargin = 50.0;    // kept free below a window as tall as the screen
inline constexpr double kAttachedSideways = 100.0;  // a move at least this far sideways detaches
inline constexpr double kAttachedVertical = 20.0;   // a move at least this far up or down detaches

// The window's frame shrunk to fit `screen`: width at most the available width, height at most the
// available height - 50; the left and top edges stay. The window only shrinks; it is not moved.
QRectF fitWindowToScreen(const QRectF& windowFrame, const ScreenGeometry& screen);

// Top-left of a window of `size` attached under the icon on `screen`. `iconFrame` is the icon's frame
// when known (the tray's geometry, or a 1 x 1 rect at the last tray click); without one the anchor is
// the middle of `mainScreenFrame` (x 0 without a main screen) and the top is the available area's top.
// An anchor less than 32 px from the screen's left edge (for an icon without a parent window) centres
// the window on the screen's frame. The result is clamped into the available area.
QPointF attachedOrigin(const QSizeF& size, const ScreenGeometry& screen,
                       const std::optional<QRectF>& iconFrame, const std::optional<QRectF>& mainScreenFrame,
                       bool iconHasParent = false);

// Whether a window whose frame's top-left is `windowTopLeft` counts as attached, given the attached
// spot for its size: less than 100 px sideways and less than 20 px up or down.
bool isAttachedAt(const QPointF& windowTopLeft, const QPointF& attachedTopLeft);

// The offset (dx from the window frame's left edge, dy down from its top edge) of the point of the
// first row that should lie under the pointer, given the first cell's rect relative to the window
// frame's top-left (none or empty: the fallback). `rowMode` 1 is large rows, 0 small rows.
QPointF cursorAnchorOffset(const std::optional<QRectF>& firstCellInFrame, int rowMode, bool sidebarVisible);
QPointF fallbackCursorOffset(int rowMode, bool sidebarVisible);

// Top-left of a window of `size` placed so that `mouse` lies at `anchorOffset` inside it, clamped into
// the screen's available area.
QPointF positionAtCursor(const QPointF& mouse, const QSizeF& size, const ScreenGeometry& screen,
                         const QPointF& anchorOffset);

// The window's frame kept inside the screen's available area (moved, not resized; the left and top
// edges win when it is larger) and off the tray icon's frame: a window that would cover the icon goes
// 5 px under it (over it, for an icon in the screen's lower half), then back inside the area.
QRectF keepInWorkAreaAndOffIcon(const QRectF& windowFrame, const ScreenGeometry& screen,
                                const std::optional<QRectF>& iconFrame);

// Index of the first screen whose frame contains `mouse` (left and top edges inside, right and bottom
// edges outside); none when no screen does.
std::optional<std::size_t> screenUnderMouse(const QPointF& mouse, const std::vector<ScreenGeometry>& screens);

// Log texts: "(x, y, width, height)" and "(x, y)", each number in its shortest form with at least one
// fractional digit ("0.0", "872.5").
QString describeRect(const QRectF& rect);
QString describePoint(const QPointF& point);

}  // namespace placement
}  // namespace quenbrook
