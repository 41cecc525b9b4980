#include "app/DisplayChoice.h"
#include "capture/ui/LocalAPIPairingAlertPresenter.h"
#include "integrations/NativeMessagingManifests.h"
#include "items/FileItemIcons.h"
#include "items/ui/ItemActionsUI.h"
#include "kit/SharedConstants.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/Log.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/ui/AmbiguousShortcutReporter.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/QBFilterIconRenderer.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/Workspace.h"
#include "platform/desktop/X11TimestampGuard.h"
#include "platform/desktop/XcbScreen.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/MainLoopBlockWatch.h"
#include "platform/foundation/HeapSettings.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessLock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CurlURLLoader.h"
#include "shell/CommandLine.h"
#include "shell/DataModelLaunchBinding.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/QBAppDelegate.h"
#include "shell/SignalHandling.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/automation/ScriptingBinding.h"
#include "shell/automation/ScriptingCallGate.h"
#include "shell/ui/Appearance.h"
#include "shell/ui/DesktopLaunchSteps.h"
#include "shell/ui/ProductMenuBinding.h"
#include "shell/ui/StoreOpenAlert.h"
#include "tracking/QBItemsManager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Test-only seam: names a FIFO that the store opening waits on until a writer opens it, so launch
// tests can act while the store is still being opened.
constexpr const char* kHoldStoreOpeningVariable = "QUENBROOK_TEST_HOLD_STORE_OPENING";

// Tests name a named pipe here to hold one worker of the shared pool in its open() until the pipe is
// opened for writing, as a read stuck on a hung file system would.
constexpr const char* kHoldWorkerVariable = "QUENBROOK_TEST_HOLD_WORKER";

// How long the end of the program waits for workers still busy after the save at quit.
constexpr int kWorkerGraceMs = 5000;

void holdUntilReleased(const QString& fifo) {
    QB_LOG_INFO(QStringLiteral("[Launch] store opening held until %1 is opened").arg(fifo));
    const int descriptor = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    QB_LOG_INFO(QStringLiteral("[Launch] store opening released"));
}

// What reading the settings found wrong: logged, and a damaged file told to the user in words.
void reportSettingsFile(bool headless) {
    using namespace quenbrook;
    const platform::UserDefaults::ReadReport report = platform::UserDefaults::standard().readReport();
    for (const QString& adjusted : report.adjusted) {
        QB_LOG_WARN(QStringLiteral("[Settings] %1").arg(adjusted));
    }
    if (report.damage.isEmpty()) {
        return;
    }
    const QString file = platform::UserDefaults::standardFilePath();
    QB_LOG_ERROR(QStringLiteral("[Settings] %1 %2; %3; defaults are used for what could not be read")
                     .arg(file, report.damage,
                          report.keptAt.isEmpty() ? QStringLiteral("it could not be moved aside")
                                                  : QStringLiteral("kept as %1").arg(report.keptAt)));
    if (headless) {
        return;
    }
    const QString text =
        report.keptAt.isEmpty()
            ? QStringLiteral(
                  "The file “%1” could not be read. Settings that could not be read are back to "
                  "their defaults.")
                  .arg(file)
            : QStringLiteral(
                  "The file could not be read, so it was kept as “%1”. Settings that could not be "
                  "read are back to their defaults.")
                  .arg(report.keptAt);
    MessageBoxPresenter().showMessage(QStringLiteral("Your settings could not be read"), text,
                                      QStringLiteral("OK"));
}

// The application object's name, version, icon and desktop entry, and the X time guard.
void describeApplication() {
    using namespace quenbrook;
    QApplication::setApplicationName(QStringLiteral("Quenbrook"));
    // Every window names the desktop entry it belongs to. Their WM_CLASS class is the application
    // name, "Quenbrook", which the entry names in StartupWMClass.
    QApplication::setDesktopFileName(QString(kMainDesktopFileName));
    QApplication::setApplicationVersion(ZMKitUtils::shortVersionString());
    QApplication::setQuitOnLastWindowClosed(false);
}

// What only the windows need, set once the store is being opened (the store waits for none of it).
void prepareForWindows() {
    using namespace quenbrook;
    // Every window carries the program's icon.
    QApplication::setWindowIcon(QIcon(QString(kAppIconResource)));
    // Another program's made-up X time must not stop the clipboard for the rest of the session.
    quenbrook::platform::X11TimestampGuard::installForApplication();
}

