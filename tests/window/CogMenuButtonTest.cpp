/*
 * Drives the toolbar's menu button with recorded services in place of the real application.
 * Functions append what they are asked to one shared log, while lambdas supply the answer to the
 * confirmation question and the state of the Alt key. A test prepares settings and answers, builds
 * the button, triggers entries by title or sends key events, and then compares the log, the
 * visible entries or the stored settings. Clearing the list is also run against an in-memory data
 * model, and the message box that asks the question is tested on its own at the end.
 */
#include "CaseNames.h"
#include "InMemoryDataModel.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "kit/SettingKeys.h"
#include "kit/logging/LoggingSetup.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "model/FileItem.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBItemsManager.h"
#include "window/ProductMenuServices.h"
#include "window/ui/CogMenuButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quenbrook {
namespace {

const QString kSeparator = QStringLiteral("---");

// The menu as the user sees it: visible titles, separators as "---", submenus by their title.
QStringList visibleEntries(const QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        // The menu holds the Alt alternates beside the plain entries and shows one of each pair,
        // so actions() is longer than what the user sees.
        if (!action->isVisible()) {
            continue;
        }
        // A literal "&" is doubled in a menu title.
        entries << (action->isSeparator()
                        ? kSeparator
                        : action->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    }
    return entries;
}

// The order of preparation matters. supportAddress is copied when the services are built and must
// be set before makeButton(), while held, mainWindow and answerClear are read through the fixture
// at the moment they are needed and may change later.
class CogMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        defaults = std::make_unique<platform::UserDefaults>(home.filePath(QStringLiteral("settings.cbor")));
    }

    // Services that write what they are asked into `calls`.
    std::shared_ptr<const ProductMenuServices> recordingServices() {
        ProductMenuServices s;
        // Makes a function that logs one fixed word. The word is captured by value because the
        // function is called long after recordingServices() has returned.
        const auto record = [this](const QString& what) { return [this, what] { calls << what; }; };
        s.showFileTrackingSettings = record(QStringLiteral("fileTracking"));
        s.showURLTrackingSettings = record(QStringLiteral("urlTracking"));
        s.showURLInput = record(QStringLiteral("urlInput"));
        s.displayAbout = record(QStringLiteral("about"));
        s.showSettings = record(QStringLiteral("settings"));
        s.revealDatabaseFolder = record(QStringLiteral("revealDatabase"));
        s.checkForUpdates = record(QStringLiteral("updates"));
        s.revealDebugLog = record(QStringLiteral("revealLog"));
        s.terminate = record(QStringLiteral("terminate"));
        // Page views and opened addresses go to the same list as the other calls, which lets a
        // test check their order against each other.
        s.trackPageView = [this](const QString& path) { calls << QStringLiteral("page ") + path; };
        s.openURL = [this](const QUrl& url) { calls << QStringLiteral("open ") + url.toString(); };
        s.manualURL = [](const QString& sub) {
            return QUrl(QStringLiteral("https://manual.example/") + sub);
        };
        s.newsletterURL = [](const QString& campaign) {
            return QUrl(QStringLiteral("https://news.example/?utm_campaign=") + campaign);
        };
        s.openBrowserExtensionPage = [this](const QString& path, SupportedBrowser::Browser browser) {
            calls << QStringLiteral("extension %1 %2").arg(path, SupportedBrowser::rawValue(browser));
        };
        s.hideMainWindow = [this](bool animated) {
            // The bool is formatted as a number, so a hide with fading reads "hide animated=1" and
            // one without reads "hide animated=0".
            calls << QStringLiteral("hide animated=%1").arg(animated);
        };
        s.mainWindow = [this]() -> QWidget* { return mainWindow; };
        s.removeAllItems = record(QStringLiteral("removeAll"));
        s.supportAddress = supportAddress;
        s.communityAddress = QStringLiteral("https://community.example/");
        // A plain pointer into the fixture. The settings are declared before the button and so are
        // destroyed after it.
        s.defaults = defaults.get();
        return std::make_shared<const ProductMenuServices>(std::move(s));
    }

    // May be called again within a test: the new button replaces the old one, while calls and
    // questions keep what was recorded so far.
    void makeButton() {
        button = std::make_unique<CogMenuButton>(
            recordingServices(),
            [this](QWidget* window, const QString& message, const QString& informative, const QString& first,
                   const QString& second, std::function<void(bool)> answer) {
                questions << QStringList{message, informative, first, second};
                questionWindows << window;
                // With no scripted answer the question is recorded and left open, and the answer
                // function is dropped without being called.
                if (answerClear.has_value()) {
                    answer(*answerClear);
                }
            },
            [this] { return held; });
    }

    // Puts the button into a shown window of its own, as the toolbar would.
    QWidget* showInWindow() {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        // The layout makes the button a child of the host although the unique_ptr owns it too. The
        // button must be destroyed first, which takes it off its parent; the other way round it
        // would be deleted twice.
        layout->addWidget(button.get());
        host->show();
        return host.get();
    }

    // Emitting the signal runs whatever the button does on opening without putting a popup on the
    // screen, so most tests need no visible window.
    void open() { Q_EMIT button->productMenu()->aboutToShow(); }
    void close() { Q_EMIT button->productMenu()->aboutToHide(); }

    void altKey(QEvent::Type type) {
        QKeyEvent event(type, Qt::Key_Alt, type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier);
        // Sent straight to the menu and handled before the call returns, so the menu needs neither
        // to be shown nor to have the keyboard focus.
        QApplication::sendEvent(button->productMenu(), &event);
    }

    test::TempHome home;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<QWidget> host;  // destroyed after the button
    std::unique_ptr<CogMenuButton> button;
    QStringList calls;
    QList<QStringList> questions;
    QList<QWidget*> questionWindows;
    std::optional<bool> answerClear;
    QWidget* mainWindow = nullptr;
    // What the button is told when it asks for the held modifiers. altKey() does not change it.
    Qt::KeyboardModifiers held = Qt::NoModifier;
    QString supportAddress = QStringLiteral("https://support.example/");
};

