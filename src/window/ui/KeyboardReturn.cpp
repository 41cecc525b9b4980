/*
 * Keeps a list of the program's top-level windows, most recently active first, by filtering the
 * application's events. When the program hides one that had the keyboard, the next usable window
 * in the list is chosen, and after a short wait it is activated unless one of ours has the focus
 * by then. The main window is listed like the others, but hiding it starts nothing.
 */
#include "window/ui/KeyboardReturn.h"

#include "platform/desktop/WindowHints.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace quenbrook {

namespace {

// Long enough for the window manager to have acted on the close (its own choice of a window to
// focus comes first, and is kept when it is one of ours).
constexpr int kSettleMilliseconds = 120;

bool isTopLevelWindow(const QWidget* widget) {
    if (!widget || !widget->isWindow())
        return false;
    // Passing windows such as menus and tooltips must neither enter the list nor count as closed
    // windows. The tray icon's widget is matched by class name because Qt keeps that class
    // private.
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop &&
           !widget->inherits("QSystemTrayIconSys");
}

}  // namespace

KeyboardReturn::KeyboardReturn(QWidget* mainWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow) {
    if (qApp)
        qApp->installEventFilter(this);
}

KeyboardReturn::~KeyboardReturn() {
    // The application object may be gone before this one, hence the test.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyboardReturn::focusIsOurs() {
    if (!platform::WindowHints::available())
        return true;
    const quint32 focus = platform::WindowHints::inputFocus();
    if (focus == 0)
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // winId() would create a native window for a widget that has none, so the created flag is
        // tested first.
        if (widget->isVisible() && widget->testAttribute(Qt::WA_WState_Created) &&
            quint32(widget->winId()) == focus)
            return true;
    }
    return false;
}

bool KeyboardReturn::canTakeKeyboard(const QWidget* window) {
    // The null test inside isTopLevelWindow comes first, so an expired QPointer may be passed and
    // gives false.
    return isTopLevelWindow(window) && window->isVisible() && !window->isMinimized() &&
           !window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !window->testAttribute(Qt::WA_ShowWithoutActivating);
}

bool KeyboardReturn::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ActivationChange && type != QEvent::Hide)
        return QObject::eventFilter(watched, event);
    auto* window = qobject_cast<QWidget*>(watched);
    if (!isTopLevelWindow(window))
        return QObject::eventFilter(watched, event);
    order_.erase(std::remove_if(order_.begin(), order_.end(), [](const QPointer<QWidget>& w) { return !w; }),
                 order_.end());
    if (type == QEvent::ActivationChange) {
        if (window->isActiveWindow()) {
            // Removing before inserting keeps each window in the list once: with sheet, panel,
            // main, activating main gives main, sheet, panel. Losing activation changes nothing.
            order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
            order_.insert(order_.begin(), window);
        }
    } else if (!event->spontaneous() && window != mainWindow_) {
        // A spontaneous hide comes from the window system, not from the program, and doesn't count
        // as a close.
        windowClosed(window);
    }
    return QObject::eventFilter(watched, event);
}

void KeyboardReturn::windowClosed(QWidget* window) {
    // Only a window that had the keyboard, while the program had it, hands it back.
    const bool hadKeyboard = window->isActiveWindow() || (!order_.empty() && order_.front() == window);
    // The front of the list counts too, as the window may have stopped being active by the time
    // its hide event arrives.
    if (!hadKeyboard || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    QPointer<QWidget> target;
    for (const QPointer<QWidget>& candidate : order_) {
        if (candidate != window && canTakeKeyboard(candidate)) {
            target = candidate;
            break;
        }
    }
    if (!target)
        return;
    // With this as context, the timer is dropped if this object is destroyed during the wait.
    QTimer::singleShot(kSettleMilliseconds, this, [this, target] { giveBack(target); });
}

void KeyboardReturn::giveBack(const QPointer<QWidget>& target) {
    // Both are tested again because the target may have been closed or minimised during the wait,
    // or the window manager may have focused one of our windows itself.
    if (!canTakeKeyboard(target) || focusIsOurs())
        return;
    target->raise();
    target->activateWindow();
    if (target->testAttribute(Qt::WA_WState_Created))
        platform::WindowHints::activate(quint32(target->winId()), 0);
}

}  // namespace quenbrook
