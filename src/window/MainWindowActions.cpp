#include "window/MainWindowActions.h"

#include "platform/foundation/UserDefaults.h"

namespace quenbrook {

MainWindowActions::MainWindowActions(std::function<void()> lowerMainWindowLevel,
                                     std::function<void()> hideMainWindow, Options options)
    : lowerMainWindowLevel_(lowerMainWindowLevel),
      hideMainWindow_(hideMainWindow),
      options_(std::move(options)),
      presenter_(std::move(lowerMainWindowLevel), std::move(hideMainWindow)) {}

MainWindowActions::MainWindowActions(std::function<void()> lowerMainWindowLevel,
                                     std::function<void()> hideMainWindow)
    : MainWindowActions(std::move(lowerMainWindowLevel), std::move(hideMainWindow), Options{}) {}

platform::UserDefaults& MainWindowActions::defaults() const {
    return options_.defaults ? *options_.defaults : platform::UserDefaults::standard();
}

void MainWindowActions::editFilter(Filter*) {}
void MainWindowActions::addFilter() {}
void MainWindowActions::presentIconAndNameEditor(Filter*, const std::optional<QString>&,
                                                 const std::optional<QRectF>&) {}
void MainWindowActions::showFileTrackingSettings() {}
void MainWindowActions::showURLTrackingSettings() {}
void MainWindowActions::showURLInput() {}
void MainWindowActions::lowerWindowLevelForSecondaryWindow() {}
void MainWindowActions::restoreWindowLevel() {}
void MainWindowActions::flagSelectedItems() {}
void MainWindowActions::unflagSelectedItems() {}
void MainWindowActions::favoriteSelectedItems() {}
void MainWindowActions::unfavoriteSelectedItems() {}
void MainWindowActions::showLargeRows() {}
void MainWindowActions::showSmallRows() {}
void MainWindowActions::sortByName() {}
void MainWindowActions::recentOnTop() {}
void MainWindowActions::toggleOnlyActiveApp() {}
void MainWindowActions::showSettingsWindow(SecondaryWindowController*, const std::optional<QRectF>&) {}

}  // namespace quenbrook
