#pragma once

#include "window/SecondaryWindowPresenter.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace quenbrook {

class Filter;
class ItemsManagerWrapper;

namespace platform {
class UserDefaults;
}

// Shows the name-and-icon editor of a filter in the popover host. The widgets' side registers one at
// start-up; without one the request is logged.
// In the program: IconAndNamePopover (window/ui/IconAndNamePopover.h).
class IconAndNameEditorPresenter {
  public:
    virtual ~IconAndNameEditorPresenter() = default;
    // `anchor` is the global rect of the filter's sidebar tile (the popover opens on its right); none:
    // the middle of the main window. `imagePath` preselects a dropped image file.
    virtual void presentIconAndNameEditor(Filter* filter, const std::optional<QString>& imagePath,
                                          const std::optional<QRectF>& anchor) = 0;
};

// The main window's actions for the rest of the program: opening the secondary windows (the main window
// goes to the normal level first, and for the settings and Add URL windows hides), the filter actions,
// lowering and restoring the level, and the item and view actions of menus and keys. The main window
// controller makes one and forwards to it. Main thread.
class MainWindowActions {
  public:
    struct Options {
        // The level rule with no window left out (restoring the level).
        std::function<void()> restoreWindowLevel;
        // The available geometry of the main window's screen, else of the primary screen; taken
        // before the main window is lowered or hidden.
        std::function<std::optional<QRectF>()> mainWindowScreenArea;
        // The items list model (none until the window is built).
        std::function<ItemsManagerWrapper*()> itemsManager;
        // Invalidates the watched-folders tip (none until tips exist).
        std::function<void()> invalidateWatchedFoldersTip;
        IconAndNameEditorPresenter* iconAndNameEditor = nullptr;
        platform::UserDefaults* defaults = nullptr;  // the standard settings unless given
    };

    MainWindowActions(std::function<void()> lowerMainWindowLevel, std::function<void()> hideMainWindow);
    MainWindowActions(std::function<void()> lowerMainWindowLevel, std::function<void()> hideMainWindow,
                      Options options);

    SecondaryWindowPresenter& secondaryWindows() { return presenter_; }

    // Filter actions.
    void editFilter(Filter* filter);
    void addFilter();
    void presentIconAndNameEditor(Filter* filter, const std::optional<QString>& imagePath = std::nullopt,
                                  const std::optional<QRectF>& anchor = std::nullopt);

    // Secondary windows.
    void showFileTrackingSettings();
    void showURLTrackingSettings();
    void showURLInput();

    // Level, for other windows' controllers.
    void lowerWindowLevelForSecondaryWindow();
    void restoreWindowLevel();

    // Item and view actions.
    void flagSelectedItems();
    void unflagSelectedItems();
    void favoriteSelectedItems();
    void unfavoriteSelectedItems();
    void showLargeRows();
    void showSmallRows();
    void sortByName();
    void recentOnTop();
    void toggleOnlyActiveApp();

  private:
    platform::UserDefaults& defaults() const;
    // The main window lowered for a tracking window, and the screen area it was on (taken before).
    std::optional<QRectF> lowerForTrackingWindow();
    // A tracking window centred on that area and shown (or its absence logged), the main window hidden.
    void presentCentredOn(SecondaryWindowController* controller, const char* name,
                          const std::optional<QRectF>& screenArea);

    Options options_;
    SecondaryWindowPresenter presenter_;
};

}  // namespace quenbrook
