/*
 * Connects the program's shared parts to one another at launch and hands single launch steps to
 * the part that does the work. Page metadata, favicons, monitor events, start-up hooks and
 * analytics reports travel through function objects installed here, so these parts need not call
 * each other directly. Apart from the launch arguments, the state used here lives in process-wide
 * objects and function-local statics, so a second instance would work on the same state. Order
 * matters: the presenters are set before the data model is bound, and the URL pipeline is bound
 * before the extension suggestions start.
 */
#include "shell/QBProgramLaunchSteps.h"

#include "capture/LocalAPIAuthManager.h"
#include "capture/LocalHTTPServer.h"
#include "capture/PageMetadataFetcher.h"
#include "capture/QBFaviconFetcher.h"
#include "capture/URLAddEnvironment.h"
#include "integrations/AppInstallationChecker.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/SupportedBrowser.h"
#include "integrations/TipCenter.h"
#include "kit/SharedConstants.h"
#include "kit/ZMErrorPresenter.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/FilterIconAssetStore.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/CurlURLLoader.h"
#include "shell/StartAtLoginController.h"
#include "shell/TrackingBindings.h"
#include "shell/URLPipelineBinding.h"
#include "shell/URLSchemeRouter.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/automation/QBScriptingBinding.h"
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
    // The static belongs to the template instance, so there is one flag per monitor type, not per
    // object. Passing two monitors as a common base type would make them share a flag, and the
    // second would get no sink.
    static const bool wired = [&monitor] {
        monitor.setEventSink(QBIndexProcessor::sharedIndexProcessor());
        return true;
    }();
    Q_UNUSED(wired);
    return monitor;
}

// A function-local static is built on first use, so the presenters can be set before an instance
// of the launch steps exists.
QBProgramLaunchSteps::Presenters& boundPresenters() {
    static QBProgramLaunchSteps::Presenters presenters;
    return presenters;
}

std::function<void()>& startupPassObserver() {
    static std::function<void()> observer;
    return observer;
}

}  // namespace

void QBProgramLaunchSteps::setStartupPassObserver(std::function<void()> observer) {
    startupPassObserver() = std::move(observer);
}

void QBProgramLaunchSteps::setPresenters(Presenters presenters) {
    // The argument is moved from here, so the lines below must read the stored copy. Of the
    // presenters used in this code, `errors` is the one not handed on here: bindDataModel reads it
    // later.
    boundPresenters() = std::move(presenters);
    const Presenters& bound = boundPresenters();
    FileItem::setErrorPresentation(bound.showError);
    // Takes the shared monitor directly instead of through metadataMonitor(), so setting the
    // presenters does not yet attach the index processor.
    QBSpotlightMonitor::sharedSpotlightMonitor().setAlertPresenter(bound.showMessage);
    LocalAPIAuthManager::shared().setApprovalPresenter(bound.pairingApproval);
}

// The sink is process-wide and its lambda captures nothing, so it stays valid after this object is
// destroyed. The arguments are kept for the login item check.
QBProgramLaunchSteps::QBProgramLaunchSteps(QStringList arguments) : arguments_(std::move(arguments)) {
    // The integrations and onboarding record through the program's analytics.
    IntegrationsAnalytics::setSink([](const std::optional<QString>& name, const QString& path,
                                      const std::optional<QVariantMap>& properties) {
        ZMWAnalytics::trackEvent(name, path, properties);
    });
}

QBProgramLaunchSteps::~QBProgramLaunchSteps() = default;

QBMonitorProtocol& QBProgramLaunchSteps::fileSystemMonitor() {
    // Callers reach the monitor through this accessor so that the sink is in place before
    // monitoring starts; events of a monitor started another way could come before the index
    // processor is attached.
    return withIndexProcessorSink(FSEventsMonitor::sharedFSEventsMonitor());
}

QBMonitorProtocol& QBProgramLaunchSteps::metadataMonitor() {
    return withIndexProcessorSink(QBSpotlightMonitor::sharedSpotlightMonitor());
}

namespace {

// What the extension suggestions report goes through the program's analytics.
void suggestionAnalytics(const std::optional<QString>& name, const QString& path,
                         const std::optional<QVariantMap>& properties) {
    ZMWAnalytics::trackEvent(name, path, properties);
}

}  // namespace

