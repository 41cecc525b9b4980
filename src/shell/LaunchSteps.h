#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quenbrook {

// The start-up steps that belong to other parts of the program, each one call. The program binds the
// parts that exist and logs the step of those that do not yet; tests record the calls to check the order.
// In the program: ProgramLaunchSteps (shell/ProgramLaunchSteps.h).
class LaunchSteps {
  public:
    virtual ~LaunchSteps() = default;

    // Whether the process was started by the login item.
    virtual bool isLaunchedAsLoginItem() = 0;
    // Whether the session bus started the process for a call (its service file's marker).
    virtual bool isLaunchedByBus() { return false; }
    // Moves a user of the legacy launcher to the program's own login item.
    virtual void migrateLegacyLoginItemIfNeeded() = 0;

    // Deletes every stored filter icon image not in the set; answers the removed identifiers. Called
    // on a background queue.
    virtual QStringList pruneFilterIconAssets(const QSet<QString>& referenced) = 0;

    // Makes the Services provider and the scripting interface reachable.
    virtual void installServicesProvider() = 0;

    // Sets up the tray icon, the main window controller with its hidden window and list models (and
    // with them the shared items manager) and the global shortcut.
    virtual void setUpStatusItem() = 0;
    // Configures the tips; the error when it fails.
    virtual std::optional<platform::Error> configureTips() = 0;

    virtual void startExtensionSuggestions() = 0;
    virtual QVariantMap extensionAnalyticsProperties() = 0;

    // The local HTTP API: both return at once, the server binds and unbinds on its own queue. The stop
    // also stores the pages accepted before it whose page or icon is still being read.
    virtual void startLocalHTTPServer() = 0;
    virtual void stopLocalHTTPServer() = 0;
    virtual bool localHTTPServerRunning() = 0;
    virtual int localHTTPServerPort() = 0;

    // The main window after launch: its last show time (seconds since the reference date), the
    // controller's first-show hook (onboarding or what's new when due), then the window itself.
    virtual void setMainWindowLastShowTime(double seconds) = 0;
    virtual void runMainWindowFirstShowHook() = 0;
    virtual void showMainWindowWithRepositioning() = 0;
    // Runs in the wait before that show: readies what the show would otherwise do on the spot (the
    // window's style, layout and native window), so the window reaches the screen sooner. Nothing
    // is shown.
    virtual void prepareMainWindowFirstShow() {}
    // Whether an onboarding sheet can be shown to someone; without one the first run completes
    // onboarding at once with the default folders.
    virtual bool canPresentOnboarding() = 0;

    // Routing of opened URLs: a non-file URL to the URL-command dispatcher, file paths to the index
    // processor in one call.
    virtual void performWithURL(const QString& url) = 0;
    virtual void addPaths(const QStringList& paths) = 0;

    // Whether the five outside applications are installed, in the launch event's order.
    virtual bool isHookmarkInstalled() { return false; }
    virtual bool isDEVONthinkInstalled() { return false; }
    virtual bool isLaunchBarInstalled() { return false; }
    virtual bool isAlfredInstalled() { return false; }
    virtual bool isRaycastInstalled() { return false; }
    // The desktop ID of the https handler without ".desktop", or "Unknown".
    virtual QString defaultBrowserName() = 0;
};

}  // namespace quenbrook
