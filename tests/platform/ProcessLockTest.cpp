#include "CaseNames.h"
#include "TestPaths.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/ProcessLock.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>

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
        {"notes.txt", "./sub/../b c.txt", "/abs/x", "https://example.com/a?b=1",
         "quenbrook-add-recent:///home/a/x", ""},
        "/home/a/work", 6);
    EXPECT_EQ(urls,
              (QStringList{"file:///home/a/work/notes.txt", "file:///home/a/work/b%20c.txt", "file:///abs/x",
                           "https://example.com/a?b=1", "quenbrook-add-recent:///home/a/x"}));
}

// A file named like a URL command is that file, never the command: after "--" every argument is a file,
// and before it one that names a file in the folder is that file.
TEST(SingleInstance, AFileNamedLikeAURLIsAFile) {
    TempHome home;
    const QString folder = home.filePath("work");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile named(folder + "/quenbrook-empty-list:");
    ASSERT_TRUE(named.open(QIODevice::WriteOnly));
    named.close();
    const QString expected =
        QUrl::fromLocalFile(folder + "/quenbrook-empty-list:").toString(QUrl::FullyEncoded);
    EXPECT_EQ(SingleInstance::urlsFromArguments({"quenbrook-empty-list:"}, folder, 1), QStringList{expected});
    EXPECT_EQ(SingleInstance::urlsFromArguments({"quenbrook-empty-list:"}, folder, 0), QStringList{expected});
    // Named nowhere: before "--" a URL, after it a file all the same.
    EXPECT_EQ(SingleInstance::urlsFromArguments({"quenbrook-add:x", "https://h/"}, folder, 2),
              (QStringList{"quenbrook-add:x", "https://h/"}));
    EXPECT_EQ(SingleInstance::urlsFromArguments({"quenbrook-add:x", "--login-launch"}, folder, 0),
              (QStringList{QUrl::fromLocalFile(folder + "/quenbrook-add:x").toString(QUrl::FullyEncoded),
                           QUrl::fromLocalFile(folder + "/--login-launch").toString(QUrl::FullyEncoded)}));
}

// A name is joined to the working folder as it is: one that starts with ':' (which Qt's folder class
// takes for one of its resources) or that is not UTF-8, in a folder whose own name may not be UTF-8
// either, still names the file in that folder, with or without "--".
struct RelativeNameCase {
    const char* name;
    QString argument;
    QString folder;
    const char* url;
};

class RelativeNames : public ::testing::TestWithParam<RelativeNameCase> {};

TEST_P(RelativeNames, AreJoinedToTheWorkingFolderByTheirBytes) {
    const RelativeNameCase& c = GetParam();
    for (const qsizetype firstFileOnly : {qsizetype(0), qsizetype(1)}) {
        EXPECT_EQ(SingleInstance::urlsFromArguments({c.argument}, c.folder, firstFileOnly),
                  QStringList{QString::fromLatin1(c.url)})
            << "firstFileOnly=" << firstFileOnly;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelativeNames,
    ::testing::Values(
        RelativeNameCase{"ColonFirst", ":notes.txt", "/home/a/work", "file:///home/a/work/:notes.txt"},
        RelativeNameCase{"ColonAlone", ":", "/home/a/work", "file:///home/a/work/:"},
        RelativeNameCase{"ColonInASubfolder", ":x/../:y.txt", "/home/a/work", "file:///home/a/work/:y.txt"},
        RelativeNameCase{"NotUtf8", quenbrook::platform::decodePath(":bad-\xff.txt"), "/home/a/work",
                         "file:///home/a/work/%3Abad-%FF.txt"},
        RelativeNameCase{"FolderNotUtf8", ":notes.txt", quenbrook::platform::decodePath("/home/a/w\xfe"),
                         "file:///home/a/w%FE/%3Anotes.txt"}),
    quenbrook::test::CaseNameOf());

// A name that is not UTF-8 is handed over by its bytes, percent-encoded in the file URL.
TEST(SingleInstance, ANameThatIsNotUtf8KeepsItsBytesInTheURL) {
    const QString name = quenbrook::platform::decodePath("bad-\xff\xfe-name.txt");
    EXPECT_EQ(SingleInstance::urlsFromArguments({name, "/abs/" + name}, "/home/a", 2),
              (QStringList{"file:///home/a/bad-%FF%FE-name.txt", "file:///abs/bad-%FF%FE-name.txt"}));
}
