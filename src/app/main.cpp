#include "shell/SignalHandling.h"
#include "shell/kit/ZMKitUtils.h"
#include "shell/logging/Log.h"
#include "shell/logging/LoggingSetup.h"

#include <QApplication>

namespace {

bool hasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

}  // namespace

int main(int argc, char* argv[]) {
    quenbrook::ZMKitUtils::countLaunch();

    const bool headless = !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY")) {
        // Window placement, the active window and global key grabs need X11; under Wayland this
        // goes through XWayland.
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenbrook"));
    QApplication::setApplicationVersion(quenbrook::ZMKitUtils::shortVersionString());
    QApplication::setQuitOnLastWindowClosed(false);

    quenbrook::LoggingSetup::setupLogging();
    if (headless) {
        QB_LOG_INFO(QStringLiteral("No display found: running headless"));
    }
    quenbrook::SignalHandling::install([](int signal) {
        QB_LOG_INFO(QStringLiteral("Received signal %1, quitting").arg(signal));
        QCoreApplication::quit();
    });

    const int status = QApplication::exec();
    quenbrook::Log::shared().flush();
    return status;
}
