// The connect-tools view offscreen: installed browsers and applications (answered by a fake), stored
// items, the Hookmark permission (a fake), the suggestion manager's connections and the analytics.
#include "TestPaths.h"
#include "integrations/AppInstallationChecker.h"
#include "integrations/AutomationPermission.h"
#include "integrations/BrowserExtensionPages.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "integrations/ConnectToolsModel.h"
#include "integrations/IntegrationsAnalytics.h"
#include "integrations/ManualLinks.h"
#include "integrations/ui/ConnectToolsView.h"
#include "model/FileItem.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace quenbrook;
using quenbrook::test::TempHome;
using Browser = SupportedBrowser::Browser;

namespace {

// GIO sees an empty tree, so the browsers' identifiers are the table's first candidates.
const bool kEmptyApplicationTree = [] {
    // The directory object is a static inside the lambda, so it lives until the process exits and
    // is removed then. A plain local would be deleted as soon as the lambda returned, leaving the
    // variables pointing at nothing.
    static QTemporaryDir dir;
    // Each variable gets its own subdirectory, named after itself, such as <dir>/XDG_DATA_HOME.
    // This runs while the program's globals are initialised, so the values are in place before a
    // test starts.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        qputenv(name, (dir.path() + QLatin1Char('/') + QLatin1String(name)).toLocal8Bit());
    }
    // The symbols still come from the system's icon themes.
    QDir().mkpath(dir.path() + QStringLiteral("/XDG_DATA_DIRS"));
    // QFile::link takes the target first and the new link second, and it doesn't create parent
    // directories, so the mkpath above has to come first. The data directory then holds an icons
    // entry and no applications entry.
    QFile::link(QStringLiteral("/usr/share/icons"), dir.path() + QStringLiteral("/XDG_DATA_DIRS/icons"));
    return true;
}();

// Answers permission questions from two settable values and keeps a log of what was asked. The log
// is appended to and copied under the mutex, so a test can read it while another thread is asking.
class FakePermission : public AutomationPermission {
  public:
    int determinePermission(const QString& bundleIdentifier, bool prompt) override {
        std::lock_guard lock(mutex);
        // Logs the question as the identifier plus its mode, for example "com.cogsciapps.hook
        // quiet", so that one string comparison checks both.
        asked.append(bundleIdentifier + (prompt ? QStringLiteral(" prompt") : QStringLiteral(" quiet")));
        // The second answer applies to a prompting question when it has been set; otherwise the
        // plain answer is given. With answer at "consent required" and answerAfterPrompt at
        // "permitted", quiet questions still get "consent required", even after a prompt.
        return prompt && answerAfterPrompt ? *answerAfterPrompt : answer;
    }
    // Returns a copy taken under the lock, so the caller can search it without holding the mutex.
    QStringList questions() {
        std::lock_guard lock(mutex);
        return asked;
    }
    std::mutex mutex;
    int answer = AutomationPermission::kUnavailable;
    // Left empty, a prompting question gets the same answer as a quiet one.
    std::optional<int> answerAfterPrompt;
    QStringList asked;
};

