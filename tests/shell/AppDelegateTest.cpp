#include "integrations/SupportLinks.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/updates/StandardUpdaterController.h"
#include "shell/LaunchDataModel.h"
#include "shell/LaunchSteps.h"
#include "shell/QBAppDelegate.h"
#include "shell/StoreOpenAlertPresenter.h"
#include "shell/analytics/AnalyticsClient.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "tracking/QBMonitorProtocol.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;

namespace {

// Every stand-in writes its calls here, so one list shows the order across all of them.
struct CallLog {
    QStringList calls;
    void add(const QString& call) { calls.append(call); }
};

// Models a store that opens, fails a set number of times or never opens. Both
// obtainSharedDataModel() and setupContexts() try to open it, and once open it stays open;
// hasStore() and hasUIContext() report the same flag.
class FakeDataModel : public LaunchDataModel {
  public:
    explicit FakeDataModel(CallLog& log) : log_(log) {}

    // How many openings fail before one succeeds; -1: never.
    int failingOpenings = 0;
    // Reported only while the store is closed, so a later successful opening hides it.
    std::optional<platform::Error> error;
    bool newStore = false;
    TerminateReply terminateReply = TerminateNow;
    // An empty set, which is a present value and differs from std::nullopt.
    std::optional<QSet<QString>> iconIdentifiers = QSet<QString>{};
    QString filterTitle;

    void obtainSharedDataModel() override {
        log_.add(QStringLiteral("dataModel.obtain"));
        open();
    }
    bool hasUIContext() const override { return open_; }
    std::optional<platform::Error> storeInitializationError() const override {
        return open_ ? std::nullopt : error;
    }
    void setupContexts() override {
        log_.add(QStringLiteral("dataModel.setupContexts"));
        open();
    }
    bool hasStore() const override { return open_; }
    std::optional<QSet<QString>> filterIconAssetIdentifiers() override {
        log_.add(QStringLiteral("dataModel.filterIcons"));
        return iconIdentifiers;
    }
    QString filterTitleForURI(const QString&) override { return filterTitle; }
    void syncWatchedFolderAccess() override { log_.add(QStringLiteral("dataModel.syncWatchedFolders")); }
    int watchedFoldersWithBookmarkCount() override { return 0; }
    bool initialized() const override { return false; }
    // Onboarding is pending only for a new store, and only until it has been completed once.
    bool waitingForOnboarding() const override { return newStore && !onboarded_; }
    void completeOnboardingAndStartMonitoring() override {
        log_.add(QStringLiteral("dataModel.completeOnboarding"));
        onboarded_ = true;
    }
    QString applicationFilesDirectory() const override { return QStringLiteral("/tmp/Quenbrook"); }
    // Ignores the number it is given and continues at once, so quitting runs in one go and the log
    // order is fixed.
    void whenBackgroundWorkIsDone(int, std::function<void()> then) override {
        log_.add(QStringLiteral("dataModel.drainBackground"));
        then();
    }
    TerminateReply applicationShouldTerminate() override {
        log_.add(QStringLiteral("dataModel.saveAtQuit"));
        return terminateReply;
    }

  private:
    // With failingOpenings at 1, the first call lowers it to 0 and leaves the store closed, and
    // the second opens it. A negative value is never counted down, so no call succeeds.
    void open() {
        if (failingOpenings < 0) {
            return;
        }
        if (failingOpenings > 0) {
            --failingOpenings;
            return;
        }
        open_ = true;
    }
    CallLog& log_;
    bool open_ = false;
    bool onboarded_ = false;
};

// Logs the launch steps without performing them. Plain queries such as canPresentOnboarding() and
// localHTTPServerRunning() answer without a log entry, so the expected lists don't depend on how
// often they are asked.
class FakeSteps : public LaunchSteps {
  public:
    explicit FakeSteps(CallLog& log) : log_(log) {}
    bool loginItemLaunch = false;
    bool onboardingSheet = false;
    QStringList pruned;

