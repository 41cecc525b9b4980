// A script's call while the program does not run: the session bus starts the program from the
// service file that tools/run-quenbrook and the install write, and the call is answered. The bus is
// one of the test's own, whose only service folder is the temporary home's.
#include "PrivateSessionBus.h"

#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using quenbrook::test::FinishedProcess;
using quenbrook::test::PrivateSessionBus;
using quenbrook::test::TempHome;

QString busTestFileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the started program logged: its log files and what the bus passed on of its output.
QString busStartedProgramLog(PrivateSessionBus& bus) {
    QString text = bus.output();
    const QDir folder(quenbrook::platform::Paths::logsDirectory());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        text += busTestFileText(folder.filePath(name));
    }
    return text;
}

// The bus starts the program for a script's call, which is answered; the program ends on
// SIGTERM like any other start.
void expectStartedForACall(PrivateSessionBus& bus) {
    // The program the bus starts has the bus's environment: this bus, no display.
    ASSERT_TRUE(bus.start(quenbrook::test::programEnvironment(quenbrook::test::SessionBus::drop)))
        << bus.output().toStdString();
    const FinishedProcess count = bus.countEntries();
    EXPECT_EQ(count.exitCode, 0) << count.err.toStdString() << bus.output().toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\(uint32 \d+,\)$)")).match(count.out.trimmed()).hasMatch())
        << count.out.toStdString();
    // Started by the bus, it says so: a background start, as at login.
    EXPECT_TRUE(quenbrook::test::waitUntil([&] {
        return busStartedProgramLog(bus).contains(QStringLiteral("Started by the session bus for a call"));
    })) << busStartedProgramLog(bus).toStdString();

    const qint64 pid = bus.programPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(bus.endProgram(pid));
}

TEST(BusActivationLaunch, ACallToTheNotRunningProgramStartsItAndIsAnswered) {
    TempHome home;
    quenbrook::test::closeAnalyticsEndpoint();
    PrivateSessionBus bus(home);
    const FinishedProcess written = bus.writeServiceFile(QStringLiteral(QB_QUENBROOK_EXECUTABLE));
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    const QString service = busTestFileText(bus.serviceFilePath());
    EXPECT_TRUE(service.contains(QStringLiteral("Name=com.zellmoor.Quenbrook\n"))) << service.toStdString();
    EXPECT_TRUE(service.contains(QStringLiteral("Exec=" QB_QUENBROOK_EXECUTABLE " --bus-launch\n")))
        << service.toStdString();
    expectStartedForACall(bus);
}

// A build in a folder whose name holds a double quote, a backslash, a dollar and a space: the Exec line
// is quoted and escaped the way the bus reads it, and the bus still starts the program.
TEST(BusActivationLaunch, AProgramInAFolderWithQuotesInItsNameIsStillStarted) {
    TempHome home;
    quenbrook::test::closeAnalyticsEndpoint();
    const QString folder = home.filePath(QStringLiteral("odd \"build\" \\dir $x"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/quenbrook");
    ASSERT_TRUE(QFile::link(QStringLiteral(QB_QUENBROOK_EXECUTABLE), program));
    PrivateSessionBus bus(home);
    const FinishedProcess written = bus.writeServiceFile(program);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    expectStartedForACall(bus);
}

}  // namespace
