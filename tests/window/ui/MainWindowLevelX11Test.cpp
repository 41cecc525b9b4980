#include "window/ui/MainWindowLevelWatcher.h"

#include "platform/desktop/WindowHints.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

constexpr int kWaitLimitMilliseconds = 10000;

QString netWmState(QWidget& window) {
    QProcess process;
    process.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool isAbove(QWidget& window) {
    return netWmState(window).contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
}

class MainWindowLevelX11 : public ::testing::Test {
  protected:
    void SetUp() override {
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

}  // namespace
}  // namespace quenbrook
