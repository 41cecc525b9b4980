#include "CaseNames.h"
#include "TempHome.h"
#include "integrations/ManualLinks.h"
#include "integrations/OnboardingLinks.h"
#include "integrations/SupportLinks.h"
#include "items/ItemsHostWindow.h"
#include "kit/SettingKeys.h"
#include "kit/ui/ZMGlowButton.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/LoginItemService.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"
#include "shell/StartAtLoginController.h"
#include "shell/analytics/AnalyticsClient.h"
#include "shell/analytics/ZMWAnalytics.h"
#include "shell/ui/ProductMenuBinding.h"
#include "shell/ui/QBAboutWindowController.h"
#include "shell/ui/QBHelpWindowController.h"
#include "shell/ui/QBPreferencesWindowController.h"
#include "tracking/QBItemsManager.h"
#include "window/ProductMenuServices.h"
#include "window/QBMainWindowController.h"
#include "window/ui/HotKeyRecorderView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <vector>

using namespace quenbrook;
using quenbrook::test::CaseNameOf;
using quenbrook::test::TempHome;

namespace {

// --- About ---

class AboutWindowTest : public ::testing::Test {
  protected:
    // Links land in the vector below instead of going out to a browser. The lambda holds this
    // fixture's address, which is why TearDown has to take it out again: a URL opened after the
    // fixture is gone would write into a destroyed vector.
    void SetUp() override {
        platform::Workspace::setURLOpenerForTesting([this](const QUrl& url, QString*) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { platform::Workspace::setURLOpenerForTesting({}); }

    TempHome home;
    // In the order of opening, so a test can tell by index which click gave which URL.
    std::vector<QUrl> opened;
};

// The version must equal the one the build defines. Of the text just one phrase is compared, so
// the rest can be reworded without touching this test.
TEST_F(AboutWindowTest, ShowsTheProjectVersionAndTheAboutText) {
    QBAboutWindowController about;
    about.showWindow();
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral(QB_PROJECT_VERSION));
    EXPECT_TRUE(about.aboutTextView()->isReadOnly());
    EXPECT_TRUE(about.aboutTextView()->toPlainText().contains(QStringLiteral("Quenbrook keeps a live list")));
    EXPECT_EQ(about.window()->windowTitle(), QStringLiteral("About Quenbrook"));
}

// The icon must open exactly the product URL, while the maker link is held to the same host and
// the campaign "about" only, so its path may change. The size is asserted first because the
// indexing below needs both entries.
TEST_F(AboutWindowTest, IconAndMakerLinkOpenTheirSites) {
    QBAboutWindowController about;
    about.showWindow();
    about.iconButton()->click();
    about.makerButton()->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QBAboutWindowController::productSiteURL());
    EXPECT_EQ(opened[1].host(), QBAboutWindowController::productSiteURL().host());
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue(QStringLiteral("utm_campaign")), QStringLiteral("about"));
}

// The main window as the product menu sees it: only hides are noted, with whether each fades.
class CountingMainWindow : public ItemsHostWindow {
  public:
    // The stub claims a visible window but has no widget to give. It keeps no visibility state
    // either, so it still says visible after a hide.
    QWidget* mainWindow() const override { return nullptr; }
    bool isMainWindowVisible() const override { return true; }
    // Both members change together, so the number of fades always equals the number of hides.
    void hideMainWindowAnimated(bool animated) override {
        ++hides;
        fades.push_back(animated);
    }
    void showMainWindowRepositioning(bool) override {}
    bool takeNeedsInitialItemsFocus() override { return false; }
    int hides = 0;
    std::vector<bool> fades;
};

// Keeps name and path of each event in order and drops the properties. The name stays optional
// because a page record is told from a named event by having none.
class RecordingAnalytics : public AnalyticsClient {
  public:
    void trackEvent(const std::optional<QString>& name, const QString& path, const QVariantMap&) override {
        events.emplace_back(name, path);
    }
    std::vector<std::pair<std::optional<QString>, QString>> events;
};

