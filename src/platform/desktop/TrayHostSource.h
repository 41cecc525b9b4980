#pragma once

#include <functional>

namespace quenbrook::platform {

// Whether a panel shows tray icons. The two protocols have separate hosts: StatusNotifierItem needs a
// registered host with the StatusNotifierWatcher; XEmbed needs an owner of the system-tray selection.
// In the program: TrayHostWatcher (platform/desktop/TrayHostWatcher.h).
class TrayHostSource {
  public:
    enum class Protocol { StatusNotifier, XEmbed };

    virtual ~TrayHostSource() = default;
    virtual bool hasHost(Protocol protocol) const = 0;
    // Called on the main thread with the protocol whose host came or went.
    virtual void setChangeHandler(std::function<void(Protocol)> handler) = 0;
};

}  // namespace quenbrook::platform
