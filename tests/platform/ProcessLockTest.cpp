#include "TestPaths.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/foundation/ProcessLock.h"

#include "TempHome.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using quenbrook::platform::ProcessLock;
using quenbrook::platform::SingleInstance;
using quenbrook::test::TempHome;

namespace {
int lockInOtherProcess(const QString& path) {
    QProcess process;
    process.start(QStringLiteral(QB_TEST_HELPER), {"lock", path});
    process.waitForFinished(20000);
    return process.exitCode();
}
}  // namespace

TEST(ProcessLock, OnlyOneHolderAtATimeAcrossProcesses) {
    TempHome home;
    const QString path = home.filePath(".Quenbrook.lock");
    ProcessLock lock;
    ASSERT_TRUE(lock.tryLock(path));
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(lockInOtherProcess(path), 3);
    ProcessLock second;  // a second open of the file conflicts inside one process too
    QString problem;
    EXPECT_FALSE(second.tryLock(path, &problem));
    EXPECT_FALSE(problem.isEmpty());
    lock.unlock();
    EXPECT_EQ(lockInOtherProcess(path), 0);
    EXPECT_TRUE(second.tryLock(path));
}

TEST(ProcessLock, RefusesASymbolicLinkInPlaceOfTheFile) {
    TempHome home;
    const QString target = home.filePath("elsewhere");
    const QString path = home.filePath(".Quenbrook.lock");
    ASSERT_TRUE(QFile::link(target, path));
    ProcessLock lock;
    EXPECT_FALSE(lock.tryLock(path));
    EXPECT_FALSE(QFile::exists(target));
}

TEST(SingleInstance, ArgumentsBecomeUrls) {
    const QStringList urls = SingleInstance::urlsFromArguments(
        {"--login-launch", "notes.txt", "./sub/../b c.txt", "/abs/x", "https://example.com/a?b=1",
         "quenbrook-add-recent:///home/a/x", ""},
        "/home/a/work", {"--login-launch"});
    EXPECT_EQ(urls,
              (QStringList{"file:///home/a/work/notes.txt", "file:///home/a/work/b%20c.txt", "file:///abs/x",
                           "https://example.com/a?b=1", "quenbrook-add-recent:///home/a/x"}));
}