TEST_F(AboutWindowTest, ProductMenuAboutShowsTheWindowRecordsThePageAndHidesTheMainWindow) {
    auto mainWindow = std::make_shared<CountingMainWindow>();
    ItemsHostWindow::setShared(mainWindow);
    auto analytics = std::make_shared<RecordingAnalytics>();
    ZMWAnalytics::registerClient(analytics);
    {
        QBAppDelegate delegate({});
        installProductMenuServices(delegate, nullptr);
        ProductMenuServices::shared()->displayAbout();
    }
    // The installed services were made with the delegate that ended with the block above, so an
    // empty set replaces them before anything else can call them.
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>());
    ItemsHostWindow::setShared(nullptr);
    ZMWAnalytics::removeAllClientsForTesting();

    EXPECT_TRUE(QBAboutWindowController::shared().window()->isVisible());
    // The shared controller outlives this test, so its window is closed here rather than left on
    // screen for the next one.
    QBAboutWindowController::shared().window()->close();
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_FALSE(analytics->events[0].first.has_value());
    EXPECT_EQ(analytics->events[0].second, QStringLiteral("Menu/About"));
    EXPECT_EQ(mainWindow->hides, 1);
}

// The main window goes as it goes from any other command: with the fade exactly when "Fade out" is on.
class AboutHideFade : public AboutWindowTest, public ::testing::WithParamInterface<bool> {};

// The setting is written before the command runs. Comparing the whole vector checks two things at
// once: with "Fade out" on it must be {true}, so a second hide, {true, true}, fails just as a hide
// without the fade does.
TEST_P(AboutHideFade, FollowsTheFadeOutSetting) {
    platform::UserDefaults::standard().set(kFadeOutKey, GetParam());
    auto mainWindow = std::make_shared<CountingMainWindow>();
    ItemsHostWindow::setShared(mainWindow);
    {
        QBAppDelegate delegate({});
        installProductMenuServices(delegate, nullptr);
        ProductMenuServices::shared()->displayAbout();
    }
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>());
    ItemsHostWindow::setShared(nullptr);
    QBAboutWindowController::shared().window()->close();

    EXPECT_EQ(mainWindow->fades, std::vector<bool>({GetParam()}));
}

INSTANTIATE_TEST_SUITE_P(Settings, AboutHideFade, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FadeOutOn" : "FadeOutOff");
                         });

// The menu's pages are the product web site's, the same as the onboarding sheet's and the manual's.
TEST(ProductMenuBinding, PagesAreOnTheProductWebSite) {
    QBAppDelegate delegate({});
    // The installed set is taken into a local and the shared one replaced before the first
    // assertion, so a failure below leaves nothing behind.
    installProductMenuServices(delegate, nullptr);
    const auto services = ProductMenuServices::shared();
    ProductMenuServices::setShared(std::make_shared<const ProductMenuServices>());
    // Both are called below, so the test must stop here if either is unset.
    ASSERT_TRUE(services->manualURL && services->newsletterURL);
    EXPECT_EQ(services->manualURL(QString()), ManualLinks::manualRootURL());
    EXPECT_EQ(services->newsletterURL(QStringLiteral("menu")),
              OnboardingLinks::newsletterURL(QStringLiteral("menu")));
    EXPECT_EQ(services->supportAddress, SupportLinks::supportURL().toString());
    EXPECT_EQ(services->communityAddress, SupportLinks::communityURL().toString());
    // Checked for presence only; calling it would ask for the URL window.
    EXPECT_TRUE(services->showURLInput);
}

// --- Help ---

struct HelpTabCase {
    // The slot and the button getter are member pointers, which lets one test body press and
    // inspect whichever tab the case names.
    const char* name;
    void (QBHelpWindowController::*press)();
    ZMGlowButton* (QBHelpWindowController::*button)() const;
    // Serves twice: as the title the loaded document must carry and as the argument that gives its
    // URL.
    const char* page;
};

class HelpTabTest : public ::testing::TestWithParam<HelpTabCase> {};

