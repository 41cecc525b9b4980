#include "integrations/NativeMessagingManifests.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ProcessLock.h"
#include "shell/SignalHandling.h"
#include "shell/StartAtLoginController.h"
#include "shell/kit/ZMKitUtils.h"
#include "shell/logging/Log.h"
#include "shell/logging/LoggingSetup.h"
#include "shell/ui/Appearance.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

bool hasDisplay() { return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"); }

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quenbrook;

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
    QApplication::setApplicationVersion(ZMKitUtils::shortVersionString());
    QApplication::setQuitOnLastWindowClosed(false);

    // A copy that is already running gets this launch's arguments; this process then ends without
    // touching the settings or the store.
    platform::SingleInstance instance;
    const QStringList openURLs = platform::SingleInstance::urlsFromArguments(
        QApplication::arguments().mid(1), QDir::currentPath(),
        {QString::fromLatin1(StartAtLoginController::kLoginLaunchArgument)});
    QString busProblem;
    const auto role = instance.claim(openURLs, &busProblem);
    if (role == platform::SingleInstance::Role::Forwarded) {
        return 0;
    }

    ZMKitUtils::countLaunch();
    LoggingSetup::setupLogging();
    if (role == platform::SingleInstance::Role::Alone) {
        QB_LOG_WARN(QStringLiteral("No session bus (%1): scripting and forwarding are unavailable").arg(busProblem));
    }

    // Only one process writes the store, even across separate session buses.
    platform::ProcessLock writerLock;
    const QString dataFolder = platform::Paths::dataDirectory();
    QString lockProblem;
    if (!platform::Paths::ensureDirectory(dataFolder, 0700) ||
        !writerLock.tryLock(dataFolder + QStringLiteral("/.Quenbrook.lock"), &lockProblem)) {
        QB_LOG_ERROR(QStringLiteral("Another Quenbrook is already using %1 (%2); quitting").arg(dataFolder, lockProblem));
        return 1;
    }

    if (headless) {
        QB_LOG_INFO(QStringLiteral("No display found: running headless"));
    }
    Appearance appearance;
    appearance.updateAppearanceBasedOnPreference();
    const auto uiModeObservation = platform::UserDefaults::standard().observe(
        QString::fromLatin1(Appearance::kUIModeKey), [&appearance](const QVariant&) {
            appearance.updateAppearanceBasedOnPreference();
        });
    QObject::connect(&instance, &platform::SingleInstance::openRequested, &app, [](const QStringList& urls) {
        QB_LOG_INFO(QStringLiteral("Asked to open %1").arg(urls.join(QStringLiteral(", "))));
    });
    // Browsers find the native-messaging host through per-user manifests; rewritten only when changed.
    NativeMessagingManifests::writeAll(NativeMessagingManifests::hostExecutablePath());

    SignalHandling::install([](int signal) {
        QB_LOG_INFO(QStringLiteral("Received signal %1, quitting").arg(signal));
        QCoreApplication::quit();
    });

    const int status = QApplication::exec();
    Log::shared().flush();
    return status;
}
