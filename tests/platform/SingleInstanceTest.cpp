// Runs on a private session bus (dbus label).
#include "TestPaths.h"
#include "platform/desktop/SingleInstance.h"

#include "TempHome.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using quenbrook::platform::SingleInstance;
using quenbrook::test::TempHome;

TEST(SingleInstanceBus, ASecondLaunchHandsItsArgumentsToTheFirstAndEnds) {
    TempHome home;
    SingleInstance primary;
    ASSERT_EQ(primary.claim({}), SingleInstance::Role::Primary);
    // Attached before the helper starts, so no request can arrive uncounted.
    QSignalSpy opened(&primary, &SingleInstance::openRequested);

    // The space in the folder name, like the one in the file name, exercises the URL encoding.
    const QString folder = home.filePath("work dir");
    QDir().mkpath(folder);
    QProcess second;
    second.setWorkingDirectory(folder);
    second.start(QStringLiteral(QB_TEST_HELPER), {"single-instance", "--login-launch", "a b.txt",
                                                  "quenbrook-add-recent:///tmp/x?source=My%20Ed"});
    // The second process waits for our answer, so keep the event loop running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(), "forwarded");
    ASSERT_EQ(opened.size(), 1);
    // The relative "a b.txt" is resolved against the second process's working directory, not this
    // one's, and becomes a file URL ending in a%20b.txt, though no such file was created. The
    // argument that is already a URL arrives unchanged: its %20 does not become %2520. The
    // --login-launch switch is not passed on.
    EXPECT_EQ(opened.at(0).at(0).toStringList(),
              (QStringList{QUrl::fromLocalFile(folder + "/a b.txt").toString(QUrl::FullyEncoded),
                           "quenbrook-add-recent:///tmp/x?source=My%20Ed"}));
}

TEST(SingleInstanceBus, WithoutASessionBusEveryProcessRunsAlone) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Changes only the child's environment; this test process keeps its own bus address.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QB_TEST_HELPER), {"single-instance", "/tmp/x"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), "alone");
}
