// Counting switches to browsers, the suggestion, connections and dismissals.
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "platform/foundation/UserDefaults.h"

#include "DesktopEntryFixture.h"
#include "TempHome.h"
#include "kit/SettingKeys.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::DesktopEntryFixture;
using quenbrook::test::TempHome;
using Browser = SupportedBrowser::Browser;

namespace {

// Initialised at namespace scope, so the fake desktop entries are in place before the first test
// body looks up a browser.
const DesktopEntryFixture& fixture = DesktopEntryFixture::install();

// One trackEvent call kept whole, so a test can compare it with ==. The optionals keep "not given"
// apart from "empty": a dismissal has no name but a path, while a connection has a name and an
// empty path.
struct Event {
    std::optional<QString> name;
    QString path;
    std::optional<QVariantMap> properties;
    bool operator==(const Event&) const = default;
};

// The environment's lambdas capture this, so a manager reports into these members and must not
// outlive the fixture. The tests hold their managers as locals, which end before it does.
class SuggestionTest : public ::testing::Test {
  protected:
    // Whether safariEnabled holds a value is decided here, once: set it before this call or the
    // manager gets no Safari source. The value itself is read at each query, so a test may switch
    // it from false to true later, but must not reset it.
    std::unique_ptr<BrowserExtensionSuggestionManager> makeManager() {
        BrowserExtensionSuggestionManager::Environment env;
        env.pairedExtensionClientNames = [this] { return pairedNames; };
        // Keeps the manager's handler so that a test can play the desktop by calling activate with
        // an identifier. A second manager that starts replaces the handler of the first.
        env.observeActivations = [this](std::function<void(const QString&)> handler) {
            ++observerCount;
            activate = std::move(handler);
            // Dropping this token does not clear activate, so call activate only while the manager
            // that supplied the handler is alive.
            return std::make_shared<int>(1);
        };
        if (safariEnabled) {
            env.querySafariExtensionState = [this](const QString&, auto completion) {
                ++safariQueries;
                // Answers before the query returns, so the completion runs inside the manager's
                // own call.
                completion(*safariEnabled, std::nullopt);
            };
        }
        env.trackEvent = [this](const std::optional<QString>& name, const QString& path,
                                const std::optional<QVariantMap>& properties) {
            events.push_back({name, path, properties});
        };
        return std::make_unique<BrowserExtensionSuggestionManager>(env, &platform::UserDefaults::standard());
    }
    // Reads the store directly and not through the manager, so the tests check what was really
    // written.
    QVariant stored(const QString& key) { return platform::UserDefaults::standard().value(key); }

