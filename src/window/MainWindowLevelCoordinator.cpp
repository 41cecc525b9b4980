/*
 * Chooses between the floating and the normal level for the main window by scanning the program's
 * other windows. Events enter through windowEvent, which either lowers the main window at once or
 * falls back to applyLevelRule. No window state is kept between calls: the list and the main
 * window are read again each time, so a later event corrects a level that has gone stale.
 */
#include "window/MainWindowLevelCoordinator.h"

namespace quenbrook {

MainWindowLevelCoordinator::MainWindowLevelCoordinator(LevelWindowSystem& windows,
                                                       std::function<bool()> keepsNormalLevel)
    : windows_(windows), keepsNormalLevel_(std::move(keepsNormalLevel)) {}

// With no main window the id comparison holds for every window, so the remaining conditions decide
// alone.
bool MainWindowLevelCoordinator::isOrdinary(const LevelWindowSystem::WindowState& window,
                                            std::optional<WindowId> mainWindow) {
    return window.visible && !window.minimized && window.id != mainWindow && window.canBecomeKey &&
           window.level == kNormalLevel && !window.sheet && !window.leavesLevelToRule;
}

void MainWindowLevelCoordinator::applyLevelRule(std::optional<WindowId> leaveOut) {
    if (!windows_.mainWindow())
        return;
    // The closure is asked first; when it answers true, the windows are not scanned.
    const bool normal =
        (keepsNormalLevel_ && keepsNormalLevel_()) || firstOtherOrdinaryWindow(leaveOut).has_value();
    windows_.setMainWindowLevel(normal ? kNormalLevel : kFloatingLevel);
}

// The list runs front to back, so the first match is the ordinary window nearest the front.
std::optional<MainWindowLevelCoordinator::WindowId> MainWindowLevelCoordinator::firstOtherOrdinaryWindow(
    std::optional<WindowId> leaveOut) const {
    const std::optional<WindowId> main = windows_.mainWindow();
    for (const LevelWindowSystem::WindowState& window : windows_.orderedWindows()) {
        if (leaveOut && window.id == *leaveOut)
            continue;
        if (isOrdinary(window, main))
            return window.id;
    }
    return std::nullopt;
}

void MainWindowLevelCoordinator::bringOtherWindowForward() {
    if (const auto window = firstOtherOrdinaryWindow())
        windows_.makeKeyAndOrderFront(*window);
}

void MainWindowLevelCoordinator::windowEvent(WindowEvent event, std::optional<WindowId> window) {
    const std::optional<WindowId> main = windows_.mainWindow();
    if (!main)
        return;
    // The main window becoming key skips this branch and goes through the general rule, as does an
    // event that names no window.
    if (event == WindowEvent::BecameKey && window && *window != *main) {
        for (const LevelWindowSystem::WindowState& state : windows_.orderedWindows()) {
            if (state.id != *window)
                continue;
            // The key window is visible by being key; only its kind decides.
            LevelWindowSystem::WindowState keyWindow = state;
            keyWindow.visible = true;
            keyWindow.minimized = false;
            if (isOrdinary(keyWindow, main)) {
                windows_.setMainWindowLevel(kNormalLevel);
                return;
            }
            // The window was found but is not ordinary, a sheet for example, so the search ends
            // and the general rule decides.
            break;
        }
    }
    // A closing window may still be listed as visible. If it were counted, closing the last
    // settings window would leave the main window at level 0 instead of returning it to 3.
    applyLevelRule(event == WindowEvent::WillClose ? window : std::nullopt);
}

}  // namespace quenbrook
