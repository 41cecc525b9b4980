/*
 * Draws a fixed-height bar with a single line along its top edge; it refuses keyboard focus and
 * makes no use of the router passed in.
 */
#include "window/ui/StandInControlsBar.h"

#include <QPainter>

namespace quenbrook {

StandInControlsBar::StandInControlsBar(MainWindowFocusRouter*, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StandInControlsBar"));
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
}

StandInControlsBar::~StandInControlsBar() = default;

void StandInControlsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, 0, width(), 0);
}

}  // namespace quenbrook
