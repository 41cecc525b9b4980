/*
 * Drives the program from launch to quit through the services it was built with. The launch
 * obtains the data model, possibly over several turns of the event loop, and then passes through
 * three phases: settings, status item, finish. While launching_ is set, opened URLs and quit
 * requests are parked, and the last phase hands them on, URLs first. A quit goes through
 * terminate(), which stops the local server and waits for background work unless told not to;
 * finishTerminating() then has the data model save before the event loop ends.
 */
#include "shell/QBAppDelegate.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/StringTable.h"
#include "shell/automation/QBServiceProvider.h"

#include "integrations/SupportLinks.h"
#include "items/ItemsHostWindow.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/Log.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/QBStoreMigration.h"
#include "model/TrackingConstants.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/updates/StandardUpdaterController.h"
#include "shell/LaunchDataModel.h"
#include "shell/LaunchSteps.h"
#include "shell/SignalHandling.h"
#include "shell/StoreOpenAlertPresenter.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "sidebar/FileTransferService.h"
#include "tracking/QBItemsManager.h"
#include "tracking/QBMonitorProtocol.h"
#include "window/DefaultHotKey.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSysInfo>
#include <QUrl>

#include <sys/utsname.h>

namespace quenbrook {

using platform::DispatchQueue;
using platform::UserDefaults;

namespace {

// Seconds since 2001-01-01, the reference date the stored show times use.
double secondsSinceReferenceDate() {
    // Both times are in UTC, so the local time zone and its clock changes don't enter. One day and
    // half a second after the reference is 86400500 ms, returned as 86400.5.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return static_cast<double>(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

// "major.minor.patch" of the running kernel, each part a number.
QString kernelVersion() {
    // Takes the leading digits of the first three pieces between dots. "6.8.0-45-generic" gives
    // "6.8.0", and "6.10-rc3" gives "6.10.0" because a missing piece stays 0. If uname fails, the
    // answer is "0.0.0".
    struct utsname names {};
    long parts[3] = {0, 0, 0};
    if (::uname(&names) == 0) {
        const QString release = QString::fromLocal8Bit(names.release);
        int index = 0;
        for (const QString& piece : release.split(QLatin1Char('.'))) {
            if (index == 3) {
                break;
            }
            QString digits;
            for (const QChar c : piece) {
                if (!c.isDigit()) {
                    break;
                }
                digits.append(c);
            }
            parts[index++] = digits.toLong();
        }
    }
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

QString buildVersion() {
    const QString version = ZMKitUtils::versionString();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Fills in four services the caller may leave empty, so one can be replaced without the others.
// The steps and the data model get no default and are dereferenced during the launch, so they must
// be set. The alert presenter and the web page opener may stay empty and are checked where they
// are used.
QBAppDelegate::QBAppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.makeAnalyticsClient) {
        services_.makeAnalyticsClient = []() -> std::shared_ptr<AnalyticsClient> {
            return PlausibleAnalyticsClient::forEndpoint(PlausibleAnalyticsClient::defaultEndpoint());
        };
    }
    if (!services_.makeUpdaterController) {
        services_.makeUpdaterController = [] {
            return std::make_unique<platform::StandardUpdaterController>();
        };
    }
    if (!services_.setClipboardText) {
        services_.setClipboardText = [](const QString& text) {
            if (auto* clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr) {
                clipboard->clear();
                clipboard->setText(text);
            }
        };
    }
    if (!services_.exitEventLoop) {
        services_.exitEventLoop = [](int status) { QCoreApplication::exit(status); };
    }
}

QBAppDelegate::~QBAppDelegate() = default;

// ---- registered defaults ------------------------------------------------------------------------

const std::vector<std::pair<QString, QVariant>>& QBAppDelegate::registeredDefaults() {
    // Built once from the setting list, in its order, then shared by reference. Settings not
    // marked as registered are left out.
    static const std::vector<std::pair<QString, QVariant>> defaults = [] {
        std::vector<std::pair<QString, QVariant>> registered;
        for (const platform::SettingDescription& key : allSettingKeys()) {
            if (key.registration == platform::SettingRegistration::registered) {
                registered.emplace_back(QString(key.name), key.defaultValue);
            }
        }
        return registered;
    }();
    return defaults;
}

void QBAppDelegate::registerDefaults() {
    // The numbers a settings window offers are registered with them: a value read from outside that
    // range is brought into it.
    UserDefaults::standard().registerSettings(allSettingKeys());
}

// Further calls have no effect. The defaults come before logging, so a setting read from then on
// finds its registered default.
void QBAppDelegate::initializeClass() {
    static bool initialized = false;
    if (initialized) {
        return;
    }
    initialized = true;
    registerDefaults();
    LoggingSetup::setupLogging();
}

// An answer given with the services wins over the detected one, so a test can also run the
// branches that are otherwise skipped under tests.
bool QBAppDelegate::isRunningUnderTests() const {
    return services_.runningUnderTests.value_or(LoggingSetup::isRunningUnderTests());
}

// ---- launch -------------------------------------------------------------------------------------

void QBAppDelegate::applicationWillFinishLaunching() {
    updateAppearanceBasedOnPreference();
}

void QBAppDelegate::updateAppearanceBasedOnPreference() {
    if (appearanceUpdater_) {
        appearanceUpdater_();
    }
}

namespace {

// One info line per step, so the order can be followed in any log.
void logStep(const QString& name) {
    QB_LOG_INFO(QStringLiteral("[Launch] step=%1").arg(name));
}

}  // namespace

// Answers false when the launch has already ended inside this call, for instance when the store
// can't be opened and the user quits. True doesn't mean finished: with a store read on a worker,
// the phases are still to come.
bool QBAppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
    Q_UNUSED(arguments);
    LaunchSteps& steps = *services_.steps;
    LaunchDataModel& dataModel = *services_.dataModel;

    logStep(QStringLiteral("loginItemLaunch"));
    loginItemLaunch_ = steps.isLaunchedAsLoginItem();
    // The login item takes precedence, so at most one of the two flags is set.
    busLaunch_ = !loginItemLaunch_ && steps.isLaunchedByBus();
    logStep(QStringLiteral("dataModel"));
    // The store is read off the main thread; the loop keeps turning meanwhile, and what arrives then
    // (opened URLs, quit requests) waits for the end of the launch.
    launching_ = true;
    launchEnded_ = false;
    // Tells continueLaunchingWithDataModel() whether it is called back before this function
    // returns. The flags are set ahead of the request because the callback may run inside it.
    insideLaunchCall_ = true;
    dataModel.obtainSharedDataModelWithoutBlocking([self = QPointer<QBAppDelegate>(this)] {
        if (self) {
            self->continueLaunchingWithDataModel();
        }
    });
    insideLaunchCall_ = false;
    return !launchEnded_;
}

// Calls the phase directly or queues it on the main queue. Called directly, the phases nest, and
// the whole launch is over when applicationDidFinishLaunching() returns. Queued, the delegate may
// be gone when the phase's turn comes, which the QPointer catches.
void QBAppDelegate::nextLaunchPhase(void (QBAppDelegate::*phase)()) {
    if (!yieldBetweenPhases_) {
        (this->*phase)();
        return;
    }
    // The loop turns between the phases, so no one of them holds the main thread for the whole launch.
    DispatchQueue::main().async([self = QPointer<QBAppDelegate>(this), phase] {
        if (self) {
            ((*self).*phase)();
        }
    });
}

// Reached once the attempt to open the store has ended, with or without success. Without a store
// the user is asked, or the failure is logged, before any phase runs, so the phases begin only
// when there is a UI context.
void QBAppDelegate::continueLaunchingWithDataModel() {
    LaunchDataModel& dataModel = *services_.dataModel;
    // Called back from the loop (the store was read on a worker): the phases run in turns of their own.
    yieldBetweenPhases_ = !insideLaunchCall_;
    QB_LOG_INFO(QStringLiteral("[Launch] dataModel open=%1 onboardingPending=%2")
                    .arg(boolText(dataModel.hasUIContext()), boolText(dataModel.waitingForOnboarding())));
    if (!dataModel.hasUIContext()) {
        // The alert's own loop serves what arrives, as it always has.
        launching_ = false;
        if (pendingTerminate_) {
            // Asked to quit while the store was being opened: nothing to ask about any more.
            pendingTerminate_.reset();
            launchEnded_ = true;
            // launching_ is already false here, so this call isn't parked again and goes through
            // to the end of the event loop.
            terminate(true);
            return;
        }
        // False means the exit has already been asked for, so only the launch has to be marked as
        // over.
        if (!runStoreOpenFailureLoop()) {
            launchEnded_ = true;
            return;
        }
        launching_ = true;
    }
    nextLaunchPhase(&QBAppDelegate::launchPhaseSettings);
}

// Each step is logged before it runs, so the last name in a log shows how far a launch came. The
// analytics client is registered early because collectLaunchAnalytics() further down already
// tracks an event.
void QBAppDelegate::launchPhaseSettings() {
    LaunchSteps& steps = *services_.steps;
    LaunchDataModel& dataModel = *services_.dataModel;
    const auto step = logStep;
    step(QStringLiteral("hotKeyConversion"));
    convertHotKeyPrereferencesFromSGHotKeyToPTHotKey();
    step(QStringLiteral("analytics"));
    configurePlausibleAnalytics();
    QB_LOG_DEBUG(QString::fromLatin1(kFinishedLaunching));
    step(QStringLiteral("filterIconCleanup"));
    pruneUnusedFilterIconAssets();
    step(QStringLiteral("watchedFolderAccess"));
    dataModel.syncWatchedFolderAccess();
    step(QStringLiteral("updater"));
    // Called for its side effect: the first call makes the updater and starts it.
    updaterController();
    step(QStringLiteral("servicesProvider"));
    steps.installServicesProvider();
    step(QStringLiteral("preferenceObservers"));
    observePreferences();
    step(QStringLiteral("launchAnalytics"));
    collectLaunchAnalytics();
    step(QStringLiteral("tips"));
    configureTipKit();
    nextLaunchPhase(&QBAppDelegate::launchPhaseStatusItem);
}

// Has to come before launchPhaseFinish(): in the program this step makes the items manager and
// binds the add-URL pipeline, which the local server needs for the pages it accepts.
void QBAppDelegate::launchPhaseStatusItem() {
    logStep(QStringLiteral("statusItem"));
    services_.steps->setUpStatusItem();
    nextLaunchPhase(&QBAppDelegate::launchPhaseFinish);
}

// Starts the remaining services, schedules the window and ends the launch. launching_ is cleared
// before the parked URLs are opened, because openURLs() would otherwise park them again.
void QBAppDelegate::launchPhaseFinish() {
    LaunchSteps& steps = *services_.steps;
    LaunchDataModel& dataModel = *services_.dataModel;
    const auto step = logStep;
    if (!isRunningUnderTests()) {
        step(QStringLiteral("extensionSuggestions"));
        steps.startExtensionSuggestions();
    }
    step(QStringLiteral("localHTTPServer"));
    startLocalHTTPServer();
    if (!isRunningUnderTests()) {
        step(QStringLiteral("loginItemMigration"));
        steps.migrateLegacyLoginItemIfNeeded();
    }
    if (loginItemLaunch_) {
        QB_LOG_INFO(QString::fromLatin1(kLoginItemLaunch));
    } else if (busLaunch_) {
        QB_LOG_INFO(QString::fromLatin1(kBusLaunch));
    }
    // A start by the login item or the bus leaves the window hidden, and so does a test run.
    if (!loginItemLaunch_ && !busLaunch_ && !isRunningUnderTests()) {
        step(QStringLiteral("mainWindow"));
        // The show waits 100 ms while the preparation below is queued without a delay, so the
        // preparation normally gets its turn first.
        DispatchQueue::main().after(std::chrono::milliseconds(100), [self = QPointer<QBAppDelegate>(this)] {
            if (self) {
                self->showMainWindowAfterLaunch();
            }
        });
        // The wait before the show is spent readying the window, after the launch's own steps.
        DispatchQueue::main().async([self = QPointer<QBAppDelegate>(this)] {
            if (self) {
                self->services_.steps->prepareMainWindowFirstShow();
            }
        });
    }

    // A new store waits for onboarding. Where nobody can be shown the sheet (no display, or no sheet
    // in this build), onboarding ends at once with the default folders, so tracking starts now. The
    // new user's first-run hot key is stored here too, as the sheet's first show would have: a later
    // start on a desktop grabs it.
    if (dataModel.waitingForOnboarding() && !steps.canPresentOnboarding()) {
        QB_LOG_INFO(
            QStringLiteral("[Onboarding] no onboarding sheet can be shown: completed at once with the "
                           "default folders"));
        createDefaultHotKey(UserDefaults::standard());
        dataModel.completeOnboardingAndStartMonitoring();
    }
    dataModel.readFavoritePaths([](const QStringList& favorites) { removeUnfinishedTransfers(favorites); });
    // From here on the aboutToQuit handler may save; a run that ends earlier is not saved there.
    launched_ = true;
    launching_ = false;
    QB_LOG_INFO(QStringLiteral("[Launch] finished"));
    // The data model's own start (monitors, the start-up pass) goes on from here.
    dataModel.launchStepsDone();
    Q_EMIT launchFinished();

    // What arrived during the launch, in its order.
    if (!pendingOpenURLs_.isEmpty()) {
        const QStringList urls = std::exchange(pendingOpenURLs_, {});
        openURLs(urls);
    }
    if (const std::optional<bool> immediately = std::exchange(pendingTerminate_, std::nullopt)) {
        // The quit gets a later turn, after the parked URLs were opened above, so files opened
        // during the launch reach the index processor before the quit begins.
        DispatchQueue::main().async([self = QPointer<QBAppDelegate>(this), now = *immediately] {
            if (self) {
                self->terminate(now);
            }
        });
    }
}

// Asks until the store opens (true) or the program is to end (false). Get Help, Copy Diagnostics
// and an unknown answer lead back to the alert, since there is still no UI context; Try Again
// leaves the loop if the new attempt succeeds.
bool QBAppDelegate::runStoreOpenFailureLoop() {
    LaunchDataModel& dataModel = *services_.dataModel;
    // The presenter's number is cast to StoreAlertChoice below, so this list, the presenter and
    // the enum must agree on which button is which.
    const QStringList buttons{platform::StringTable::text("Try Again"), platform::StringTable::text("Quit"),
                              platform::StringTable::text("Get Help"),
                              platform::StringTable::text("Copy Diagnostics")};
    while (!dataModel.hasUIContext()) {
        // Read again in each round, because a retry can fail for another reason than the first
        // attempt.
        const std::optional<platform::Error> error = dataModel.storeInitializationError();
        if (!services_.storeAlertPresenter) {
            // Nobody to ask: say everything that is known and end.
            const platform::Error shown = error.value_or(
                platform::Error(QString(QBStoreMigration::kErrorDomain), QBStoreMigration::CodeOpen,
                                platform::StringTable::text("The database could not be opened.")));
            logError(QStringLiteral("Session"), QStringLiteral("storeUnavailable"), shown);
            QB_LOG_ERROR(QStringLiteral("%1: %2").arg(
                platform::StringTable::text("Quenbrook couldn\u2019t open its database"),
                diagnosticsText(shown)));
            // Status 1 marks the failed start for whoever ran the program. The Quit button goes
            // through terminate() instead and ends with 0.
            services_.exitEventLoop(1);
            return false;
        }
        const int choice = services_.storeAlertPresenter->runModal(
            platform::StringTable::text("Quenbrook couldn\u2019t open its database"),
            storeAlertInformativeText(error), buttons);
        switch (static_cast<StoreAlertChoice>(choice)) {
            case StoreAlertChoice::tryAgain:
                dataModel.setupContexts();
                break;
            case StoreAlertChoice::quit:
                // Without a store there is nothing to save: the stop ends the program at once.
                terminate(true);
                return false;
            case StoreAlertChoice::getHelp:
                if (services_.openWebPage) {
                    services_.openWebPage(SupportLinks::supportURL().toString());
                }
                break;
            case StoreAlertChoice::copyDiagnostics:
                // With no error recorded, a bare one with the open code is used, so the copied
                // text still has a domain and a code.
                services_.setClipboardText(diagnosticsText(error.value_or(
                    platform::Error(QString(QBStoreMigration::kErrorDomain), QBStoreMigration::CodeOpen))));
                break;
            default:
                break;
        }
    }
    return true;
}

// An error from another domain, or none at all, gets the general sentence in place of its own
// message. Its domain and code can still be had through Copy Diagnostics.
QString QBAppDelegate::storeAlertInformativeText(const std::optional<platform::Error>& error) {
    const QString reason = error && error->domain == QLatin1String(QBStoreMigration::kErrorDomain)
                               ? error->message
                               : platform::StringTable::text("The database could not be opened.");
    return reason + platform::StringTable::text(
                        "\n\nYour existing databases have been kept. You can try again, quit and return to "
                        "Quenbrook 3, or "
                        "contact support.");
}

// Lists domain and code from the outer error inwards: code 5 in domain A caused by code 13 in
// domain B gives "A/5" and "B/13" with the separator between them. Messages are left out, and the
// limit on entries cuts off a long chain.
QString QBAppDelegate::errorChain(const platform::Error& error) {
    QStringList entries;
    const platform::Error* current = &error;
    while (current && entries.size() < kMaximumChainEntries) {
        entries.append(QStringLiteral("%1/%2").arg(current->domain).arg(current->code));
        current = current->underlying.get();
    }
    return entries.join(QString::fromUtf8(kChainSeparator));
}

// The four texts go into one arg() call, which replaces the markers in a single pass, so a percent
// sign inside a value can't be taken for a marker.
QString QBAppDelegate::diagnosticsText(const platform::Error& error) {
    return QStringLiteral("Quenbrook %1 (%2)\n%3\nStore preparation: %4")
        .arg(ZMKitUtils::shortVersionString(), buildVersion(), QSysInfo::prettyProductName(),
             errorChain(error));
}

// ---- legacy shortcut ----------------------------------------------------------------------------

std::optional<QVariantMap> QBAppDelegate::convertedHotKey(const QVariantMap& legacy) {
    const QString modifiersKey = QStringLiteral("modifiers");
    const QString keyCodeKey = QStringLiteral("keyCode");
    // Both legacy keys are needed. A converted value has "modifierFlags" in place of "modifiers"
    // and stops here, so the conversion can run at each launch without touching it again.
    if (!legacy.contains(modifiersKey) || !legacy.contains(keyCodeKey)) {
        return std::nullopt;
    }
    const qint64 legacyMask = legacy.value(modifiersKey).toLongLong();
    qint64 flags = 0;
    const std::pair<qint64, qint64> mapping[] = {
        {0x0100, 0x100000},  // Command
        {0x0200, 0x20000},   // Shift
        {0x0800, 0x80000},   // Option
        {0x1000, 0x40000},   // Control
    };
    // For example, a mask of 0x0900 holds Command (0x0100) and Option (0x0800), which become
    // 0x100000 | 0x80000 = 0x180000. Bits not in the table are dropped, and the key code is copied
    // unchanged.
    for (const auto& [legacyBit, flag] : mapping) {
        if (legacyMask & legacyBit) {
            flags |= flag;
        }
    }
    return QVariantMap{{keyCodeKey, legacy.value(keyCodeKey)}, {QStringLiteral("modifierFlags"), flags}};
}

void QBAppDelegate::convertHotKeyPrereferencesFromSGHotKeyToPTHotKey() {
    UserDefaults& defaults = UserDefaults::standard();
    if (const auto converted = convertedHotKey(defaults.get(kHotKeyKey))) {
        defaults.set(kHotKeyKey, *converted);
    }
}

// ---- analytics, icons, tips ---------------------------------------------------------------------

void QBAppDelegate::configurePlausibleAnalytics() {
    // A null client is a valid answer: nothing is registered and the launch goes on.
    if (auto client = services_.makeAnalyticsClient()) {
        ZMWAnalytics::registerClient(std::move(client));
    } else {
        QB_LOG_INFO(QStringLiteral("Built without an analytics endpoint: no analytics events are sent"));
    }
}

// Collects the identifiers in use here and leaves the deleting to a low-priority queue. No set and
// an empty set differ: without a set nothing is deleted, while an empty one means that no stored
// image is in use and all of them may go.
void QBAppDelegate::pruneUnusedFilterIconAssets() {
    if (isRunningUnderTests() || !services_.dataModel->hasStore()) {
        return;
    }
    const std::optional<QSet<QString>> referenced = services_.dataModel->filterIconAssetIdentifiers();
    if (!referenced) {
        return;
    }
    // A weak pointer, so the queued work doesn't keep the steps alive while it waits. If they are
    // gone when its turn comes, nothing is deleted.
    std::weak_ptr<LaunchSteps> steps = services_.steps;
    DispatchQueue::global(DispatchQueue::Priority::Low).async([steps, referenced = *referenced] {
        const auto strong = steps.lock();
        if (!strong) {
            return;
        }
        const QStringList removed = strong->pruneFilterIconAssets(referenced);
        if (!removed.isEmpty()) {
            QB_LOG_INFO(QString::fromLatin1(kIconPruneFormat)
                            .arg(removed.size())
                            .arg(removed.join(QStringLiteral(", "))));
        }
    });
}

QVariantMap QBAppDelegate::launchAnalyticsProperties() {
    UserDefaults& defaults = UserDefaults::standard();
    LaunchSteps& steps = *services_.steps;

    // This value stays when no filter was stored or when no title is found for the stored one.
    QString activeFilter = QString::fromLatin1(kAllFilesAnalyticsValue);
    if (defaults.hasStoredValue(kActiveFilterKey)) {
        const QString title = services_.dataModel->filterTitleForURI(defaults.get(kActiveFilterKey));
        if (!title.isEmpty()) {
            activeFilter = title;
        }
    }
    const QString version = ZMKitUtils::shortVersionString();

    QVariantMap properties{
        {QStringLiteral("Fadeout"), defaults.get(kFadeOutKey)},
        {QStringLiteral("Anchor"), defaults.get(kAnchorKey)},
        {QStringLiteral("Days to Keep"), defaults.get(kOldAgeKey)},
        {QStringLiteral("Row mode"),
         defaults.get(kRowModeKey) == 1 ? QStringLiteral("Expanded") : QStringLiteral("Compact")},
        {QStringLiteral("Track only opened files"), defaults.get(kTrackOnlyOpenedFilesKey)},
        {QStringLiteral("Show Folders"), defaults.get(kShowFoldersKey)},
        {QStringLiteral("Show Apps"), defaults.get(kShowAppsKey)},
        {QStringLiteral("Favourites visible"), defaults.get(kFavoritesVisibleKey)},
        {QStringLiteral("Open at Cursor"), defaults.get(kOpenAtCursorKey)},
        {QStringLiteral("Opens"), defaults.get(kOpensKey)},
        {QStringLiteral("Active Filter"), activeFilter},
        {QStringLiteral("Show Previews"), defaults.get(kShowPreviewsKey)},
        {QStringLiteral("Attached"), defaults.get(kAttachedKey)},
        {QStringLiteral("Font Size"), defaults.get(kFontSizeKey)},
        {QStringLiteral("Sort by"),
         defaults.get(kSortModeKey) != 0 ? QStringLiteral("Name") : QStringLiteral("Date")},
        {QStringLiteral("Hookmark Installed"), steps.isHookmarkInstalled()},
        {QStringLiteral("DEVONthink Installed"), steps.isDEVONthinkInstalled()},
        {QStringLiteral("LaunchBar Installed"), steps.isLaunchBarInstalled()},
        {QStringLiteral("Alfred Installed"), steps.isAlfredInstalled()},
        {QStringLiteral("Raycast Installed"), steps.isRaycastInstalled()},
        {QStringLiteral("App Version"), version.isEmpty() ? QStringLiteral("Unknown") : version},
        {QStringLiteral("macOS Version"), kernelVersion()},
        {QStringLiteral("Default Browser"), steps.defaultBrowserName()},
    };
    // Added last, so an extension property with the same name as one above would replace it.
    const QVariantMap extension = steps.extensionAnalyticsProperties();
    for (auto it = extension.begin(); it != extension.end(); ++it) {
        properties.insert(it.key(), it.value());
    }
    return properties;
}

void QBAppDelegate::collectLaunchAnalytics() {
    ZMWAnalytics::trackEvent(QString::fromLatin1(kSetupEvent), QString(), launchAnalyticsProperties());
}

// A failure is logged and doesn't stop the launch.
void QBAppDelegate::configureTipKit() {
    if (const std::optional<platform::Error> error = services_.steps->configureTips()) {
        logError(QStringLiteral("Onboarding"), QStringLiteral("tipKitConfigurationFailed"), *error);
    }
}

// ---- preference observers -----------------------------------------------------------------------

void QBAppDelegate::observePreferences() {
    // The callbacks ignore the value passed to them and read the setting again. Two of them use
    // the delegate directly, so these observations must not outlive it; they are held in its
    // members.
    UserDefaults& defaults = UserDefaults::standard();
    loggingObservation_ = defaults.observe(kLoggingKey.key(), [](const QVariant&) {
        if (UserDefaults::standard().get(kLoggingKey)) {
            LoggingSetup::startFileLogging();
        } else {
            LoggingSetup::stopFileLogging();
        }
    });
    pauseObservation_ = defaults.observe(
        kPauseMonitoringKey.key(), [this](const QVariant&) { pauseMonitoringChanged(); }, true);
    uiModeObservation_ =
        defaults.observe(kUIModeKey, [this](const QVariant&) { updateAppearanceBasedOnPreference(); });
}

// Switches both monitors together, so they don't end up in different states. The setting is read
// here and not passed in, so a repeated call simply applies what is stored at that moment.
void QBAppDelegate::pauseMonitoringChanged() {
    QBMonitorProtocol& fileSystem = services_.fileSystemMonitor();
    QBMonitorProtocol& metadata = services_.metadataMonitor();
    if (UserDefaults::standard().get(kPauseMonitoringKey)) {
        fileSystem.stopMonitoring();
        metadata.stopMonitoring();
        QB_LOG_DEBUG(QString::fromLatin1(kPausedMonitoring));
    } else {
        fileSystem.startMonitoring();
        metadata.startMonitoring();
        QB_LOG_DEBUG(QString::fromLatin1(kResumedMonitoring));
    }
}

// ---- main window, HTTP server, updater ----------------------------------------------------------

void QBAppDelegate::removeUnfinishedTransfers(const QStringList& favorites) {
    if (favorites.isEmpty()) {
        return;
    }
    // A run killed in the middle of a copy onto a favorite folder left its hidden half copy there.
    const QDateTime cutoff = QDateTime::currentDateTime();
    // The cutoff is taken before the work is queued, so a copy this run starts while it waits is
    // later than the cutoff and can be told from an old one. The folder check reads the disk and
    // is left to the worker; favorites that aren't folders are skipped.
    DispatchQueue::global().async([favorites, cutoff] {
        QStringList folders;
        for (const QString& path : favorites) {
            if (QFileInfo(path).isDir()) {
                folders << path;
            }
        }
        for (const QString& removed : FileTransferService::removeUnfinishedTransfers(folders, cutoff)) {
            QB_LOG_INFO(
                QStringLiteral("[Transfer] removed an unfinished copy an earlier run left: %1").arg(removed));
        }
    });
}

// Also used when the program is started again with nothing to open (see openURLs()). The show time
// is set first, so the hook and the show come after it has been updated.
void QBAppDelegate::showMainWindowAfterLaunch() {
    LaunchSteps& steps = *services_.steps;
    steps.setMainWindowLastShowTime(secondsSinceReferenceDate());
    steps.runMainWindowFirstShowHook();
    steps.showMainWindowWithRepositioning();
}

// The flag records that the delegate wants the server running, not that a port is bound.
// terminate() reads it to know whether a cancelled quit has to start the server again.
void QBAppDelegate::startLocalHTTPServer() {
    localHTTPServerStarted_ = true;
    services_.steps->startLocalHTTPServer();
}

// Clears the flag, so terminate() has to copy it before calling this.
void QBAppDelegate::stopLocalHTTPServer() {
    localHTTPServerStarted_ = false;
    services_.steps->stopLocalHTTPServer();
}

platform::StandardUpdaterController& QBAppDelegate::updaterController() {
    if (!updater_) {
        updater_ = services_.makeUpdaterController();
        updater_->startUpdater();
    }
    return *updater_;
}

QString QBAppDelegate::checkForUpdates() {
    return updaterController().checkForUpdates();
}

void QBAppDelegate::displayPreferences() {
    if (!preferencesPresenter_) {
        QBDiagnosticLog::info(QStringLiteral("Window"), QStringLiteral("No settings window in this run"));
        return;
    }
    preferencesPresenter_();
}

// Without a presenter the visit is still counted and the main window is still hidden.
void QBAppDelegate::displayAbout() {
    if (aboutPresenter_) {
        aboutPresenter_();
    } else {
        QBDiagnosticLog::info(QStringLiteral("Window"), QStringLiteral("No About window in this run"));
    }
    ZMWAnalytics::trackEvent(std::nullopt, QStringLiteral("Menu/About"));
    // The main window's usual hide: it fades out when "Fade out" asks for it.
    if (auto window = ItemsHostWindow::shared()) {
        window->hideMainWindowAnimated(UserDefaults::standard().get(kFadeOutKey));
    }
}

// Declines in every case; a second start shows the window through openURLs() with an empty list.
bool QBAppDelegate::applicationShouldHandleReopen(bool) const {
    return false;
}

// ---- diagnostic snapshot ------------------------------------------------------------------------

void QBAppDelegate::logDiagnosticSnapshot() {
    const QString category = QStringLiteral("Session");
    UserDefaults& defaults = UserDefaults::standard();
    LaunchDataModel& dataModel = *services_.dataModel;
    const QString version = ZMKitUtils::shortVersionString();
    QBDiagnosticLog::info(category,
                          QStringLiteral("version=%1 build=%2 os=%3 channel=Direct configuration=Release")
                              .arg(version.isEmpty() ? QStringLiteral("unknown") : version, buildVersion(),
                                   QSysInfo::prettyProductName()));
    // The three texts fill %1 to %3 in one call. Each number after that takes the lowest marker
    // left, so the age limit lands in %4 and the item limit in %5.
    QBDiagnosticLog::info(category,
                          QStringLiteral("paused=%1 onlyOpened=%2 urlTracking=%3 ageLimit=%4 itemLimit=%5")
                              .arg(boolText(defaults.get(kPauseMonitoringKey)),
                                   boolText(defaults.get(kTrackOnlyOpenedFilesKey)),
                                   boolText(defaults.get(kURLTrackingEnabledKey)))
                              .arg(defaults.get(kOldAgeKey))
                              .arg(defaults.get(kMaximumItemsKey)));
    // Only the last part of the folder's path is written: "/data/apps/Store" would show as
    // "Store".
    QBDiagnosticLog::info(
        category, QStringLiteral("store=Quenbrook-v4.db folder=%1 initialized=%2 onboardingPending=%3")
                      .arg(QDir(dataModel.applicationFilesDirectory()).dirName(),
                           boolText(dataModel.initialized()), boolText(dataModel.waitingForOnboarding())));
    // An error takes precedence over the folder count. With neither an error nor an initialized
    // store, both lines are left out.
    if (const auto error = dataModel.storeInitializationError()) {
        logError(category, QStringLiteral("storeUnavailable"), *error);
    } else if (dataModel.initialized()) {
        QBDiagnosticLog::info(
            category, QStringLiteral("watchedFolders=%1").arg(dataModel.watchedFoldersWithBookmarkCount()));
    }
    QBDiagnosticLog::info(category, QStringLiteral("httpRunning=%1 port=%2")
                                        .arg(boolText(services_.steps->localHTTPServerRunning()))
                                        .arg(services_.steps->localHTTPServerPort()));
}

// ---- opened URLs --------------------------------------------------------------------------------

void QBAppDelegate::openURLs(const QStringList& urls) {
    if (urls.isEmpty()) {
        // The program started again with nothing to open: on a desktop without a tray icon (or with a
        // desktop shortcut bound to the program) that is how a person asks for the window.
        if (!launching_) {
            QB_LOG_INFO(QStringLiteral("[Launch] started again: showing the main window"));
            showMainWindowAfterLaunch();
        }
        return;
    }
    if (launching_) {
        QB_LOG_INFO(
            QStringLiteral("[Launch] %1 opened URL(s) wait for the end of the launch").arg(urls.size()));
        pendingOpenURLs_ += urls;
        return;
    }
    // Paths are collected and passed on in one call after the loop, while other URLs are run as
    // they are met. Given a file, a command and another file, the command runs first and then both
    // paths go together.
    QStringList paths;
    for (const QString& text : urls) {
        const QUrl url(text);
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            // "file://host/etc/x" names a file on another machine, never the local "/etc/x".
            if (const std::optional<QString> path = QBServiceProvider::pathOfFileURL(url)) {
                paths.append(*path);
            } else {
                QB_LOG_WARN(
                    QStringLiteral("Refused to open a file URL that names no local file: %1").arg(text));
            }
        } else {
            services_.steps->performWithURL(text);
        }
    }
    if (!paths.isEmpty()) {
        services_.steps->addPaths(paths);
    }
}

// ---- stop ---------------------------------------------------------------------------------------

TerminateReply QBAppDelegate::applicationShouldTerminate() {
    // Both finishTerminating() and the aboutToQuit handler come through here. With a UI context
    // the data model saves and decides, and its answer can also be a cancel; without one the
    // program may end at once.
    QB_LOG_DEBUG(QString::fromLatin1(kAskedToTerminate));
    // A quit begun by terminate() stopped the server before letting the background finish.
    if (!terminating_) {
        stopLocalHTTPServer();
    }
    if (services_.dataModel->hasUIContext()) {
        return services_.dataModel->applicationShouldTerminate();
    }
    return TerminateNow;
}

// A request during the launch is parked, and a second ordinary one during a running quit is
// ignored. An immediate one still goes through, so it can overtake the wait for background work.
void QBAppDelegate::terminate(bool immediately) {
    if (terminated_) {
        return;
    }
    if (launching_) {
        // The store is still being opened (or the launch is under way): the quit comes once it has
        // finished, as it would had the launch held the main thread.
        QB_LOG_INFO(QStringLiteral("[Launch] the quit waits for the end of the launch"));
        // One immediate request is enough to make the parked quit immediate: false then true gives
        // true, and so does true then false.
        pendingTerminate_ = pendingTerminate_.value_or(false) || immediately;
        return;
    }
    if (terminating_ && !immediately) {
        return;
    }
    terminating_ = true;
    // No page is taken from here on, and those taken are stored before the save below, also those
    // whose page or icon is still being read. A quit called off serves again.
    serveAgainIfQuitCancelled_ = localHTTPServerStarted_;
    stopLocalHTTPServer();
    if (immediately || !services_.dataModel->hasUIContext()) {
        finishTerminating();
        return;
    }
    // A save running on the background context may still need the main thread; let it end first.
    services_.dataModel->whenBackgroundWorkIsDone(kBackgroundDrainTimeoutMs,
                                                  [self = QPointer<QBAppDelegate>(this)] {
                                                      if (self) {
                                                          self->finishTerminating();
                                                      }
                                                  });
}

// Can be reached twice, from the finished wait and from an immediate quit that overtook it. Once
// the program is ending, the second call returns here.
void QBAppDelegate::finishTerminating() {
    if (terminated_) {
        return;
    }
    // The quit stops the local API before the save; kept running, the program serves it again.
    const bool serving = localHTTPServerStarted_ || serveAgainIfQuitCancelled_;
    serveAgainIfQuitCancelled_ = false;
    const TerminateReply reply = applicationShouldTerminate();
    if (reply == TerminateCancel) {
        // Without this reset a later ordinary quit would be ignored as already under way.
        terminating_ = false;
        QB_LOG_INFO(QStringLiteral("[Launch] quitting cancelled"));
        if (serving) {
            startLocalHTTPServer();
        }
        return;
    }
    // Set before the event loop is ended, so the aboutToQuit handler doesn't save a second time.
    terminated_ = true;
    if (reply == TerminateUnsaved) {
        QB_LOG_ERROR(
            QStringLiteral("[Launch] quitting with unsaved changes: the last save failed and the "
                           "changes since the previous save are lost"));
        // Status 1 shows the failed save to whoever started the program; a quit without this loss
        // ends with 0.
        services_.exitEventLoop(1);
        return;
    }
    services_.exitEventLoop(0);
}

// Covers three ways the program can be ended from outside: a signal, the end of the desktop
// session, and an event loop ended by other code. The first two go through terminate() and are
// parked during a launch; the last can't be delayed and saves on the spot. The signal handler
// holds a plain pointer, so the delegate has to live as long as signals are handled.
void QBAppDelegate::installTerminationHandlers() {
    SignalHandling::install([this](int signal) {
        QB_LOG_INFO(QStringLiteral("Received signal %1, quitting").arg(signal));
        terminate();
    });
    if (qGuiApp) {
        // The session manager asks before the session ends; it may not wait for the background context.
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] {
            QB_LOG_INFO(QStringLiteral("The desktop session ends, quitting"));
            terminate(true);
        });
    }
    // Whoever else ends the event loop: the save at quit still runs.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        // Applies to a finished launch that didn't end through finishTerminating(). The reply
        // isn't used, because the loop is already ending and a cancel could no longer stop it.
        if (!terminated_ && launched_) {
            terminated_ = true;
            applicationShouldTerminate();
        }
    });
}

}  // namespace quenbrook