void QBProgramLaunchSteps::bindURLAddPipeline() {
    // The shared loader (libcurl, opened on first use, and its TLS libraries) is made on a worker
    // meanwhile: neither the launch nor the first request waits for it, and it is there long before
    // the program could quit.
    platform::DispatchQueue::global().async([] { platform::CurlURLLoader::shared(); });
    // Works on a copy of the current environment: the three functions set below are replaced,
    // everything else keeps its value, and the result becomes visible in one step with install().
    URLAddEnvironment environment = URLAddEnvironment::shared();
    const auto fetcher =
        std::make_shared<PageMetadataFetcher>(platform::CurlURLLoader::sharedOnFirstRequest());
    // The lambda holds the fetcher by shared pointer, so the fetcher lives as long as the
    // installed environment or a copy of it does.
    environment.fetchPageMetadata = [fetcher](const QUrl& page, bool needsTitle,
                                              const std::optional<QUrl>& favicon, const QString& diagnosticID,
                                              URLAddEnvironment::PageMetadataCompletion completion) {
        fetcher->fetch(page, needsTitle, favicon, diagnosticID,
                       [completion = std::move(completion)](PageMetadataFetcher::Metadata metadata) {
                           URLAddEnvironment::PageMetadata result;
                           result.title = std::move(metadata.title);
                           result.faviconData = std::move(metadata.faviconData);
                           // The two sides use different metadata types. Where the icon came from
                           // shrinks to a yes or no here: `provided` gives true, every other
                           // source gives false.
                           result.faviconProvided =
                               metadata.faviconSource == PageMetadataFetcher::FaviconSource::provided;
                           completion(std::move(result));
                       });
    };
    environment.fetchProvidedFavicon = [](const QUrl& favicon, URLAddEnvironment::DataCompletion completion) {
        // shared() is evaluated when an icon is requested, not when the function is installed, so
        // binding the pipeline does not wait for the loader to be made.
        QBFaviconFetcher::fetchProvidedFavicon(favicon, platform::CurlURLLoader::shared(),
                                               std::move(completion));
    };
    environment.storableIconData = [](const QImage& image) {
        return QBFaviconFetcher::storableIconData(image);
    };
    URLAddEnvironment::install(std::move(environment));
    // The suggestions report through the program's analytics before the first page can note its
    // extension.
    BrowserExtensionSuggestionManager::Environment suggestions;
    // This environment sets nothing but the analytics function; startExtensionSuggestions later
    // installs a fuller one. Binding the pipeline again after that would put this narrow one back,
    // without the paired client names and the activation observer.
    suggestions.trackEvent = &suggestionAnalytics;
    BrowserExtensionSuggestionManager::setSharedEnvironment(std::move(suggestions));
    // The environment was copied before these bindings run, so installing that copy after them
    // would undo whatever they change in the shared environment.
    bindURLAddEnvironmentToItemsManager(QBItemsManager::sharedItemsManager());
    bindURLAddEnvironmentToExtensionSuggestions();
    bindLocalAPIToURLAddPipeline();
}

void QBProgramLaunchSteps::bindDataModel(ZMDataModel* dataModel) {
    // Reads the presenter as it is now. A later setPresenters call does not reach the data model,
    // so it has to come first.
    dataModel->setErrorPresenter(boundPresenters().errors);
    TrackingBindings::bindMonitorsToDataModel(dataModel);
    ZMDataModel::StartupHooks hooks;
    // The hooks capture nothing and look up the shared objects when they run. Going through the
    // accessor also attaches the index processor before startMonitoring() is called.
    hooks.fileSystemMonitor = {[] { fileSystemMonitor().startMonitoring(); },
                               [] { return fileSystemMonitor().isMonitoring(); }};
    hooks.metadataMonitor = {[] { metadataMonitor().startMonitoring(); },
                             [] { return metadataMonitor().isMonitoring(); }};
    hooks.cleanAllItems = [] { QBItemsManager::sharedItemsManager()->cleanAllItems(); };
    hooks.fetchMissingFavicons = [] { QBItemsManager::sharedItemsManager()->fetchMissingFavicons(); };
    hooks.startupPassFinished = [] {
        // The observer is looked up when the pass ends, so one set after the data model was bound
        // is still called; an empty one is skipped.
        if (const std::function<void()>& observer = startupPassObserver()) {
            observer();
        }
    };
    dataModel->setStartupHooks(std::move(hooks));
}

bool QBProgramLaunchSteps::isLaunchedAsLoginItem() {
    return StartAtLoginController::isLaunchedAsLoginItemEvent(arguments_);
}

void QBProgramLaunchSteps::migrateLegacyLoginItemIfNeeded() {
    StartAtLoginController::migrateLegacyLoginItemIfNeeded(*StartAtLoginController::defaultService());
}

QStringList QBProgramLaunchSteps::pruneFilterIconAssets(const QSet<QString>& referenced) {
    return FilterIconAssetStore::pruneUnusedAssetIdentifiersWithReferencedAssetIdentifiers(referenced);
}

void QBProgramLaunchSteps::installServicesProvider() {
    // Binds the program's side before going on the bus; in the other order a call could arrive
    // with nothing bound to answer it.
    QBScriptingBinding::bindToProgram();
    QBScriptingBinding::installOnBus();
}

void QBProgramLaunchSteps::setUpStatusItem() {
    makeItemsManager();
    logPendingStep(QStringLiteral("statusItem"));
}

void QBProgramLaunchSteps::makeItemsManager() {
    // The main window controller that comes with the tray icon makes the shared items manager; until
    // it exists the manager is made here, and accepted web pages are stored through it.
    QBItemsManager::sharedItemsManager();
    bindURLAddPipeline();
}