// --help, --version and a mistyped option are answered here, before anything is started, handed to a
// running copy or written: the status to end with, or none to run.
std::optional<int> answerCommandLine(const quenbrook::CommandLine& commandLine, char* argv[]) {
    using quenbrook::CommandLine;
    switch (commandLine.action()) {
        case CommandLine::Action::help:
            std::fputs(qPrintable(CommandLine::usage(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName())),
                       stdout);
            return 0;
        case CommandLine::Action::version:
            std::printf("Quenbrook %s\n", qPrintable(QApplication::applicationVersion()));
            return 0;
        case CommandLine::Action::error:
            std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", argv[0],
                         qPrintable(commandLine.problem()), argv[0]);
            return CommandLine::kUsageErrorStatus;
        case CommandLine::Action::run:
            break;
    }
    return std::nullopt;
}

// Only one process writes the store, even across separate session buses. Taken before anything is
// written: a start that loses here leaves the settings as they were, says why and gets false.
bool takeWriterLock(quenbrook::platform::ProcessLock& writerLock,
                    quenbrook::platform::SingleInstance::Role role, const QStringList& openURLs,
                    const QString& busProblem) {
    using namespace quenbrook;
    const QString dataFolder = platform::Paths::dataDirectory();
    QString lockProblem;
    if (platform::Paths::ensureDirectory(dataFolder, 0700) &&
        writerLock.tryLock(dataFolder + QStringLiteral("/.Quenbrook.lock"), &lockProblem)) {
        return true;
    }
    const QString notOpened =
        openURLs.isEmpty() ? QString()
                           : QStringLiteral("; not opened: %1").arg(openURLs.join(QStringLiteral(" ")));
    if (role == platform::SingleInstance::Role::Alone) {
        // The running copy holds the data folder but its bus name is out of reach (no session bus, or
        // a busy one): running alone would fight it over the settings and the store.
        QB_LOG_ERROR(QStringLiteral("Another Quenbrook is running on %1 (%2) but could not be reached over "
                                    "the session bus (%3); quitting%4")
                         .arg(dataFolder, lockProblem, busProblem, notOpened));
    } else {
        QB_LOG_ERROR(QStringLiteral("Another Quenbrook is already using %1 (%2); quitting%3")
                         .arg(dataFolder, lockProblem, notOpened));
    }
    Log::shared().flush();
    return false;
}

// What the launch needs read is started on workers, while the rest of the start goes on: the store,
// the desktop entries, the icon themes' indexes and the page loader.
void startReadingInBackground() {
    using namespace quenbrook;
    // Items keep no images: the shared icon cache (made here, kept until exit) forgets an item
    // whenever it changes or goes away (made before the store is opened, since its migrations may
    // change items).
    FileItemIcons::shared();
    // The store is opened and read on a worker while the rest of the start goes on; the launch
    // continues with it from the event loop.
    if (const QString held = qEnvironmentVariable(kHoldStoreOpeningVariable); !held.isEmpty()) {
        ZMDataModel::setSharedOpeningHoldHook([held] { holdUntilReleased(held); });
    }
    ZMDataModel::startOpeningSharedDataModel();
    // The launch's analytics ask which applications are installed and which browser is the default:
    // the entries are read meanwhile, beside the store.
    platform::AppRegistry::readEntriesInBackground();
    // The icon themes' indexes are looked at on a thread of their own, so the first window's icons
    // read no theme file on the main thread.
    QBFilterIconRenderer::checkIconThemeInBackground();
#if QT_CONFIG(ssl)
    // Qt's TLS setup (its TLS plugin and library) is read there too: the launch's analytics request
    // would otherwise load it on the main thread.
    platform::DispatchQueue::global().async([] { QSslConfiguration::defaultConfiguration(); });
#endif
    if (const QString held = qEnvironmentVariable(kHoldWorkerVariable); !held.isEmpty()) {
        platform::DispatchQueue::global().async([held] {
            QB_LOG_INFO(QStringLiteral("[Launch] a worker is held until %1 is opened").arg(held));
            const int descriptor = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        });
    }
}

// How long the main thread went without serving its loop during the start. After the start-up pass the
// watch goes on until the list's items are read (the refreshes the pass brings) and a second has gone
// by; then the blocks of a frame (16 ms) or more since the start are counted and those of 50 ms or
// more logged.
class LaunchBlockReport {
  public:
    LaunchBlockReport() {
        watch_.start();
        settleCheck_.setInterval(100);
        QObject::connect(&settleCheck_, &QTimer::timeout, &settleCheck_, [this] { checkSettled(); });
        watch_.setReportThreshold(std::chrono::milliseconds(16));
        quenbrook::ProgramLaunchSteps::setStartupPassObserver(
            [this] { quenbrook::platform::DispatchQueue::main().async([this] { passFinished(); }); });
    }
    ~LaunchBlockReport() { quenbrook::ProgramLaunchSteps::setStartupPassObserver({}); }
    LaunchBlockReport(const LaunchBlockReport&) = delete;
    LaunchBlockReport& operator=(const LaunchBlockReport&) = delete;

