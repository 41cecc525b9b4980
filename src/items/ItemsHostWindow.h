#pragma once

#include <QtGlobal>

#include <memory>

class QWidget;

namespace quenbrook {

// What the items list needs of the main window controller. The controller registers itself at
// start-up; headless runs have none, and the list then does without.
// In the program: QBMainWindowController (window/QBMainWindowController.h).
class ItemsHostWindow {
  public:
    virtual ~ItemsHostWindow() = default;

    // The main window, or null before it is built.
    virtual QWidget* mainWindow() const = 0;
    virtual bool isMainWindowVisible() const = 0;
    // Hides the window, with the fade when `animated`; closes a visible preview panel.
    virtual void hideMainWindowAnimated(bool animated) = 0;
    // Hides the window as above, then the whole program (its other windows too), so the previously
    // active application comes back. The controller overrides this; the fallback hides the window only.
    virtual void hideMainWindowAndApplication(bool animated) { hideMainWindowAnimated(animated); }
    // The core show; with `reposition` false the window comes back where it was.
    virtual void showMainWindowRepositioning(bool reposition) = 0;
    // True once: the first time the items table is placed in the main window after it asked for the
    // initial focus; clears the request.
    virtual bool takeNeedsInitialItemsFocus() = 0;

    static std::shared_ptr<ItemsHostWindow> shared();
    static void setShared(std::shared_ptr<ItemsHostWindow> services);
};

}  // namespace quenbrook
