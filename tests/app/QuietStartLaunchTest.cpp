// Started by the desktop or the bus, the program's standard error is the user's journal: it gets the
// warnings and errors, not the information lines of every start.
#include "TestPaths.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include "ProgramProcess.h"
#include "TempHome.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

TEST(QuietStartLaunch, AStartWhoseStandardErrorIsNoTerminalWritesOnlyItsWarningsThere) {
    test::TempHome home;
    platform::UserDefaults::standard().setValue(kAnalyticsEndpointKey.key(),
                                                QStringLiteral("http://127.0.0.1:9/api/event"));
    QProcessEnvironment environment = test::programEnvironment(test::SessionBus::drop);
    environment.remove(QStringLiteral("QUENBROOK_VERBOSE"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());
    // The store is made after the first information lines of the start (the launch steps, the store's
    // route) and after the warning that there is no session bus.
    const QString store = platform::Paths::dataDirectory() + QStringLiteral("/Quenbrook-v4.db");
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += program.readAll();
            return (QFile::exists(store) && output.contains("No session bus")) ||
                   program.state() == QProcess::NotRunning;
        },
        test::waitLimit(30000)))
        << output.toStdString();
    program.kill();
    program.waitForFinished(5000);
    output += program.readAll();
    test::expectNoSanitizerReport(QString::fromUtf8(output));
    EXPECT_TRUE(output.contains("No session bus")) << output.toStdString();
    EXPECT_FALSE(output.contains("[Launch] step=")) << output.toStdString();
    EXPECT_FALSE(output.contains("[Migration]")) << output.toStdString();
}

}  // namespace
}  // namespace quenbrook
