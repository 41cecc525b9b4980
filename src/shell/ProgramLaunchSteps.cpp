/*
 * Connects the start-up steps to the program's shared objects and fills in the callbacks those
 * objects need from one another. The presenters and the start-up observer sit in function-local
 * statics, where bindDataModel() and its hooks find them later, so setPresenters() has to run
 * before bindDataModel(). The add-URL pipeline is bound as part of setUpStatusItem(), which the
 * delegate calls before it starts the local server, so an accepted page has somewhere to go. An
 * instance itself holds nothing but the start arguments.
 */
#include "shell/ProgramLaunchSteps.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "capture/PageMetadataFetcher.h"
#include "capture/QBFaviconFetcher.h"
#include "capture/URLAddEnvironment.h"
#include "capture/URLAddPipeline.h"
#include "integrations/AppInstallationChecker.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/SupportedBrowser.h"
#include "integrations/TipCenter.h"
#include "kit/ErrorPresenter.h"
#include "kit/SharedConstants.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/FilterIconAssetStore.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/CurlURLLoader.h"
#include "shell/CommandLine.h"
#include "shell/StartAtLoginController.h"
#include "shell/TrackingBindings.h"
#include "shell/URLPipelineBinding.h"
#include "shell/URLSchemeRouter.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/automation/ScriptingBinding.h"
#include "tracking/FSEventsMonitor.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"
#include "tracking/QBSpotlightMonitor.h"

