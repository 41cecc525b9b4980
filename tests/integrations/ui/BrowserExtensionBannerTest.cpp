// The extension banner and the extension pages over a private set of desktop entries: Brave (no
// Chrome) and Firefox ESR, the https handler, whose program records its arguments.
#include "TestPaths.h"
#include "integrations/BrowserExtensionPages.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/ui/BrowserExtensionSuggestionBanner.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/foundation/UserDefaults.h"

#include "LogCapture.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <glib.h>
#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::test::LogCapture;
using quenbrook::test::TempHome;
using Browser = SupportedBrowser::Browser;

namespace {

// Builds a private desktop with two browsers whose launch command writes its arguments to a text
// file, so that opening a page can be checked without a real browser. The environment is
// redirected during static initialization, before GLib remembers its folders. Each banner test
// then feeds application activations to a suggestion manager through a captured handler and checks
// the banner that follows. Alerts and analytics paths are collected by process-wide hooks, which
// are cleared after each test.
void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text);
    }
}

// Before anything asks GIO (it reads the XDG variables once).
struct Entries {
    Entries() {
        // Static, so the folder outlives this constructor and is removed when the process exits.
        static QTemporaryDir dir;
        root = dir.path();
        // All four variables point below the temporary root, which keeps the browsers and default
        // handlers installed on the machine out of the results.
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/dirs/data")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/dirs/config")).toLocal8Bit());
        // The symbols still come from the system's icon themes.
        QDir().mkpath(root + QStringLiteral("/dirs/data"));
        QFile::link(QStringLiteral("/usr/share/icons"), root + QStringLiteral("/dirs/data/icons"));
        // GLib keeps the folders from the first call, so asking now fixes them to the temporary
        // ones, whatever changes the environment later.
        g_get_user_data_dir();
        g_get_user_config_dir();
        g_get_system_data_dirs();
        g_get_system_config_dirs();
        // The solid colors tell the icons apart: one pixel is enough to see whose icon the banner
        // shows.
        write(QStringLiteral("brave-browser"), QStringLiteral("Brave Web Browser"), Qt::blue);
        write(QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), Qt::green);
        // The cache is where GIO looks up which applications handle a scheme; both browsers are
        // listed for http and https.
        writeText(root + QStringLiteral("/data/applications/mimeinfo.cache"),
                  "[MIME Cache]\nx-scheme-handler/https=firefox-esr.desktop;brave-browser.desktop;\n"
                  "x-scheme-handler/http=firefox-esr.desktop;brave-browser.desktop;\n");
        // Makes Firefox the default for both schemes, so a page opened in the default browser ends
        // up in Firefox's record file.
        writeText(root + QStringLiteral("/config/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop\n"
                  "x-scheme-handler/https=firefox-esr.desktop\n");
    }
    void write(const QString& identifier, const QString& name, Qt::GlobalColor color) {
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(color);
        const QString iconPath = root + QLatin1Char('/') + identifier + QStringLiteral(".png");
        icon.save(iconPath, "PNG");
        // Each entry starts the test helper with a record file of its own, so a test can tell
        // which browser was launched and with what.
        const QString program = QStringLiteral(QB_TEST_HELPER " record-args ") + recordFile(identifier);
        // The three-argument arg fills %1 to %3 in one pass and leaves %u alone, as it isn't a
        // numbered marker. GIO replaces %u with the address when it launches the entry.
        writeText(root + QStringLiteral("/data/applications/") + identifier + QStringLiteral(".desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2 %u\nIcon=%3\n"
                                 "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                      .arg(name, program, iconPath)
                      .toUtf8());
    }
    QString recordFile(const QString& identifier) const {
        return root + QStringLiteral("/records/") + identifier + QStringLiteral(".txt");
    }
    // Gives one string for each non-empty line. A record file that doesn't exist yet gives an
    // empty list, so callers can poll until the launched program has written it.
    QStringList recorded(const QString& identifier) const {
        QFile file(recordFile(identifier));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString root;
};

// Built on the first call and never deleted, so the reference stays valid until the process ends.
const Entries& entries() {
    static Entries* value = new Entries();
    return *value;
}
// Initializing this constant runs the Entries constructor before any test body, and so before the
// code under test can ask GIO for applications.
const bool kEntriesReady = (entries(), true);

struct Alert {
    BrowserExtensionPages::AlertStyle style;
    QString message;
    QString informative;
};

class BannerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entries doesn't create this folder, and the record files are written into it.
        QDir().mkpath(entries().root + QStringLiteral("/records"));
        BrowserExtensionSuggestionManager::Environment environment;
        // Replaces the real watch on application switches: the manager's handler is kept so that
        // tests can call it directly. The returned pointer merely stands in for a subscription.
        environment.observeActivations = [this](std::function<void(const QString&)> handler) {
            activate = std::move(handler);
            return std::make_shared<int>(0);
        };
        manager = std::make_unique<BrowserExtensionSuggestionManager>(environment,
                                                                      &platform::UserDefaults::standard());
        manager->start();
        // Keeps only the path; the event name and the properties are dropped.
        IntegrationsAnalytics::setSink([this](const std::optional<QString>&, const QString& path,
                                              const std::optional<QVariantMap>&) { paths.append(path); });
        BrowserExtensionPages::setAlertPresenter([this](BrowserExtensionPages::AlertStyle style,
                                                        const QString& message, const QString& informative) {
            alerts.push_back({style, message, informative});
        });
    }
    // The sink and the alert presenter capture this fixture, and all three hooks outlive a single
    // test, so they are reset here, together with any Safari substitute a test has installed.
    void TearDown() override {
        IntegrationsAnalytics::setSink({});
        BrowserExtensionPages::setAlertPresenter({});
        BrowserExtensionPages::setSafariServices(nullptr);
    }
    // Usable only once the manager has subscribed, because calling an empty std::function throws.
    // In these tests the default of five activations is enough for a browser to qualify.
    void switchTo(const QString& identifier, int times = 5) {
        for (int i = 0; i < times; ++i) {
            activate(identifier);
        }
    }

    TempHome home;
    std::function<void(const QString&)> activate;
    std::unique_ptr<BrowserExtensionSuggestionManager> manager;
    QStringList paths;
    std::vector<Alert> alerts;
};