// Fourteen titles and three separators make the seventeen. The whole list is compared, so an
// added, lost or moved entry fails here.
TEST_F(CogMenuTest, SeventeenEntriesInOrder) {
    makeButton();
    open();
    EXPECT_EQ(visibleEntries(button->productMenu()),
              (QStringList{
                  QStringLiteral("Configure File Tracking..."), QStringLiteral("Configure URL Tracking..."),
                  QStringLiteral("Add URL"), QStringLiteral("Pause Monitoring"), QStringLiteral("Clear List"),
                  kSeparator, QStringLiteral("About Quenbrook"), QStringLiteral("Settings..."),
                  QStringLiteral("Check for Updates..."), kSeparator, QStringLiteral("Open User Manual"),
                  QStringLiteral("Integrations"), QStringLiteral("Quenbrook Support"),
                  QStringLiteral("Quenbrook Community & Feedback"),
                  QString::fromUtf8("Get Tips and News by Email\u2026"), kSeparator,
                  QStringLiteral("Quit Quenbrook")}));
    QMenu* integrations = button->actionTitled(QStringLiteral("Integrations"))->menu();
    ASSERT_NE(integrations, nullptr);
    // Only the browser extensions: the other programs and Safari do not exist on Linux.
    EXPECT_EQ(visibleEntries(integrations), (QStringList{QString::fromUtf8("Chrome Extension\u2026"),
                                                         QString::fromUtf8("Firefox Extension\u2026")}));
    for (QAction* action : button->productMenu()->actions()) {
        // Hidden entries count as disabled in Qt; the shown ones are all enabled.
        if (action->isVisible()) {
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
    }
    EXPECT_EQ(button->toolTip(), QStringLiteral("Quenbrook Menu"));
    EXPECT_EQ(button->text(), QStringLiteral("Menu"));
    EXPECT_EQ(button->iconSize().height(), 16);
}

TEST_F(CogMenuTest, EntriesWithSymbolsShowThem) {
    makeButton();
    open();
    for (const char* title :
         {"Configure File Tracking...", "Configure URL Tracking...", "Pause Monitoring", "Clear List",
          "About Quenbrook", "Settings...", "Check for Updates...", "Open User Manual", "Quenbrook Support",
          "Quenbrook Community & Feedback", "Get Tips and News by Email\u2026", "Quit Quenbrook"}) {
        // The titles are narrow literals and some contain an ellipsis, which takes three bytes in
        // UTF-8. Read as Latin-1 it would become three characters and the title would not be
        // found.
        QAction* action = button->actionTitled(QString::fromUtf8(title));
        ASSERT_NE(action, nullptr) << title;
        EXPECT_FALSE(action->icon().isNull()) << title;
    }
    // These must have no icon: the three Alt alternates and the submenu. The alternates are hidden
    // here, as Alt is not held, and are still found by title.
    for (const char* title :
         {"Reveal Database Folder", "Enable Debug Log", "Reveal Debug Logs", "Integrations"}) {
        EXPECT_TRUE(button->actionTitled(QString::fromUtf8(title))->icon().isNull()) << title;
    }
}

// ---- Alt alternates: read when the menu opens, swapped by Alt while it is open ----

struct AltCase {
    const char* name;
    // The modifier state reported when the menu opens; the key events that follow in keys can
    // overrule it.
    bool heldAtOpen;
    std::vector<QEvent::Type> keys;  // Alt presses and releases while open
    bool expectAlternates;
};

// The fixture derives from plain Test, so the parameter comes in through WithParamInterface. The
// other parameterized groups built on this fixture do the same.
class AltAlternatesTest : public CogMenuTest, public ::testing::WithParamInterface<AltCase> {};

TEST_P(AltAlternatesTest, SwapsTheThreePairs) {
    const AltCase& c = GetParam();
    makeButton();
    held = c.heldAtOpen ? Qt::AltModifier : Qt::NoModifier;
    open();
    // held keeps its value while the keys arrive. In "held then released" it still says Alt after
    // the release, yet the plain entries are expected, so the button has to go by the key event
    // and not ask for the modifiers again.
    for (QEvent::Type type : c.keys) {
        altKey(type);
    }
    const QStringList entries = visibleEntries(button->productMenu());
    const QStringList plain{QStringLiteral("Settings..."), QStringLiteral("Quenbrook Support"),
                            QStringLiteral("Quenbrook Community & Feedback")};
    const QStringList alternates{QStringLiteral("Reveal Database Folder"), QStringLiteral("Enable Debug Log"),
                                 QStringLiteral("Reveal Debug Logs")};
    // Both halves of a pair are checked, so showing both or neither fails as much as showing the
    // wrong one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(entries.contains(plain[i]), !c.expectAlternates) << plain[i].toStdString();
        EXPECT_EQ(entries.contains(alternates[i]), c.expectAlternates) << alternates[i].toStdString();
    }
    // Each alternate stands where its entry stood.
    const int about = entries.indexOf(QStringLiteral("About Quenbrook"));
    // "About Quenbrook" is at index 6, so index 7 holds either "Settings..." or "Reveal Database
    // Folder".
    EXPECT_EQ(entries.at(about + 1), c.expectAlternates ? alternates[0] : plain[0]);
    // The fixed point here is "Integrations" at index 11; the two pairs after it take indexes 12
    // and 13.
    const int manual = entries.indexOf(QStringLiteral("Integrations"));
    EXPECT_EQ(entries.at(manual + 1), c.expectAlternates ? alternates[1] : plain[1]);
    EXPECT_EQ(entries.at(manual + 2), c.expectAlternates ? alternates[2] : plain[2]);
    // A swap hides one entry for each one it shows, so the count stays as it is without Alt.
    EXPECT_EQ(entries.size(), 17);
    // Closed, the plain entries are back (their shortcuts work only while visible).
    close();
    EXPECT_TRUE(button->actionTitled(QStringLiteral("Settings..."))->isVisible());
    EXPECT_FALSE(button->actionTitled(QStringLiteral("Reveal Database Folder"))->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Alt, AltAlternatesTest,
    ::testing::Values(AltCase{"not held", false, {}, false}, AltCase{"held at open", true, {}, true},
                      AltCase{"pressed while open", false, {QEvent::KeyPress}, true},
                      AltCase{"held then released", true, {QEvent::KeyRelease}, false},
                      AltCase{"pressed and released", false, {QEvent::KeyPress, QEvent::KeyRelease}, false},
                      AltCase{"pressed released pressed",
                              false,
                              {QEvent::KeyPress, QEvent::KeyRelease, QEvent::KeyPress},
                              true}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(CogMenuTest, AltKeepsTheMenuOpen) {
    makeButton();
    showInWindow();
    QMenu* menu = button->productMenu();
    // Shown for real, unlike in open(), because the test is about the popup staying visible
    // through a press and a release of Alt.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    QTest::keyPress(menu, Qt::Key_Alt);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(button->showsAlternates());
    QTest::keyRelease(menu, Qt::Key_Alt);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(button->showsAlternates());
    // Closes the popup, so it is not still open when the fixture is torn down.
    menu->hide();
}

TEST_F(CogMenuTest, DebugLogToggleShowsAndWritesTheSetting) {
    // Stored before the menu opens, so the check mark below has a setting to reflect.
    defaults->setValue(QString(kLoggingKey.name), true);
    makeButton();
    held = Qt::AltModifier;
    open();
    QAction* toggle = button->actionTitled(QStringLiteral("Enable Debug Log"));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    // The second argument is the value for an absent key. Asking with true means that a false
    // answer can only come from a stored false.
    EXPECT_FALSE(defaults->boolValue(QString(kLoggingKey.name), true));
    close();
    // Written past the menu, as another part of the program could do, and then the menu is opened
    // again to compare its check mark with the store.
    defaults->setValue(QString(kLoggingKey.name), false);
    open();
    EXPECT_FALSE(toggle->isChecked());
    toggle->trigger();
    EXPECT_TRUE(defaults->boolValue(QString(kLoggingKey.name), false));
}

// ---- pause ----

struct PauseCase {
    const char* name;
    // An invalid QVariant leaves the key unwritten, which is how the "absent" case is made.
    QVariant stored;
    const char* title;
    bool afterChoosing;
};

class PauseEntryTest : public CogMenuTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseEntryTest, NamesWhatAClickDoes) {
    const PauseCase& c = GetParam();
    const QString key = QString(kPauseMonitoringKey.name);
    if (c.stored.isValid()) {
        defaults->setValue(key, c.stored);
    }
    makeButton();
    open();
    // Taken by position, the fourth entry, because its title changes with the setting and could
    // not serve to find it again.
    QAction* entry = button->productMenu()->actions().at(3);
    EXPECT_EQ(entry->text(), QString::fromLatin1(c.title));
    entry->trigger();
    // The fallback is the opposite of what is expected. In the "absent" case true is expected and
    // false is the fallback, so a click that stored nothing would fail.
    EXPECT_EQ(defaults->boolValue(key, !c.afterChoosing), c.afterChoosing);
    // The menu is opened again before the title is compared, giving the entry the chance to take
    // its text from the new setting.
    open();
    EXPECT_EQ(entry->text(), QString::fromLatin1(c.afterChoosing ? "Resume Monitoring" : "Pause Monitoring"));
}

INSTANTIATE_TEST_SUITE_P(Pause, PauseEntryTest,
                         ::testing::Values(PauseCase{"absent", QVariant(), "Pause Monitoring", true},
                                           PauseCase{"running", false, "Pause Monitoring", true},
                                           PauseCase{"paused", true, "Resume Monitoring", false}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// ---- what each entry does, page views in order ----

struct ActionCase {
    const char* name;
    const char* title;
    QStringList expected;
    // Invalid means the setting is not written. "manual with fade" leaves it so and expects "hide
    // animated=1", which makes fading the behaviour for an absent key.
    QVariant fadeOut = QVariant();
    // Null keeps the fixture's address; any other value replaces it.
    const char* support = nullptr;
};

class EntryActionTest : public CogMenuTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(EntryActionTest, CallsInOrder) {
    const ActionCase& c = GetParam();
    if (c.fadeOut.isValid()) {
        defaults->setValue(QString(kFadeOutKey.name), c.fadeOut);
    }
    // Has to come before makeButton(), where the address is copied into the services.
    if (c.support) {
        supportAddress = QString::fromLatin1(c.support);
    }
    makeButton();
    // The menu is never opened here, so the entries must already exist and work once the button is
    // built.
    QAction* action = button->actionTitled(QString::fromUtf8(c.title));
    ASSERT_NE(action, nullptr);
    action->trigger();
    // The entire log is compared, so order counts: the manual is opened before its page view is
    // noted, while the newsletter's page view comes before its address is opened.
    EXPECT_EQ(calls, c.expected);
}

// Shortens the table below, and is undefined right after it so that a one-letter macro does not
// reach the rest of the code.
#define S(text) QStringLiteral(text)
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryActionTest,
    ::testing::Values(
        ActionCase{"file tracking", "Configure File Tracking...", {S("fileTracking")}},
        ActionCase{"url tracking", "Configure URL Tracking...", {S("urlTracking")}},
        ActionCase{"add url", "Add URL", {S("urlInput")}},
        ActionCase{"about", "About Quenbrook", {S("about")}},
        ActionCase{"settings", "Settings...", {S("settings")}},
        ActionCase{"reveal database", "Reveal Database Folder", {S("revealDatabase")}},
        ActionCase{"updates", "Check for Updates...", {S("updates")}},
        ActionCase{"manual with fade",
                   "Open User Manual",
                   {S("open https://manual.example/"), S("page Menu/UserManual"), S("hide animated=1")}},
        ActionCase{"manual without fade",
                   "Open User Manual",
                   {S("open https://manual.example/"), S("page Menu/UserManual"), S("hide animated=0")},
                   false},
        ActionCase{"chrome", "Chrome Extension\u2026", {S("extension Menu/Integration/Chrome Chrome")}},
        ActionCase{"firefox", "Firefox Extension\u2026", {S("extension Menu/Integration/Firefox Firefox")}},
        ActionCase{"support", "Quenbrook Support", {S("open https://support.example/")}},
        ActionCase{
            "support address not a url", "Quenbrook Support", {}, QVariant(), "http://exa mple.com/%zz"},
        ActionCase{"support address empty", "Quenbrook Support", {}, QVariant(), ""},
        ActionCase{"community", "Quenbrook Community & Feedback", {S("open https://community.example/")}},
        ActionCase{"reveal logs", "Reveal Debug Logs", {S("revealLog")}},
        ActionCase{"newsletter",
                   "Get Tips and News by Email\u2026",
                   {S("page Menu/Newsletter"), S("open https://news.example/?utm_campaign=menu")}},
        ActionCase{"quit", "Quit Quenbrook", {S("terminate")}}),
    [](const auto& info) { return test::caseName(info.param.name); });
#undef S

// ---- shortcuts work before the menu was ever opened ----

struct ShortcutCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Just the first call is compared, because one shortcut can cause several: the manual's also
    // logs a page view and the hiding of the window.
    QString expectedFirstCall;
};

class ShortcutTest : public CogMenuTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ShortcutTest, WorksWithTheMenuNeverOpened) {
    const ShortcutCase& c = GetParam();
    makeButton();
    QWidget* window = showInWindow();
    // Qt matches shortcuts against the active window, so the key is not sent until the window
    // really is active.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The key goes to the window, not to the button or its menu, as it would when the user types
    // with the menu closed.
    QTest::keyClick(window, c.key, c.modifiers);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), c.expectedFirstCall);
    EXPECT_FALSE(button->productMenu()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ShortcutTest,
    ::testing::Values(
        ShortcutCase{"ctrl comma settings", Qt::Key_Comma, Qt::ControlModifier, QStringLiteral("settings")},
        ShortcutCase{"ctrl question manual", Qt::Key_Question, Qt::ControlModifier,
                     QStringLiteral("open https://manual.example/")},
        // "?" typed with Shift, as on a US layout.
        ShortcutCase{"ctrl shift question manual", Qt::Key_Question, Qt::ControlModifier | Qt::ShiftModifier,
                     QStringLiteral("open https://manual.example/")},
        ShortcutCase{"ctrl q quit", Qt::Key_Q, Qt::ControlModifier, QStringLiteral("terminate")}),
    [](const auto& info) { return test::caseName(info.param.name); });