namespace quenbrook {

namespace {

// A step whose part of the program is not built yet.
void logPendingStep(const QString& step) {
    QB_LOG_INFO(QStringLiteral("[Launch] %1: not available yet").arg(step));
}

// The monitor, handing its batches to the index processor from its first use on (once per monitor).
template <typename Monitor>
Monitor& withIndexProcessorSink(Monitor& monitor) {
    // The static belongs to the template instantiation, so each monitor type has its own flag and
    // gets its sink once. The initialiser ends before the reference is returned, so a caller can't
    // start the monitor before its events have a receiver.
    static const bool wired = [&monitor] {
        monitor.setEventSink(QBIndexProcessor::sharedIndexProcessor());
        return true;
    }();
    Q_UNUSED(wired);
    return monitor;
}

ProgramLaunchSteps::Presenters& boundPresenters() {
    static ProgramLaunchSteps::Presenters presenters;
    return presenters;
}

// Empty until setStartupPassObserver() fills it. The hook in bindDataModel() looks here when the
// pass ends, not when the hooks are bound.
std::function<void()>& startupPassObserver() {
    static std::function<void()> observer;
    return observer;
}

}  // namespace

void ProgramLaunchSteps::setStartupPassObserver(std::function<void()> observer) {
    startupPassObserver() = std::move(observer);
}

// Stores the presenters first and hands out the stored ones, since the parameter has been moved
// from. Three receivers get theirs here; the data model gets its error presenter in
// bindDataModel().
void ProgramLaunchSteps::setPresenters(Presenters presenters) {
    boundPresenters() = std::move(presenters);
    const Presenters& bound = boundPresenters();
    FileItem::setErrorPresentation(bound.showError);
    QBSpotlightMonitor::sharedSpotlightMonitor().setAlertPresenter(bound.showMessage);
    LocalAPIAuthManager::shared().setApprovalPresenter(bound.pairingApproval);
}

// Keeps the arguments for the two questions about how the process was started. The sink is
// process-wide, so a second instance would set the same one again.
ProgramLaunchSteps::ProgramLaunchSteps(QStringList arguments) : arguments_(std::move(arguments)) {
    // The integrations and onboarding record through the program's analytics.
    IntegrationsAnalytics::setSink([](const std::optional<QString>& name, const QString& path,
                                      const std::optional<QVariantMap>& properties) {
        ZMWAnalytics::trackEvent(name, path, properties);
    });
}

ProgramLaunchSteps::~ProgramLaunchSteps() = default;

// The sink is wired on the way out, so callers that start the monitor should get it here and not
// from its own shared accessor.
QBMonitorProtocol& ProgramLaunchSteps::fileSystemMonitor() {
    return withIndexProcessorSink(FSEventsMonitor::sharedFSEventsMonitor());
}

QBMonitorProtocol& ProgramLaunchSteps::metadataMonitor() {
    return withIndexProcessorSink(QBSpotlightMonitor::sharedSpotlightMonitor());
}

namespace {

// What the extension suggestions report goes through the program's analytics.
void suggestionAnalytics(const std::optional<QString>& name, const QString& path,
                         const std::optional<QVariantMap>& properties) {
    ZMWAnalytics::trackEvent(name, path, properties);
}

}  // namespace

// Fills a copy of the shared environment, installs it, and then binds the items manager, the
// extension suggestions and the local API. The API's page route comes last, when the fetches and
// the storing behind it are in place.
void ProgramLaunchSteps::bindURLAddPipeline() {
    // The shared loader (libcurl, opened on first use, and its TLS libraries) is made on a worker once
    // the launch's steps are done (see main); the page reads take it on their first request.
    URLAddEnvironment environment = URLAddEnvironment::shared();
    // The lambda below holds the fetcher by shared pointer, so it lives on after this call for as
    // long as that function is kept.
    const auto fetcher =
        std::make_shared<PageMetadataFetcher>(platform::CurlURLLoader::sharedOnFirstRequest());
    environment.fetchPageMetadata = [fetcher](const QUrl& page, bool needsTitle,
                                              const std::optional<QUrl>& favicon, const QString& diagnosticID,
                                              URLAddEnvironment::PageMetadataCompletion completion) {
        fetcher->fetch(page, needsTitle, favicon, diagnosticID,
                       [completion = std::move(completion)](PageMetadataFetcher::Metadata metadata) {
                           URLAddEnvironment::PageMetadata result;
                           result.title = std::move(metadata.title);
                           result.faviconData = std::move(metadata.faviconData);
                           // The fetcher tells where the icon came from, while the pipeline gets a
                           // yes or no: a source other than `provided` gives false.
                           result.faviconProvided =
                               metadata.faviconSource == PageMetadataFetcher::FaviconSource::provided;
                           completion(std::move(result));
                       });
    };
    // The loader is looked up when an icon is fetched, not while binding, so this line doesn't
    // open it during the launch.
    environment.fetchProvidedFavicon = [](const QUrl& favicon, URLAddEnvironment::DataCompletion completion) {
        QBFaviconFetcher::fetchProvidedFavicon(favicon, platform::CurlURLLoader::shared(),
                                               std::move(completion));
    };
    environment.storableIconData = [](const QImage& image) {
        return QBFaviconFetcher::storableIconData(image);
    };
    // The binding calls below come after the install, so that anything they set isn't overwritten
    // by a copy taken before they ran.
    URLAddEnvironment::install(std::move(environment));
    // The suggestions report through the program's analytics before the first page can note its
    // extension.
    BrowserExtensionSuggestionManager::Environment suggestions;
    // Only the reporting is set here; startExtensionSuggestions() later replaces this environment
    // with one that also has the paired clients and the application switches.
    suggestions.trackEvent = &suggestionAnalytics;
    BrowserExtensionSuggestionManager::setSharedEnvironment(std::move(suggestions));
    bindURLAddEnvironmentToItemsManager(QBItemsManager::sharedItemsManager());
    bindURLAddEnvironmentToExtensionSuggestions();
    bindLocalAPIToURLAddPipeline();
}

// The hooks look up the shared objects when they run, not when they are bound. The error presenter
// is read at once, so one set after this call wouldn't reach the data model.
void ProgramLaunchSteps::bindDataModel(ZMDataModel* dataModel) {
    dataModel->setErrorPresenter(boundPresenters().errors);
    TrackingBindings::bindMonitorsToDataModel(dataModel);
    ZMDataModel::StartupHooks hooks;
    // Each monitor is given as a pair: one function starts it, the other tells whether it runs.
    // Both go through the accessors above, so the sink is set before the first start.
    hooks.fileSystemMonitor = {[] { fileSystemMonitor().startMonitoring(); },
                               [] { return fileSystemMonitor().isMonitoring(); }};
    hooks.metadataMonitor = {[] { metadataMonitor().startMonitoring(); },
                             [] { return metadataMonitor().isMonitoring(); }};
    hooks.cleanAllItems = [] { QBItemsManager::sharedItemsManager()->cleanAllItems(); };
    hooks.fetchMissingFavicons = [] { QBItemsManager::sharedItemsManager()->fetchMissingFavicons(); };
    hooks.startupPassFinished = [] {
        if (const std::function<void()>& observer = startupPassObserver()) {
            observer();
        }
    };
    dataModel->setStartupHooks(std::move(hooks));
}

bool ProgramLaunchSteps::isLaunchedAsLoginItem() {
    return StartAtLoginController::isLaunchedAsLoginItemEvent(arguments_);
}

bool ProgramLaunchSteps::isLaunchedByBus() {
    return arguments_.contains(QString(CommandLine::kBusLaunchArgument));
}

void ProgramLaunchSteps::migrateLegacyLoginItemIfNeeded() {
    StartAtLoginController::migrateLegacyLoginItemIfNeeded(*StartAtLoginController::defaultService());
}

QStringList ProgramLaunchSteps::pruneFilterIconAssets(const QSet<QString>& referenced) {
    return FilterIconAssetStore::pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(referenced);
}

// The program is bound before the interface appears on the bus, so a call that arrives right after
// the install finds something to answer it.
void ProgramLaunchSteps::installServicesProvider() {
    ScriptingBinding::bindToProgram();
    ScriptingBinding::installOnBus();
}

void ProgramLaunchSteps::setUpStatusItem() {
    makeItemsManager();
    logPendingStep(QStringLiteral("statusItem"));
}

void ProgramLaunchSteps::makeItemsManager() {
    // The main window controller that comes with the tray icon makes the shared items manager; until
    // it exists the manager is made here, and accepted web pages are stored through it.
    QBItemsManager::sharedItemsManager();
    bindURLAddPipeline();
}

// Answers no error in every case, because the outcome isn't known yet when the call returns. The
// delegate's own log line for a failed configuration is therefore not written with these steps.
std::optional<platform::Error> ProgramLaunchSteps::configureTips() {
    // The stored tip state is read on a worker; a file that cannot be read is logged by the tip
    // center when the load ends ("tipKitConfigurationFailed"), and the launch goes on meanwhile.
    TipCenter::shared().load();
    return std::nullopt;
}

bool ProgramLaunchSteps::isHookmarkInstalled() {
    return AppInstallationChecker::isHookmarkInstalled();
}

bool ProgramLaunchSteps::isDEVONthinkInstalled() {
    return AppInstallationChecker::isDEVONthinkInstalled();
}

bool ProgramLaunchSteps::isLaunchBarInstalled() {
    return AppInstallationChecker::isLaunchBarInstalled();
}

bool ProgramLaunchSteps::isAlfredInstalled() {
    return AppInstallationChecker::isAlfredInstalled();
}

bool ProgramLaunchSteps::isRaycastInstalled() {
    return AppInstallationChecker::isRaycastInstalled();
}

// Replaces the environment from bindURLAddPipeline() with the full one, then sets the token
// callback. The manager is started last, so both are in place when it begins.
void ProgramLaunchSteps::startExtensionSuggestions() {
    BrowserExtensionSuggestionManager::Environment environment;
    environment.pairedExtensionClientNames = [] {
        return LocalAPIAuthManager::shared().pairedExtensionClientNames();
    };
    // Returns the observation as an opaque handle: dropping its last copy disconnects the signal.
    // The deleter itself holds the connection object, so the pointer stays valid until then.
    environment.observeActivations =
        [](std::function<void(const QString&)> handler) -> std::shared_ptr<void> {
        platform::ActiveApplication& active = platform::ActiveApplication::shared();
        // Every switch counts, also back to a browser from this program's window.
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(&active, &platform::ActiveApplication::activated, &active,
                             [handler = std::move(handler)](const QString& id, bool own) {
                                 // A switch to this program is reported under its own fixed
                                 // desktop ID, whatever ID came with the signal.
                                 handler(own ? QString(kMainDesktopId) : id);
                             }));
        // Ending the observation disconnects.
        return std::shared_ptr<void>(connection.get(),
                                     [connection](void*) { QObject::disconnect(*connection); });
    };
    environment.trackEvent = &suggestionAnalytics;
    BrowserExtensionSuggestionManager::setSharedEnvironment(std::move(environment));
    // A token issued to or used by a browser's extension marks that browser connected.
    LocalAPIAuthManager::shared().setOnBrowserExtensionUsed([](const QString& sourceApp) {
        // A source name that matches no supported browser is ignored, so other clients of the
        // local API don't mark a browser connected.
        if (const auto browser = SupportedBrowser::fromName(sourceApp)) {
            BrowserExtensionSuggestionManager::noteExtensionUsed(*browser);
        }
    });
    BrowserExtensionSuggestionManager::shared().start();
}

