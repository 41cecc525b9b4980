// The running program with something hostile where the desktop's recently-used list belongs (dbus
// label): it keeps answering on the session bus and a terminate signal still ends it cleanly.
#include "CaseNames.h"
#include "ProgramProcess.h"
#include "TempHome.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <functional>

namespace {

using quenbrook::test::FinishedProcess;
using quenbrook::test::ProgramProcess;
using quenbrook::test::runToEnd;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

struct HostileListCase {
    const char* name;
    std::function<void(const QString& path)> make;
};

// Each level declares a namespace, which makes every later level dearer to read.
QByteArray deeplyNestedList() {
    QByteArray xbel = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">";
    const int levels = 100000;
    for (int i = 0; i < levels; ++i) {
        xbel += "<n xmlns:p" + QByteArray::number(i) + "=\"urn:x\">";
    }
    for (int i = 0; i < levels; ++i) {
        xbel += "</n>";
    }
    return xbel + "</xbel>\n";
}

class HostileRecentlyUsedList : public ::testing::TestWithParam<HostileListCase> {};

TEST_P(HostileRecentlyUsedList, TheProgramKeepsAnsweringAndEndsCleanly) {
    TempHome home;
    const QString list = home.filePath(QStringLiteral(".local/share/recently-used.xbel"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(list).absolutePath()));
    GetParam().make(list);

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    // Put there again while the program runs: a change of the list's folder makes it read the list
    // anew, and the bus must still answer.
    ASSERT_TRUE(QFile::remove(list));
    GetParam().make(list);
    for (int i = 0; i < 3; ++i) {
        const FinishedProcess answer = runToEnd(
            QStringLiteral("gdbus"),
            {"call", "--session", "--timeout", "1", "--dest", "com.zellmoor.Quenbrook", "--object-path",
             "/com/zellmoor/Quenbrook", "--method", "com.zellmoor.Quenbrook.Scripting.Count", "filters"});
        EXPECT_EQ(answer.exitCode, 0) << i << answer.err.toStdString() << program.output().toStdString();
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    App, HostileRecentlyUsedList,
    ::testing::Values(HostileListCase{"NamedPipe",
                                      [](const QString& path) {
                                          ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                                      }},
                      HostileListCase{"LinkToAnEndlessDevice",
                                      [](const QString& path) {
                                          ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                                      }},
                      HostileListCase{"DeeplyNestedNamespaces",
                                      [](const QString& path) {
                                          QFile file(path);
                                          ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                                          file.write(deeplyNestedList());
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
