#pragma once

#include "shell/QBLaunchSteps.h"

#include <QStringList>

#include <memory>

namespace quenbrook {

class QBMonitorProtocol;
class ZMDataModel;

// The start-up steps as the program runs them: the parts that exist are called, each part that does
// not exist yet logs its step, so the order stays visible.
class QBProgramLaunchSteps : public QBLaunchSteps {
  public:
    // `arguments`: the process arguments (the login item passes its marker).
    explicit QBProgramLaunchSteps(QStringList arguments);
    ~QBProgramLaunchSteps() override;

    // The two monitors of file use, handing their events to the index processor.
    static QBMonitorProtocol& fileSystemMonitor();
    static QBMonitorProtocol& metadataMonitor();
    // The add-URL pipeline's page and icon fetches over the shared loader, storing through the items
    // manager; and the local API's page route through the same pipeline.
    static void bindURLAddPipeline();
    // Binds the shared data model's start-up hooks (the monitors, the items clean-up) and the tracking
    // bindings (folder access, rule rows); run as soon as the data model exists.
    static void bindDataModel(ZMDataModel* dataModel);

    bool isLaunchedAsLoginItem() override;
    void migrateLegacyLoginItemIfNeeded() override;
    QStringList pruneFilterIconAssets(const QSet<QString>& referenced) override;
    void installServicesProvider() override;
    void setUpStatusItem() override;
    std::optional<platform::Error> configureTips() override;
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
