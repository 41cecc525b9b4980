// The main window with its controller on a real display (Xvfb with openbox): the level the window
// manager sees, the hide when the focus leaves the program, and screenshots of the placements and of
// the first show's sheet, saved into the build folder for a look.
#include "FakeClock.h"
#include "FakeItemsListSource.h"
#include "TestPaths.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/ui/StatusItem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"
#include "window/ui/MainWindowAssembly.h"
#include "window/ui/OnboardingSheetHost.h"
#include "window/ui/QBMainWindow.h"

#include "TempHome.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// An upper bound, not a delay: the polling waits return as soon as their condition holds, so the
// full 15 seconds pass only when a condition never comes true.
constexpr int kWaitMilliseconds = 15000;

using EmptySource = test::FakeItemsListSource;

// Returns standard output only. A tool that cannot start, or prints nothing, gives an empty
// string, which callers read as an absent property or window rather than as an error.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // This wait does not run the event loop, so the window under test handles nothing while the
    // tool works. Callers that poll through qWaitFor give it its turns between two calls.
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Reads the property from the X server instead of asking Qt for its window flags, because the
// window manager keeps this property and may decide differently from what was requested.
QString netWmState(const QWidget* window) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_STATE")});
}

// The property is a list, such as "_NET_WM_STATE_ABOVE, _NET_WM_STATE_SKIP_TASKBAR", so a
// substring search finds the level whatever else is set.
bool isAbove(const QWidget* window) {
    return netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE"));
}

void screenshot(const QString& name) {
    QTest::qWait(300);  // let the window manager and the window finish drawing
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    // Window id 0 stands for the whole screen, so the picture also holds the tray and other
    // windows. No test result depends on the picture.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(QB_SCREENSHOT_DIR "/") + name);
}

// Each test sets its settings, tray and onboarding flag, calls build(), then shows the window
// through the controller. The lambdas given to the assembly read the fixture's members when they
// are called, so a test can still change waitingForOnboarding_ after build().
class MainWindowX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        // DISPLAY can be set while Qt runs on another platform plugin, so both are checked. After
        // a skip TearDown() still runs, with every pointer null, which its resets and the tray_
        // test allow for.
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        home_ = std::make_unique<test::TempHome>();
        defaults_ = std::make_unique<platform::UserDefaults>(home_->filePath(QStringLiteral("settings")));
        // The starting point for every test; single keys are overridden later with setValue. Row
        // mode 1 belongs with the large-row offset that the cursor test expects.
        defaults_->registerDefaults({{QString(kAttachedKey.name), true},
                                     {QString(kFadeOutKey.name), false},
                                     {QString(kAnchorKey.name), false},
                                     {QString(kOpenAtCursorKey.name), false},
                                     {QString(kRowModeKey.name), 1}});
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home_->filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model_ = std::make_unique<ZMDataModel>(configuration);
    }

    void TearDown() override {
        // The assembly goes first because its options hold raw pointers to the settings and the
        // model. The icon goes before the tray process that displays it.
        assembly_.reset();
        item_.reset();
        model_.reset();
        if (tray_) {
            tray_->terminate();
            // Waits for the tray to be gone, so that the next test does not start beside a
            // leftover one.
            tray_->waitForFinished();
        }
    }

    // Call it after starting a tray, if the test wants one.
    void build() {
        MainWindowAssembly::Options options;
        options.environment.defaults = defaults_.get();
        options.environment.waitingForOnboarding = [this] { return waitingForOnboarding_; };
        options.registerShared = false;
        // Answers by whether the test created a tray process, not by whether the icon is docked.
        // Only the attached test does so, and it expects the window to stay out of the taskbar.
        options.trayShowsIcon = [this] { return tray_ != nullptr; };
        options.makeItemsManager = [this] {
            ItemsManagerWrapper::Environment environment;
            environment.itemsManager = std::make_shared<EmptySource>();
            environment.dataModel = model_.get();
            environment.defaults = defaults_.get();
            // These two stubs cut the items manager off from the desktop: no owning application is
            // reported, and no activation callback is ever registered.
            environment.menuBarOwningApplication = [] { return QString(); };
            environment.observeApplicationActivation = [](QObject*, std::function<void()>) {};
            return std::make_unique<ItemsManagerWrapper>(std::move(environment));
        };
        assembly_ = std::make_unique<MainWindowAssembly>(std::move(options));
    }

    // Valid only after build(); before that assembly_ is null.
    QBMainWindowController& controller() { return *assembly_->controller(); }
    QBMainWindow* window() { return assembly_->window(); }

    // This is a toggle, so call it only while the window is hidden. It waits for exposure, not for
    // focus; tests that need the focus activate the window themselves.
    bool showAndWait() {
        controller().toggleMainWindow(0);
        return QTest::qWaitForWindowExposed(window(), kWaitMilliseconds);
    }

    // Members are destroyed in reverse order, so the assembly goes before the model and settings
    // it points to, and the temporary home goes last.
    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<ZMDataModel> model_;
    std::unique_ptr<QProcess> tray_;
    std::shared_ptr<platform::StatusItem> item_;
    std::unique_ptr<MainWindowAssembly> assembly_;
    bool waitingForOnboarding_ = false;
};

