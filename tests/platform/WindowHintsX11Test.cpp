/*
 * Sets window hints on real windows and checks them from outside, by running xprop and xdotool as
 * separate X clients. The window manager handles requests in its own time, so a true return from
 * WindowHints is only the first half of a check; the second polls until the property or active
 * window shows the change. A test that starts from a mapped window goes through shownWindow, which
 * waits until the window manager has taken it on. Without an X11 display and Qt's xcb platform,
 * the tests are skipped.
 */
#include "platform/desktop/WindowHints.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook {
namespace {

using platform::WindowHints;
// Upper bound for one wait. The waits end as soon as their condition holds, so the full time is
// spent only on a failure.
constexpr int kWaitLimitMilliseconds = 10000;

// What xprop reads of a window's property, as another X client sees it.
QString xprop(QWidget& window, const char* property) {
    QProcess process;
    process.start(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::number(window.winId()), QString::fromLatin1(property)});
    process.waitForFinished();
    // The trimming removes the final newline, which the endsWith checks on the desktop number
    // depend on. If xprop cannot be run, the result is an empty string.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// xdotool prints the window id in decimal, so it can be compared with QString::number of a winId.
QString activeWindow() {
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

class WindowHintsX11 : public ::testing::Test {
  protected:
    // Both a skip and a failed assertion here keep the test body from running, so the tests can
    // rely on an X11 window and on available() being true.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        ASSERT_TRUE(WindowHints::available());
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
    // function returning a window cannot do. The window is therefore handed back even after a
    // failed wait.
    std::unique_ptr<QWidget> shownWindow(const QString& title) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(240, 160);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get(), kWaitLimitMilliseconds));
        // The window manager has taken the window on once it writes its allowed actions.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return xprop(*window, "_NET_WM_ALLOWED_ACTIONS").contains(QStringLiteral("=")); },
            kWaitLimitMilliseconds));
        return window;
    }
};

TEST_F(WindowHintsX11, FloatingAddsAndRemovesAbove) {
    auto window = shownWindow(QStringLiteral("floating"));
    // Shows that the state is absent at first, so finding it later is the work of setFloating.
    EXPECT_FALSE(xprop(*window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

    ASSERT_TRUE(WindowHints::setFloating(window->winId(), true));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return xprop(*window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")); },
        kWaitLimitMilliseconds))
        << xprop(*window, "_NET_WM_STATE").toStdString();
    // Read only after xprop has seen the change, so the class's own reading is compared with a
    // settled state.
    EXPECT_TRUE(WindowHints::netWmState(window->winId()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

    ASSERT_TRUE(WindowHints::setFloating(window->winId(), false));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !xprop(*window, "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")); },
        kWaitLimitMilliseconds))
        << xprop(*window, "_NET_WM_STATE").toStdString();
}

TEST_F(WindowHintsX11, AllDesktopsSetAndCleared) {
    auto window = shownWindow(QStringLiteral("all desktops"));
    ASSERT_TRUE(WindowHints::setOnAllDesktops(window->winId(), true));
    // 4294967295 is 0xFFFFFFFF, the desktop number that stands for all desktops; xprop prints it
    // unsigned.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return xprop(*window, "_NET_WM_DESKTOP").endsWith(QStringLiteral("= 4294967295")); },
        kWaitLimitMilliseconds))
        << xprop(*window, "_NET_WM_DESKTOP").toStdString();

    ASSERT_TRUE(WindowHints::setOnAllDesktops(window->winId(), false));
    // The window is expected back on the first desktop, which is numbered 0. The "= " in the
    // pattern keeps a number such as 10 from matching.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return xprop(*window, "_NET_WM_DESKTOP").endsWith(QStringLiteral("= 0")); },
                        kWaitLimitMilliseconds))
        << xprop(*window, "_NET_WM_DESKTOP").toStdString();
}

TEST_F(WindowHintsX11, SkipTaskbarAndPagerTogether) {
    auto window = shownWindow(QStringLiteral("skip taskbar"));
    ASSERT_TRUE(WindowHints::setSkipTaskbarAndPager(window->winId(), true));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // One reading serves both tests, so the two states must be present at the same moment.
            const QString state = xprop(*window, "_NET_WM_STATE");
            return state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        kWaitLimitMilliseconds));
    ASSERT_TRUE(WindowHints::setSkipTaskbarAndPager(window->winId(), false));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString state = xprop(*window, "_NET_WM_STATE");
            // Both states must be gone; losing only one of them keeps the wait going.
            return !state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   !state.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"));
        },
        kWaitLimitMilliseconds));
}

// Covers a hint set while the window manager does not yet manage the window. The value has to
// survive the mapping, when the window manager takes the window on and can write this property
// itself.
TEST_F(WindowHintsX11, HintsSetBeforeMapAreKept) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("before map"));
    window.resize(200, 120);
    window.winId();  // the native window exists, not yet mapped
    ASSERT_TRUE(WindowHints::setOnAllDesktops(window.winId(), true));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kWaitLimitMilliseconds));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return xprop(window, "_NET_WM_DESKTOP").endsWith(QStringLiteral("= 4294967295")); },
        kWaitLimitMilliseconds))
        << xprop(window, "_NET_WM_DESKTOP").toStdString();
}

TEST_F(WindowHintsX11, ActivateMakesTheWindowActive) {
    auto first = shownWindow(QStringLiteral("first"));
    auto second = shownWindow(QStringLiteral("second"));
    ASSERT_TRUE(WindowHints::activate(second->winId(), 0));
    // Fatal, because the second half proves a switch only if the second window was active before
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(second->winId()); },
                                kWaitLimitMilliseconds));
    // Going back to the first window shows that activation moves the focus, whereas the second
    // could have been active just from being shown last.
    ASSERT_TRUE(WindowHints::activate(first->winId(), 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == QString::number(first->winId()); },
                                kWaitLimitMilliseconds))
        << activeWindow().toStdString();
}

}  // namespace
}  // namespace quenbrook
