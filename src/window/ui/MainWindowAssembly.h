#pragma once

#include "window/QBMainWindowController.h"
#include "window/ui/MainWindowWidgetSurface.h"

#include <QObject>

#include <memory>

namespace quenbrook {

class ApplicationActivationDebounce;
class FilterManagerWrapper;
class IconAndNamePopover;
class KeyboardReturn;
class QuestionKeyboard;
class ItemsManagerWrapper;
class MainWindowLevelWatcher;
class MainWindowView;
class QBMainWindow;
class OnboardingSheetHost;

// Builds the main window once, hidden: the items list model, the window with its view, the controller
// over them, the fade, the hints, the sheet, and the watch on the application losing the focus. Lives as
// long as the program.
class MainWindowAssembly {
  public:
    struct Options {
        // The controller's environment (the program's own services where empty).
        QBMainWindowController::Environment environment;
        // Members left empty are bound to the level rule on the real windows and the X11 hints.
        MainWindowWidgetSurface::Hints hints;
        // Whether a tray shows our icon: only then the window stays out of the taskbar and pager.
        std::function<bool()> trayShowsIcon;
        // The items list model's environment (the program's own where empty).
        std::function<std::unique_ptr<ItemsManagerWrapper>()> makeItemsManager;
        // Whether the store came from the legacy store and what's new is still due.
        std::function<bool()> shouldShowWhatsNew;
        // Registers the controller as the program's (shared(), the list's window services, the
        // visibility the list model asks).
        bool registerShared = true;
    };

    explicit MainWindowAssembly(Options options);
    ~MainWindowAssembly();
    MainWindowAssembly(const MainWindowAssembly&) = delete;
    MainWindowAssembly& operator=(const MainWindowAssembly&) = delete;

    const std::shared_ptr<QBMainWindowController>& controller() const { return controller_; }
    QBMainWindow* window() const { return window_.get(); }
    MainWindowView* view() const { return view_; }
    ItemsManagerWrapper* itemsManager() const { return itemsManager_.get(); }
    MainWindowWidgetSurface* surface() const { return surface_; }
    MainWindowLevelWatcher* levelWatcher() const { return levelWatcher_.get(); }
    // The sheet's host, unless the environment brought its own onboarding state.
    OnboardingSheetHost* onboardingSheet() const { return sheet_.get(); }
    // The filters' name-and-icon popover, unless the environment brought its own editor.
    IconAndNamePopover* iconAndNamePopover() const { return iconAndNamePopover_.get(); }

  private:
    class TrayIconMarker;
    // The steps of the construction, in their order.
    void makeItemsManager();
    // Returns the filter list model, owned by the window.
    FilterManagerWrapper* buildWindow();
    void makeController();
    void wireFilterActions(FilterManagerWrapper* filterManager);
    void wireViewActions();
    void wireWindowDelegate();
    // The level watcher, the tray icon's marker and the window hints the surface applies.
    void bindHints();
    // A mapped window tells the controller.
    void followWindowMapping();
    void watchResignActive();
    void installKeyboardHandling();
    // The controller as the program's (shared(), the list's window services, the visibility the list
    // model asks).
    void registerAsShared();

    Options options_;
    std::unique_ptr<ItemsManagerWrapper> itemsManager_;
    std::unique_ptr<QBMainWindow> window_;
    MainWindowView* view_ = nullptr;
    MainWindowWidgetSurface* surface_ = nullptr;
    std::unique_ptr<OnboardingSheetHost> sheet_;
    std::unique_ptr<IconAndNamePopover> iconAndNamePopover_;
    std::unique_ptr<MainWindowLevelWatcher> levelWatcher_;
    std::unique_ptr<TrayIconMarker> trayIconMarker_;
    std::unique_ptr<KeyboardReturn> keyboardReturn_;
    std::unique_ptr<QuestionKeyboard> questionKeyboard_;
    std::shared_ptr<QBMainWindowController> controller_;
    // Before the context: the turns it queues on the context never outlive it.
    std::unique_ptr<ApplicationActivationDebounce> activation_;
    QObject context_;
};

}  // namespace quenbrook
