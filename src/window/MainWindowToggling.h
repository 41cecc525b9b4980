#pragma once

#include "platform/desktop/StatusItemButton.h"

#include <QPoint>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace quenbrook {

// Posted when the main window is shown or hidden; the user info holds the new visibility as a Boolean
// under kMainWindowVisibilityKey.
inline constexpr const char* kMainWindowVisibilityChangedNotification =
    "MainWindowVisibilityChangedNotification";
inline constexpr const char* kMainWindowVisibilityKey = "MainWindowVisibilityKey";

// What the tray icon and the hot key need of the main window controller.
// In the program: QBMainWindowController (window/QBMainWindowController.h).
class MainWindowToggling {
  public:
    virtual ~MainWindowToggling() = default;
    // Whether the window exists and is on screen.
    virtual bool isMainWindowVisible() const = 0;
    // Hides a visible window, else shows it placed; `timestamp` is the X server time of the user's
    // action (0 when unknown), for the activation.
    virtual void toggleMainWindow(quint32 timestamp) = 0;
    // Whether the window was hidden because another program took the focus, no more than `seconds`
    // ago, with the pointer where `clickedAt` is (when given). A panel that takes the focus on the press
    // of a tray click hides the window before the click arrives; a click elsewhere that hid it, followed
    // by a quick click on the icon, is not that press.
    virtual bool wasHiddenOnDeactivationWithin(double seconds, std::optional<QPoint> clickedAt = {}) const {
        (void)seconds;
        (void)clickedAt;
        return false;
    }
    // The icon the window attaches under.
    virtual void setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) = 0;
    // The icon moved: an attached window follows it.
    virtual void centerAroundStatusBar(bool animated) = 0;
};

}  // namespace quenbrook