    bool isLaunchedAsLoginItem() override {
        log_.add(QStringLiteral("loginItem.isLaunch"));
        return loginItemLaunch;
    }
    void migrateLegacyLoginItemIfNeeded() override { log_.add(QStringLiteral("loginItem.migrate")); }
    // Not logged: in the call lists, icon pruning shows only as the data model's
    // "dataModel.filterIcons".
    QStringList pruneFilterIconAssets(const QSet<QString>&) override { return pruned; }
    void installServicesProvider() override { log_.add(QStringLiteral("services.install")); }
    void setUpStatusItem() override { log_.add(QStringLiteral("statusItem.setUp")); }
    std::optional<platform::Error> configureTips() override {
        log_.add(QStringLiteral("tips.configure"));
        return std::nullopt;
    }
    void startExtensionSuggestions() override { log_.add(QStringLiteral("extensionSuggestions.start")); }
    QVariantMap extensionAnalyticsProperties() override {
        return {{QStringLiteral("Extension Chrome"), QStringLiteral("Connected")}};
    }
    void startLocalHTTPServer() override { log_.add(QStringLiteral("http.start")); }
    void stopLocalHTTPServer() override { log_.add(QStringLiteral("http.stop")); }
    // Stays false, and the port 0, even after startLocalHTTPServer(); the diagnostic snapshot test
    // expects exactly these values.
    bool localHTTPServerRunning() override { return false; }
    int localHTTPServerPort() override { return 0; }
    void setMainWindowLastShowTime(double) override { log_.add(QStringLiteral("mainWindow.lastShowTime")); }
    void runMainWindowFirstShowHook() override { log_.add(QStringLiteral("mainWindow.firstShowHook")); }
    void showMainWindowWithRepositioning() override { log_.add(QStringLiteral("mainWindow.show")); }
    bool canPresentOnboarding() override { return onboardingSheet; }
    void performWithURL(const QString& url) override { log_.add(QStringLiteral("urlCommand ") + url); }
    void addPaths(const QStringList& paths) override {
        log_.add(QStringLiteral("addPaths ") + paths.join(QLatin1Char('|')));
    }
    QString defaultBrowserName() override { return QStringLiteral("firefox-esr"); }

  private:
    CallLog& log_;
};

// One class serves for both monitors, so the name given at construction is what tells their
// entries apart, as in "fsMonitor.start" and "recentMonitor.start".
class RecordingMonitor : public QBMonitorProtocol {
  public:
    RecordingMonitor(CallLog& log, QString name) : log_(log), name_(std::move(name)) {}
    bool startMonitoring() override {
        log_.add(name_ + QStringLiteral(".start"));
        running_ = true;
        return true;
    }
    void stopMonitoring() override {
        log_.add(name_ + QStringLiteral(".stop"));
        running_ = false;
    }
    bool isMonitoring() const override { return running_; }
    void updateFromIndexSettings(const QVariantList&) override {}

  private:
    CallLog& log_;
    QString name_;
    bool running_ = false;
};

class RecordingUpdater : public platform::StandardUpdaterController {
  public:
    explicit RecordingUpdater(CallLog& log) : log_(log) {}
    void startUpdater() override {
        log_.add(QStringLiteral("updater.start"));
        // The real controller still starts after the entry is written, so its own state is that of
        // a started updater.
        StandardUpdaterController::startUpdater();
    }

  private:
    CallLog& log_;
};

class RecordingAnalytics : public AnalyticsClient {
  public:
    explicit RecordingAnalytics(CallLog& log) : log_(log) {}
    void trackEvent(const std::optional<QString>& name, const QString&,
                    const QVariantMap& properties) override {
        // An event without a name is a page view and is logged as such.
        log_.add(QStringLiteral("analytics.event ") + name.value_or(QStringLiteral("pageview")));
        lastProperties = properties;
    }
    QVariantMap lastProperties;

  private:
    CallLog& log_;
};

// Answers each alert with the next scripted choice, front first. A choice is an index into the
// button titles: 0 Try Again, 1 Quit, 2 Get Help, 3 Copy Diagnostics.
class ScriptedAlert : public StoreOpenAlertPresenter {
  public:
    explicit ScriptedAlert(CallLog& log) : log_(log) {}
    std::deque<int> choices;
    QStringList informativeTexts;
    QStringList buttons;
    int runModal(const QString& message, const QString& informativeText, const QStringList& titles) override {
        log_.add(QStringLiteral("alert"));
        // The message is the same for every store failure; what varies is the informative text,
        // which is kept for the test to check.
        EXPECT_EQ(message, QStringLiteral("Quenbrook couldn\u2019t open its database"));
        informativeTexts.append(informativeText);
        buttons = titles;
        if (choices.empty()) {
            ADD_FAILURE() << "the alert was shown more often than scripted";
            // Quit ends the recovery loop. Another answer could show the alert again without end
            // and hang the test instead of failing it.
            return 1;
        }
        const int choice = choices.front();
        choices.pop_front();
        return choice;
    }

  private:
    CallLog& log_;
};

// A delegate over stand-ins that all write into one call log.
struct Harness {
    TempHome home;
    CallLog log;
    std::shared_ptr<FakeDataModel> dataModel = std::make_shared<FakeDataModel>(log);
    std::shared_ptr<FakeSteps> steps = std::make_shared<FakeSteps>(log);
    RecordingMonitor fileSystem{log, QStringLiteral("fsMonitor")};
    RecordingMonitor metadata{log, QStringLiteral("recentMonitor")};
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>(log);
    std::shared_ptr<ScriptedAlert> alert = std::make_shared<ScriptedAlert>(log);
    // When set, the program's own client factory stands in for the recording one.
    std::function<std::shared_ptr<AnalyticsClient>()> analyticsFactory;
    QStringList openedPages;
    std::optional<int> exitStatus;
    std::unique_ptr<QBAppDelegate> delegate;

