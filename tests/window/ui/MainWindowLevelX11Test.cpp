/*
 * Checks the window level as the X11 window manager really holds it, by asking the xprop tool for
 * a window's state. Because the window manager answers in its own time, states are polled with a
 * limit instead of being read once. The second test goes further and compares a pixel of the
 * screen to see which window is in front. Both are skipped unless Qt runs on its xcb platform with
 * a display.
 */
#include "TestPaths.h"
#include "window/ui/MainWindowLevelWatcher.h"

#include "kit/ui/PopoverHost.h"
#include "platform/desktop/WindowHints.h"
#include "window/ui/IconAndNamePopover.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

constexpr int kWaitLimitMilliseconds = 10000;

// Works from the native window id and returns xprop's line as text. If xprop gives no output, the
// string is empty and isAbove answers false.
QString netWmState(QWidget& window) {
    QProcess process;
    process.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool isAbove(QWidget& window) {
    // The property can list several states at once, so the name is searched for within the line.
    return netWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

class MainWindowLevelX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        // A set DISPLAY is not enough, since Qt may still run on another platform plugin. Skipping
        // in SetUp keeps the test body from running.
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
    }
};

// The real hints: the main window is above other programs' windows after every show (Qt rewrites the
// state when it maps a window) and not while another ordinary window of ours is up.
TEST_F(MainWindowLevelX11, AboveAfterEveryShowAndNotWhileAnotherWindowIsUp) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("main window"));
    main.resize(300, 200);
    // Declared after the window it watches, so it is destroyed before it. The callback never asks
    // for the normal level to be kept.
    MainWindowLevelWatcher watcher(&main, [] { return false; });

    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitLimitMilliseconds));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(main); }, kWaitLimitMilliseconds))
        << netWmState(main).toStdString();

    {
        QWidget editor;
        editor.setWindowTitle(QStringLiteral("editor"));
        editor.resize(200, 150);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor, kWaitLimitMilliseconds));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !isAbove(main); }, kWaitLimitMilliseconds))
            << netWmState(main).toStdString();
        // Closed while the object is still alive, so the level's return is caused by the close and
        // not by the destructor.
        editor.close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(main); }, kWaitLimitMilliseconds))
            << netWmState(main).toStdString();
    }

    main.hide();
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitLimitMilliseconds));
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(main); }, kWaitLimitMilliseconds))
        << netWmState(main).toStdString();
}

// The name-and-icon popover over the floating main window: frameless, in the middle of the window and
// in front of it.
TEST_F(MainWindowLevelX11, PopoverShowsInFrontOfTheMainWindow) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("main window"));
    main.setGeometry(300, 200, 640, 420);
    MainWindowLevelWatcher watcher(&main, [] { return false; });
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, kWaitLimitMilliseconds));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isAbove(main); }, kWaitLimitMilliseconds));

    const QColor editorColour(40, 120, 200);
    // Captures a local colour by reference, so the factory has to be removed before this test
    // returns.
    IconAndNamePopover::setEditorFactory([&](Filter*, const std::optional<QString>&, std::function<void()>) {
        auto* editor = new QLabel(QStringLiteral("Name and icon"));
        editor->setAlignment(Qt::AlignCenter);
        // Without this the label would not paint its palette's window colour, which the pixel
        // check looks for.
        editor->setAutoFillBackground(true);
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Window, editorColour);
        editor->setPalette(palette);
        editor->setFixedSize(260, 140);
        return static_cast<QWidget*>(editor);
    });
    // The popover lowers the main window through this callback, which here sets the watcher's
    // level to normal.
    IconAndNamePopover popover(&main,
                               [&] { watcher.setMainWindowLevel(MainWindowLevelCoordinator::kNormalLevel); });
    popover.presentIconAndNameEditor(nullptr, std::nullopt, std::nullopt);
    PopoverHost* host = popover.host();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host, kWaitLimitMilliseconds));

    // A point of the editor clear of its text.
    const QPoint inside = host->frameGeometry().center() + QPoint(0, 45);
    // Kept outside the lambda so that the last grab is still there to be saved. The check is not
    // fatal, so the picture is written after a failure too.
    QImage screen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return screen.pixelColor(inside) == editorColour;
        },
        kWaitLimitMilliseconds));
    // QImage::save does not create missing directories.
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    screen.save(QStringLiteral(QB_SCREENSHOT_DIR "/popover-mid-window.png"));
    IconAndNamePopover::setEditorFactory({});
}

}  // namespace
}  // namespace quenbrook