// For the mouse case the keyboard tab is pressed first, for the other two the mouse tab, so the
// tab under test always starts off.
TEST_P(HelpTabTest, ShowsItsPageWithOnlyItsButtonOn) {
    QBHelpWindowController help;
    help.showWindow();
    // Another tab first, so the press has something to turn off.
    if (GetParam().press == &QBHelpWindowController::mousePressed) {
        help.keyboardPressed();
    } else {
        help.mousePressed();
    }
    (help.*GetParam().press)();

    EXPECT_EQ(help.webView()->documentTitle(), QString::fromLatin1(GetParam().page));
    EXPECT_EQ(help.webView()->source(), QBHelpWindowController::pageURL(GetParam().page));
    // Counting the lit buttons shows that the earlier tab went off: if it stayed lit the sum would
    // be 2. The check after it shows that the one left is the right one.
    int on = 0;
    for (ZMGlowButton* button : {help.interfaceButton(), help.keyboardButton(), help.mouseButton()}) {
        on += button->state() ? 1 : 0;
    }
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(((help.*GetParam().button)())->state());
    EXPECT_EQ(((help.*GetParam().button)())->shadowOpacity(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Tabs, HelpTabTest,
                         ::testing::Values(HelpTabCase{"interface", &QBHelpWindowController::interfacePressed,
                                                       &QBHelpWindowController::interfaceButton,
                                                       "Quenbrook Help"},
                                           HelpTabCase{"keyboard", &QBHelpWindowController::keyboardPressed,
                                                       &QBHelpWindowController::keyboardButton,
                                                       "Using Quenbrook with the keyboard"},
                                           HelpTabCase{"mouse", &QBHelpWindowController::mousePressed,
                                                       &QBHelpWindowController::mouseButton,
                                                       "Tips on using Quenbrook with the mouse"}),
                         CaseNameOf());

// No tab is pressed before the checks, so showing the window must itself choose the page and light
// its button.
TEST(HelpWindow, OpensOnTheInterfacePage) {
    QBHelpWindowController help;
    help.showWindow();
    EXPECT_TRUE(help.interfaceButton()->state());
    EXPECT_FALSE(help.keyboardButton()->state());
    EXPECT_FALSE(help.mouseButton()->state());
    EXPECT_EQ(help.webView()->documentTitle(), QStringLiteral("Quenbrook Help"));
    // A click on the tab that is on keeps it on.
    help.interfaceButton()->click();
    EXPECT_TRUE(help.interfaceButton()->state());
}

// --- Legacy Preferences ---

// A login item the test changes "outside the program".
class ScriptedLoginItem : public platform::LoginItemService {
  public:
    Status status() const override { return current; }
    // An attempt counts even when it is refused. State and result agree: a refusal leaves
    // NotRegistered and returns false, and the error argument is not filled in.
    bool registerItem(platform::Error*) override {
        ++registers;
        current = refuseRegistration ? NotRegistered : Enabled;
        return !refuseRegistration;
    }
    // Never refuses, unlike registering.
    bool unregisterItem(platform::Error*) override {
        ++unregisters;
        current = NotRegistered;
        return true;
    }
    // What status() reports. Tests also set it directly, which changes the state without raising
    // either counter.
    Status current = NotRegistered;
    bool refuseRegistration = false;
    int registers = 0;
    int unregisters = 0;
};

class PreferencesWindowTest : public ::testing::Test {
  protected:
    // The controller gets a factory instead of a finished login controller. Each call makes a new
    // one over the same scripted login item and raises the count, which shows how often the window
    // asked.
    PreferencesWindowTest() {
        HotKeyRecorderView::setGrabSuspension({});
        controller = std::make_unique<QBPreferencesWindowController>([this] {
            ++controllersMade;
            return std::make_unique<StartAtLoginController>(loginItem);
        });
        for (const char* name : {"ItemsListShouldRefreshNotification", "ShowTrackerSettingsNotification"}) {
            tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), nullptr, nullptr, [this](const platform::Notification& note) {
                    posts.push_back({note.name, note.object});
                }));
        }
    }

    // The object is kept as a bare address, to be compared with the controller and not to be
    // followed.
    struct Post {
        QString name;
        const void* object;
    };

    // Declared first and so destroyed last: the controller and the observers' tokens go while the
    // temporary home still exists.
    TempHome home;
    std::shared_ptr<ScriptedLoginItem> loginItem = std::make_shared<ScriptedLoginItem>();
    int controllersMade = 0;
    std::unique_ptr<QBPreferencesWindowController> controller;
    std::vector<platform::ObserverToken> tokens;
    std::vector<Post> posts;
};