class ConnectToolsTest : public ::testing::Test {
  protected:
    // The hooks set here are static and their lambdas capture the fixture, so TearDown has to
    // clear each of them before the fixture is destroyed.
    void SetUp() override {
        // The set is consulted when the question is asked, not copied here, so a test can fill it
        // after SetUp as long as it does so before showView().
        AppInstallationChecker::setInstalledCheckForTesting(
            [this](const QString& identifier) { return installed.contains(identifier); });
        // The expectations inside the sink hold for whatever the view records in these tests: a
        // bare path, with neither an event name nor properties.
        IntegrationsAnalytics::setSink([this](const std::optional<QString>& name, const QString& path,
                                              const std::optional<QVariantMap>& properties) {
            EXPECT_FALSE(name.has_value());
            EXPECT_FALSE(properties.has_value());
            paths.append(path);
        });
        platform::Workspace::setURLOpenerForTesting([this](const QUrl& url, QString*) {
            // Manual and settings links land in the same list as the extension pages below, so the
            // list keeps the order of clicks across both openers.
            opened.append(url.toString());
            return true;
        });
        BrowserExtensionPages::setPageOpenerForTesting(
            [this](const QUrl& page, const QString& browser, std::function<void(bool)> done) {
                opened.append(page.toString());
                openedIn.append(browser);
                // The result is delivered before the opener returns, so an alert caused by a
                // failed opening is already recorded when click() comes back to the test.
                done(pagesOpen);
            });
        // Of the two strings passed to the presenter, the first is kept and the second dropped, so
        // the tests check the message and not the text that goes with it.
        BrowserExtensionPages::setAlertPresenter([this](BrowserExtensionPages::AlertStyle,
                                                        const QString& message,
                                                        const QString&) { alerts.append(message); });
        // The manager and the data model are made before the view because showView() hands the
        // view plain pointers to both.
        manager = std::make_unique<BrowserExtensionSuggestionManager>(
            BrowserExtensionSuggestionManager::Environment{}, &platform::UserDefaults::standard());
        dataModel = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
    }
    void TearDown() override {
        // The view goes first: it holds plain pointers to the manager and the data model, and its
        // actions reach the hooks cleared below.
        view.reset();
        AppInstallationChecker::setInstalledCheckForTesting({});
        IntegrationsAnalytics::setSink({});
        platform::Workspace::setURLOpenerForTesting({});
        BrowserExtensionPages::setPageOpenerForTesting({});
        BrowserExtensionPages::setAlertPresenter({});
        // Drained while the model and the temporary home still exist. Members are destroyed after
        // TearDown, in reverse order of declaration, so the model goes before the home that
        // contains its data path.
        ASSERT_TRUE(test::drainDataModel(*dataModel));
    }

    // Inserts the item in the UI context without saving it here, so a view that is to count the
    // item has to see unsaved objects of that context too.
    void addItemFrom(const QString& application) {
        FileItem* item = FileItem::insertInManagedObjectContext(dataModel->uiContext().get());
        item->setSourceApplicationName(application);
    }

    // Call this after the installed set, the permission answer, the stored items and the earlier
    // connections are prepared, since the view may read them as soon as it is built. The context
    // string "Onboarding" becomes the first part of the recorded paths, as in
    // "Onboarding/Connect/Chrome".
    void showView() {
        view = std::make_unique<ConnectToolsView>(QStringLiteral("Onboarding"), nullptr, permission,
                                                  manager.get(), dataModel.get());
        view->resize(420, 400);
        view->show();
        // A failed assertion here leaves this helper but not the test that called it. Tests still
        // wait for their rows afterwards, because one drain of the main queue need not bring in
        // every answer.
        ASSERT_TRUE(test::drainMainQueue());
    }

    // "title|subtitle|action" per row ("Connected" in place of the action), in the order shown.
    QStringList rows() const {
        QStringList out;
        for (IntegrationRowView* row : view->findChildren<IntegrationRowView*>()) {
            // Hidden rows are skipped, so the list reflects what the user sees and not which row
            // widgets exist.
            if (!row->isVisible()) {
                continue;
            }
            // A connected row has no button named "action", and the missing button is what gets
            // reported as "Connected". The title and subtitle labels, in contrast, are required in
            // each visible row, since they are read without a check.
            const auto* button = row->findChild<QPushButton*>(QStringLiteral("action"));
            out.append(row->findChild<QLabel*>(QStringLiteral("title"))->text() + QLatin1Char('|') +
                       row->findChild<QLabel*>(QStringLiteral("subtitle"))->text() + QLatin1Char('|') +
                       (button ? button->text() : QStringLiteral("Connected")));
        }
        return out;
    }
    QStringList headers() const {
        QStringList out;
        for (QLabel* label : view->findChildren<QLabel*>()) {
            // Section titles and the footer are gathered in one list, so a case with no rows at
            // all can expect the footer's advice in the place of section titles.
            if (label->isVisible() && (label->objectName() == QLatin1String("sectionHeader") ||
                                       label->objectName() == QLatin1String("footer"))) {
                out.append(label->text());
            }
        }
        return out;
    }
    // Compares the whole list, order and number of rows included, until it matches or the wait
    // gives up and returns false. Callers print rows() on failure to show where it stopped.
    bool waitForRows(const QStringList& expected) {
        return test::waitUntil([&] { return rows() == expected; });
    }
    // Returns null both when no visible row has the title and when the row is connected and so has
    // no button. Callers wait for the row in its unconnected state before they click the result.
    QPushButton* actionOf(const QString& title) const {
        for (IntegrationRowView* row : view->findChildren<IntegrationRowView*>()) {
            if (row->isVisible() && row->row().title == title) {
                return row->findChild<QPushButton*>(QStringLiteral("action"));
            }
        }
        return nullptr;
    }