// Ctrl+/ is the items list's (the search field); the menu shows the manual's shortcut as Ctrl+?.
TEST_F(CogMenuTest, CtrlSlashIsLeftToTheItemsList) {
    makeButton();
    QWidget* window = showInWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Slash, Qt::ControlModifier);
    // On a US layout Shift and the slash key type "?", but here the key arrives as a slash, and
    // that must not open the manual either.
    QTest::keyClick(window, Qt::Key_Slash, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
    // Shows that the entry does have its shortcut, so the empty log above is not merely the result
    // of a missing one.
    EXPECT_EQ(button->actionTitled(QStringLiteral("Open User Manual"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Question));
}

// ---- clear list ----

TEST_F(CogMenuTest, ClearListAsksOnTheMainWindow) {
    QWidget window;
    mainWindow = &window;
    // Plays the user pressing Cancel: the answer is given at once, inside the trigger below.
    answerClear = false;
    makeButton();
    button->actionTitled(QStringLiteral("Clear List"))->trigger();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(),
              (QStringList{QStringLiteral("Clear the tracked items list?"),
                           QStringLiteral("Favorites and flagged items will be kept. This cannot be undone."),
                           QStringLiteral("Clear List"), QStringLiteral("Cancel")}));
    EXPECT_EQ(questionWindows.first(), &window);
    EXPECT_TRUE(calls.isEmpty()) << "Cancel does nothing";
    // Second round, without a window and with a confirming answer. The log is still empty from the
    // first round, so the single "removeAll" at the end belongs to this one.
    mainWindow = nullptr;
    answerClear = true;
    makeButton();
    button->actionTitled(QStringLiteral("Clear List"))->trigger();
    EXPECT_EQ(questionWindows.last(), nullptr) << "no main window: application-modal";
    EXPECT_EQ(calls, QStringList{QStringLiteral("removeAll")});
}