// The login item changes between two shows while the window is closed. The second show must read
// it again; a state remembered from the first would leave the box checked.
TEST_F(PreferencesWindowTest, ReadsTheLoginStateAtEveryShow) {
    loginItem->current = platform::LoginItemService::Enabled;
    controller->showWindow();
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("Quenbrook Settings"));
    EXPECT_TRUE(controller->startAtLoginCheckbox()->isChecked());

    controller->window()->close();
    loginItem->current = platform::LoginItemService::NotRegistered;  // removed in the desktop's settings
    controller->showWindow();
    EXPECT_FALSE(controller->startAtLoginCheckbox()->isChecked());
    // Matches one login controller for each show.
    EXPECT_EQ(controllersMade, 2);
    // The counters only rise, so a sum of 0 means that neither call was made.
    EXPECT_EQ(loginItem->registers + loginItem->unregisters, 0) << "showing writes nothing";
}

// The first click registers, the second unregisters. With refusal switched on the third click
// checks the box, registerItem returns false, and the box must fall back to unchecked to match the
// real state.
TEST_F(PreferencesWindowTest, LoginSwitchWritesAndShowsAFailedRegistration) {
    controller->showWindow();
    controller->startAtLoginCheckbox()->click();
    EXPECT_EQ(loginItem->registers, 1);
    EXPECT_TRUE(controller->startAtLoginCheckbox()->isChecked());
    controller->startAtLoginCheckbox()->click();
    EXPECT_EQ(loginItem->unregisters, 1);
    EXPECT_FALSE(controller->startAtLoginCheckbox()->isChecked());

    loginItem->refuseRegistration = true;
    controller->startAtLoginCheckbox()->click();
    EXPECT_FALSE(controller->startAtLoginCheckbox()->isChecked()) << "the box switches back";
}

struct ListOptionCase {
    const char* name;
    // Getter of the checkbox under test, called on the fixture's controller.
    QCheckBox* (QBPreferencesWindowController::*box)() const;
    QString key;
};

class PreferencesListOptionTest : public PreferencesWindowTest,
                                  public ::testing::WithParamInterface<ListOptionCase> {};

// The starting state is read and not assumed, so the test holds for either default. With a box
// that starts on, the click must store false and post once; setting true from outside must then
// check the box again with the count still at 1.
TEST_P(PreferencesListOptionTest, WritesItsSettingAndPostsWithTheControllerAsObject) {
    controller->showWindow();
    QCheckBox* box = (controller.get()->*GetParam().box)();
    const bool before = box->isChecked();
    box->click();
    EXPECT_EQ(platform::UserDefaults::standard().boolValue(GetParam().key), !before);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, QStringLiteral("ItemsListShouldRefreshNotification"));
    EXPECT_EQ(posts[0].object, controller.get());

    // A change made elsewhere shows, and posts nothing from here.
    platform::UserDefaults::standard().setValue(GetParam().key, before);
    // Read straight after the write with no event loop turn between, so the box has to follow
    // within the call.
    EXPECT_EQ(box->isChecked(), before);
    EXPECT_EQ(posts.size(), 1u);
}

// Folders and apps take their setting names from the shared constants; previews spells its name
// out, which pins the stored name itself.
INSTANTIATE_TEST_SUITE_P(
    Options, PreferencesListOptionTest,
    ::testing::Values(ListOptionCase{"folders", &QBPreferencesWindowController::showFoldersCheckbox,
                                     QString(kShowFoldersKey.name)},
                      ListOptionCase{"apps", &QBPreferencesWindowController::showAppsCheckbox,
                                     QString(kShowAppsKey.name)},
                      ListOptionCase{"previews", &QBPreferencesWindowController::showPreviewsCheckbox,
                                     QStringLiteral("Show Previews")}),
    CaseNameOf());

// The fixture's observer takes the place of the main window controller, so this checks the request
// and its sender, not what opens in answer.
TEST_F(PreferencesWindowTest, TrackingSettingsButtonAsksTheMainWindowController) {
    controller->showWindow();
    controller->trackerSettingsButton()->click();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, QStringLiteral("ShowTrackerSettingsNotification"));
    EXPECT_EQ(posts[0].object, controller.get());
}

TEST_F(PreferencesWindowTest, HasTheHotKeyRecorder) {
    controller->showWindow();
    ASSERT_NE(controller->shortcutRecorder(), nullptr);
    // Removed while the window is showing, so the recorder must follow the setting and not just
    // read it when it opens.
    platform::UserDefaults::standard().removeValue(QStringLiteral("Hot Key"));
    EXPECT_TRUE(controller->shortcutRecorder()->shownText().isEmpty());
}

}  // namespace
