// The running program tracks from its first start (dbus label): with no display the first run
// finishes onboarding with the default folders, so a file saved in the user's Pictures folder shows
// up in the JSON export, and a deleted one leaves it.
#include "ProgramProcess.h"
#include "TestPaths.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using quenbrook::test::answerString;
using quenbrook::test::ProgramProcess;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

TEST(TrackingLaunch, AFileSavedInAWatchedFolderComesAndGoesWithTheFile) {
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures/trip")));

    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();

    const QString path = home.path() + QStringLiteral("/Pictures/trip/beach.png");
    // Saved until it is seen: the watch may start just after the launch reports it is finished.
    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("20")},
        [&](const auto& answer) {
            if (answerString(answer).contains(QStringLiteral("\"filename\" : \"beach.png\""))) {
                return true;
            }
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("png");
            }
            return false;
        },
        30000);
    EXPECT_TRUE(answerString(exported).contains(QStringLiteral("\"filename\" : \"beach.png\"")))
        << exported.out.toStdString() << program.output().toStdString();

    ASSERT_TRUE(QFile::remove(path));
    const auto afterDelete = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("20")},
        [](const auto& answer) { return !answerString(answer).contains(QStringLiteral("beach.png")); });
    EXPECT_FALSE(answerString(afterDelete).contains(QStringLiteral("beach.png")))
        << afterDelete.out.toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

}  // namespace
