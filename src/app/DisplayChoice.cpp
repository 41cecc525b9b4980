#include "app/DisplayChoice.h"

#include "kit/logging/Log.h"
#include "platform/desktop/XcbScreen.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quenbrook {

namespace {

// Whether the X server $DISPLAY names answers.
bool xServerAnswers() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    if (!platform::XcbScreen::connect(&connection, &root))
        return false;
    xcb_disconnect(connection);
    return true;
}

// Whether Qt's Wayland platform (the qt6-wayland package) is installed where Qt looks for platforms.
bool hasWaylandPlatform() {
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        if (!QDir(folder + QStringLiteral("/platforms"))
                 .entryList({QStringLiteral("libqwayland*.so")}, QDir::Files)
                 .isEmpty())
            return true;
    }
    return false;
}

// Whether the compositor $WAYLAND_DISPLAY names takes a connection on its socket.
bool waylandCompositorAnswers() {
    const QByteArray name = qgetenv("WAYLAND_DISPLAY");
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

DisplayChoice DisplayChoice::choose() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return {};
    if (xServerAnswers())
        return {"xcb", false, {}};
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString problem;
    if (!wayland.isEmpty()) {
        if (!waylandCompositorAnswers()) {
            problem = QStringLiteral("the Wayland display %1 does not answer").arg(wayland);
        } else if (!hasWaylandPlatform()) {
            problem = QStringLiteral(
                          "the Wayland display %1 answers, but Qt's Wayland platform is not installed "
                          "(the qt6-wayland package)")
                          .arg(wayland);
        } else {
            // Should the platform still fail to start, Qt falls back to the offscreen one.
            return {"wayland;offscreen", false, {}};
        }
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QString x =
            QStringLiteral("the X display %1 does not answer").arg(qEnvironmentVariable("DISPLAY"));
        problem = problem.isEmpty() ? x : x + QStringLiteral(" and ") + problem;
    }
    return {"offscreen", true, problem};
}

namespace {

// The status of a start whose display platform cannot start (one chosen with QT_QPA_PLATFORM).
constexpr int kNoPlatformStatus = 1;

QtMessageHandler qtHandlerBeforeStart = nullptr;

// While the application object is made, a fatal message of Qt's is its platform failing to start: the
// program says so in words and ends with a plain error status, not with Qt's abort.
void endOnPlatformFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qtHandlerBeforeStart) {
            qtHandlerBeforeStart(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
        return;
    }
    std::fprintf(stderr,
                 "%s\nQuenbrook cannot start: the display platform %s could not be started. Unset "
                 "QT_QPA_PLATFORM to let Quenbrook choose one (headless when no display can be used).\n",
                 qPrintable(message), qgetenv("QT_QPA_PLATFORM").constData());
    std::fflush(stderr);
    std::_Exit(kNoPlatformStatus);
}

}  // namespace

void DisplayChoice::applyBeforeStart() const {
    if (!platform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", platform);
    }
    qtHandlerBeforeStart = qInstallMessageHandler(endOnPlatformFailure);
}

void DisplayChoice::confirmAfterStart() {
    qInstallMessageHandler(qtHandlerBeforeStart);
    if (!platform.isEmpty()) {
        qunsetenv("QT_QPA_PLATFORM");
    }
    if (platform.startsWith("wayland") && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        headless = true;
        problem = QStringLiteral("Qt's Wayland platform could not start on the Wayland display %1")
                      .arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
    }
}

void DisplayChoice::logHeadless() const {
    if (headless && !problem.isEmpty()) {
        QB_LOG_WARN(QStringLiteral("No display found: running headless (%1)").arg(problem));
    } else if (headless) {
        QB_LOG_INFO(QStringLiteral("No display found: running headless"));
    }
}

}  // namespace quenbrook
