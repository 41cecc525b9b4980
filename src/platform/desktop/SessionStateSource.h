#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>

namespace quenbrook::platform {

// The login session and display conditions that make a hidden tray icon a passing state: a locked
// screen, a display powered down, a session that is not in front, a wake, a desktop switch, another
// application in full screen.
// In the program: SessionWatcher (platform/desktop/SessionWatcher.h).
class SessionStateSource {
  public:
    struct Handlers {
        std::function<void()> sessionResignedActive;
        std::function<void()> sessionBecameActive;
        std::function<void()> didWake;
        std::function<void()> activeDesktopChanged;
    };

    virtual ~SessionStateSource() = default;
    // The display's power level: 0 on, nonzero standby, suspend or off.
    virtual quint32 displayAsleep() const = 0;
    // None when unknown.
    virtual std::optional<bool> screenLocked() const = 0;
    virtual std::optional<bool> sessionOnConsole() const = 0;
    // Whether the active application (not this one) has a window that fills a screen.
    virtual bool fullScreenSpaceActive() const = 0;
    // Handlers run on the main thread.
    virtual void setHandlers(Handlers handlers) = 0;
};

}  // namespace quenbrook::platform