  private:
    void passFinished() {
        if (!watch_.isRunning() || sincePass_.isValid()) {
            return;
        }
        QB_LOG_INFO(QStringLiteral("[Launch] start-up pass finished beforeLoop=%1ms longestBlock=%2ms")
                        .arg(watch_.firstTurnMilliseconds(), 0, 'f', 1)
                        .arg(watch_.longestBlockMilliseconds(), 0, 'f', 1));
        sincePass_.start();
        settleCheck_.start();
    }

    void checkSettled() {
        // A program kept busy by a stream of refreshes is measured for half a minute at most.
        const quenbrook::QBItemsManager* items = quenbrook::QBItemsManager::sharedItemsManager();
        const bool preparing = items != nullptr && !items->searchEntriesReady();
        if (sincePass_.elapsed() < 1000 || (preparing && sincePass_.elapsed() < 30000)) {
            return;
        }
        settleCheck_.stop();
        watch_.stop();
        QStringList blocks;
        for (const quenbrook::platform::MainLoopBlockWatch::Block& block : watch_.longBlocks()) {
            if (block.milliseconds < 50) {
                continue;
            }
            blocks << QStringLiteral("%1ms@%2ms")
                          .arg(block.milliseconds, 0, 'f', 1)
                          .arg(block.startMilliseconds, 0, 'f', 1);
        }
        // Every block of a frame or more is counted; those of 50 ms or more are listed.
        QB_LOG_INFO(
            QStringLiteral(
                "[Launch] settled afterPass=%1ms longestBlock=%2ms blocksOver16ms=%3 blocksOver50ms=%4")
                .arg(sincePass_.elapsed())
                .arg(watch_.longestBlockMilliseconds(), 0, 'f', 1)
                .arg(watch_.longBlocks().size())
                .arg(blocks.isEmpty() ? QStringLiteral("none") : blocks.join(QLatin1Char(','))));
    }

    quenbrook::platform::MainLoopBlockWatch watch_;
    QTimer settleCheck_;
    QElapsedTimer sincePass_;
};

// What the launch works with: the store's binding, the launch steps (with a display the tray icon and
// the global hot key; headless runs log the step), the monitors and, with a display, the alerts.
quenbrook::QBAppDelegate::Services launchServices(bool headless, const QStringList& arguments,
                                                  int& exitStatus) {
    using namespace quenbrook;
    QBAppDelegate::Services services;
    services.dataModel =
        std::make_shared<DataModelLaunchBinding>(nullptr, &ProgramLaunchSteps::bindDataModel);
    services.steps = headless ? std::make_shared<ProgramLaunchSteps>(arguments)
                              : std::make_shared<DesktopLaunchSteps>(arguments);
    services.fileSystemMonitor = &ProgramLaunchSteps::fileSystemMonitor;
    services.metadataMonitor = &ProgramLaunchSteps::metadataMonitor;
    if (!headless) {
        services.storeAlertPresenter = std::make_shared<StoreOpenAlert>();
        // The alerts of the running program; headless, each part logs instead.
        auto messageBoxes = std::make_shared<MessageBoxPresenter>();
        ProgramLaunchSteps::Presenters presenters;
        presenters.errors = messageBoxes;
        presenters.showMessage = [messageBoxes](const QString& title, const QString& text,
                                                const QString& button) {
            messageBoxes->showMessage(title, text, button);
        };
        presenters.showError = [messageBoxes](const platform::Error& error) {
            messageBoxes->showError(error);
        };
        presenters.pairingApproval = std::make_shared<LocalAPIPairingAlertPresenter>();
        ProgramLaunchSteps::setPresenters(std::move(presenters));
    }
    services.openWebPage = [](const QString& address) { platform::Workspace::openURL(QUrl(address)); };
    services.exitEventLoop = [&exitStatus](int status) {
        exitStatus = status;
        QCoreApplication::exit(status);
    };
    return services;
}