    // Runs before a test arranges anything, so values set by the test take precedence over the
    // registered defaults.
    Harness() { QBAppDelegate::registerDefaults(); }
    // The static client list would otherwise keep the recording client alive after the log it
    // refers to is gone.
    ~Harness() { ZMWAnalytics::removeAllClientsForTesting(); }

    QBAppDelegate& make(bool runningUnderTests = false, bool withPresenter = true) {
        QBAppDelegate::Services services;
        services.dataModel = dataModel;
        services.steps = steps;
        // The monitors are handed out by reference and stay owned by the Harness.
        services.fileSystemMonitor = [this]() -> QBMonitorProtocol& { return fileSystem; };
        services.metadataMonitor = [this]() -> QBMonitorProtocol& { return metadata; };
        services.makeUpdaterController = [this] { return std::make_unique<RecordingUpdater>(log); };
        services.makeAnalyticsClient = [this]() -> std::shared_ptr<AnalyticsClient> {
            // Logged before the factory is chosen, so the entry appears whether or not a client
            // results.
            log.add(QStringLiteral("analytics.configure"));
            if (analyticsFactory) {
                return analyticsFactory();
            }
            return analytics;
        };
        // A missing presenter stands for a start with nobody to ask, where a store failure has to
        // end the program.
        if (withPresenter) {
            services.storeAlertPresenter = alert;
        }
        services.openWebPage = [this](const QString& page) { openedPages.append(page); };
        // Records the status instead of ending an event loop, so the test can go on and inspect
        // it.
        services.exitEventLoop = [this](int status) {
            log.add(QStringLiteral("exit %1").arg(status));
            exitStatus = status;
        };
        services.runningUnderTests = runningUnderTests;
        delegate = std::make_unique<QBAppDelegate>(std::move(services));
        return *delegate;
    }
};

// Kept apart from the later steps because the alert and the retry fall between the two lists when
// the store fails to open.
const QStringList kOpenedStoreOrder{
    QStringLiteral("loginItem.isLaunch"),
    QStringLiteral("dataModel.obtain"),
};
// The steps that follow once the store is open. Nothing in this list may run if the store stays
// closed.
const QStringList kAfterStoreOrder{
    QStringLiteral("analytics.configure"),
    QStringLiteral("dataModel.filterIcons"),
    QStringLiteral("dataModel.syncWatchedFolders"),
    QStringLiteral("updater.start"),
    QStringLiteral("services.install"),
    QStringLiteral("fsMonitor.start"),
    QStringLiteral("recentMonitor.start"),
    QStringLiteral("analytics.event Setup"),
    QStringLiteral("tips.configure"),
    QStringLiteral("statusItem.setUp"),
    QStringLiteral("extensionSuggestions.start"),
    QStringLiteral("http.start"),
    QStringLiteral("loginItem.migrate"),
};
const QStringList kShowWindow{
    QStringLiteral("mainWindow.lastShowTime"),
    QStringLiteral("mainWindow.firstShowHook"),
    QStringLiteral("mainWindow.show"),
};

// One row of the launch table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores. arrange runs on a finished Harness, before its delegate
// is made.
struct LaunchCase {
    const char* name;
    std::function<void(Harness&)> arrange;
    bool runningUnderTests;
    QStringList expected;
};

// Puts the entries of to in the place of the first from, keeping their order. from must be in the
// list, as a position of -1 is not valid for removeAt(). Replacing "fsMonitor.start" in
// kAfterStoreOrder takes out index 5 and inserts "fsMonitor.stop" there.
QStringList replaced(QStringList list, const QString& from, const QStringList& to) {
    const int at = list.indexOf(from);
    list.removeAt(at);
    for (int i = 0; i < to.size(); ++i) {
        list.insert(at + i, to[i]);
    }
    return list;
}

// Drops every occurrence of each removed call; a call that isn't in the list changes nothing.
QStringList without(QStringList list, const QStringList& removed) {
    for (const QString& call : removed) {
        list.removeAll(call);
    }
    return list;
}

std::vector<LaunchCase> launchCases() {
    return {
        {"ExistingStore", [](Harness&) {}, false, kOpenedStoreOrder + kAfterStoreOrder + kShowWindow},
        {"LoginItemLaunchShowsNoWindow", [](Harness& h) { h.steps->loginItemLaunch = true; }, false,
         kOpenedStoreOrder + kAfterStoreOrder},
        {"UnderTestsSkipsSuggestionsMigrationWindowAndIcons", [](Harness&) {}, true,
         kOpenedStoreOrder + without(kAfterStoreOrder, {QStringLiteral("dataModel.filterIcons"),
                                                        QStringLiteral("extensionSuggestions.start"),
                                                        QStringLiteral("loginItem.migrate")})},
        {"PausedMonitoringStopsBothMonitors",
         [](Harness&) {
             // A paused launch still reaches both monitors at their usual places, but with stop
             // instead of start.
             platform::UserDefaults::standard().setValue(QStringLiteral("PauseMonitoring"), true);
         },
         false,
         kOpenedStoreOrder +
             replaced(replaced(kAfterStoreOrder, QStringLiteral("fsMonitor.start"),
                               {QStringLiteral("fsMonitor.stop")}),
                      QStringLiteral("recentMonitor.start"), {QStringLiteral("recentMonitor.stop")}) +
             kShowWindow},
        {"NewStoreWithoutSheetCompletesOnboardingAtOnce", [](Harness& h) { h.dataModel->newStore = true; },
         false,
         kOpenedStoreOrder + kAfterStoreOrder + QStringList{QStringLiteral("dataModel.completeOnboarding")} +
             kShowWindow},
        {"NewStoreWithSheetWaits",
         [](Harness& h) {
             h.dataModel->newStore = true;
             // With a sheet to show, onboarding is left to it: the window is shown, but
             // "dataModel.completeOnboarding" must not appear.
             h.steps->onboardingSheet = true;
         },
         false, kOpenedStoreOrder + kAfterStoreOrder + kShowWindow},
        {"TryAgainOpensTheStoreAndGoesOn",
         [](Harness& h) {
             // The first opening fails, the alert answers 0 for Try Again, and setupContexts()
             // then succeeds. The launch goes on from there without repeating the steps before the
             // store.
             h.dataModel->failingOpenings = 1;
             h.alert->choices = {0};
         },
         false,
         kOpenedStoreOrder + QStringList{QStringLiteral("alert"), QStringLiteral("dataModel.setupContexts")} +
             kAfterStoreOrder + kShowWindow},
    };
}

class LaunchOrder : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchOrder, StepsRunInOrder) {
    const LaunchCase& c = GetParam();
    // Created before the Harness, so it is in place when the delegate sets its timers and still
    // there when the delegate is destroyed.
    test::ManualClock clock;
    Harness h;
    c.arrange(h);
    QBAppDelegate& delegate = h.make(c.runningUnderTests);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    // The window shows 0.1 s after launch; past that a wrong show is seen too.
    clock.advance(300);
    // Lets work already posted to the main queue run first, so late calls are part of the
    // comparison.
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_EQ(h.log.calls, c.expected);
    // A launch that succeeds must not ask the event loop to end.
    EXPECT_FALSE(h.exitStatus.has_value());
}