TEST_F(BannerTest, NoSuggestionTakesNoRoom) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // With no margins or spacing the window's height hint is exactly the list's 100, so any room
    // taken by the hidden banner would show as a larger number.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* list = new QWidget(&window);
    list->setFixedHeight(100);
    layout->addWidget(list);
    auto* banner = new BrowserExtensionSuggestionBanner(manager.get(), &window);
    layout->addWidget(banner);
    window.show();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(window.sizeHint().height(), 100);
    // The banner is already in the layout, so it has to show itself when the suggestion arrives;
    // nothing here calls show on it.
    switchTo(QStringLiteral("firefox-esr"));
    EXPECT_FALSE(banner->isHidden());
    EXPECT_GT(window.sizeHint().height(), 100);
}

TEST_F(BannerTest, ChromeWithOnlyBraveShowsBravesIconAndTheGenericTitle) {
    BrowserExtensionSuggestionBanner banner(manager.get());
    // Activations of Brave count towards the Chrome extension. As there is no Chrome entry, the
    // title avoids naming a browser and the icon comes from Brave.
    switchTo(QStringLiteral("brave-browser"));
    ASSERT_EQ(banner.shownBrowser(), Browser::chrome);
    EXPECT_EQ(banner.titleText(), QStringLiteral("Save pages from your browser to Quenbrook"));
    EXPECT_EQ(banner.callToActionText(), QStringLiteral("Get the Chrome Extension"));
    ASSERT_TRUE(banner.showsIcon());
    const QImage shown = banner.shownIcon().pixmap(QSize(16, 16)).toImage();
    // The center pixel of the 16 by 16 icon: blue is Brave's, green would be Firefox's.
    EXPECT_EQ(shown.pixelColor(8, 8), QColor(Qt::blue));
    // Neither button takes the keyboard focus, so clicking the banner leaves it where it was.
    EXPECT_EQ(banner.mainButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(banner.closeButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(banner.closeButton()->accessibleName(), QStringLiteral("Dismiss browser extension suggestion"));
    EXPECT_EQ(banner.closeButton()->toolTip(), QStringLiteral("Don\u2019t show this again"));
}

TEST_F(BannerTest, DismissingChromeWhileFirefoxQualifiesSwitchesAtOnce) {
    BrowserExtensionSuggestionBanner banner(manager.get());
    switchTo(QStringLiteral("brave-browser"));
    switchTo(QStringLiteral("firefox-esr"));
    // Both browsers now have five activations. Chrome qualified first and stays, even though
    // Firefox was used last.
    ASSERT_EQ(banner.shownBrowser(), Browser::chrome);
    banner.closeButton()->click();
    // Checked without waiting: the click dismisses Chrome and the banner moves on to Firefox
    // within the same call, staying visible throughout.
    EXPECT_EQ(banner.shownBrowser(), Browser::firefox);
    EXPECT_EQ(banner.titleText(), QStringLiteral("Save pages from Firefox to Quenbrook"));
    EXPECT_EQ(banner.callToActionText(), QStringLiteral("Get the Firefox Extension"));
    EXPECT_FALSE(banner.isHidden());
}

TEST_F(BannerTest, AFirefoxClickRecordsThePathAndOpensTheAddOnsPageInTheDefaultBrowser) {
    BrowserExtensionSuggestionBanner banner(manager.get());
    switchTo(QStringLiteral("firefox-esr"));
    // A banner without a parent has no layout to size it, so it gets a fixed width and its own
    // preferred height before the picture is taken.
    banner.resize(560, banner.sizeHint().height());
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    EXPECT_TRUE(banner.grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/extension-banner.png")));
    banner.mainButton()->click();
    EXPECT_EQ(paths, QStringList{"ExtensionSuggestion/Firefox/Install"});
    // The browser entry runs as a separate process, so its record appears some time after the
    // click; the wait gets a larger limit for that reason.
    ASSERT_TRUE(
        test::waitUntil([&] { return !entries().recorded(QStringLiteral("firefox-esr")).isEmpty(); }, 20000));
    // The whole list is compared, so the helper must have been started with this one address and
    // nothing else.
    EXPECT_EQ(entries().recorded(QStringLiteral("firefox-esr")),
              QStringList{"https://addons.mozilla.org/en-US/firefox/addon/save-to-quenbrook/"});
    // Installing does not change the suggestion by itself.
    EXPECT_EQ(banner.shownBrowser(), Browser::firefox);
}

TEST_F(BannerTest, SafariMissingGivesTheAlertAndTheLogLine) {
    LogCapture log;
    // No Safari substitute is installed here, so the default lookup runs and fails, which leads to
    // the critical alert.
    BrowserExtensionPages::openBrowserExtensionPage(QStringLiteral("Menu/Safari"), Browser::safari);
    // Fatal on a timeout, because the lines below read the first alert.
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
    EXPECT_EQ(paths, QStringList{"Menu/Safari"});
    EXPECT_EQ(alerts[0].style, BrowserExtensionPages::AlertStyle::critical);
    EXPECT_EQ(alerts[0].message, QStringLiteral("Couldn\u2019t open Safari extension settings"));
    // The text joins the fixed instructions and the reason for the failure with a blank line
    // between them.
    EXPECT_EQ(alerts[0].informative,
              QStringLiteral("Open Safari > Settings > Extensions to enable Save to Quenbrook."
                             "\n\nSafari could not be found on this computer."));
    const QString id = BrowserExtensionSuggestionManager::safariExtensionBundleIdentifier();
    EXPECT_TRUE(log.contains(QStringLiteral("showSafariPreferences id=") + id +
                             QStringLiteral(" error=NSCocoaErrorDomain/4")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

// Stands in for a computer where Safari is found and starts, but doesn't know the extension. Only
// the last step fails, so the test reaches the error for a missing extension. The completions run
// inside the call itself, and the identifier asked for is kept for the test to compare.
class FakeSafari : public SafariServices {
  public:
    std::optional<platform::Error> findSafari() override { return std::nullopt; }
    void launchSafari(Completion completion) override { completion(std::nullopt); }
    void showSettingsForExtension(const QString& identifier, Completion completion) override {
        shown = identifier;
        completion(
            platform::Error(QString(kSafariErrorDomain), kNoExtensionFound, QStringLiteral("not found")));
    }
    QString shown;
};

TEST_F(BannerTest, SafariWithoutTheExtensionGivesTheWarningAlert) {
    // Shared ownership lets the test read the recorded identifier after handing the object over.
    auto safari = std::make_shared<FakeSafari>();
    BrowserExtensionPages::setSafariServices(safari);
    LogCapture log;
    BrowserExtensionPages::openBrowserExtensionPage(QStringLiteral("ExtensionSuggestion/Safari/Install"),
                                                    Browser::safari);
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
    const QString id = BrowserExtensionSuggestionManager::safariExtensionBundleIdentifier();
    EXPECT_EQ(safari->shown, id);
    // A warning here, not the critical style used when Safari itself is missing: the error's
    // domain and code decide which alert appears.
    EXPECT_EQ(alerts[0].style, BrowserExtensionPages::AlertStyle::warning);
    EXPECT_EQ(alerts[0].message, QStringLiteral("Safari doesn\u2019t see the Save to Quenbrook extension"));
    EXPECT_TRUE(
        alerts[0].informative.startsWith(QStringLiteral("Open Safari > Settings > Extensions and check")));
    // The identifier and the error are looked for separately, so this doesn't require them to be
    // in one log message.
    EXPECT_TRUE(log.contains(QStringLiteral("showSafariPreferences id=") + id));
    EXPECT_TRUE(log.contains(QStringLiteral("error=SFErrorDomain/1")));
}

}  // namespace