TEST_F(MainWindowX11, AttachedUnderTheTrayIconAboveOtherWindowsOnEveryDesktop) {
    tray_ = std::make_unique<QProcess>();
    tray_->start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24")});
    // A started process has not necessarily taken over the tray yet, hence the separate wait for
    // the icon's frame.
    ASSERT_TRUE(tray_->waitForStarted());
    item_ = std::make_shared<platform::StatusItem>();
    item_->setImage(QIcon::fromTheme(QStringLiteral("folder")));
    item_->show();
    // Both conditions are needed: a real width shows that the icon has a size, and x past 800 that
    // it sits in the right-aligned tray. The screen must therefore be clearly wider than 800
    // pixels.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item_->frame().width() > 1 && item_->frame().x() > 800; },
                                kWaitMilliseconds));
    build();
    controller().setStatusItem(item_);
    ASSERT_TRUE(showAndWait());
    const QRect icon = item_->frame();
    // Pushed left to the screen's edge under an icon at the far right, once placed again with the
    // window manager's frame.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Computed anew at each poll. It adds x and width because QRect::right() is one less: x 1000
    // and width 280 give 1280 here, but right() gives 1279.
    const auto rightEdge = [&] { return window()->frameGeometry().x() + window()->frameGeometry().width(); };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return rightEdge() == screen.x() + screen.width(); }, kWaitMilliseconds))
        << rightEdge();
    // A gap of 5 pixels below the icon: an icon at y 0 that is 24 high puts the frame's top at 29.
    EXPECT_EQ(window()->frameGeometry().top(), icon.y() + icon.height() + 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(window()); }, kWaitMilliseconds))
        << netWmState(window()).toStdString();
    const QString desktop =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window()->winId()), QStringLiteral("_NET_WM_DESKTOP")});
    // 4294967295 is 0xFFFFFFFF, the value the window manager standard uses for a window on all
    // desktops. Trimming removes the newline that xprop prints.
    EXPECT_TRUE(desktop.trimmed().endsWith(QLatin1String("= 4294967295"))) << desktop.toStdString();
    // With a tray showing the icon the window stays out of the taskbar.
    EXPECT_TRUE(netWmState(window()).contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")));
    screenshot(QStringLiteral("mainwindow-attached.png"));
}

TEST_F(MainWindowX11, AtTheCursorThePointerLiesOnTheFirstRow) {
    defaults_->setValue(QString(kOpenAtCursorKey.name), true);
    build();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("450")});
    // The placement reads the pointer at the show, so Qt must already report the new position.
    ASSERT_TRUE(QTest::qWaitFor([] { return QCursor::pos() == QPoint(600, 450); }, kWaitMilliseconds));
    ASSERT_TRUE(showAndWait());
    // An empty list: the fallback offset, large rows without the sidebar setting (41, 74).
    EXPECT_EQ(window()->frameGeometry().topLeft(), QPoint(600 - 41, 450 - 74));
    screenshot(QStringLiteral("mainwindow-at-cursor.png"));
}

