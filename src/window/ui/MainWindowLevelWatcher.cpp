#include "window/ui/MainWindowLevelWatcher.h"

namespace quenbrook {

MainWindowLevelWatcher::MainWindowLevelWatcher(QWidget* mainWindow, std::function<bool()> keepsNormalLevel,
                                               ApplyLevel applyLevel, QObject* parent)
    : QObject(parent),
      mainWindow_(mainWindow),
      applyLevel_(std::move(applyLevel)),
      coordinator_(*this, std::move(keepsNormalLevel)) {}

MainWindowLevelWatcher::~MainWindowLevelWatcher() = default;

void MainWindowLevelWatcher::setLeavesLevelToRule(QWidget* window, bool leaves) {
    if (window)
        window->setProperty("quenbrookLeavesLevelToRule", leaves);
}

bool MainWindowLevelWatcher::leavesLevelToRule(const QWidget* window) {
    return window && window->property("quenbrookLeavesLevelToRule").toBool();
}

std::vector<LevelWindowSystem::WindowState> MainWindowLevelWatcher::orderedWindows() const {
    return {};
}

std::optional<LevelWindowSystem::WindowId> MainWindowLevelWatcher::mainWindow() const {
    if (!mainWindow_)
        return std::nullopt;
    return reinterpret_cast<WindowId>(mainWindow_.data());
}

void MainWindowLevelWatcher::setMainWindowLevel(int level) {
    level_ = level;
}

void MainWindowLevelWatcher::makeKeyAndOrderFront(WindowId) {}

bool MainWindowLevelWatcher::eventFilter(QObject* watched, QEvent* event) {
    return QObject::eventFilter(watched, event);
}

}  // namespace quenbrook