// The answer against a real list: favorites and flagged items are kept.
struct ClearCase {
    const char* name;
    bool confirm;
    int expectedRemaining;
};

// Adds a real items manager over an in-memory model, so that the answer to the question can be
// judged by the items left and not just by a logged call.
class ClearListTest : public CogMenuTest, public ::testing::WithParamInterface<ClearCase> {
  protected:
    void SetUp() override {
        CogMenuTest::SetUp();
        model = test::makeInMemoryDataModel(home.filePath(QStringLiteral("data")));
        QBItemsManager::Services services;
        services.dataModel = model.get();
        // Drops whatever the manager wants to run on the main thread later, so no delayed work of
        // its own takes part in the test.
        services.scheduleOnMain = [](std::chrono::milliseconds, QBItemsManager::Block) {};
        services.observeApplication = false;
        manager = std::make_unique<QBItemsManager>(std::move(services));
    }
    void TearDown() override {
        // The order matters: the button's service calls the manager, and the manager uses the
        // model. The button goes first, then the model finishes its outstanding work, and the two
        // are destroyed from user to used.
        button.reset();
        ASSERT_TRUE(test::drainDataModel(*model));
        manager.reset();
        model.reset();
    }
    std::unique_ptr<ZMDataModel> model;
    std::unique_ptr<QBItemsManager> manager;
};

