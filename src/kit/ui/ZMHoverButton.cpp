/*
 * Swaps the button's icon while the pointer is over it and calls a function on entering and
 * leaving. Enter and leave events drive this while tracking is on and the window is active. A
 * show, move or resize can shift the button under a still pointer, so those rerun
 * updateTrackingAreas, which asks for the live pointer position.
 */
#include "kit/ui/ZMHoverButton.h"

#include "kit/ui/ViewExtensions.h"

#include <QEnterEvent>

namespace quenbrook {

ZMHoverButton::ZMHoverButton(QWidget* parent) : QToolButton(parent) {
    hoverEnterBlock_ = nullptr;
    hoverExitBlock_ = nullptr;
    hoverImage_ = QIcon();
    updateTrackingAreas();
}

void ZMHoverButton::updateTrackingAreas() {
    tracking_ = false;
    // A hidden button neither changes its look nor calls out until it is shown again.
    if (isHidden())
        return;
    // Each of the two checks the pointer itself, so calling both covers a pointer inside and one
    // outside.
    displayHover();
    displayNormal();
    tracking_ = true;
}

bool ZMHoverButton::tracksNow() const {
    // The pointer is followed only while the button's window is the active one.
    return tracking_ && window()->isActiveWindow();
}

void ZMHoverButton::displayHover() {
    // Equal cache keys mean the hover image is already up; going on would store it as the previous
    // image and lose the real one.
    if (icon().cacheKey() == hoverImage_.cacheKey() || !zm_mouseInside(this))
        return;
    previousImage_ = icon();
    hasPreviousImage_ = true;
    setIcon(hoverImage_);
    if (hoverEnterBlock_)
        hoverEnterBlock_();
}

void ZMHoverButton::displayNormal() {
    if (zm_mouseInside(this))
        return;
    if (hasPreviousImage_) {
        setIcon(previousImage_);
        previousImage_ = QIcon();
        hasPreviousImage_ = false;
    }
    // Not tied to an earlier entry: an update with the pointer outside runs it too.
    if (hoverExitBlock_)
        hoverExitBlock_();
}

void ZMHoverButton::setVisible(bool visible) {
    QToolButton::setVisible(visible);
    if (visible)
        updateTrackingAreas();
    else
        tracking_ = false;
}

void ZMHoverButton::enterEvent(QEnterEvent* event) {
    QToolButton::enterEvent(event);
    if (tracksNow())
        displayHover();
}

void ZMHoverButton::leaveEvent(QEvent* event) {
    QToolButton::leaveEvent(event);
    if (tracksNow())
        displayNormal();
}

void ZMHoverButton::moveEvent(QMoveEvent* event) {
    QToolButton::moveEvent(event);
    if (isVisible())
        updateTrackingAreas();
}

void ZMHoverButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    if (isVisible())
        updateTrackingAreas();
}

}  // namespace quenbrook
