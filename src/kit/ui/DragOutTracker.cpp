/*
 * Follows one drag at a time: begin() resets the result, timer ticks feed pointer positions to
 * movedTo(), and end() stops the timer and returns the result. The QPointer turns null if the
 * window is destroyed, and later positions are then ignored.
 */
#include "kit/ui/DragOutTracker.h"

#include <QApplication>
#include <QCursor>

namespace quenbrook {

namespace {
constexpr int kDefaultPollMs = 30;

bool isOwnedBy(const QWidget* candidate, const QWidget* window) {
    // Comparing w->window() also accepts a dialog whose parent is a widget nested inside the
    // window, or another dialog the window owns.
    for (const QWidget* w = candidate->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->window() == window)
            return true;
    }
    return false;
}
}  // namespace

DragOutTracker::DragOutTracker(QObject* parent) : QObject(parent) {
    pointerSource_ = [] { return QCursor::pos(); };
    timer_.setInterval(kDefaultPollMs);
    connect(&timer_, &QTimer::timeout, this, [this] { movedTo(pointerSource_()); });
}

void DragOutTracker::begin(QWidget* window) {
    window_ = window != nullptr ? window->window() : nullptr;
    movedOut_ = false;
    // Without a window there is nothing to leave; the flag is cleared all the same.
    if (window_)
        timer_.start();
    else
        timer_.stop();
}

void DragOutTracker::movedTo(const QPoint& globalPoint) {
    if (movedOut_ || window_.isNull())
        return;
    if (!isOutsideWindowAndChildren(window_, globalPoint))
        return;
    // Set before the signal, so a slot that calls end() already gets true.
    movedOut_ = true;
    timer_.stop();
    Q_EMIT movedOutOfWindow();
}

bool DragOutTracker::end() {
    timer_.stop();
    return movedOut_;
}

bool DragOutTracker::isOutsideWindowAndChildren(const QWidget* window, const QPoint& globalPoint) {
    if (window == nullptr)
        return true;
    // frameGeometry() is in screen coordinates only for a top-level widget, hence window->window()
    // in begin().
    if (window->frameGeometry().contains(globalPoint))
        return false;
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || !isOwnedBy(top, window))
            continue;
        if (top->frameGeometry().contains(globalPoint))
            return false;
    }
    return true;
}

}  // namespace quenbrook