QVariantMap ProgramLaunchSteps::extensionAnalyticsProperties() {
    return BrowserExtensionSuggestionManager::shared().extensionAnalyticsProperties();
}

void ProgramLaunchSteps::startLocalHTTPServer() {
    LocalHTTPServer::shared().startIfNeeded();
}

// The three steps can't be swapped: stop the server, wait until it is idle, then store the pages
// still waiting. Storing earlier would miss a page accepted while the server was finishing. The
// delegate calls this before its save, so the save comes after these pages were stored.
void ProgramLaunchSteps::stopLocalHTTPServer() {
    LocalHTTPServer& server = LocalHTTPServer::shared();
    server.stop();
    // Every page it accepted before the stop is kept, also one whose page or icon is still being read.
    server.waitUntilIdle();
    URLAddPipeline::storeWaitingPagesNow();
}

bool ProgramLaunchSteps::localHTTPServerRunning() {
    return LocalHTTPServer::shared().isRunning();
}

// 0 stands for no port, so the diagnostic line has a number to print in either case.
int ProgramLaunchSteps::localHTTPServerPort() {
    return LocalHTTPServer::shared().port().value_or(0);
}

void ProgramLaunchSteps::setMainWindowLastShowTime(double) {}

void ProgramLaunchSteps::runMainWindowFirstShowHook() {}

void ProgramLaunchSteps::showMainWindowWithRepositioning() {
    logPendingStep(QStringLiteral("mainWindow"));
}

// With this answer launchPhaseFinish() completes onboarding at once for a new store instead of
// leaving it waiting for a sheet.
bool ProgramLaunchSteps::canPresentOnboarding() {
    return false;
}

void ProgramLaunchSteps::performWithURL(const QString& url) {
    URLSchemeRouter::performWithURL(url);
}

void ProgramLaunchSteps::addPaths(const QStringList& paths) {
    QBIndexProcessor::sharedIndexProcessor()->addPaths(paths);
}

QString ProgramLaunchSteps::defaultBrowserName() {
    const QString handler = platform::AppRegistry::defaultHandlerForURIScheme(QStringLiteral("https"));
    return handler.isEmpty() ? QStringLiteral("Unknown") : handler;
}

}  // namespace quenbrook
