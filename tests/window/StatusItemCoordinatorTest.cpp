/*
 * Drives a StatusItemCoordinator through fakes and checks what it does when no panel can show the
 * tray icon, when the icon or hot key toggles the window, and when settings or notifications
 * change. Harness owns the fakes, hands them over as services and moves a simulated clock, so
 * waits of a minute take no real time. Scripts change the fakes before launch() or fire their
 * handlers after it, then read back alerts, log lines, stored settings and the remakes the button
 * recorded. Time passes only through wait(), while posted notifications need drainMainQueue()
 * before their effect is read.
 */
#include "StatusItemFakes.h"
#include "window/StatusItemCoordinator.h"

#include "CaseNames.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace quenbrook {
namespace {

using Protocol = platform::TrayHostSource::Protocol;
using namespace test;

// Members are destroyed in reverse order, so coordinator stands last: it holds raw pointers to the
// fakes above it and has to go before them. The clock likewise has to precede start, which is
// initialised from it.
struct Harness {
    TempHome home;
    FakeClock clock;
    // Zero point of simulated time: the scheduler counts milliseconds from 0, and the clock shows
    // this moment plus that count.
    QDateTime start = clock.now();
    FakeScheduler scheduler;
    platform::UserDefaults defaults{home.filePath(QStringLiteral("settings"))};
    platform::NotificationCenter notifications;
    FakeTrayHost tray;
    FakeSession session;
    ScriptedAlerts alerts;
    FakeMainWindow window;
    std::shared_ptr<FakeStatusItemButton> button = std::make_shared<FakeStatusItemButton>();
    FrameSet frames;
    LogCapture log;
    bool startsAtLogin = false;
    int startAtLoginCalls = 0;
    // Not owned. It is null until the coordinator asks for a ticker, and it is valid only as long
    // as the ticker's owner keeps it.
    FakeTicker* ticker = nullptr;
    std::unique_ptr<StatusItemCoordinator> coordinator;

    // Ties the two notions of time together: whenever the scheduler moves, the clock is set to
    // match. After wait(3) on a new harness, code that reads the clock and code that waits for a
    // delay both see 3 s gone by.
    Harness() {
        scheduler.onTime = [this](qint64 ms) { clock.set(start.addMSecs(ms)); };
    }

