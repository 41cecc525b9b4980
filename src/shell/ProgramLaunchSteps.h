#pragma once

#include "shell/LaunchSteps.h"

#include "platform/foundation/Error.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace quenbrook {

class LocalAPIPairingApprovalPresenting;
class QBMonitorProtocol;
class ZMDataModel;
class ErrorPresenter;

// The start-up steps as the program runs them: the parts that exist are called, each part that does
// not exist yet logs its step, so the order stays visible.
class ProgramLaunchSteps : public LaunchSteps {
  public:
    // `arguments`: the start markers given (the login item's, the bus's).
    explicit ProgramLaunchSteps(QStringList arguments);
    ~ProgramLaunchSteps() override;

    // The alerts of the running program; they exist only with a display (main makes them from the UI
    // library). Without them each part logs instead, and a pairing request waits unanswered.
    struct Presenters {
        std::shared_ptr<ErrorPresenter> errors;
        // A notice (title, text, button); any thread.
        std::function<void(const QString&, const QString&, const QString&)> showMessage;
        // An error as a notice; any thread.
        std::function<void(const platform::Error&)> showError;
        std::shared_ptr<LocalAPIPairingApprovalPresenting> pairingApproval;
    };
    // Before the launch: the data model, the items, the monitors and the local API get them as they
    // are made.
    static void setPresenters(Presenters presenters);

    // The two monitors of file use, handing their events to the index processor.
    static QBMonitorProtocol& fileSystemMonitor();
    static QBMonitorProtocol& metadataMonitor();
    // The add-URL pipeline's page and icon fetches over the shared loader, storing through the items
    // manager; and the local API's page route through the same pipeline.
    static void bindURLAddPipeline();
    // Binds the shared data model's start-up hooks (the monitors, the items clean-up) and the tracking
    // bindings (folder access, rule rows); run as soon as the data model exists.
    static void bindDataModel(ZMDataModel* dataModel);
    // Before the launch: told (on any queue) once the start-up clean-up and filter pass were saved.
    static void setStartupPassObserver(std::function<void()> observer);

    bool isLaunchedAsLoginItem() override;
    bool isLaunchedByBus() override;
    void migrateLegacyLoginItemIfNeeded() override;
    QStringList pruneFilterIconAssets(const QSet<QString>& referenced) override;
    void installServicesProvider() override;
    void setUpStatusItem() override;
    std::optional<platform::Error> configureTips() override;
    bool isHookmarkInstalled() override;
    bool isDEVONthinkInstalled() override;
    bool isLaunchBarInstalled() override;
    bool isAlfredInstalled() override;
    bool isRaycastInstalled() override;
    void startExtensionSuggestions() override;
    QVariantMap extensionAnalyticsProperties() override;
    void startLocalHTTPServer() override;
    void stopLocalHTTPServer() override;
    bool localHTTPServerRunning() override;
    int localHTTPServerPort() override;
    void setMainWindowLastShowTime(double seconds) override;
    void runMainWindowFirstShowHook() override;
    void showMainWindowWithRepositioning() override;
    bool canPresentOnboarding() override;
    void performWithURL(const QString& url) override;
    void addPaths(const QStringList& paths) override;
    QString defaultBrowserName() override;

  protected:
    // The shared items manager and the add-URL pipeline, which the tray icon's setup also needs.
    static void makeItemsManager();

  private:
    QStringList arguments_;
};

}  // namespace quenbrook