// After the loop: the settings and the store are saved by now. The application object waits for the
// shared pool when it ends, and a worker stuck in a read (a hung network file system) would hold the
// exit for good: it gets a bounded time, then the program ends without it. The picture reads run on
// threads of their own that nothing else waits for; one still running among the static destructors
// would read a MIME database or an image plugin already gone. They share the bound. The store's own
// queues come first: a start-up pass or clean-up the quit came in the middle of still runs there, and
// hands work to the shared pool.
int endAfterLoop(int finalStatus) {
    using namespace quenbrook;
    const QDeadlineTimer grace(kWorkerGraceMs);
    const auto left = [&grace] { return static_cast<int>(std::max<qint64>(0, grace.remainingTime())); };
    const bool workersDone = ZMDataModel::finishSharedQueuedWork(std::chrono::milliseconds(left())) &&
                             QThreadPool::globalInstance()->waitForDone(left()) &&
                             FileItemIcons::finishPictureReads(left());
    if (!workersDone) {
        QB_LOG_WARN(QStringLiteral("[Launch] a worker is still busy %1 s after the quit; ending without it")
                        .arg(kWorkerGraceMs / 1000));
        Log::shared().flush();
        std::fflush(nullptr);
        ::_exit(finalStatus);
    }
    Log::shared().flush();
    return finalStatus;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quenbrook;
    // A quit asked for while the program starts ends it in order, with its save, once the loop runs.
    SignalHandling::catchEarly();
    platform::configureProcessHeap();

    DisplayChoice display = DisplayChoice::choose();
    display.applyBeforeStart();
    QApplication app(argc, argv);
    display.confirmAfterStart();
    const bool headless = display.headless;
    LaunchBlockReport launchBlocks;
    describeApplication();

    // Read from argv (which the application object has taken Qt's own options off): a file name that
    // is not UTF-8 keeps its bytes.
    const CommandLine commandLine = CommandLine::parse(CommandLine::argumentsOf(argc, argv));
    if (const std::optional<int> answered = answerCommandLine(commandLine, argv)) {
        return *answered;
    }

    // A copy that is already running gets this launch's arguments (none: it shows its window); this
    // process then ends without touching the settings or the store.
    platform::SingleInstance instance;
    // The launch reads how it was started (at login, by the bus) from the start markers.
    const QStringList arguments = commandLine.startMarkers();
    const QStringList openURLs = platform::SingleInstance::urlsFromArguments(
        commandLine.operands(), QDir::currentPath(), commandLine.firstFileOnly());
    QString busProblem;
    const auto role = instance.claim(openURLs, &busProblem);
    if (role == platform::SingleInstance::Role::Forwarded) {
        return 0;
    }

    QBAppDelegate::initializeClass();
    platform::ProcessLock writerLock;
    if (!takeWriterLock(writerLock, role, openURLs, busProblem)) {
        return 1;
    }
    startReadingInBackground();
    prepareForWindows();
    // Until the launch has finished, scripting calls wait for it (their interfaces are on the bus
    // object from now on, so none is refused for arriving early).
    if (role == platform::SingleInstance::Role::Primary) {
        ScriptingCallGate::shared().close();
        ScriptingBinding::installOnBus();
    }

    ZMKitUtils::countLaunch();
    if (role == platform::SingleInstance::Role::Alone) {
        QB_LOG_WARN(
            QStringLiteral("No session bus (%1): scripting and forwarding are unavailable").arg(busProblem));
    }
    display.logHeadless();
    // Browsers find the native-messaging host through per-user manifests; rewritten only when changed.
    NativeMessagingManifests::writeAll(NativeMessagingManifests::hostExecutablePath());
    if (!headless) {
        installItemActionsUI();
        AmbiguousShortcutReporter::install();
    }

    int exitStatus = 0;
    QBAppDelegate::Services services = launchServices(headless, arguments, exitStatus);
    reportSettingsFile(headless);
    Appearance appearance;
    QBAppDelegate delegate(std::move(services));
    delegate.setAppearanceUpdater([&appearance] { appearance.updateAppearanceBasedOnPreference(); });
    delegate.installTerminationHandlers();
    if (!headless) {
        installProductMenuServices(delegate, std::make_shared<MessageBoxPresenter>());
    }
    LoggingSetup::setDiagnosticSnapshotHook([&delegate] { delegate.logDiagnosticSnapshot(); });
    QObject::connect(&instance, &platform::SingleInstance::openRequested, &delegate,
                     &QBAppDelegate::openURLs);
    QObject::connect(&delegate, &QBAppDelegate::launchFinished, &delegate,
                     [] { ScriptingCallGate::shared().open(); });
    // The shared page loader (libcurl and its TLS libraries, opened on first use) is made on a worker
    // once the launch's steps are done, while the window waits to show: opening those libraries holds
    // every other library load of the process, the window's own among them, for its whole length.
    QObject::connect(&delegate, &QBAppDelegate::launchFinished, &delegate, [] {
        platform::DispatchQueue::global().async([] { platform::CurlURLLoader::shared(); });
    });

    delegate.applicationWillFinishLaunching();
    if (!delegate.applicationDidFinishLaunching(arguments)) {
        Log::shared().flush();
        return exitStatus;
    }
    if (!openURLs.isEmpty()) {
        delegate.openURLs(openURLs);
    }

    const int status = QApplication::exec();
    // The main loop runs no more: a worker waiting for it goes on without it.
    platform::DispatchQueue::closeMain();
    ProgramLaunchSteps::setStartupPassObserver({});
    // The analytics client's network objects live in a process-wide registry: end them while the
    // application object is still there, not among the static destructors after it.
    ZMWAnalytics::removeAllClients();
    LoggingSetup::setDiagnosticSnapshotHook({});
    return endAfterLoop(status != 0 ? status : exitStatus);
}