    // Declared first so that it is destroyed last, after the data model.
    TempHome home;
    QSet<QString> installed;
    QStringList paths;
    QStringList opened;
    QStringList openedIn;  // the browser each extension page was opened in
    // The result given to the page opener's callback; false plays the part of a machine where no
    // browser could open the page.
    bool pagesOpen = true;
    QStringList alerts;
    // Shared with the view, so a test can change the answer while the view is up and the next
    // question gets the new one.
    std::shared_ptr<FakePermission> permission = std::make_shared<FakePermission>();
    std::unique_ptr<BrowserExtensionSuggestionManager> manager;
    std::unique_ptr<ZMDataModel> dataModel;
    std::unique_ptr<ConnectToolsView> view;
};

// Expected when neither section has a row, which includes a machine with nothing but Raycast. With
// DEVONthink alone the expected header is just the application section's title, without this
// advice.
const QString kNothingInstalled = QStringLiteral(
    "No browser with a Quenbrook extension is installed. Firefox, Chrome, Chromium, Brave and Microsoft Edge "
    "each have one: install one of them to save the pages you visit.");

struct RowsCase {
    std::string name;
    // Application identifiers as the installed check receives them, such as "brave-browser", not
    // the titles shown in the rows.
    QStringList installed;
    QStringList itemSources;
    // Raw values of SupportedBrowser. They name the extension's browser and not the installed one:
    // Brave's case says "Chrome" here.
    QStringList connected;
    QStringList headers;
    QStringList rows;
};

class ConnectToolsRowsTest : public ConnectToolsTest, public ::testing::WithParamInterface<RowsCase> {};

// The state is set up completely before the view is built, so this checks the first filling of the
// rows and not a later refresh.
TEST_P(ConnectToolsRowsTest, Rows) {
    const RowsCase& c = GetParam();
    installed = QSet<QString>(c.installed.begin(), c.installed.end());
    for (const QString& source : c.itemSources) {
        addItemFrom(source);
    }
    for (const QString& browser : c.connected) {
        // The optional is dereferenced unchecked, so a case has to use a valid raw value such as
        // "Chrome" or "Firefox".
        manager->markConnected(*SupportedBrowser::fromRawValue(browser));
    }
    showView();
    EXPECT_TRUE(waitForRows(c.rows)) << rows().join(QLatin1Char('\n')).toStdString();
    // When a case expects no rows, the wait above can succeed before the view has filled in. The
    // header text is then what shows that the view reached its final state.
    EXPECT_TRUE(test::waitUntil([&] { return headers() == c.headers; }))
        << headers().join(QLatin1Char('\n')).toStdString();
}

const QString kBrowsers = QStringLiteral("Browsers");
const QString kApps = QStringLiteral("Apps on this computer");