TEST_P(ClearListTest, KeepsFavoritesAndFlagged) {
    const ClearCase& c = GetParam();
    auto ui = model->uiContext();
    // Five items: number 0 is a favorite, number 1 is flagged and 2 to 4 are neither. Clearing
    // should therefore leave two, and cancelling all five.
    for (int i = 0; i < 5; ++i) {
        FileItem* item = FileItem::insertInManagedObjectContext(ui.get());
        item->setFullpath(QStringLiteral("/home/u/f%1").arg(i));
        item->setFolder(QStringLiteral("/home/u"));
        item->setFilename(QStringLiteral("f%1").arg(i));
        item->setIsFavoriteValue(i == 0);
        item->setFlaggedValue(i == 1);
    }
    // Atomic, so that the flag also works if the completion is called on another thread than the
    // one waiting for it.
    std::atomic<bool> saved{false};
    model->saveContextToPersistentStore(ui, [&] { saved = true; });
    ASSERT_TRUE(test::waitUntil([&] { return saved.load(); }));

    // The recorded services are shared as const, so a copy is taken and its removal replaced by
    // the manager's real one.
    ProductMenuServices services = *recordingServices();
    services.removeAllItems = [this] { manager->removeAllItems(); };
    // Built by hand instead of with makeButton(), because these services differ and the question
    // is answered directly with the case's choice.
    button = std::make_unique<CogMenuButton>(
        std::make_shared<const ProductMenuServices>(std::move(services)),
        [&c](QWidget*, const QString&, const QString&, const QString&, const QString&,
             std::function<void(bool)> answer) { answer(c.confirm); },
        [] { return Qt::NoModifier; });
    button->actionTitled(QStringLiteral("Clear List"))->trigger();
    // Lets the model finish its work before the items are counted; otherwise the count could be
    // taken in the middle of the removal.
    ASSERT_TRUE(test::drainDataModel(*model));
    const auto remaining = ui->fetchAs<FileItem>(FileItem::requestAll());
    EXPECT_EQ(static_cast<int>(remaining.size()), c.expectedRemaining);
    // After a cancel the three ordinary items are still there, so this check makes sense only for
    // a confirmed clear.
    if (c.confirm) {
        for (FileItem* item : remaining) {
            EXPECT_TRUE(item->isFavoriteValue() || item->flaggedValue());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ClearList, ClearListTest,
                         ::testing::Values(ClearCase{"cancel keeps every item", false, 5},
                                           ClearCase{"clear keeps favorite and flagged", true, 2}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// The presenter's question: attached to the window, "Clear List" the default, both answers.
struct BoxCase {
    const char* name;
    bool pressReturn;  // Return takes the default button; Escape the cancel button
    // The value handed to the callback: true for the first button, "Clear List", and false for
    // "Cancel".
    bool expected;
};

class WindowModalQuestionTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(WindowModalQuestionTest, AnswersWithoutBlocking) {
    const BoxCase& c = GetParam();
    QWidget window;
    window.resize(400, 300);
    window.show();
    // Optional, to tell "not answered yet" from an answer of false.
    std::optional<bool> answer;
    // The presenter is a temporary and is gone when this statement ends, so the box and the answer
    // callback have to outlive it.
    MessageBoxPresenter().askWindowModal(
        &window, QString::fromUtf8("Clear the tracked items list?"),
        QString::fromUtf8("Favorites and flagged items will be kept. This cannot be undone."),
        QStringLiteral("Clear List"), QStringLiteral("Cancel"), [&answer](bool first) { answer = first; });
    // Finding the box among the window's children also shows that it is attached to that window.
    QMessageBox* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Clear List"));
    // The box is visible and the call has returned, yet there is no answer: asking did not wait
    // for the user.
    EXPECT_FALSE(answer.has_value());
    QTest::keyClick(box, c.pressReturn ? Qt::Key_Return : Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Presenter, WindowModalQuestionTest,
                         ::testing::Values(BoxCase{"return clears", true, true},
                                           BoxCase{"escape cancels", false, false}),
                         [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace quenbrook
