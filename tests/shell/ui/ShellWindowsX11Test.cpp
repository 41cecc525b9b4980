// The Add URL window on a real display (Xvfb with openbox): it floats, the address typed with real
// keys into the focused field reads the page's title, and a picture of it goes into the build folder.
#include "FixtureGuard.h"
#include "LoopbackHTTPServer.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"
#include "platform/desktop/WindowHints.h"
#include "platform/net/CurlURLLoader.h"
#include "shell/ui/QBAboutWindowController.h"
#include "shell/ui/QBHelpWindowController.h"
#include "shell/ui/QBPreferencesWindowController.h"
#include "shell/ui/QBURLInputWindowController.h"
#include "window/ui/HotKeyRecorderView.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool screenshot(QWidget* window, const QString& name) {
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    QTest::qWait(300);  // the window manager's frame and the first paint
    const QRect frame = window->frameGeometry();
    const QPixmap picture =
        window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return picture.save(QStringLiteral(QB_SCREENSHOT_DIR "/x11-%1.png").arg(name));
}

class ShellWindowsX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        HotKeyRecorderView::setGrabSuspension({});
    }
    test::TempHome home;
};

TEST_F(ShellWindowsX11, AddURLFloatsAndReadsTheTitleOfTheTypedAddress) {
    test::LoopbackHTTPServer server;
    ASSERT_TRUE(server.isListening());
    server.setResponse(QStringLiteral("/notes"),
                       test::LoopbackHTTPServer::page("<title>Release notes &amp; changes</title>"));
    platform::CurlURLLoader::Options options;
    options.guard = std::make_shared<test::FixtureGuard>(server.address(), server.port());
    QBURLInputWindowController::Services services;
    // Kept for the process, as the program keeps its shared loader: the worker must never drop the last
    // reference on its own thread when the read ends after the test.
    static auto* loader = new std::shared_ptr<platform::CurlURLLoader>();
    *loader = std::make_shared<platform::CurlURLLoader>(options);
    services.loader = *loader;
    services.fetchFavicon = [](const QUrl&, QBURLInputWindowController::FaviconCompletion done) {
        done(std::nullopt);
    };
    services.addURLItem = [](const QString&, const QString&, const std::optional<QByteArray>&) {};
    QBURLInputWindowController controller(services);
    controller.showURLInputWithCompletion([](std::optional<QString>, std::optional<QString>) {});
    QWidget* window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    ASSERT_TRUE(test::waitUntil([&] {
        return platform::WindowHints::netWmState(quint32(window->winId()))
            .contains(QStringLiteral("_NET_WM_STATE_ABOVE"));
    }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Add URL"));
    ASSERT_TRUE(test::waitUntil([&] { return controller.urlTextField()->hasFocus(); }));

    const QString address = server.url(QStringLiteral("/notes")).toString();
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), address}));
    ASSERT_TRUE(test::waitUntil([&] { return controller.urlTextField()->text() == address; }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return controller.titleTextField()->text() == QStringLiteral("Release notes & changes"); }));
    EXPECT_TRUE(controller.addButton()->isEnabled());
    EXPECT_TRUE(screenshot(window, QStringLiteral("add-url")));
    controller.close();
}

}  // namespace
}  // namespace quenbrook
