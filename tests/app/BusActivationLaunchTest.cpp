// A script's call while the program does not run: the session bus starts the program from the
// service file that tools/run-quenbrook and the install write, and the call is answered. The bus is
// one of the test's own, whose only service folder is the temporary home's.
#include "TestPaths.h"

#include "ProgramProcess.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

#include <signal.h>

namespace {

using quenbrook::test::FinishedProcess;
using quenbrook::test::TempHome;
using quenbrook::test::waitToEnd;

// gdbus on the given bus, with a limit long enough for a start of the program.
FinishedProcess callOnBus(const QProcessEnvironment& environment, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("gdbus"), QStringList{"call", "--session", "--timeout", "60"} + arguments);
    process.closeWriteChannel();
    return waitToEnd(process);
}

bool processExists(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

TEST(BusActivationLaunch, ACallToTheNotRunningProgramStartsItAndIsAnswered) {
    TempHome home;
    quenbrook::test::closeAnalyticsEndpoint();
    const QString services = home.filePath(QStringLiteral(".local/share/dbus-1/services"));
    ASSERT_TRUE(QDir().mkpath(services));
    QProcess write;
    write.start(QStringLiteral(QB_CMAKE_COMMAND),
                {QStringLiteral("-DQB_PROGRAM=") + QStringLiteral(QB_QUENBROOK_EXECUTABLE),
                 QStringLiteral("-DQB_DBUS_SERVICES_DIR=") + services, QStringLiteral("-P"),
                 QStringLiteral(QB_SOURCE_DIR "/resources/dbus/WriteDBusService.cmake")});
    const FinishedProcess written = waitToEnd(write);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    QFile serviceFile(services + QStringLiteral("/com.zellmoor.Quenbrook.service"));
    ASSERT_TRUE(serviceFile.open(QIODevice::ReadOnly));
    const QString service = QString::fromUtf8(serviceFile.readAll());
    EXPECT_TRUE(service.contains(QStringLiteral("Name=com.zellmoor.Quenbrook\n"))) << service.toStdString();
    EXPECT_TRUE(service.contains(QStringLiteral("Exec=" QB_QUENBROOK_EXECUTABLE "\n")))
        << service.toStdString();

    // A session bus like the desktop's, listening in the home, whose services come from the home.
    const QString socket = home.filePath(QStringLiteral("bus"));
    const QString address = QStringLiteral("unix:path=") + socket;
    QFile config(home.filePath(QStringLiteral("session.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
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
            .arg(address, services)
            .toUtf8());
    config.close();
    // The program the bus starts has the bus's environment: this bus, no display.
    QProcessEnvironment environment = quenbrook::test::programEnvironment(quenbrook::test::SessionBus::drop);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess bus;
    bus.setProcessEnvironment(environment);
    bus.setProcessChannelMode(QProcess::MergedChannels);
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config.fileName()});
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(quenbrook::test::waitUntil([&] { return QFile::exists(socket); }))
        << bus.readAll().toStdString();

    const FinishedProcess count = callOnBus(
        environment, {"--dest", "com.zellmoor.Quenbrook", "--object-path", "/com/zellmoor/Quenbrook",
                      "--method", "com.zellmoor.Quenbrook.Scripting.Count", "entries"});
    EXPECT_EQ(count.exitCode, 0) << count.err.toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\(uint32 \d+,\)$)")).match(count.out.trimmed()).hasMatch())
        << count.out.toStdString();

    // The started program ends on SIGTERM like any other start.
    const FinishedProcess owner = callOnBus(
        environment, {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                      "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.zellmoor.Quenbrook"});
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral(R"(\(uint32 (\d+),\))")).match(owner.out);
    ASSERT_TRUE(pid.hasMatch()) << owner.out.toStdString() << owner.err.toStdString();
    const qint64 programPid = pid.captured(1).toLongLong();
    ASSERT_EQ(::kill(static_cast<pid_t>(programPid), SIGTERM), 0);
    // The bus reaps its child, so the process is gone once it ended.
    EXPECT_TRUE(quenbrook::test::waitUntil([&] { return !processExists(programPid); }, 30000));

    bus.terminate();
    EXPECT_TRUE(bus.waitForFinished(10000));
}

}  // namespace