    // Builds the coordinator and runs its setup, so anything that must hold at launch has to be
    // set on the fakes or in defaults beforehand. Without a protocol the coordinator picks one
    // from the hosts present: StatusNotifier when such a host exists, XEmbed when there is none at
    // all.
    void launch(std::optional<Protocol> protocol = std::nullopt, bool waylandSession = false) {
        StatusItemCoordinator::Services services;
        // The harness keeps its own share of the button, so tests can inspect the very object the
        // coordinator works with.
        services.makeStatusItem = [this] {
            return std::static_pointer_cast<platform::StatusItemButton>(button);
        };
        services.mainWindow = &window;
        services.trayHost = &tray;
        services.session = &session;
        services.alerts = &alerts;
        // Read at the time of the call, not copied at launch, so a test may change the flag later.
        services.startsAtLogin = [this] { return startsAtLogin; };
        services.startAtLogin = [this] { ++startAtLoginCalls; };
        services.schedule = scheduler.function();
        services.frameLoader = frames.loader();
        // Ownership goes to the caller. The raw pointer is noted first, because the tests need it
        // to step the animation by hand.
        services.makeTicker = [this] {
            auto t = std::make_unique<FakeTicker>();
            ticker = t.get();
            return t;
        };
        services.defaults = &defaults;
        services.notifications = &notifications;
        services.protocol = protocol;
        services.waylandSession = waylandSession;
        coordinator = std::make_unique<StatusItemCoordinator>(std::move(services));
        coordinator->setup();
    }
    // Fractions of a second are allowed and cut to whole milliseconds: wait(0.2) moves time on by
    // 200 ms. wait(0) is useful too, as it runs the blocks already due.
    void wait(double seconds) { scheduler.advance(qint64(seconds * 1000)); }
    int alertsShown() const { return int(alerts.shown.size()); }
    // Several passes are made because handling one event may post another, which a later pass then
    // delivers. The fixed count means it ends even if events keep being posted.
    void drainMainQueue() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
};

// The warning when no panel shows the icon: a script run on fakes, then what it led to.
struct HiddenIconCase {
    const char* name;
    // Either script may be empty (nullptr), which leaves that step out. This one sets the state
    // found at launch, the next one acts on the running coordinator.
    std::function<void(Harness&)> beforeLaunch;
    std::function<void(Harness&)> afterLaunch;
    // Total number of alerts once the script and the closing 60 s wait are over, including one the
    // script has already answered.
    int alerts;
    // Pieces of text that must each occur in at least one log message. They are matched as
    // substrings, so timestamps or prefixes do not matter.
    std::vector<const char*> logged;
    std::vector<const char*> notLogged = {};
};
class HiddenIconWarning : public ::testing::TestWithParam<HiddenIconCase> {};

// Runs the script and then lets 60 s pass. That is longer than the 3 s re-check and the 15 s
// suppression, so an alert that was merely delayed still shows up in the count.
TEST_P(HiddenIconWarning, FollowsTheScript) {
    const HiddenIconCase& c = GetParam();
    Harness h;
    if (c.beforeLaunch) {
        c.beforeLaunch(h);
    }
    h.launch();
    if (c.afterLaunch) {
        c.afterLaunch(h);
    }
    h.wait(60);
    EXPECT_EQ(h.alertsShown(), c.alerts);
    // Taken only after the last wait, so messages from delayed re-checks are included.
    const QStringList lines = h.log.messages();
    for (const char* text : c.logged) {
        EXPECT_TRUE(lines.filter(QString::fromUtf8(text)).size() > 0) << text << "\n"
                                                                      << lines.join(u'\n').toStdString();
    }
    // Keeps a case from passing for the wrong reason. TrayPresentAtLaunch, for instance, must not
    // even schedule a re-check, which the alert count of 0 alone would not reveal.
    for (const char* text : c.notLogged) {
        EXPECT_EQ(lines.filter(QString::fromUtf8(text)).size(), 0) << text;
    }
}

// The fake tray starts without any host, so there is nothing to do. The function gives that
// starting state a name in the table.
void noTray(Harness&) {}
void trayPresent(Harness& h) {
    h.tray.xembed = true;
}

// Each row is one path to or away from the warning. Most delays lie just inside or just outside a
// limit: 3 s for the re-check and after a desktop switch, 15 s after a wake or after the session
// became active again.
INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenIconWarning,
    ::testing::Values(
        HiddenIconCase{"NoTrayWarnsThreeSecondsAfterLaunch",
                       noTray,
                       [](Harness& h) {
                           // Stops 100 ms short of the re-check and then goes 100 ms past it: no
                           // alert at 2.9 s, one at 3.1 s.
                           h.wait(2.9);
                           EXPECT_EQ(h.alertsShown(), 0);
                           h.wait(0.2);
                           EXPECT_EQ(h.alertsShown(), 1);
                       },
                       1,
                       {"Skipping first notification", "Occluded — scheduling re-check in 3s",
                        "Re-check: still occluded — showing alert"}},
        HiddenIconCase{"FirstReportIsSkippedAndSchedulesNothing",
                       noTray,
                       [](Harness& h) {
                           // Read before any time has passed, so only the first report can be in
                           // the log. The report of the real state is still waiting in the
                           // scheduler.
                           const QStringList occlusion =
                               h.log.matching(QStringLiteral("[DEBUG][StatusItem] occlusion "));
                           // A failed ASSERT leaves just this lambda, which protects the index
                           // below. The test body goes on with its own checks afterwards.
                           ASSERT_EQ(occlusion.size(), 1);
                           EXPECT_TRUE(
                               occlusion[0].contains(QStringLiteral("visible=false first=true asleep=0 "
                                                                    "locked=false onConsole=true "
                                                                    "transient=nil alertShown=false "
                                                                    "window={{1500, 0}, {22, 22}}")));
                           EXPECT_EQ(h.scheduler.pendingCount(), 1u);  // the report of the real state only
                       },
                       1,
                       {}},
        HiddenIconCase{"TrayPresentAtLaunch", trayPresent, nullptr, 0, {}, {"scheduling re-check"}},
        HiddenIconCase{"ScreenLocked",
                       [](Harness& h) { h.session.locked = true; },
                       nullptr,
                       0,
                       {"Occluded due to transient system state — skipping alert"}},
        HiddenIconCase{"DisplayAsleep",
                       [](Harness& h) { h.session.asleep = 3; },
                       nullptr,
                       0,
                       {"asleep=3", "Occluded due to transient system state — skipping alert"}},
        HiddenIconCase{"SessionNotOnConsole",
                       [](Harness& h) { h.session.onConsole = false; },
                       nullptr,
                       0,
                       {"transient=fast-user-switch"}},
        HiddenIconCase{"SessionSwitchedAway",
                       nullptr,
                       [](Harness& h) {
                           // By now the report of the real state has run and its re-check is
                           // pending. Resigning the session raises the generation to 1, and the
                           // pending re-check then finds its conditions no longer met.
                           h.wait(1);
                           h.session.handlers.sessionResignedActive();
                       },
                       0,
                       {"alertSuppressed reason=session-resigned generation=1",
                        "Re-check: conditions not met — skipping alert"}},
        HiddenIconCase{
            "WithinFifteenSecondsAfterWake",
            [](Harness& h) { h.tray.xembed = true; },
            [](Harness& h) {
                // The wake at 0 s suppresses warnings until 15 s. The tray is present until it
                // vanishes at 14 s, so the occlusion falls inside that time and is put down to the
                // system transition.
                h.session.handlers.didWake();
                h.wait(14);
                h.tray.set(Protocol::XEmbed, false);
            },
            0,
            {"transient=system-transition", "Occluded due to transient system state — skipping alert"}},
        HiddenIconCase{"SixteenSecondsAfterWakeWarns",
                       trayPresent,
                       [](Harness& h) {
                           // The counterpart of the case before: the tray vanishes at 16 s, 1 s
                           // after the suppression has ended, so the warning follows after its
                           // usual 3 s.
                           h.session.handlers.didWake();
                           h.wait(16);
                           h.tray.set(Protocol::XEmbed, false);
                       },
                       1,
                       {"alertSuppressed reason=system-wake"}},
        HiddenIconCase{"WithinFifteenSecondsAfterSessionBecameActive",
                       trayPresent,
                       [](Harness& h) {
                           // Becoming active at 100 s starts a new 15 s suppression that ends at
                           // 115 s. The tray vanishes at 110 s, still within it.
                           h.session.handlers.sessionResignedActive();
                           h.wait(100);
                           h.session.handlers.sessionBecameActive();
                           h.wait(10);
                           h.tray.set(Protocol::XEmbed, false);
                       },
                       0,
                       {"alertSuppressed reason=session-became-active", "transient=system-transition"}},
        HiddenIconCase{"SessionBecameActiveEndsTheIndefiniteSuppression",
                       trayPresent,
                       [](Harness& h) {
                           // Resigning sets no end that 100 s could reach. Becoming active
                           // replaces it with one at 115 s, so a tray lost at 116 s is reported.
                           h.session.handlers.sessionResignedActive();
                           h.wait(100);
                           h.session.handlers.sessionBecameActive();
                           h.wait(16);
                           h.tray.set(Protocol::XEmbed, false);
                       },
                       1,
                       {}},
        HiddenIconCase{
            "WithinThreeSecondsAfterDesktopSwitch",
            trayPresent,
            [](Harness& h) {
                // A desktop switch suppresses for only 3 s. At 2 s the loss of the tray still
                // counts as part of the transition.
                h.session.handlers.activeDesktopChanged();
                h.wait(2);
                h.tray.set(Protocol::XEmbed, false);
            },
            0,
            {"alertSuppressed reason=active-space-change generation=1", "transient=system-transition"}},
        HiddenIconCase{"AnotherApplicationFullScreen",
                       [](Harness& h) { h.session.fullScreen = true; },
                       nullptr,
                       0,
                       {"transient=fullscreen-space"}},
        HiddenIconCase{"WakeDuringTheWaitCancels",
                       nullptr,
                       [](Harness& h) {
                           h.wait(0);  // the report of the real state: re-check due at 3 s
                           h.wait(1);
                           h.session.handlers.didWake();
                           h.clock.set(h.clock.now().addSecs(30));  // everything normal again when it fires
                       },
                       0,
                       {"Re-check: conditions not met — skipping alert"}},
        HiddenIconCase{"DesktopSwitchDuringTheWaitCancels",
                       nullptr,
                       [](Harness& h) {
                           h.wait(1);
                           h.session.handlers.activeDesktopChanged();
                           h.clock.set(h.clock.now().addSecs(30));
                       },
                       0,
                       {"Re-check: conditions not met — skipping alert"}},
        // An icon on the bus stays there: an XEmbed tray cannot show it.
        HiddenIconCase{"XEmbedTrayChangesNothingForAStatusNotifierIcon",
                       [](Harness& h) { h.tray.statusNotifier = true; },
                       [](Harness& h) {
                           // The rest of the script means something only if the icon started on
                           // the bus, so it stops here otherwise.
                           ASSERT_EQ(h.coordinator->protocol(), Protocol::StatusNotifier);
                           h.wait(1);
                           // The icon's own kind of host goes and the other kind comes. Neither
                           // remakes the icon, and the warning still appears because the XEmbed
                           // tray is no help to this icon.
                           h.tray.set(Protocol::StatusNotifier, false);
                           h.tray.set(Protocol::XEmbed, true);
                           EXPECT_TRUE(h.button->remadeFor.empty());
                       },
                       1,
                       {"Re-check: still occluded — showing alert"}},
        HiddenIconCase{"HostAppearingDuringTheWaitCancels",
                       nullptr,
                       [](Harness& h) {
                           // The host arrives 2 s before the re-check is due, and the re-check
                           // asks for the current state rather than trusting the one that
                           // scheduled it.
                           h.wait(1);
                           h.tray.set(Protocol::XEmbed, true);
                       },
                       0,
                       {"Re-check: conditions not met — skipping alert"}},
        HiddenIconCase{"SecondLastingOcclusionShowsNoSecondAlert",
                       nullptr,
                       [](Harness& h) {
                           // The first alert came at 3 s and is answered with the box unchecked,
                           // so no stored setting can be what prevents a second one. The tray then
                           // comes and goes, and 10 s would be ample for another 3 s re-check.
                           h.wait(4);
                           h.alerts.answer(0, 0, false);
                           h.tray.set(Protocol::XEmbed, true);
                           h.tray.set(Protocol::XEmbed, false);
                           h.wait(10);
                       },
                       1,
                       {}},
        HiddenIconCase{"IconNotShownByTheProgram",
                       [](Harness& h) { h.button->visible = false; },
                       nullptr,
                       0,
                       {"Status item not visible — skipping"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the wording and style of the alert, then answers it. The setting is read before and after
// the answer, which shows that the completion writes it and not the mere display of the alert.
TEST(HiddenIconWarningAlert, HasTheTextsAndTheCheckBoxWritesTheKey) {
    Harness h;
    h.launch();
    h.wait(4);
    ASSERT_EQ(h.alertsShown(), 1);
    const auto& alert = h.alerts.shown[0].alert;
    EXPECT_EQ(alert.message, QStringLiteral("Quenbrook's panel icon is not visible"));
    EXPECT_EQ(
        alert.informativeText,
        QStringLiteral("Your desktop shows no tray icons, so Quenbrook's icon cannot appear. Enable a system "
                       "tray (on GNOME, the AppIndicator extension), or use the global keyboard shortcut to "
                       "access Quenbrook."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(alert.warningStyle);
    EXPECT_TRUE(alert.showsSuppressionCheckBox);
    EXPECT_FALSE(alert.modalToMainWindow) << "a notice beside the window";
    EXPECT_FALSE(h.defaults.boolValue(QStringLiteral("SuppressOcclusionAlert")));
    // First alert, first button, check box ticked.
    h.alerts.answer(0, 0, true);
    EXPECT_TRUE(h.defaults.boolValue(QStringLiteral("SuppressOcclusionAlert")));
}

// On Wayland the global shortcut does not reach Quenbrook from the desktop's own windows: the alert
// names the command to bind to a shortcut of the desktop's, as the log line of the start does.
TEST(HiddenIconWarningAlert, OnWaylandNamesTheCommandToBindInsteadOfTheGlobalShortcut) {
    Harness h;
    // No protocol is forced, so only the session type differs from the usual launch, and the
    // change of text can come from nothing else.
    h.launch(std::nullopt, true);
    h.wait(4);
    ASSERT_EQ(h.alertsShown(), 1);
    const QString text = h.alerts.shown[0].alert.informativeText;
    EXPECT_FALSE(text.contains(QStringLiteral("global keyboard shortcut"))) << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("bind the command `quenbrook` to a shortcut in the desktop's "
                                     "keyboard settings")))
        << text.toStdString();
}

// Taking an alert back is not an answer: the setting must stay unwritten, whatever the check box
// showed.
TEST(HiddenIconWarningAlert, HostAppearingWhileShownWithdrawsItWithoutReadingTheCheckBox) {
    Harness h;
    h.launch();
    h.wait(4);
    ASSERT_EQ(h.alertsShown(), 1);
    h.tray.set(Protocol::XEmbed, true);
    EXPECT_TRUE(h.alerts.shown[0].withdrawn);
    // Asks whether a value is stored at all. A plain boolean read would give false both for an
    // unwritten key and for a stored false, and so would miss an unwanted write.
    EXPECT_FALSE(h.defaults.hasStoredValue(QStringLiteral("SuppressOcclusionAlert")));
    EXPECT_TRUE(h.log.contains(QStringLiteral("Icon visible again — withdrawing alert")));
}

// The setting turns off the occlusion reports, not the whole coordinator: the session handlers are
// installed, and a host that appears later still gets the icon remade for it.
TEST(HiddenIconWarningAlert, KeySetAtLaunchObservesNoOcclusionButTheIconStillFollowsHosts) {
    Harness h;
    h.defaults.setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    h.launch();
    h.wait(10);
    EXPECT_TRUE(h.session.handlersSet);
    EXPECT_EQ(h.alertsShown(), 0);
    h.tray.set(Protocol::StatusNotifier, true);
    EXPECT_EQ(h.button->remadeFor, std::vector<Protocol>{Protocol::StatusNotifier});
    EXPECT_FALSE(h.log.containsPrefix(QStringLiteral("[DEBUG][StatusItem] occlusion")));
}

// A panel that starts after the program, as at login: the icon is made again for its host and a
// shown warning is taken back.
TEST(HiddenIconWarningAlert, StatusNotifierHostAfterLaunchRemakesTheIconThereAndWithdrawsTheAlert) {
    Harness h;
    h.launch();
    // With neither kind of host at launch, XEmbed is the fallback. This is what makes the later
    // change to StatusNotifier visible.
    EXPECT_EQ(h.coordinator->protocol(), Protocol::XEmbed);
    h.wait(4);
    ASSERT_EQ(h.alertsShown(), 1);
    h.tray.set(Protocol::StatusNotifier, true);
    // No wait is needed before this, since the fake tray calls the coordinator's handler directly
    // from set().
    EXPECT_EQ(h.button->remadeFor, std::vector<Protocol>{Protocol::StatusNotifier});
    EXPECT_EQ(h.coordinator->protocol(), Protocol::StatusNotifier);
    EXPECT_TRUE(h.alerts.shown[0].withdrawn);
    EXPECT_TRUE(h.log.contains(QStringLiteral("trayHostAppeared protocol=StatusNotifierItem remade=true")));
    // The host going and coming back remakes nothing more than the icon for it again.
    h.tray.set(Protocol::StatusNotifier, false);
    h.tray.set(Protocol::XEmbed, true);  // cannot take the icon from the bus
    // Counting the remakes tells the two steps apart: the XEmbed tray adds none, while the return
    // of the StatusNotifier host adds a second.
    EXPECT_EQ(h.button->remadeFor.size(), 1U);
    h.tray.set(Protocol::StatusNotifier, true);
    EXPECT_EQ(h.button->remadeFor.size(), 2U);
}

// The host comes at 1 s, before the re-check due at 3 s, so the icon changes protocol without the
// user seeing any warning.
TEST(HiddenIconWarningAlert, StatusNotifierHostBeforeTheWarningMeansNoWarning) {
    Harness h;
    h.launch();
    h.wait(1);
    h.tray.set(Protocol::StatusNotifier, true);
    h.wait(10);
    EXPECT_EQ(h.alertsShown(), 0);
    EXPECT_EQ(h.coordinator->protocol(), Protocol::StatusNotifier);
}

// The host is there, but the button reports that it could not be remade. The protocol must then
// stay as it was and the alert must stay up, because the icon is still not shown anywhere.
TEST(HiddenIconWarningAlert, AnIconThatCannotBeRemadeKeepsItsProtocolAndTheAlert) {
    Harness h;
    h.button->remakeSucceeds = false;
    h.launch();
    h.wait(4);
    ASSERT_EQ(h.alertsShown(), 1);
    h.tray.set(Protocol::StatusNotifier, true);
    EXPECT_EQ(h.coordinator->protocol(), Protocol::XEmbed);
    EXPECT_FALSE(h.alerts.shown[0].withdrawn);
}

// The protocol was XEmbed already, so it reads the same before and after. Only the recorded remake
// shows that the icon was made again for the tray that has now appeared.
TEST(HiddenIconWarningAlert, AnXEmbedTrayAfterLaunchRemakesTheIconForIt) {
    Harness h;
    h.launch();
    h.tray.set(Protocol::XEmbed, true);
    EXPECT_EQ(h.button->remadeFor, std::vector<Protocol>{Protocol::XEmbed});
    EXPECT_EQ(h.coordinator->protocol(), Protocol::XEmbed);
}

// The setting is read again when the re-check fires at 3 s, not just at launch. Being suppressed
// this way marks the alert as shown even though none was presented.
TEST(HiddenIconWarningAlert, KeySetSinceLaunchIsLoggedAndCountsAsShown) {
    Harness h;
    h.launch();
    h.wait(1);
    h.defaults.setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    h.wait(3);
    EXPECT_EQ(h.alertsShown(), 0);
    EXPECT_TRUE(h.coordinator->hasShownOcclusionAlert());
    EXPECT_TRUE(h.log.contains(QStringLiteral("Occlusion alert suppressed by user preference")));
}

TEST(HiddenIconWarningAlert, StatusNotifierHostAtLaunchPicksThatProtocol) {
    Harness h;
    h.tray.statusNotifier = true;
    h.launch();
    EXPECT_EQ(h.coordinator->protocol(), Protocol::StatusNotifier);
    h.wait(10);
    EXPECT_EQ(h.alertsShown(), 0);  // no XEmbed tray, but the icon does not need one
}

// A wake at time 0 suppresses until 15 s, and the desktop switch would ask for only 3 s, so the
// later end stands. The generation still rises with both events, to 2, as it is what cancels
// pending re-checks.
TEST(HiddenIconWarningAlert, ExtendOnlySuppressionNeverShortensALongerOne) {
    Harness h;
    h.tray.xembed = true;
    h.launch();
    h.session.handlers.didWake();  // 15 s
    const QDateTime afterWake = h.coordinator->suppressOcclusionAlertsUntil();
    h.session.handlers.activeDesktopChanged();  // 3 s: shorter, ignored
    EXPECT_EQ(h.coordinator->suppressOcclusionAlertsUntil(), afterWake);
    EXPECT_EQ(h.coordinator->occlusionRecheckGeneration(), 2);
}

// The tray icon and the hot key's shared toggle.

TEST(StatusItemCoordinator, ClickShowsAndCountsAnOpenClickWhileVisibleHidesAndCountsNothing) {
    Harness h;
    h.tray.xembed = true;
    h.launch();
    // The event's timestamp has to reach the window unchanged. The next click passes none and
    // relies on the default argument.
    h.coordinator->statusItemClicked(1234);
    EXPECT_TRUE(h.window.visible);
    EXPECT_EQ(h.window.lastTimestamp, 1234u);
    EXPECT_EQ(h.defaults.integerValue(QStringLiteral("Opens")), 1);
    h.coordinator->statusItemClicked();
    EXPECT_FALSE(h.window.visible);
    // Hiding is not an open, so the counter stays at 1 after two clicks.
    EXPECT_EQ(h.defaults.integerValue(QStringLiteral("Opens")), 1);
    EXPECT_TRUE(h.log.contains(QStringLiteral("[DEBUG][Window] toggle source=status-item")));
}

struct OfferCase {
    const char* name;
    bool startsAtLogin;
    // Index into the alert's buttons: 0 is "Launch at Login", 1 is "Don't launch at login". It is
    // not used when no offer is expected.
    int answer;  // button chosen
    int offers;
    int registrations;
};
class LaunchAtLoginOffer : public ::testing::TestWithParam<OfferCase> {};

// Shows the window eight times, by click on odd rounds and by hot key on even ones. Both sources
// feed the one Opens counter; if each had its own, five clicks would not be reached until the
// ninth round.
TEST_P(LaunchAtLoginOffer, ComesOnceAtTheFifthShowFromEitherSource) {
    Harness h;
    h.tray.xembed = true;
    h.startsAtLogin = GetParam().startsAtLogin;
    h.launch();
    for (int show = 1; show <= 8; ++show) {
        if (show % 2) {
            h.coordinator->statusItemClicked();
        } else {
            h.coordinator->toggleMainWindowFromSource(QStringLiteral("shortcut"));
        }
        // True just once, in the round in which the offer appears, since answering it sets the
        // flag. A repeated offer later would raise the count and fail the check after the loop.
        if (h.alertsShown() == 1 && !h.alerts.shown[0].answered) {
            EXPECT_EQ(show, 5);
            h.alerts.answer(0, GetParam().answer, false);
        }
        // Set directly instead of toggled, so that each round is a show. Otherwise every second
        // toggle would hide the window and Opens would end at 4, not 8.
        h.window.visible = false;  // hidden again in between
    }
    EXPECT_EQ(h.alertsShown(), GetParam().offers);
    EXPECT_EQ(h.startAtLoginCalls, GetParam().registrations);
    EXPECT_EQ(h.defaults.integerValue(QStringLiteral("Opens")), 8);
    // When the program already starts at login nothing was presented, and shown[0] would not
    // exist.
    if (GetParam().offers) {
        const auto& alert = h.alerts.shown[0].alert;
        EXPECT_EQ(alert.message, QStringLiteral("Do you want to launch Quenbrook automatically at login?"));
        EXPECT_EQ(alert.buttons,
                  (QStringList{QStringLiteral("Launch at Login"), QStringLiteral("Don't launch at login")}));
        EXPECT_FALSE(alert.informativeText.startsWith(QStringLiteral("THIS")));
        EXPECT_TRUE(alert.modalToMainWindow) << "a question over the window waits for its answer";
    }
}

// Only the accepted offer may register the program. The last row never asks at all, so its
// registration count is 0 as well.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchAtLoginOffer,
                         ::testing::Values(OfferCase{"Accepted", false, 0, 1, 1},
                                           OfferCase{"Declined", false, 1, 1, 0},
                                           OfferCase{"AlreadyLaunchesAtLogin", true, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The setting is applied at launch and again on each change. No time passes and no queue is
// drained between setting and checking, so the change has to take effect within setValue.
TEST(StatusItemCoordinator, PauseMonitoringDimsTheIconFromLaunchAndAtOnce) {
    Harness h;
    h.defaults.setValue(QStringLiteral("PauseMonitoring"), true);
    h.launch();
    EXPECT_TRUE(h.button->appearsDisabled());
    h.defaults.setValue(QStringLiteral("PauseMonitoring"), false);
    EXPECT_FALSE(h.button->appearsDisabled());
    h.defaults.setValue(QStringLiteral("PauseMonitoring"), true);
    EXPECT_TRUE(h.button->appearsDisabled());
}

TEST(StatusItemCoordinator, GivesTheMainWindowTheIconAndRecentresWithoutAnimation) {
    Harness h;
    h.launch();
    EXPECT_EQ(h.window.statusItem.lock(), h.button);
    h.coordinator->statusBarWindowDidMove();
    // One entry that is false: recentred exactly once, and without animation.
    EXPECT_EQ(h.window.recentred, std::vector<bool>{false});
}

TEST(StatusItemCoordinator, NewItemsAnimateOnlyWhenSaidSoAndVisibilityReachesTheAnimator) {
    Harness h;
    h.tray.xembed = true;
    h.launch();
    auto* animator = h.coordinator->menuBarAnimator();
    // Neither a false flag nor a missing one may start the animation; only an explicit true does.
    h.notifications.post(QStringLiteral("IndexerAddedItemsNotification"), nullptr,
                         {{QStringLiteral("hasNewItems"), false}});
    h.notifications.post(QStringLiteral("IndexerAddedItemsNotification"));
    h.drainMainQueue();
    EXPECT_EQ(animator->currentState(), MenuBarIconState::idle);
    h.notifications.post(QStringLiteral("IndexerAddedItemsNotification"), nullptr,
                         {{QStringLiteral("hasNewItems"), true}});
    h.drainMainQueue();
    EXPECT_EQ(animator->currentState(), MenuBarIconState::animatingIn);
    // Steps until the animation stops its own ticker. The loop relies on that, as it has no limit
    // of its own.
    while (h.ticker->tick()) {
    }
    EXPECT_EQ(animator->currentState(), MenuBarIconState::holding);
    // The text "yes" would convert to true in a QVariant, so this checks that the value's type is
    // looked at and not just its conversion.
    h.notifications.post(QStringLiteral("MainWindowVisibilityChangedNotification"), nullptr,
                         {{QStringLiteral("MainWindowVisibilityKey"), QStringLiteral("yes")}});
    h.drainMainQueue();
    EXPECT_EQ(animator->currentState(), MenuBarIconState::holding);  // not a Boolean
    h.notifications.post(QStringLiteral("MainWindowVisibilityChangedNotification"), nullptr,
                         {{QStringLiteral("MainWindowVisibilityKey"), true}});
    h.drainMainQueue();
    EXPECT_EQ(animator->currentState(), MenuBarIconState::animatingOut);
}

// An unusable value is reported with its reason instead of being ignored silently. Storing a
// proper dictionary afterwards is picked up without a new launch.
TEST(StatusItemCoordinator, HotKeyValueThatCannotBeUsedIsLogged) {
    Harness h;
    h.defaults.setValue(QStringLiteral("Hot Key"), QStringLiteral("Control-Z"));
    h.launch();
    EXPECT_TRUE(h.log.contains(
        QStringLiteral("[DEBUG][StatusItem] hotKey=none reason=stored hot key is not a dictionary")));
    h.defaults.setValue(QStringLiteral("Hot Key"), QVariantMap{{QStringLiteral("keyCode"), 6},
                                                               {QStringLiteral("modifierFlags"), 0x40000}});
    EXPECT_TRUE(h.log.contains(QStringLiteral("[DEBUG][StatusItem] hotKey=Super+Z")));
}

TEST(StatusItemCoordinator, AWaylandSessionSaysOnceWhereTheHotKeyWorksAndWhatToBindInstead) {
    Harness h;
    h.launch(std::nullopt, true);
    h.defaults.setValue(QStringLiteral("Hot Key"), QVariantMap{{QStringLiteral("keyCode"), 6},
                                                               {QStringLiteral("modifierFlags"), 0x40000}});
    // The hot key has been changed since launch, so a count of 1 shows that the notice belongs to
    // the start and is not repeated with each new key.
    EXPECT_EQ(h.log.countContaining(QStringLiteral("[INFO][StatusItem] This is a Wayland session: the global "
                                                   "hot key reaches Quenbrook only while an X11")),
              1);
    EXPECT_TRUE(h.log.contains(QStringLiteral("bind the command `quenbrook` to a shortcut")));

    Harness x11;
    x11.launch();
    EXPECT_FALSE(x11.log.contains(QStringLiteral("Wayland")));
}

}  // namespace
}  // namespace quenbrook
