#pragma once

#include "platform/desktop/TrayHostSource.h"

#include <QIcon>
#include <QRect>

namespace quenbrook::platform {

// What the program's tray icon offers the code above it: its picture, a dimmed look, whether the
// panel shows it and where. The widget layer implements it over the system tray.
// In the program: StatusItem (platform/desktop/ui/StatusItem.h).
class StatusItemButton {
  public:
    virtual ~StatusItemButton() = default;

    virtual void setImage(const QIcon& image) = 0;
    virtual QIcon image() const = 0;
    // Drawn dimmed (each frame's disabled pixmap), so a dimmed icon still animates.
    virtual void setAppearsDisabled(bool disabled) = 0;
    virtual bool appearsDisabled() const = 0;
    // Whether the icon is shown by the program (not whether a panel draws it).
    virtual bool isVisible() const = 0;
    // The icon's frame on screen; a 1 x 1 rectangle at the last click on it when the panel does not tell;
    // an invalid rectangle when no tray shows the icon or nothing tells where it is.
    virtual QRect frame() const = 0;
    // A tray host of `protocol` came while no host showed the icon: the icon is made again so that it
    // shows there. False when it cannot show there; the icon then stays as it was.
    virtual bool remakeForHost(TrayHostSource::Protocol protocol) = 0;
};

}  // namespace quenbrook::platform
