// An existing user's home for the benchmarks that start the program as a person does, window shown:
// the program's store set up by a first run (onboarding done, as a start without a display does it),
// file items whose files are in a watched folder of the home, and the user-level icon folder a
// `make run` leaves (the program's icon in hicolor, at its sizes and scalable, without a theme cache,
// as many programs leave theirs). Beside it CopyQ's home with as many items in CopyQ's own store,
// added once through its command line into a fresh configuration (nothing reaches the network).
#pragma once

#include "BenchPaths.h"
#include "kit/SettingKeys.h"
#include "model/FileItem.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/UserDefaults.h"

#include "ProgramHome.h"
#include "StoredWebPages.h"
#include "WatchedFileItems.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <signal.h>

#include <cstdio>

namespace quenbrook::bench {

// The program's icon sizes a `make run` installs, and the folder it installs them into.
inline void writeUserIconFolder(const QString& home) {
    const QString icons = home + QStringLiteral("/.local/share/icons/hicolor");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString folder = icons + QStringLiteral("/%1x%1/apps").arg(size);
        QDir().mkpath(folder);
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(QColor(40, 110, 200));
        image.save(folder + QStringLiteral("/com.zellmoor.Quenbrook.png"));
    }
    QDir().mkpath(icons + QStringLiteral("/scalable/apps"));
    QFile svg(icons + QStringLiteral("/scalable/apps/com.zellmoor.Quenbrook.svg"));
    if (svg.open(QIODevice::WriteOnly)) {
        svg.write(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
            "<rect width=\"64\" height=\"64\" fill=\"#286ec8\"/></svg>\n");
    }
}

// The environment of a program started in `home` (its settings and data there), on X when `withWindow`.
inline QProcessEnvironment homeEnvironment(const QString& home, bool withWindow) {
    QProcessEnvironment environment = programEnvironment(withWindow);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    return environment;
}

// Runs the program once without a display until it is ready: the store, its built-in content and the
// finished onboarding of a start nobody could be shown the sheet in.
inline bool runFirstStart(const QString& home) {
    QProcess program;
    program.setProcessEnvironment(homeEnvironment(home, false));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {});
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    while (!ready && timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(20);
        output += program.readAll();
        ready = output.contains("[Tracking] initialization");
    }
    if (program.processId() > 0) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    }
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
    }
    if (!ready) {
        std::fprintf(stderr, "the program's first start never became ready:\n%s\n", output.constData());
    }
    return ready;
}

// The home of an existing user with `items` file items (each file of one byte in one of 100 folders
// of the watched folder ~/Watched, one second apart) and the user-level icon folder. The settings keep
// every item through the start's clean-up; the launch event goes nowhere.
inline bool makeExistingUserHome(const QString& home, int items) {
    useHome(home);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setValue(QStringLiteral("MaximumItems"), 2 * std::max(items, 1));
    defaults.setValue(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    // The virtual display has no tray: the warning that the tray icon is hidden was dismissed for good,
    // as a person without a tray does once.
    defaults.set(kSuppressOcclusionAlertKey, true);
    if (!runFirstStart(home)) {
        return false;
    }
    if (items > 0) {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home + QStringLiteral("/.local/share/Quenbrook");
        configuration.inMemory = false;
        ZMDataModel model(configuration);
        saveWatchedFileItems(home, model, items);
    }
    writeUserIconFolder(home);
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

// CopyQ's environment in `home`: its settings and store there, no session bus.
inline QProcessEnvironment copyQEnvironment(const QString& home) {
    QProcessEnvironment environment = homeEnvironment(home, true);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.remove(QStringLiteral("QUENBROOK_VERBOSE"));
    return environment;
}

// Runs `copyq arguments...` as a client of the server of `home`; true when it ended well.
inline bool runCopyQCommand(const QString& copyq, const QString& home, const QStringList& arguments) {
    QProcess client;
    client.setProcessEnvironment(copyQEnvironment(home));
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(QProcess::nullDevice());
    client.start(copyq, arguments);
    return client.waitForFinished(60000) && client.exitStatus() == QProcess::NormalExit &&
           client.exitCode() == 0;
}

// A fresh CopyQ configuration in `home` holding `items` texts (paths, as the program's rows show),
// added by its own command line while its server runs; the server is ended before this returns.
inline bool makeCopyQHome(const QString& copyq, const QString& home, int items) {
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (items == 0) {
        return true;
    }
    QProcess server;
    server.setProcessEnvironment(copyQEnvironment(home));
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(copyq, {QStringLiteral("--start-server")});
    // The server answers once it is up.
    QElapsedTimer timer;
    timer.start();
    while (!runCopyQCommand(copyq, home, {QStringLiteral("size")}) && timer.elapsed() < 30000) {
        QThread::msleep(100);
    }
    bool ok = runCopyQCommand(copyq, home,
                              {QStringLiteral("config"), QStringLiteral("maxitems"), QString::number(items)});
    // A thousand at a time: the command line of each call stays short.
    for (int first = 0; ok && first < items; first += 1000) {
        QStringList arguments{QStringLiteral("add")};
        for (int i = first; i < std::min(items, first + 1000); ++i) {
            arguments
                << QStringLiteral("%1/Watched/project-%2/document-%3.txt").arg(home).arg(i % 100).arg(i);
        }
        ok = runCopyQCommand(copyq, home, arguments);
    }
    runCopyQCommand(copyq, home, {QStringLiteral("exit")});
    if (!server.waitForFinished(15000)) {
        server.kill();
        server.waitForFinished();
    }
    return ok;
}

}  // namespace quenbrook::bench