INSTANTIATE_TEST_SUITE_P(AppDelegate, LaunchOrder, ::testing::ValuesIn(launchCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Onboarding finished without a sheet stores the new user's first-run hot key, so a later start on a
// desktop has one to grab; the sheet's own first show does that where there is a sheet, and an
// existing store never gets one.
TEST(AppDelegate, OnboardingCompletedWithoutASheetStoresTheFirstRunHotKey) {
    // Each call uses its own Harness with its own temporary home, since the checks for an absent
    // key need a start without the one stored before. The result is an invalid QVariant when
    // nothing was stored.
    const auto storedHotKey = [](const std::function<void(Harness&)>& arrange) {
        Harness h;
        arrange(h);
        EXPECT_TRUE(h.make().applicationDidFinishLaunching());
        return platform::UserDefaults::standard().value(QStringLiteral("Hot Key"));
    };
    const QVariantMap headless = storedHotKey([](Harness& h) { h.dataModel->newStore = true; }).toMap();
    EXPECT_EQ(headless.value(QStringLiteral("keyCode")).toInt(), 6);
    // Key code 6 with 0x40000 is the same pair that the legacy conversion test gets from a stored
    // 0x1000.
    EXPECT_EQ(headless.value(QStringLiteral("modifierFlags")).toInt(), 0x40000);
    EXPECT_FALSE(storedHotKey([](Harness& h) {
                     h.dataModel->newStore = true;
                     h.steps->onboardingSheet = true;
                 }).isValid());
    EXPECT_FALSE(storedHotKey([](Harness&) {}).isValid());
}

// The tray icon and its window are set up only once their parts were read ahead; the launch then
// goes on in its usual order.
platform::Error chainOfThree() {
    // Built from the innermost cause outwards, because causedBy() takes the underlying error. The
    // printed chain runs the other way, from QBStoreMigration/4 to NSPOSIXErrorDomain/21.
    const platform::Error root(QStringLiteral("NSPOSIXErrorDomain"), 21, QStringLiteral("Is a directory"));
    const platform::Error middle =
        platform::Error(QStringLiteral("SQLite"), 14, QStringLiteral("unable to open")).causedBy(root);
    return platform::Error(QStringLiteral("QBStoreMigration"), 4,
                           QStringLiteral("The store could not be checked."))
        .causedBy(middle);
}

TEST(AppDelegate, RecoveryLoopCopiesDiagnosticsOpensHelpAndQuits) {
    Harness h;
    // The store never opens, so only the choice of Quit can end the loop.
    h.dataModel->failingOpenings = -1;
    h.dataModel->error = chainOfThree();
    // Copy Diagnostics, Get Help, then Quit. None of the three tries the store again, so
    // "dataModel.setupContexts" is missing from the expected calls.
    h.alert->choices = {3, 2, 1};
    // A known text, so the checks below can't pass on something left in the clipboard earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QBAppDelegate& delegate = h.make();

    EXPECT_FALSE(delegate.applicationDidFinishLaunching());

    // Copy Diagnostics and Get Help each show the alert again; Quit ends the launch with nothing else run.
    EXPECT_EQ(h.log.calls,
              (QStringList{QStringLiteral("loginItem.isLaunch"), QStringLiteral("dataModel.obtain"),
                           QStringLiteral("alert"), QStringLiteral("alert"), QStringLiteral("alert"),
                           QStringLiteral("http.stop"), QStringLiteral("exit 0")}));
    const QString clipboard = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(clipboard.startsWith(QStringLiteral("Quenbrook "))) << clipboard.toStdString();
    EXPECT_TRUE(clipboard.endsWith(QStringLiteral(
        "\nStore preparation: QBStoreMigration/4 \u2192 SQLite/14 \u2192 NSPOSIXErrorDomain/21")))
        << clipboard.toStdString();
    // Two line breaks mean three lines: the first begins with the program's name and the last
    // carries the error chain.
    EXPECT_EQ(clipboard.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(h.openedPages, QStringList{SupportLinks::supportURL().toString()});
    EXPECT_EQ(h.alert->buttons,
              (QStringList{QStringLiteral("Try Again"), QStringLiteral("Quit"), QStringLiteral("Get Help"),
                           QStringLiteral("Copy Diagnostics")}));
    // The outermost error is in the QBStoreMigration domain, so its own description opens the
    // text; the causes beneath it appear only in the diagnostics.
    EXPECT_EQ(h.alert->informativeTexts.value(0),
              QStringLiteral(
                  "The store could not be checked.\n\nYour existing databases have been kept. You can try "
                  "again, quit and return to Quenbrook 3, or contact support."));
}

TEST(AppDelegate, AlertTextNamesOnlyStoreErrorsAndCapsTheChain) {
    struct Case {
        std::optional<platform::Error> error;
        QString reason;
    };
    // Only an error from the QBStoreMigration domain gives its own description. A SQLite error and
    // a missing error both get the general sentence, so raw database messages don't reach the
    // alert.
    const std::vector<Case> cases{
        {platform::Error(QStringLiteral("QBStoreMigration"), 11,
                         QStringLiteral("Quenbrook couldn\u2019t open its database.")),
         QStringLiteral("Quenbrook couldn\u2019t open its database.")},
        {platform::Error(QStringLiteral("SQLite"), 26, QStringLiteral("file is not a database")),
         QStringLiteral("The database could not be opened.")},
        {std::nullopt, QStringLiteral("The database could not be opened.")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            QBAppDelegate::storeAlertInformativeText(c.error).startsWith(c.reason + QStringLiteral("\n\n")));
    }
    // Ten wraps around D/0 make eleven errors, D/10 down to D/0. The chain is cut to eight entries
    // and starts with the outermost, so the causes deepest down are the ones lost.
    platform::Error deep(QStringLiteral("D"), 0);
    for (int i = 1; i <= 10; ++i) {
        deep = platform::Error(QStringLiteral("D"), i).causedBy(deep);
    }
    EXPECT_EQ(QBAppDelegate::errorChain(deep).split(QString::fromUtf8(" \u2192 ")).size(), 8);
    EXPECT_TRUE(QBAppDelegate::errorChain(deep).startsWith(QStringLiteral("D/10 \u2192 D/9")));
}

TEST(AppDelegate, WithoutAnyoneToAskAStoreThatCannotOpenLogsTheChainAndExitsNonZero) {
    Harness h;
    // Must exist before the launch, since the messages checked below are logged during it.
    LogCapture logs;
    h.dataModel->failingOpenings = -1;
    h.dataModel->error = chainOfThree();
    QBAppDelegate& delegate = h.make(false, false);

    EXPECT_FALSE(delegate.applicationDidFinishLaunching());
    // A failure nobody could answer exits with 1, whereas Quit chosen in the alert exits with 0.
    EXPECT_EQ(h.exitStatus, 1);
    EXPECT_FALSE(h.log.calls.contains(QStringLiteral("alert")));
    // The first step after the store never runs, which shows that the launch stopped there.
    EXPECT_FALSE(h.log.calls.contains(QStringLiteral("analytics.configure")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("QBStoreMigration/4 \u2192 SQLite/14 \u2192 NSPOSIXErrorDomain/21")));
    EXPECT_TRUE(logs.contains(QStringLiteral("storeUnavailable")));
}

TEST(AppDelegate, LegacyHotKeyIsConverted) {
    struct Case {
        QVariantMap stored;
        std::optional<QVariantMap> converted;
    };
    // Builds the stored dictionaries with 64-bit integer values, so the comparisons below read
    // each number back with toLongLong().
    const auto map = [](std::initializer_list<std::pair<const char*, qint64>> entries) {
        QVariantMap out;
        for (const auto& [key, value] : entries) {
            out.insert(QString::fromLatin1(key), value);
        }
        return out;
    };
    // Conversion needs both "keyCode" and "modifiers"; if either is missing, or the dictionary
    // already has "modifierFlags", there is no result. In the second row four modifier bits go in
    // and three come out, so a bit without a counterpart is dropped and doesn't spoil the rest.
    const std::vector<Case> cases{
        {map({{"keyCode", 6}, {"modifiers", 0x1000}}), map({{"keyCode", 6}, {"modifierFlags", 0x40000}})},
        {map({{"keyCode", 49}, {"modifiers", 0x0100 | 0x0200 | 0x0800 | 0x0001}}),
         map({{"keyCode", 49}, {"modifierFlags", 0x100000 | 0x20000 | 0x80000}})},
        {map({{"keyCode", 6}}), std::nullopt},
        {map({{"modifiers", 0x1000}}), std::nullopt},
        {map({{"keyCode", 6}, {"modifierFlags", 0x40000}}), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto converted = QBAppDelegate::convertedHotKey(c.stored);
        // Has to be an ASSERT: the comparisons below dereference c.converted and need it to hold a
        // value whenever converted does.
        ASSERT_EQ(converted.has_value(), c.converted.has_value());
        if (converted) {
            EXPECT_EQ(converted->value(QStringLiteral("keyCode")).toLongLong(),
                      c.converted->value(QStringLiteral("keyCode")).toLongLong());
            EXPECT_EQ(converted->value(QStringLiteral("modifierFlags")).toLongLong(),
                      c.converted->value(QStringLiteral("modifierFlags")).toLongLong());
            // Just the key code and the new flags; the old "modifiers" entry must not be carried
            // along.
            EXPECT_EQ(converted->size(), 2);
        }
    }

    Harness h;
    // The second half checks the stored setting itself, which is read, converted and written back
    // under the same key.
    platform::UserDefaults::standard().setValue(QStringLiteral("Hot Key"), cases[0].stored);
    h.make().convertHotKeyPrereferencesFromSGHotKeyToPTHotKey();
    const QVariantMap stored = platform::UserDefaults::standard().dictionaryValue(QStringLiteral("Hot Key"));
    EXPECT_EQ(stored.value(QStringLiteral("modifierFlags")).toLongLong(), 0x40000);
    EXPECT_FALSE(stored.contains(QStringLiteral("modifiers")));
}

TEST(AppDelegate, OpenedURLsAreDispatchedThenFilesAddedInOneCall) {
    Harness h;
    QBAppDelegate& delegate = h.make();
    // Files are collected and added after the URL commands, so the command comes first in the log
    // although a file precedes it here. File paths are percent-decoded, while a command URL is
    // passed on as received. The file URL with host "h" and the relative one are left out, so two
    // of the four files remain.
    delegate.openURLs({QStringLiteral("file:///home/a/one%20two.txt"),
                       QStringLiteral("quenbrook-add://url?url=https%3A%2F%2Fexample.com"),
                       QStringLiteral("file://h/etc/x"), QStringLiteral("file:relative.txt"),
                       QStringLiteral("file:///home/a/three.txt")});
    EXPECT_EQ(h.log.calls,
              (QStringList{QStringLiteral("urlCommand quenbrook-add://url?url=https%3A%2F%2Fexample.com"),
                           QStringLiteral("addPaths /home/a/one two.txt|/home/a/three.txt")}));
}

TEST(AppDelegate, StopStopsTheServerThenLetsTheBackgroundFinishAndSaves) {
    struct Case {
        const char* name;
        bool open;
        TerminateReply reply;
        QStringList expected;
    };
    // A closed store has nothing to drain or save, so it goes straight from stopping the server to
    // the exit. A cancelled quit has no exit entry, and an unsaved one exits with 1 so that the
    // caller can tell it from a clean end.
    const std::vector<Case> cases{
        {"Saved",
         true,
         TerminateNow,
         {QStringLiteral("http.stop"), QStringLiteral("dataModel.drainBackground"),
          QStringLiteral("dataModel.saveAtQuit"), QStringLiteral("exit 0")}},
        {"UserKeepsItRunning",
         true,
         TerminateCancel,
         {QStringLiteral("http.stop"), QStringLiteral("dataModel.drainBackground"),
          QStringLiteral("dataModel.saveAtQuit")}},
        {"NoStore", false, TerminateNow, {QStringLiteral("http.stop"), QStringLiteral("exit 0")}},
        {"SaveFailedWithNobodyToAsk",
         true,
         TerminateUnsaved,
         {QStringLiteral("http.stop"), QStringLiteral("dataModel.drainBackground"),
          QStringLiteral("dataModel.saveAtQuit"), QStringLiteral("exit 1")}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.dataModel->failingOpenings = c.open ? 0 : -1;
        h.dataModel->terminateReply = c.reply;
        QBAppDelegate& delegate = h.make();
        // Opens the store, or fails to, without a full launch; clearing the log afterwards leaves
        // the quit's calls alone.
        h.dataModel->obtainSharedDataModel();
        h.log.calls.clear();
        delegate.terminate();
        EXPECT_EQ(h.log.calls, c.expected) << c.name;
        // A second request while quitting (or after it) changes nothing more.
        const qsizetype before = h.log.calls.size();
        // A cancelled quit is over and may be asked for again, so a second request would rightly
        // log more calls there.
        if (c.reply != TerminateCancel) {
            delegate.terminate();
            EXPECT_EQ(h.log.calls.size(), before) << c.name;
        }
    }
}

// A quit the user cancels leaves a running program, and a running program answers its local API: the
// server the quit stopped before the save is started again. The next quit stops it once more.
TEST(AppDelegate, ACancelledQuitServesTheLocalAPIAgain) {
    Harness h;
    // The launch is needed because it starts the local server; only a server that was serving is
    // started again after a cancelled quit.
    QBAppDelegate& delegate = h.make(true);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    h.dataModel->terminateReply = TerminateCancel;
    h.log.calls.clear();
    delegate.terminate();
    EXPECT_EQ(h.log.calls,
              (QStringList{QStringLiteral("http.stop"), QStringLiteral("dataModel.drainBackground"),
                           QStringLiteral("dataModel.saveAtQuit"), QStringLiteral("http.start")}));

    // The same delegate is asked again, which shows that the cancelled quit doesn't block a later
    // one.
    h.dataModel->terminateReply = TerminateNow;
    h.log.calls.clear();
    delegate.terminate();
    EXPECT_EQ(h.log.calls,
              (QStringList{QStringLiteral("http.stop"), QStringLiteral("dataModel.drainBackground"),
                           QStringLiteral("dataModel.saveAtQuit"), QStringLiteral("exit 0")}));
}

TEST(AppDelegate, LaunchEventCarriesTheSettings) {
    Harness h;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // The stored numbers are sent as readable names: row mode 0 becomes "Compact" and sort mode 1
    // becomes "Name".
    defaults.setValue(QStringLiteral("RowMode"), 0);
    defaults.setValue(QStringLiteral("SortMode"), 1);
    defaults.setValue(QStringLiteral("Old Age"), 30);
    QBAppDelegate& delegate = h.make();

    QVariantMap properties = delegate.launchAnalyticsProperties();
    // An exact count, so adding or removing a launch property means changing this number too.
    EXPECT_EQ(properties.size(), 24);
    EXPECT_EQ(properties.value(QStringLiteral("Row mode")).toString(), QStringLiteral("Compact"));
    EXPECT_EQ(properties.value(QStringLiteral("Sort by")).toString(), QStringLiteral("Name"));
    EXPECT_EQ(properties.value(QStringLiteral("Days to Keep")).toLongLong(), 30);
    EXPECT_EQ(properties.value(QStringLiteral("Fadeout")).toBool(), true);
    EXPECT_EQ(properties.value(QStringLiteral("Active Filter")).toString(), QStringLiteral("All Files"));
    // This value comes from the fake steps, not from the system the test runs on.
    EXPECT_EQ(properties.value(QStringLiteral("Default Browser")).toString(), QStringLiteral("firefox-esr"));
    EXPECT_EQ(properties.value(QStringLiteral("Hookmark Installed")).toBool(), false);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(properties.value(QStringLiteral("macOS Version")).toString())
                    .hasMatch());

    // A stored filter that resolves gives its title; one that does not, "All Files".
    defaults.setValue(QStringLiteral("ActiveFilter"), QStringLiteral("x-quenbrook-object://u/Filter/p3"));
    h.dataModel->filterTitle = QStringLiteral("Images");
    EXPECT_EQ(delegate.launchAnalyticsProperties().value(QStringLiteral("Active Filter")).toString(),
              QStringLiteral("Images"));
    // An empty title is how the data model says that the stored filter doesn't resolve; the
    // setting itself is still there.
    h.dataModel->filterTitle.clear();
    EXPECT_EQ(delegate.launchAnalyticsProperties().value(QStringLiteral("Active Filter")).toString(),
              QStringLiteral("All Files"));
}

// A build made with an empty analytics endpoint registers no client, says so, and sends nothing.
TEST(AppDelegate, AnEmptyAnalyticsEndpointRegistersNoClient) {
    Harness h;
    // Uses the program's own factory in place of the recording client, to check what the delegate
    // does when no client comes back.
    h.analyticsFactory = [] { return PlausibleAnalyticsClient::forEndpoint(QString()); };
    test::LogCapture log;
    QBAppDelegate& delegate = h.make();
    // Called directly, so neither a launch nor a store is needed.
    delegate.configurePlausibleAnalytics();
    EXPECT_EQ(ZMWAnalytics::clientCount(), 0u);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Built without an analytics endpoint: no analytics events are sent")));
}

TEST(AppDelegate, RegisteredDefaultsAndUpdatesAnswer) {
    Harness h;
    // Exact as well: a new registered default has to be counted here.
    EXPECT_EQ(QBAppDelegate::registeredDefaults().size(), 24u);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.integerValue(QStringLiteral("MaximumItems")), 5000);
    EXPECT_EQ(defaults.integerValue(QStringLiteral("ItemType")), 2);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("AllowAnalytics")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("Theme")), QStringLiteral("Dark"));
    // Has no registered default, so code that reads it can tell that the user never chose a value.
    EXPECT_FALSE(defaults.value(QStringLiteral("UIMode")).isValid());

    QBAppDelegate& delegate = h.make();
    EXPECT_EQ(delegate.checkForUpdates(), QStringLiteral("Updates come from the package manager on Linux."));
    // No launch took place, so this entry comes from the update check, which starts the updater
    // itself when it isn't running.
    EXPECT_EQ(h.log.calls, QStringList{QStringLiteral("updater.start")});
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
}

TEST(AppDelegate, LoggingAndPauseObserversFollowTheSettings) {
    Harness h;
    QBAppDelegate& delegate = h.make(true);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    // The launch has already logged both monitors starting, which would otherwise precede the
    // entries expected below.
    h.log.calls.clear();
    LogCapture logs;
    platform::UserDefaults::standard().setValue(QStringLiteral("PauseMonitoring"), true);
    // No event loop runs between the two changes, so each must be handled within setValue()
    // itself; handling them later could merge them into no change.
    platform::UserDefaults::standard().setValue(QStringLiteral("PauseMonitoring"), false);
    EXPECT_EQ(h.log.calls,
              (QStringList{QStringLiteral("fsMonitor.stop"), QStringLiteral("recentMonitor.stop"),
                           QStringLiteral("fsMonitor.start"), QStringLiteral("recentMonitor.start")}));
    // One message per change, though two monitors are switched each time.
    EXPECT_EQ(logs.countEndingWith(QStringLiteral("Paused Monitoring")), 1);
    EXPECT_EQ(logs.countEndingWith(QStringLiteral("Resumed Monitoring")), 1);
}

}  // namespace