std::optional<platform::Error> QBProgramLaunchSteps::configureTips() {
    // The stored tip state is read on a worker; a file that cannot be read is logged by the tip
    // center when the load ends ("tipKitConfigurationFailed"), and the launch goes on meanwhile.
    TipCenter::shared().load();
    // The load has only been requested at this point, so no value means that no error is known
    // yet, not that the tips were read.
    return std::nullopt;
}

bool QBProgramLaunchSteps::isHookmarkInstalled() {
    return AppInstallationChecker::isHookmarkInstalled();
}

bool QBProgramLaunchSteps::isDEVONthinkInstalled() {
    return AppInstallationChecker::isDEVONthinkInstalled();
}

bool QBProgramLaunchSteps::isLaunchBarInstalled() {
    return AppInstallationChecker::isLaunchBarInstalled();
}

bool QBProgramLaunchSteps::isAlfredInstalled() {
    return AppInstallationChecker::isAlfredInstalled();
}

bool QBProgramLaunchSteps::isRaycastInstalled() {
    return AppInstallationChecker::isRaycastInstalled();
}

void QBProgramLaunchSteps::startExtensionSuggestions() {
    BrowserExtensionSuggestionManager::Environment environment;
    // Asked anew at each call, so extensions paired after launch are included.
    environment.pairedExtensionClientNames = [] {
        return LocalAPIAuthManager::shared().pairedExtensionClientNames();
    };
    // The returned token owns the observation: its deleter keeps the connection object alive and
    // disconnects when the last copy is released. A caller that drops the token at once hears of
    // no activation.
    environment.observeActivations =
        [](std::function<void(const QString&)> handler) -> std::shared_ptr<void> {
        platform::ActiveApplication& active = platform::ActiveApplication::shared();
        // Every switch counts, also back to a browser from this program's window.
        auto connection = std::make_shared<QMetaObject::Connection>(
            QObject::connect(&active, &platform::ActiveApplication::activated, &active,
                             [handler = std::move(handler)](const QString& id, bool own) {
                                 // For the program's own window the reported id is ignored and the
                                 // program's desktop id is passed instead, so the handler sees a
                                 // switch away from a browser and the switch back to it.
                                 handler(own ? QString(kMainDesktopId) : id);
                             }));
        // Ending the observation disconnects.
        return std::shared_ptr<void>(connection.get(),
                                     [connection](void*) { QObject::disconnect(*connection); });
    };
    // Set again because this is a freshly built environment; it does not inherit the function that
    // bindURLAddPipeline installed.
    environment.trackEvent = &suggestionAnalytics;
    BrowserExtensionSuggestionManager::setSharedEnvironment(std::move(environment));
    // A token issued to or used by a browser's extension marks that browser connected.
    LocalAPIAuthManager::shared().setOnBrowserExtensionUsed([](const QString& sourceApp) {
        // A source name that matches no supported browser is ignored.
        if (const auto browser = SupportedBrowser::fromName(sourceApp)) {
            BrowserExtensionSuggestionManager::noteExtensionUsed(*browser);
        }
    });
    // Started last, once the environment and the token callback are both in place.
    BrowserExtensionSuggestionManager::shared().start();
}

QVariantMap QBProgramLaunchSteps::extensionAnalyticsProperties() {
    return BrowserExtensionSuggestionManager::shared().extensionAnalyticsProperties();
}

void QBProgramLaunchSteps::startLocalHTTPServer() {
    LocalHTTPServer::shared().startIfNeeded();
}

void QBProgramLaunchSteps::stopLocalHTTPServer() {
    LocalHTTPServer::shared().stop();
}

bool QBProgramLaunchSteps::localHTTPServerRunning() {
    return LocalHTTPServer::shared().isRunning();
}

int QBProgramLaunchSteps::localHTTPServerPort() {
    // Gives 0 when the server has no port, so callers must read 0 as "none" and not as a usable
    // port.
    return LocalHTTPServer::shared().port().value_or(0);
}

void QBProgramLaunchSteps::setMainWindowLastShowTime(double) {}

void QBProgramLaunchSteps::runMainWindowFirstShowHook() {}

void QBProgramLaunchSteps::showMainWindowWithRepositioning() {
    logPendingStep(QStringLiteral("mainWindow"));
}

bool QBProgramLaunchSteps::canPresentOnboarding() {
    return false;
}

void QBProgramLaunchSteps::performWithURL(const QString& url) {
    URLSchemeRouter::performWithURL(url);
}

void QBProgramLaunchSteps::addPaths(const QStringList& paths) {
    // Goes to the same index processor that receives the monitors' batches, so paths handed over
    // by the user and paths found by monitoring meet in one place.
    QBIndexProcessor::sharedIndexProcessor()->addPaths(paths);
}

QString QBProgramLaunchSteps::defaultBrowserName() {
    // The handler registered for "https" stands for the default browser. Its identifier is
    // returned as the registry gives it, not turned into a display name; an empty answer becomes
    // "Unknown".
    const QString handler = platform::AppRegistry::defaultHandlerForURIScheme(QStringLiteral("https"));
    return handler.isEmpty() ? QStringLiteral("Unknown") : handler;
}

}  // namespace quenbrook