TEST_F(MainWindowX11, TheFirstShowsSheetKeepsTheWindowAtNormalLevel) {
    // Must be true before the show, which is when the sheet is brought up.
    waitingForOnboarding_ = true;
    build();
    ASSERT_TRUE(showAndWait());
    OnboardingSheetHost* sheet = assembly_->onboardingSheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isPresented(); }, kWaitMilliseconds));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->sheet(), kWaitMilliseconds));
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of tolerance, since the centre of an even width is rounded to a whole pixel.
    EXPECT_LE(std::abs(window()->frameGeometry().center().x() - screen.center().x()), 1);
    EXPECT_FALSE(isAbove(window())) << netWmState(window()).toStdString();
    screenshot(QStringLiteral("mainwindow-sheet.png"));
    // Cleared before the accept, so that code asking during the close already learns that
    // onboarding is over. The level must then rise without another show.
    waitingForOnboarding_ = false;
    sheet->sheet()->accept();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(window()); }, kWaitMilliseconds))
        << netWmState(window()).toStdString();
}

TEST_F(MainWindowX11, AnotherOrdinaryWindowOfOursTakesTheWindowDownWhileItIsUp) {
    build();
    ASSERT_TRUE(showAndWait());
    // Without this starting point the later wait for "not above" could succeed merely because the
    // level had not been raised yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return isAbove(window()); }, kWaitMilliseconds));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isAbove(window()); }, kWaitMilliseconds))
        << netWmState(window()).toStdString();
    other.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(window()); }, kWaitMilliseconds))
        << netWmState(window()).toStdString();
}

TEST_F(MainWindowX11, AFileChooserOfOursDoesNotHideTheWindow) {
    test::FakeClock clock(platform::Clock::now());
    build();
    ASSERT_TRUE(showAndWait());
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kWaitMilliseconds));
    // Without this jump the grace after a show could hold back a hide, and the window would stay
    // for the wrong reason.
    clock.set(clock.now().addMSecs(300));  // well past the show's grace
    QFileDialog chooser(window(), QStringLiteral("Choose a folder"));
    // Keeps the chooser a Qt widget of this process, whose activation the test can wait for.
    // open() then returns at once, where exec() would block the checks below.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser, kWaitMilliseconds));
    QTest::qWait(500);  // a wrong hide would have come by now; nothing marks that it did not
    EXPECT_TRUE(window()->isVisible());
    chooser.reject();
    QTest::qWait(300);  // as above, when the chooser goes
    EXPECT_TRUE(window()->isVisible());
}

TEST_F(MainWindowX11, AnotherProgramTakingTheFocusHidesTheWindowUnlessAnchored) {
    test::FakeClock clock(platform::Clock::now());
    build();
    ASSERT_TRUE(showAndWait());
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kWaitMilliseconds));
    clock.set(clock.now().addMSecs(300));  // well past the show's grace
    // A separate process is needed: a second widget here would leave the focus within the program.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Another program"),
                                             QStringLiteral("Another program")});
    ASSERT_TRUE(other.waitForStarted());
    QString id;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Prints nothing until the window is mapped, so the poll repeats. The anchored pattern
            // matches the exact title, and the first line is taken if several ids come back.
            id = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^Another program$")})
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
            return !id.isEmpty();
        },
        kWaitMilliseconds));
    // With --sync the tool returns once the window is active; the wait below then lets our window
    // handle its loss of focus.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window()->isVisible(); }, kWaitMilliseconds));

    // Set without a rebuild, so the running controller must pick it up. The toggle below shows the
    // window again because the previous step left it hidden.
    defaults_->setValue(QString(kAnchorKey.name), true);
    ASSERT_TRUE(showAndWait());
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kWaitMilliseconds));
    // The second show begins a new grace, so the clock has to move again.
    clock.set(clock.now().addMSecs(300));
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    QTest::qWait(500);  // an anchored window must stay; a wrong hide would have come by now
    EXPECT_TRUE(window()->isVisible());
    other.kill();
    other.waitForFinished();
}

}  // namespace
}  // namespace quenbrook
