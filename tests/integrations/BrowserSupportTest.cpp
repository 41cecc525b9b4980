// Known browsers over fake desktop entries: the installed list, names to identifiers, opening.
#include "integrations/BrowserSupport.h"

#include "DesktopEntryFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::DesktopEntryFixture;

namespace {

// Supplies both the installed entries and the recorders that the opening tests read; it is set up
// before the first test runs.
const DesktopEntryFixture& fixture = DesktopEntryFixture::install();

// Outer spaces go, inner runs of spaces become one, and case is lowered. A final "browser" is
// dropped only as a separate word after another: "  BRAVE   browser \n" becomes "brave", while
// "bravebrowser" and "browser" alone stay as they are.
TEST(BrowserSupportTest, NameNormalisation) {
    const std::pair<const char*, const char*> cases[] = {
        {"Brave Browser", "brave"}, {"  BRAVE   browser \n", "brave"},  {"bravebrowser", "bravebrowser"},
        {"Safari", "safari"},       {"Google Chrome", "google chrome"}, {"browser", "browser"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(BrowserSupport::normalizedName(QString::fromLatin1(input)), QString::fromLatin1(expected))
            << input;
    }
}

TEST(BrowserSupportTest, InstalledBrowsers) {
    // Chrome's row lists google-chrome; Chromium (another candidate of that row) and the unknown http
    // handler appear under their own names; sorted by name.
    const QList<BrowserSupport::InstalledBrowser> expected = {
        {"Brave", "brave-browser"}, {"Chrome", "google-chrome"},      {"Chromium", "chromium"},
        {"Firefox", "firefox-esr"}, {"Surfer", "org.example.Surfer"},
    };
    EXPECT_EQ(BrowserSupport::installedBrowsers(), expected);
    const QVariantList dictionaries = BrowserSupport::getInstalledBrowserDictionaries();
    // Stops the test before at(1) could read past the end of a shorter list. The dictionaries keep
    // the order of the list above, so index 1 is Chrome.
    ASSERT_EQ(dictionaries.size(), expected.size());
    EXPECT_EQ(dictionaries.at(1).toMap(),
              (QVariantMap{{"displayName", "Chrome"}, {"bundleIdentifier", "google-chrome"}}));
    EXPECT_EQ(BrowserSupport::defaultBrowserBundleIdentifier(), std::optional<QString>("firefox-esr"));
}

// Having an identifier and being installed are separate answers: "Edge" gives microsoft-edge but
// does not exist here. "Google Chrome" normalises to "google chrome", which is not a known name,
// so it has no identifier even though Chrome is installed. "Surfer" is found through its desktop
// entry's name.
TEST(BrowserSupportTest, NamesToIdentifiers) {
    struct Case {
        const char* name;
        std::optional<QString> identifier;
        bool exists;
    };
    const Case cases[] = {
        {"Brave Browser", QStringLiteral("brave-browser"), true},
        {"brave", QStringLiteral("brave-browser"), true},
        {" BRAVE browser ", QStringLiteral("brave-browser"), true},
        {"bravebrowser", std::nullopt, false},
        {"Google Chrome", std::nullopt, false},
        {"Microsoft Edge", std::nullopt, false},
        {"Chrome", QStringLiteral("google-chrome"), true},
        {"chromium", QStringLiteral("chromium"), true},
        {"firefox", QStringLiteral("firefox-esr"), true},
        {"Edge", QStringLiteral("microsoft-edge"), false},  // known but not installed
        {"safari", std::nullopt, false},                    // no Linux build
        {"Surfer", QStringLiteral("org.example.Surfer"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserSupport::bundleIdentifierFor(QString::fromLatin1(c.name)), c.identifier) << c.name;
        EXPECT_EQ(BrowserSupport::browserExists(QString::fromLatin1(c.name)), c.exists) << c.name;
        // The icon is null exactly when the browser does not exist, so a known identifier alone is
        // not enough to get one.
        EXPECT_EQ(BrowserSupport::browserIconFor(QString::fromLatin1(c.name)).isNull(), !c.exists) << c.name;
    }
}

TEST(BrowserSupportTest, OpeningInABrowserOrTheDefault) {
    struct Case {
        const char* browser;
        const char* receiver;  // the entry whose recorder gets the address
    };
    const Case cases[] = {
        {"Brave Browser", "brave-browser"},
        {"chrome", "google-chrome"},
        {"Google Chrome", "firefox-esr"},  // resolves to nothing: the default handler
        {"Edge", "firefox-esr"},           // known, not installed
    };
    // The percent escape, "&" and ";" must reach the browser unchanged and as a single argument;
    // splitting or decoding on the way would make the recorded list differ.
    const QString url = QStringLiteral("https://example.org/a%20b?x=1&y=2;z");
    for (const Case& c : cases) {
        // Without this, an address recorded for an earlier case could satisfy the wait below,
        // since several cases share firefox-esr.
        fixture.clearRecords();
        EXPECT_TRUE(BrowserSupport::openURLString(url, QString::fromLatin1(c.browser))) << c.browser;
        const QString receiver = QString::fromLatin1(c.receiver);
        // A true result only says the launch was accepted; the recorder's output appears later, so
        // it is polled for up to ten seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.recordedArguments(receiver).isEmpty(); }, 10000))
            << c.browser;
        EXPECT_EQ(fixture.recordedArguments(receiver), QStringList{url}) << c.browser;
    }
    // Chrome is installed, so it is the address that gets refused here, and the default handler is
    // not tried in its place.
    EXPECT_FALSE(BrowserSupport::openURLString(QStringLiteral("not a url"), QStringLiteral("chrome")));
}

TEST(BrowserSupportTest, AnIdentifierNotInstalledOpensWithTheDefaultHandler) {
    // An identifier works with or without ".desktop", while the recorder is named without it. An
    // identifier with no entry goes to firefox-esr, the default handler.
    const std::pair<const char*, const char*> cases[] = {
        {"chromium", "chromium"},
        {"org.example.Surfer.desktop", "org.example.Surfer"},
        {"not-installed", "firefox-esr"},
    };
    const QString url = QStringLiteral("https://example.org/page");
    for (const auto& [identifier, receiver] : cases) {
        fixture.clearRecords();
        EXPECT_TRUE(BrowserSupport::openURLStringWithBundleIdentifier(url, QString::fromLatin1(identifier)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fixture.recordedArguments(receiver).isEmpty(); }, 10000))
            << identifier;
        EXPECT_EQ(fixture.recordedArguments(receiver), QStringList{url});
    }
    EXPECT_FALSE(BrowserSupport::openURLStringWithBundleIdentifier(QStringLiteral("not a url"), "chromium"));
}

}  // namespace
