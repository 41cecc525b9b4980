#pragma once

#include "model/ZMDataModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

namespace platform {
class StandardUpdaterController;
}

class AnalyticsClient;
class LaunchDataModel;
class LaunchSteps;
class QBMonitorProtocol;
class StoreOpenAlertPresenter;

// The program's application delegate: the registered settings, the order in which the program brings
// its parts up, the recovery loop of a store that cannot be opened, the observers of three settings, the
// routing of opened URLs and the orderly stop. It owns no data; everything runs on the main thread.
class QBAppDelegate : public QObject {
    Q_OBJECT

  public:
    // Texts of the store-open alert.
    // The store-open alert's buttons, in the order they are shown.
    enum class StoreAlertChoice : int { tryAgain = 0, quit = 1, getHelp = 2, copyDiagnostics = 3 };
    static constexpr const char* kChainSeparator = " \u2192 ";
    static constexpr int kMaximumChainEntries = 8;

    // Log lines.
    static constexpr const char* kFinishedLaunching = "Finished launching";
    static constexpr const char* kLoginItemLaunch = "Launched as a login item, not showing the main window";
    static constexpr const char* kBusLaunch =
        "Started by the session bus for a call, not showing the main window";
    static constexpr const char* kPausedMonitoring = "Paused Monitoring";
    static constexpr const char* kResumedMonitoring = "Resumed Monitoring";
    static constexpr const char* kAskedToTerminate = "Quenbrook is asked to terminate";
    static constexpr const char* kIconPruneFormat = "Filter icon asset GC removed %1 unused asset(s): %2";

    // Launch analytics.
    static constexpr const char* kSetupEvent = "Setup";
    static constexpr const char* kAllFilesAnalyticsValue = "All Files";

    // How long the stop waits for the background context to finish a save it is running.
    static constexpr int kBackgroundDrainTimeoutMs = 5000;

    // Everything the delegate calls; each part the program has not built yet logs its step instead.
    struct Services {
        std::shared_ptr<LaunchDataModel> dataModel;
        std::shared_ptr<LaunchSteps> steps;
        // Both monitors, created on first use.
        std::function<QBMonitorProtocol&()> fileSystemMonitor;
        std::function<QBMonitorProtocol&()> metadataMonitor;
        // Made once, on first use; starts the updater.
        std::function<std::unique_ptr<platform::StandardUpdaterController>()> makeUpdaterController;
        // The analytics client registered at launch (none when it gives null); a Plausible client for the
        // program's domain unless set, none in a build without an analytics endpoint.
        std::function<std::shared_ptr<AnalyticsClient>()> makeAnalyticsClient;
        // Null without a display: a store that cannot be opened then ends the program.
        std::shared_ptr<StoreOpenAlertPresenter> storeAlertPresenter;
        // Opens a web page in the default browser.
        std::function<void(const QString&)> openWebPage;
        // Replaces the plain text of the clipboard; the application's clipboard unless set.
        std::function<void(const QString&)> setClipboardText;
        // Ends the event loop with this status.
        std::function<void(int)> exitEventLoop;
        // Whether this is a test run; read from the environment when unset.
        std::optional<bool> runningUnderTests;
    };

    explicit QBAppDelegate(Services services, QObject* parent = nullptr);
    ~QBAppDelegate() override;

    // Once per process: registers the default settings and sets up logging.
    static void initializeClass();
    // The 24 settings and their values, in registration order.
    static const std::vector<std::pair<QString, QVariant>>& registeredDefaults();
    static void registerDefaults();

    // Before the first window: the appearance of "UIMode".
    void applicationWillFinishLaunching();
    // The launch sequence. It goes on once the data model is there, which for the program's store is
    // later, from the event loop. False when the program ended during launch before this returned
    // (the store could not be opened and the user quit, or nobody could be asked); `exitEventLoop`
    // was called then, as it is when that happens later.
    bool applicationDidFinishLaunching(const QStringList& arguments = {});
    // Whether the launch sequence is waiting for the data model or running.
    bool isLaunching() const { return launching_; }
    // The stop: answers whether the program may end now.
    TerminateReply applicationShouldTerminate();
    // Reopening the running program does nothing.
    bool applicationShouldHandleReopen(bool hasVisibleWindows) const;
    // URLs the desktop or a later launch hands over: file URLs are added as paths, others dispatched.
    void openURLs(const QStringList& urls);