    TempHome home;
    QStringList pairedNames;
    // No value means the environment has no Safari source at all; false and true are the answers
    // of one that exists.
    std::optional<bool> safariEnabled;
    int safariQueries = 0;
    int observerCount = 0;
    std::function<void(const QString&)> activate;
    std::vector<Event> events;
};

// Brave counts under Chrome, and the identifier counts the same with or without ".desktop": four
// switches with the suffix and one without make the five that bring the suggestion. A sixth leaves
// the stored count at 5 and sends no second change signal.
TEST_F(SuggestionTest, FiveSwitchesToBraveSuggestChrome) {
    auto manager = makeManager();
    manager->start();
    // Only start() fills the handler; calling an empty std::function would throw.
    ASSERT_TRUE(activate);
    QSignalSpy changes(manager.get(), &BrowserExtensionSuggestionManager::suggestedBrowserChanged);
    for (int i = 0; i < 4; ++i) {
        activate(QStringLiteral("brave-browser.desktop"));
    }
    EXPECT_EQ(manager->suggestedBrowser(), std::nullopt);
    activate(QStringLiteral("brave-browser"));
    EXPECT_EQ(manager->suggestedBrowser(), Browser::chrome);
    EXPECT_EQ(changes.count(), 1);
    activate(QStringLiteral("brave-browser"));
    EXPECT_EQ(stored(kBrowserSwitchCountsKey.key()).toMap(), (QVariantMap{{"Chrome", 5}}));
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SuggestionTest, IdentifiersThatCountForABrowser) {
    struct Case {
        const char* identifier;
        std::optional<Browser> browser;
    };
    const Case cases[] = {
        {"google-chrome", Browser::chrome},   {"google-chrome-beta.desktop", Browser::chrome},
        {"chromium", Browser::chrome},        {"com.google.Chrome", Browser::chrome},
        {"brave-browser", Browser::chrome},   {"microsoft-edge-dev", Browser::chrome},
        {"firefox-esr", Browser::firefox},    {"org.mozilla.firefox", Browser::firefox},
        {"org.example.Surfer", std::nullopt}, {"opera", std::nullopt},
        {"vivaldi-stable", std::nullopt},     {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SupportedBrowser::fromBundleIdentifier(QString::fromLatin1(c.identifier)), c.browser)
            << c.identifier;
    }
    // Spaces around a name and its case do not matter, but the rest must match whole: " chrome "
    // is found, "Google Chrome" is not.
    const std::pair<const char*, std::optional<Browser>> names[] = {
        {" chrome ", Browser::chrome},   {"Brave", Browser::chrome},       {"ARC", Browser::chrome},
        {"Google Chrome", std::nullopt}, {"Microsoft Edge", std::nullopt}, {"firefox", Browser::firefox},
        {"safari", Browser::safari},
    };
    for (const auto& [name, browser] : names) {
        EXPECT_EQ(SupportedBrowser::fromName(QString::fromLatin1(name)), browser) << name;
    }
    EXPECT_FALSE(SupportedBrowser::appIcon(Browser::chrome).isNull());
    EXPECT_TRUE(SupportedBrowser::appIcon(Browser::safari).isNull());
}

TEST_F(SuggestionTest, DismissAndConnectWriteSortedArrays) {
    auto manager = makeManager();
    manager->start();
    // Firefox reaches five first, half a round before Chrome, yet Chrome is suggested once both
    // have five, so arrival order does not decide.
    for (int i = 0; i < 5; ++i) {
        activate(QStringLiteral("firefox-esr"));
        activate(QStringLiteral("google-chrome"));
    }
    EXPECT_EQ(manager->suggestedBrowser(), Browser::chrome);  // earlier in case order
    manager->dismiss(Browser::chrome);
    EXPECT_EQ(manager->suggestedBrowser(), Browser::firefox);
    manager->dismiss(Browser::firefox);
    EXPECT_EQ(manager->suggestedBrowser(), std::nullopt);
    EXPECT_EQ(stored(kDismissedBrowsersKey.key()).toStringList(), (QStringList{"Chrome", "Firefox"}));
    EXPECT_EQ(events.back(), (Event{std::nullopt, "ExtensionSuggestion/Firefox/Dismiss", std::nullopt}));

    QSignalSpy willChange(manager.get(), &BrowserExtensionSuggestionManager::connectedBrowsersWillChange);
    // Registered in the reverse of alphabetical order, so the stored array below shows that the
    // manager sorts before writing.
    manager->registerConnection(Browser::safari);
    manager->registerConnection(Browser::firefox);
    manager->registerConnection(Browser::chrome);
    manager->registerConnection(Browser::chrome);  // already connected: nothing
    EXPECT_EQ(willChange.count(), 3);
    EXPECT_EQ(stored(kConnectedBrowsersKey.key()).toStringList(),
              (QStringList{"Chrome", "Firefox", "Safari"}));
    const auto connectedEvents = std::count_if(events.begin(), events.end(), [](const Event& e) {
        return e.name == QStringLiteral("Extension Connected");
    });
    EXPECT_EQ(connectedEvents, 3);

    // A new manager reads both sets back and no longer counts those browsers.
    auto later = makeManager();
    // This manager is never started, so the connected set must already be there after
    // construction.
    EXPECT_EQ(later->connectedBrowsers(), (QSet<QString>{"Chrome", "Firefox", "Safari"}));
    EXPECT_EQ(
        later->extensionAnalyticsProperties(),
        (QVariantMap{{"Safari Extension", true}, {"Chrome Extension", true}, {"Firefox Extension", true}}));
}

// "Brave" and "Chrome" are both Chrome, and "unknown-tool" is no browser, so three paired names
// give one connection event. The second start() adds neither an observer nor an event.
TEST_F(SuggestionTest, PairedClientsAtStartAndStartingOnce) {
    pairedNames = {"Brave", "unknown-tool", "Chrome"};
    auto manager = makeManager();
    manager->start();
    manager->start();
    EXPECT_EQ(observerCount, 1);
    EXPECT_EQ(events, (std::vector<Event>{{"Extension Connected", "", QVariantMap{{"Browser", "Chrome"}}}}));
    EXPECT_EQ(
        manager->extensionAnalyticsProperties(),
        (QVariantMap{{"Safari Extension", false}, {"Chrome Extension", true}, {"Firefox Extension", false}}));
    // One more than the five that would bring a suggestion; a connected browser is not counted, so
    // the counts key stays unset.
    for (int i = 0; i < 6; ++i) {
        activate(QStringLiteral("google-chrome"));
    }
    EXPECT_EQ(manager->suggestedBrowser(), std::nullopt);
    EXPECT_FALSE(stored(kBrowserSwitchCountsKey.key()).isValid());
}

// One bad entry discards the whole dictionary. Had Chrome's 4 been kept, this switch would make it
// 5 and bring a suggestion; instead Chrome starts again at 1 and Firefox's "4" is gone.
TEST_F(SuggestionTest, CountsThatAreNotIntegersStartAgain) {
    platform::UserDefaults::standard().setValue(kBrowserSwitchCountsKey.key(),
                                                QVariantMap{{"Chrome", 4}, {"Firefox", "4"}});
    auto manager = makeManager();
    manager->start();
    activate(QStringLiteral("google-chrome"));
    EXPECT_EQ(stored(kBrowserSwitchCountsKey.key()).toMap(), (QVariantMap{{"Chrome", 1}}));
    EXPECT_EQ(manager->suggestedBrowser(), std::nullopt);
}

TEST_F(SuggestionTest, SafariStateIsAskedWhenItsSourceExists) {
    safariEnabled = false;
    auto manager = makeManager();
    manager->start();
    EXPECT_EQ(safariQueries, 1);
    // Written behind the manager's back, after it started; updateSuggestion() has to pick the
    // count up from the store.
    platform::UserDefaults::standard().setValue(kBrowserSwitchCountsKey.key(), QVariantMap{{"Safari", 5}});
    manager->updateSuggestion();
    EXPECT_EQ(manager->suggestedBrowser(), Browser::safari);
    // Coming back to this program re-asks; once enabled the suggestion goes away.
    safariEnabled = true;
    // The program's own identifier counts for no browser but triggers a new Safari query, which
    // has been made by the time activate returns. The connection may follow only on a later turn
    // of the event loop, hence the wait below.
    activate(QStringLiteral("com.zellmoor.Quenbrook.desktop"));
    EXPECT_EQ(safariQueries, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->connectedBrowsers().contains("Safari"); }, 5000));
    EXPECT_EQ(manager->suggestedBrowser(), std::nullopt);
    EXPECT_EQ(events.back(), (Event{"Extension Connected", "", QVariantMap{{"Browser", "Safari"}}}));
}

}  // namespace