// The Chrome row takes the name of the browser that stands in for it: Brave with a Chrome
// connection reads "Brave|...|Connected", while Chrome and Edge together give a single row named
// "Chrome". An item from "Mail" doesn't connect DEVONthink, but "DEVONthink 3" and "devonthink
// pro" do. The last case lists LaunchBar first and Firefox last, yet expects the browser first and
// then DEVONthink, Hookmark, Alfred and LaunchBar. Its Hookmark row says "Set Up" because the fake
// answers kUnavailable by default.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectToolsRowsTest,
    ::testing::Values(RowsCase{"nothing installed says what to install", {}, {}, {}, {kNothingInstalled}, {}},
                      RowsCase{"only raycast has no application section",
                               {"com.raycast.macos"},
                               {},
                               {},
                               {kNothingInstalled},
                               {}},
                      RowsCase{"chromium is named as itself in the chrome row",
                               {"chromium"},
                               {},
                               {},
                               {kBrowsers},
                               {"Chromium|From the Chrome Web Store|Get Extension"}},
                      RowsCase{"brave stands in for chrome and shows its connection",
                               {"brave-browser"},
                               {},
                               {"Chrome"},
                               {kBrowsers},
                               {"Brave|From the Chrome Web Store|Connected"}},
                      RowsCase{"chrome and edge give one chrome row",
                               {"google-chrome", "microsoft-edge", "firefox"},
                               {},
                               {},
                               {kBrowsers},
                               {"Chrome|From the Chrome Web Store|Get Extension",
                                "Firefox|From Firefox Add-ons|Get Extension"}},
                      RowsCase{"devonthink without items asks for a smart rule",
                               {"com.devon-technologies.think3"},
                               {"Mail"},
                               {},
                               {kApps},
                               {"DEVONthink|Add a Smart Rule to send opened documents|Set Up"}},
                      RowsCase{"items from devonthink 3 connect it",
                               {"com.devon-technologies.think"},
                               {"DEVONthink 3"},
                               {},
                               {kApps},
                               {"DEVONthink|Opened documents appear in Quenbrook|Connected"}},
                      RowsCase{"lower case devonthink pro counts too",
                               {"com.devon-technologies.think"},
                               {"devonthink pro"},
                               {},
                               {kApps},
                               {"DEVONthink|Opened documents appear in Quenbrook|Connected"}},
                      RowsCase{"every application in display order with a browser",
                               {"at.obdev.LaunchBar", "com.runningwithcrayons.Alfred",
                                "com.cogsciapps.hook-vandry", "com.devon-technologies.think", "firefox"},
                               {},
                               {"Firefox"},
                               {kBrowsers, kApps},
                               {"Firefox|From Firefox Add-ons|Connected",
                                "DEVONthink|Add a Smart Rule to send opened documents|Set Up",
                                "Hookmark|See which items have hooks|Set Up",
                                "Alfred|Browse recent items from Alfred|Get Workflow",
                                "LaunchBar|Open recent items from LaunchBar|Set Up"}}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct PermissionCase {
    std::string name;
    // The literal number the fake returns, so the case pins the numeric value that the view has to
    // understand as well as the wording.
    int answer;
    QString row;
};

class HookmarkPermissionTest : public ConnectToolsTest,
                               public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(HookmarkPermissionTest, RowFollowsTheAnswer) {
    // Two identifiers are installed but a single Hookmark row is expected below.
    installed = {QStringLiteral("com.cogsciapps.hook"), QStringLiteral("com.cogsciapps.hook-vandry")};
    permission->answer = GetParam().answer;
    showView();
    EXPECT_TRUE(waitForRows({GetParam().row})) << rows().join(QLatin1Char('\n')).toStdString();
    // Both editions: the direct one is asked, without prompting.
    EXPECT_EQ(permission->questions().value(0), QStringLiteral("com.cogsciapps.hook quiet"));
}

// The same row ends in four ways: 0 leaves no button, -1744 offers the prompt, -1743 leads to the
// settings, and a number without its own meaning, here -600, falls back to "Set Up".
INSTANTIATE_TEST_SUITE_P(
    Answers, HookmarkPermissionTest,
    ::testing::Values(
        PermissionCase{"permitted", 0, "Hookmark|See which items have hooks|Connected"},
        PermissionCase{"consent required", -1744, "Hookmark|See which items have hooks|Allow Access"},
        PermissionCase{"not permitted", -1743, "Hookmark|See which items have hooks|Open Settings"},
        PermissionCase{"anything else", -600, "Hookmark|See which items have hooks|Set Up"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The quiet question made on showing gives "consent required", and the click then asks with a
// prompt. The fake's quiet answer doesn't change, so the row can turn "Connected" only from the
// answer to the prompt.
TEST_F(ConnectToolsTest, AllowAccessRecordsItsPathAndAsksWithPrompting) {
    installed = {QStringLiteral("com.cogsciapps.hook-vandry")};
    permission->answer = AutomationPermission::kWouldRequireUserConsent;
    permission->answerAfterPrompt = AutomationPermission::kPermitted;
    showView();
    ASSERT_TRUE(waitForRows({"Hookmark|See which items have hooks|Allow Access"}));
    actionOf(QStringLiteral("Hookmark"))->click();
    EXPECT_TRUE(waitForRows({"Hookmark|See which items have hooks|Connected"}));
    EXPECT_EQ(paths, QStringList{"Onboarding/Connect/Hookmark/Allow"});
    EXPECT_TRUE(permission->questions().contains(QStringLiteral("com.cogsciapps.hook-vandry prompt")));
}

TEST_F(ConnectToolsTest, AnActivationRefreshesTheRows) {
    installed = {QStringLiteral("com.cogsciapps.hook"), QStringLiteral("com.devon-technologies.think")};
    permission->answer = AutomationPermission::kNotPermitted;
    showView();
    ASSERT_TRUE(waitForRows({"DEVONthink|Add a Smart Rule to send opened documents|Set Up",
                             "Hookmark|See which items have hooks|Open Settings"}));
    // The user allowed it in the settings and an item arrived from DEVONthink meanwhile.
    permission->answer = AutomationPermission::kPermitted;
    addItemFrom(QStringLiteral("DEVONthink"));
    // Called directly in place of a real window activation. Both changes above have to show after
    // this one call: the permission must be asked again and the stored items looked up again.
    view->applicationDidBecomeActive();
    EXPECT_TRUE(waitForRows({"DEVONthink|Opened documents appear in Quenbrook|Connected",
                             "Hookmark|See which items have hooks|Connected"}));
}

// No activation is simulated here, so the view has to learn of the new connection from the
// manager. registerConnection() is used for this, where the tests that prepare a connection before
// showing call markConnected().
TEST_F(ConnectToolsTest, AConnectionRegisteredWhileShownTurnsItsRowConnected) {
    installed = {QStringLiteral("google-chrome")};
    showView();
    ASSERT_TRUE(waitForRows({"Chrome|From the Chrome Web Store|Get Extension"}));
    manager->registerConnection(Browser::chrome);
    EXPECT_TRUE(waitForRows({"Chrome|From the Chrome Web Store|Connected"}));
}

TEST_F(ConnectToolsTest, EveryActionRecordsItsPathAndOpensItsPage) {
    installed = {QStringLiteral("google-chrome"),
                 QStringLiteral("firefox"),
                 QStringLiteral("com.devon-technologies.think"),
                 QStringLiteral("com.cogsciapps.hook"),
                 QStringLiteral("com.runningwithcrayons.Alfred"),
                 QStringLiteral("at.obdev.LaunchBar")};
    permission->answer = AutomationPermission::kUnavailable;
    showView();
    // Waits for all six rows because actionOf() returns null for a row that isn't there yet, and
    // the loop below uses its result unchecked.
    ASSERT_TRUE(test::waitUntil([&] { return rows().size() == 6; }));
    // The order of these titles fixes the order of the recorded paths and of the opened addresses
    // compared below.
    for (const char* title : {"Chrome", "Firefox", "DEVONthink", "Hookmark", "Alfred", "LaunchBar"}) {
        actionOf(QString::fromLatin1(title))->click();
    }
    EXPECT_EQ(paths, (QStringList{"Onboarding/Connect/Chrome", "Onboarding/Connect/Firefox",
                                  "Onboarding/Connect/DEVONthink", "Onboarding/Connect/Hookmark",
                                  "Onboarding/Connect/Alfred", "Onboarding/Connect/LaunchBar"}));
    // Has to be a fatal check, since the lines below index into the list.
    ASSERT_EQ(opened.size(), 6);
    EXPECT_TRUE(
        opened[0].startsWith(QStringLiteral("https://chromewebstore.google.com/detail/save-to-quenbrook/")));
    EXPECT_EQ(opened[1], QStringLiteral("https://addons.mozilla.org/en-US/firefox/addon/save-to-quenbrook/"));
    // After the two extension pages come the manual pages in click order, so index 3, checked once
    // more below, is Hookmark's. The second check pins the page itself, which a comparison with
    // ManualLinks alone would not.
    EXPECT_EQ(opened.mid(2),
              (QStringList{
                  ManualLinks::devonthinkManualURL().toString(), ManualLinks::hookmarkManualURL().toString(),
                  ManualLinks::alfredManualURL().toString(), ManualLinks::launchBarManualURL().toString()}));
    EXPECT_TRUE(opened[3].endsWith(QStringLiteral("/manual/hookmark-integration/")));
    // Each extension page opens in its row's own browser.
    EXPECT_EQ(openedIn, (QStringList{QStringLiteral("google-chrome"), QStringLiteral("firefox")}));
    EXPECT_TRUE(alerts.isEmpty());

    // Refused: the button points to the settings and keeps its address.
    paths.clear();
    opened.clear();
    permission->answer = AutomationPermission::kNotPermitted;
    view->applicationDidBecomeActive();
    // The button is looked up anew on each try and may be null, as the refresh can replace or hide
    // the row in between.
    ASSERT_TRUE(test::waitUntil([&] {
        auto* button = actionOf(QStringLiteral("Hookmark"));
        return button && button->text() == QLatin1String("Open Settings");
    }));
    actionOf(QStringLiteral("Hookmark"))->click();
    // Hookmark's path shows which action was taken: plain for the manual, "/Allow" for the prompt
    // and "/Settings" here.
    EXPECT_EQ(paths, QStringList{"Onboarding/Connect/Hookmark/Settings"});
    EXPECT_EQ(opened,
              QStringList{"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"});
}

// With no browser that can open the page, the user is told so, with the address to open elsewhere.
TEST_F(ConnectToolsTest, GetExtensionWithNoBrowserToOpenItSaysSo) {
    installed = {QStringLiteral("chromium")};
    pagesOpen = false;
    showView();
    ASSERT_TRUE(test::waitUntil([&] { return actionOf(QStringLiteral("Chromium")) != nullptr; }));
    actionOf(QStringLiteral("Chromium"))->click();
    // The attempt is recorded before the failure is reported, so the browser is listed although
    // the page didn't open.
    EXPECT_EQ(openedIn, QStringList{QStringLiteral("chromium")});
    EXPECT_EQ(alerts, QStringList{QString::fromUtf8("No browser could open the extension page")});
}

// Mixes connected and unconnected rows, so the picture shows both kinds as well as the prompting
// form of Hookmark.
TEST_F(ConnectToolsTest, ScreenshotOfEveryRow) {
    installed = {QStringLiteral("google-chrome"),
                 QStringLiteral("firefox"),
                 QStringLiteral("com.devon-technologies.think"),
                 QStringLiteral("com.cogsciapps.hook"),
                 QStringLiteral("com.runningwithcrayons.Alfred"),
                 QStringLiteral("at.obdev.LaunchBar")};
    permission->answer = AutomationPermission::kWouldRequireUserConsent;
    manager->markConnected(Browser::firefox);
    addItemFrom(QStringLiteral("DEVONthink 3"));
    showView();
    // Fatal, so that no picture is taken of a half-filled view.
    ASSERT_TRUE(waitForRows({"Chrome|From the Chrome Web Store|Get Extension",
                             "Firefox|From Firefox Add-ons|Connected",
                             "DEVONthink|Opened documents appear in Quenbrook|Connected",
                             "Hookmark|See which items have hooks|Allow Access",
                             "Alfred|Browse recent items from Alfred|Get Workflow",
                             "LaunchBar|Open recent items from LaunchBar|Set Up"}));
    // Rows without an application icon show the generic symbol; connected rows their check mark.
    for (IntegrationRowView* row : view->findChildren<IntegrationRowView*>()) {
        if (row->isVisible()) {
            // Takes the first label found in the row as its icon, so a label created ahead of the
            // icon would make this check look at the wrong one.
            EXPECT_FALSE(row->findChildren<QLabel*>().value(0)->pixmap().isNull())
                << row->row().title.toStdString();
        }
    }
    // Grows the view to its full preferred height, with 12 pixels to spare, so that the grabbed
    // picture isn't limited to the 400 pixels set by showView().
    view->resize(420, view->sizeHint().height() + 12);
    // Saving an image doesn't create missing directories, so the folder is made first.
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    EXPECT_TRUE(view->grab().save(QStringLiteral(QB_SCREENSHOT_DIR "/connect-tools-view.png")));
}

}  // namespace
