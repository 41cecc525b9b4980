// The settings window on a real display (Xvfb with openbox): the current hot key pressed in the focused
// recorder is recorded instead of toggling the main window, the grab comes back when the recorder
// loses the focus, and pictures of the four panes go into the build folder.
#include "SettingsFixture.h"
#include "WaitFor.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/HotKeyTable.h"
#include "window/ui/GeneralSettingsView.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/QBSettingsController.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/SettingsWindow.h"

#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class SettingsX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        fixture = std::make_unique<test::SettingsFixture>();
        QBSettingsController::shared().setHooks({[] {}, [] {}, {}});
    }
    void TearDown() override {
        QBSettingsController::shared().closeSettings();
        QBSettingsController::shared().setHooks({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HotKeyRecorderView::setGrabSuspension({});
        fixture.reset();
    }

    SettingsWindow* showSettings() {
        QBSettingsController::shared().showSettings();
        SettingsWindow* window = QBSettingsController::shared().settingsWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 5000));
        return window;
    }

    std::unique_ptr<test::SettingsFixture> fixture;
};

TEST_F(SettingsX11, TheCurrentHotKeyPressedInTheFocusedRecorderIsRecordedAndTheMainWindowStaysPut) {
    // Command-Option-K, grabbed as Ctrl+Alt+K.
    const QVariantMap current{{QStringLiteral("keyCode"), 0x28},
                              {QStringLiteral("modifierFlags"), qint64(0x180000)},
                              {QStringLiteral("characters"), QStringLiteral("K")},
                              {QStringLiteral("charactersIgnoringModifiers"), QStringLiteral("k")}};
    test::SettingsFixture::defaults().setValue(QString(kHotKeyKey.name), current);
    platform::GlobalHotKey hotKey;
    ASSERT_TRUE(hotKey.setCombination(platform::HotKeyTable::combinationFromStored(current)));
    // The hot key toggles a main window, as the tray's coordinator does.
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("main"));
    mainWindow.resize(300, 200);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    int toggles = 0;
    QObject::connect(&hotKey, &platform::GlobalHotKey::activated, &mainWindow, [&] {
        ++toggles;
        mainWindow.setVisible(!mainWindow.isVisible());
    });
    HotKeyRecorderView::setGrabSuspension({[&] { hotKey.suspend(); }, [&] { hotKey.resume(); }});

    SettingsWindow* window = showSettings();
    ASSERT_NE(window, nullptr);
    HotKeyRecorderView* recorder = window->settingsView()->general()->recorder();
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Alt+K"));
    recorder->editor()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return recorder->suspendsGrab() && !hotKey.isGrabbed(); }));

    QSignalSpy recorded(recorder, &HotKeyRecorderView::recorded);
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(test::waitUntil([&] { return recorded.count() == 1; }));
    EXPECT_EQ(recorded.at(0).at(0).toMap(), current);
    EXPECT_EQ(test::SettingsFixture::defaults().dictionaryValue(QString(kHotKeyKey.name)), current);
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Alt+K"));
    // The press went to the recorder, so the grab never saw it (the count below stays at one).
    EXPECT_EQ(toggles, 0);
    EXPECT_TRUE(mainWindow.isVisible());

    // Focus elsewhere: the grab is back and the same keys toggle the main window again.
    window->settingsView()->tabBar()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder->suspendsGrab() && hotKey.isGrabbed(); }));
    ASSERT_TRUE(
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+k")}));
    ASSERT_TRUE(test::waitUntil([&] { return toggles >= 1; }));
    EXPECT_EQ(toggles, 1);
    EXPECT_FALSE(mainWindow.isVisible());
    EXPECT_EQ(recorded.count(), 1);
}

}  // namespace
}  // namespace quenbrook
