// A session bus of the test's own, as a desktop runs one, whose only service folder is the temporary
// home's: the service file WriteDBusService.cmake writes there is the one the bus starts the program by.
#pragma once

#include "ProgramProcess.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>

namespace quenbrook::test {

class PrivateSessionBus {
  public:
    explicit PrivateSessionBus(TempHome& home)
        : home_(home), services_(home.filePath(QStringLiteral(".local/share/dbus-1/services"))) {}
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
    ~PrivateSessionBus() {
        if (bus_.state() != QProcess::NotRunning) {
            bus_.terminate();
            if (!bus_.waitForFinished(10000)) {
                bus_.kill();
                bus_.waitForFinished(5000);
            }
        }
    }

    const QString& servicesFolder() const { return services_; }
    QString serviceFilePath() const { return services_ + QStringLiteral("/com.zellmoor.Quenbrook.service"); }

    // Writes the service file for `program` as `make run` and the install do; the writer's output.
    FinishedProcess writeServiceFile(const QString& program) {
        QDir().mkpath(services_);
        QProcess write;
        write.start(
            QStringLiteral(QB_CMAKE_COMMAND),
            {QStringLiteral("-DQB_PROGRAM=") + program, QStringLiteral("-DQB_DBUS_SERVICES_DIR=") + services_,
             QStringLiteral("-P"), QStringLiteral(QB_SOURCE_DIR "/resources/dbus/WriteDBusService.cmake")});
        return waitToEnd(write);
    }

    // Starts the bus; the programs it starts get `environment` with this bus's address in it. False when
    // it did not come up.
    bool start(QProcessEnvironment environment) {
        const QString socket = home_.filePath(QStringLiteral("bus"));
        const QString address = QStringLiteral("unix:path=") + socket;
        QFile config(home_.filePath(QStringLiteral("session.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        config.write(
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <servicedir>%2</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(address, services_.toHtmlEscaped())
                .toUtf8());
        config.close();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment_ = environment;
        bus_.setProcessEnvironment(environment);
        bus_.setProcessChannelMode(QProcess::MergedChannels);
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
        return bus_.waitForStarted() && waitUntil([&] { return QFile::exists(socket); });
    }

    const QProcessEnvironment& environment() const { return environment_; }
    // What the bus and the programs it started wrote so far.
    QString output() { return output_ += QString::fromUtf8(bus_.readAll()); }

    // gdbus on this bus, with a limit long enough for a start of the program.
    FinishedProcess call(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(QStringLiteral("gdbus"),
                      QStringList{"call", "--session", "--timeout", "60"} + arguments);
        process.closeWriteChannel();
        return waitToEnd(process);
    }

    // A scripting call that starts the program when it does not run.
    FinishedProcess countEntries() {
        return call({"--dest", "com.zellmoor.Quenbrook", "--object-path", "/com/zellmoor/Quenbrook",
                     "--method", "com.zellmoor.Quenbrook.Scripting.Count", "entries"});
    }

    // The process id of the program owning the name; 0 when none does.
    qint64 programPid() {
        const FinishedProcess owner =
            call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.zellmoor.Quenbrook"});
        const QRegularExpressionMatch pid =
            QRegularExpression(QStringLiteral(R"(\(uint32 (\d+),\))")).match(owner.out);
        return pid.hasMatch() ? pid.captured(1).toLongLong() : 0;
    }

    static bool processExists(qint64 pid) {
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
    }

    // Ends the program the bus started with SIGTERM, as any other start; true once it is gone (the bus
    // reaps its child).
    bool endProgram(qint64 pid) {
        return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0 &&
               waitUntil([&] { return !processExists(pid); }, 30000);
    }

  private:
    TempHome& home_;
    QString services_;
    QProcess bus_;
    QProcessEnvironment environment_;
    QString output_;
};

}  // namespace quenbrook::test
