#include "window/MainWindowLevelCoordinator.h"

namespace quenbrook {

MainWindowLevelCoordinator::MainWindowLevelCoordinator(LevelWindowSystem& windows,
                                                       std::function<bool()> keepsNormalLevel)
    : windows_(windows), keepsNormalLevel_(std::move(keepsNormalLevel)) {}

bool MainWindowLevelCoordinator::isOrdinary(const LevelWindowSystem::WindowState&, std::optional<WindowId>) {
    return false;
}

void MainWindowLevelCoordinator::applyLevelRule(std::optional<WindowId>) {}

std::optional<MainWindowLevelCoordinator::WindowId> MainWindowLevelCoordinator::firstOtherOrdinaryWindow(
    std::optional<WindowId>) const {
    return std::nullopt;
}

void MainWindowLevelCoordinator::bringOtherWindowForward() {}

void MainWindowLevelCoordinator::windowEvent(WindowEvent, std::optional<WindowId>) {}

}  // namespace quenbrook
