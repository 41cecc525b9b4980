#pragma once

#include "platform/desktop/TrayHostSource.h"

#include <QObject>

#include <memory>

namespace quenbrook::platform {

// Watches both kinds of tray host: the owner of the X11 system-tray selection (XEmbed), followed
// through XFixes selection events, and a StatusNotifierItem host registered with the session bus's
// StatusNotifierWatcher, followed through its signals and the watcher's name owner.
class TrayHostWatcher : public QObject, public TrayHostSource {
    Q_OBJECT

  public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

    explicit TrayHostWatcher(QObject* parent = nullptr);
    ~TrayHostWatcher() override;

    bool hasHost(Protocol protocol) const override;
    void setChangeHandler(std::function<void(Protocol)> handler) override { handler_ = std::move(handler); }

  private Q_SLOTS:
    void statusNotifierHostsChanged();

  private:
    void drainEvents();
    void readStatusNotifierHost();
    void readSelectionOwner();
    void report(Protocol protocol);

    struct X11;
    std::unique_ptr<X11> x11_;
    bool xembedHost_ = false;
    bool statusNotifierHost_ = false;
    std::function<void(Protocol)> handler_;
};

}  // namespace quenbrook::platform