namespace {

TEST(AppDelegate, DiagnosticSnapshotReportsSettingsStoreAndServer) {
    struct Case {
        const char* name;
        bool storeFails;
    };
    const std::vector<Case> cases{{"Open", false}, {"Unavailable", true}};
    for (const Case& c : cases) {
        Harness h;
        if (c.storeFails) {
            h.dataModel->failingOpenings = -1;
            h.dataModel->error = chainOfThree();
        }
        QBAppDelegate& delegate = h.make();
        // The snapshot reports the state of the store, so the attempt to open it comes first.
        h.dataModel->obtainSharedDataModel();
        // Started only now, so that messages from the opening don't shift the line numbers used
        // below.
        LogCapture logs;
        delegate.logDiagnosticSnapshot();
        const QStringList lines = logs.messages();
        // The fourth line only when there is something to say: the store error, or the folders once
        // initialised.
        ASSERT_EQ(lines.size(), c.storeFails ? 5 : 4) << c.name;
        EXPECT_TRUE(lines[0].contains(QStringLiteral(" channel=Direct configuration=Release"))) << c.name;
        EXPECT_TRUE(
            lines[1].contains(QStringLiteral("paused=false onlyOpened=false urlTracking=true ageLimit=7 "
                                             "itemLimit=5000")))
            << c.name;
        EXPECT_TRUE(
            lines[2].contains(QStringLiteral("store=Quenbrook-v4.db folder=Quenbrook initialized=false "
                                             "onboardingPending=false")))
            << c.name;
        if (c.storeFails) {
            EXPECT_TRUE(lines[3].contains(QStringLiteral("storeUnavailable"))) << c.name;
        }
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral("httpRunning=false port=0"))) << c.name;
    }
}

}  // namespace
