/*
 * Shows one settings window, reuses it on later shows and drops it on request, reaching other
 * windows through three replaceable hooks. A show lowers the main window's level first, then
 * builds or re-shows the window, then activates it. The window's hidden signal leads back to
 * windowDidHide, which restores the level, so the restore follows from the hide itself and not
 * from whatever closed the window.
 */
#include "window/ui/QBSettingsController.h"

#include "platform/desktop/WindowHints.h"
#include "window/QBMainWindowController.h"
#include "window/ui/SettingsWindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace quenbrook {

QBSettingsController& QBSettingsController::shared() {
    // Never released, as the window it keeps lives until the program ends.
    static auto* controller = new QBSettingsController;
    return *controller;
}

QBSettingsController::QBSettingsController() : hooks_(defaultHooks()) {}

QBSettingsController::Hooks QBSettingsController::defaultHooks() {
    Hooks hooks;
    hooks.lowerMainWindowLevel = [] {
        if (const auto controller = QBMainWindowController::shared()) {
            controller->lowerWindowLevelForSecondaryWindow();
        }
    };
    hooks.restoreMainWindowLevel = [] {
        if (const auto controller = QBMainWindowController::shared()) {
            controller->restoreWindowLevel();
        }
    };
    hooks.activate = [](QWidget* window) {
        window->raise();
        window->activateWindow();
        if (platform::WindowHints::available()) {
            platform::WindowHints::activate(quint32(window->winId()), 0);
        }
    };
    return hooks;
}

// An empty hook takes its default, so the hooks can be called without a check. Each call starts
// again from the defaults and keeps nothing of hooks set earlier.
void QBSettingsController::setHooks(Hooks hooks) {
    const Hooks defaults = defaultHooks();
    hooks_.lowerMainWindowLevel =
        hooks.lowerMainWindowLevel ? std::move(hooks.lowerMainWindowLevel) : defaults.lowerMainWindowLevel;
    hooks_.restoreMainWindowLevel = hooks.restoreMainWindowLevel ? std::move(hooks.restoreMainWindowLevel)
                                                                 : defaults.restoreMainWindowLevel;
    hooks_.activate = hooks.activate ? std::move(hooks.activate) : defaults.activate;
}

void QBSettingsController::showSettings() {
    // Every time, also when the window is already up.
    hooks_.lowerMainWindowLevel();
    if (window_) {
        window_->show();
        hooks_.activate(window_);
        return;
    }
    auto* window = new SettingsWindow;
    connect(window, &SettingsWindow::hidden, this, &QBSettingsController::windowDidHide);
    window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred in the area the desktop leaves free: in 1920 by 1040 at the origin, a 500 by 450
        // window lands at (710, 295).
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window_ = window;
    window->show();
    hooks_.activate(window);
}

void QBSettingsController::closeSettings() {
    if (!window_) {
        return;
    }
    SettingsWindow* window = window_;
    // Cleared before the close, so code run by the hide already finds no settings window here.
    window_.clear();
    if (window->isVisible()) {
        // Its hide re-applies the level rule.
        window->close();
    } else {
        window->close();
        // A window already hidden sends no hide, so the level is restored directly.
        hooks_.restoreMainWindowLevel();
    }
    window->deleteLater();
}

void QBSettingsController::windowDidHide() {
    hooks_.restoreMainWindowLevel();
}

}  // namespace quenbrook