    // Quit, a signal or the end of the session: lets the background context finish its save, runs the
    // save at quit and ends the event loop. `immediately` skips the wait (the session is ending now).
    void terminate(bool immediately = false);
    bool isTerminating() const { return terminating_; }
    // Hooks every way the program can be asked to stop (signals, end of session, quit) to `terminate`.
    void installTerminationHandlers();

    // The appearance after "UIMode"; the program binds its palette switcher.
    void setAppearanceUpdater(std::function<void()> updater) { appearanceUpdater_ = std::move(updater); }
    void updateAppearanceBasedOnPreference();
    // A legacy shortcut dictionary in the new form.
    static std::optional<QVariantMap> convertedHotKey(const QVariantMap& legacy);
    void convertHotKeyPrereferencesFromSGHotKeyToPTHotKey();
    void configurePlausibleAnalytics();
    void pruneUnusedFilterIconAssets();
    QVariantMap launchAnalyticsProperties();
    void collectLaunchAnalytics();
    void configureTipKit();
    void showMainWindowAfterLaunch();
    // Clears the half copies an earlier run left in the favorite folders (off the main thread).
    static void removeUnfinishedTransfers(const QStringList& favorites);
    void startLocalHTTPServer();
    void stopLocalHTTPServer();
    void logDiagnosticSnapshot();

    // The diagnostics text of "Copy Diagnostics" and the error chain inside it.
    static QString errorChain(const platform::Error& error);
    static QString diagnosticsText(const platform::Error& error);
    // The informative text of the store-open alert for the error (or its absence).
    static QString storeAlertInformativeText(const std::optional<platform::Error>& error);

    // The menu action of the settings window; the program binds where windows exist (headless runs
    // log instead).
    void setPreferencesPresenter(std::function<void()> presenter) {
        preferencesPresenter_ = std::move(presenter);
    }
    void displayPreferences();
    // The menu action of the About window: shows it (the program binds the window; headless runs log
    // instead), records the page view "Menu/About" and hides the main window.
    void setAboutPresenter(std::function<void()> presenter) { aboutPresenter_ = std::move(presenter); }
    void displayAbout();

    platform::StandardUpdaterController& updaterController();
    // The menu action.
    QString checkForUpdates();

    bool isLoginItemLaunch() const { return loginItemLaunch_; }
    bool isRunningUnderTests() const;

  Q_SIGNALS:
    // The start-up sequence has run through (the data model's own start may still be under way).
    void launchFinished();

  private:
    // The launch steps after the data model is there, in three phases.
    void continueLaunchingWithDataModel();
    void launchPhaseSettings();
    void launchPhaseStatusItem();
    void launchPhaseFinish();
    // Runs the phase now, or from the next turn of the loop when the launch already waited for it.
    void nextLaunchPhase(void (QBAppDelegate::*phase)());
    // False when the loop ended by quitting.
    bool runStoreOpenFailureLoop();
    void observePreferences();
    void pauseMonitoringChanged();
    void finishTerminating();

    Services services_;
    std::unique_ptr<platform::StandardUpdaterController> updater_;
    std::function<void()> appearanceUpdater_;
    std::function<void()> preferencesPresenter_;
    std::function<void()> aboutPresenter_;
    platform::ObserverToken loggingObservation_;
    platform::ObserverToken pauseObservation_;
    platform::ObserverToken uiModeObservation_;
    bool loginItemLaunch_ = false;
    // Started by the session bus for a script's call: in the background, as at login.
    bool busLaunch_ = false;
    bool launched_ = false;
    bool launching_ = false;
    bool insideLaunchCall_ = false;
    bool yieldBetweenPhases_ = false;
    // The launch ended the program (see applicationDidFinishLaunching).
    bool launchEnded_ = false;
    // Arrived while launching: opened URLs, and a quit (whether immediate).
    QStringList pendingOpenURLs_;
    std::optional<bool> pendingTerminate_;
    bool terminating_ = false;
    bool terminated_ = false;
    // Whether the local API was started and not stopped since: a cancelled quit starts it again.
    bool localHTTPServerStarted_ = false;
    // The local API ran when the quit began (which stops it), so a cancelled quit starts it again.
    bool serveAgainIfQuitCancelled_ = false;
};

}  // namespace quenbrook
