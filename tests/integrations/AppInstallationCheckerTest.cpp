// Installed outside applications over fake desktop entries. GIO reads the XDG variables once per
// process, so each installed set runs in a process of its own: the test starts this executable again
// with the set in QB_FAKE_APPS, and that child answers the checker's questions on its output.
#include "integrations/AppInstallationChecker.h"

#include "CaseNames.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>

using namespace quenbrook;

namespace {

constexpr const char* kSetVariable = "QB_FAKE_APPS";

QString applicationsFolder() {
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
}

// An entry whose program exists (a "!" before the identifier names a program that does not).
void writeEntry(const QString& entry) {
    const bool missingProgram = entry.startsWith(QLatin1Char('!'));
    const QString identifier = missingProgram ? entry.mid(1) : entry;
    const QString program =
        missingProgram ? QStringLiteral("/nonexistent/bin/app") : QStringLiteral("/bin/true");
    QDir().mkpath(applicationsFolder());
    QFile file(applicationsFolder() + QLatin1Char('/') + identifier + QStringLiteral(".desktop"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                       .arg(identifier, program)
                       .toUtf8());
    }
}

// Before anything asks GIO: a private tree holding only this process's set.
const bool kPrivateTree = [] {
    static QTemporaryDir dir;  // removed at exit
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (dir.path() + QStringLiteral("/dirs")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (dir.path() + QStringLiteral("/config-dirs")).toLocal8Bit());
    QDir().mkpath(dir.path() + QStringLiteral("/data/applications"));
    for (const QString& entry :
         qEnvironmentVariable(kSetVariable).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        writeEntry(entry);
    }
    return true;
}();

QString orNone(const std::optional<QString>& value) {
    return value.value_or(QStringLiteral("none"));
}

QJsonObject answers() {
    return QJsonObject{
        {"hookmark", orNone(AppInstallationChecker::installedHookmarkBundleIdentifier())},
        {"devonthink", orNone(AppInstallationChecker::installedDEVONthinkBundleIdentifier())},
        {"isHookmarkInstalled", AppInstallationChecker::isHookmarkInstalled()},
        {"isDEVONthinkInstalled", AppInstallationChecker::isDEVONthinkInstalled()},
        {"isLaunchBarInstalled", AppInstallationChecker::isLaunchBarInstalled()},
        {"isAlfredInstalled", AppInstallationChecker::isAlfredInstalled()},
        {"isRaycastInstalled", AppInstallationChecker::isRaycastInstalled()},
    };
}

// The child's side: only runs when started by the table below.
TEST(AppInstallationChild, Answers) {
    if (!qEnvironmentVariableIsSet(kSetVariable)) {
        GTEST_SKIP() << "runs as the child of InstalledSets";
    }
    const QByteArray json = QJsonDocument(answers()).toJson(QJsonDocument::Compact);
    std::printf("ANSWERS %s\n", json.constData());
    std::fflush(stdout);
}

struct InstalledSet {
    std::string name;
    QString installed;  // comma-separated identifiers, "!" for an entry whose program is missing
    QJsonObject expected;
};

QJsonObject expectAnswers(const QString& hookmark, const QString& devonthink, bool launchBar, bool alfred,
                          bool raycast) {
    return QJsonObject{
        {"hookmark", hookmark},
        {"devonthink", devonthink},
        {"isHookmarkInstalled", hookmark != QStringLiteral("none")},
        {"isDEVONthinkInstalled", devonthink != QStringLiteral("none")},
        {"isLaunchBarInstalled", launchBar},
        {"isAlfredInstalled", alfred},
        {"isRaycastInstalled", raycast},
    };
}

class InstalledSetsTest : public ::testing::TestWithParam<InstalledSet> {};

TEST_P(InstalledSetsTest, Answers) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty set still marks the child; a lone comma names nothing.
    environment.insert(QString::fromLatin1(kSetVariable),
                       GetParam().installed.isEmpty() ? QStringLiteral(",") : GetParam().installed);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppInstallationChild.Answers")});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QJsonObject received;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("ANSWERS ")) {
            received = QJsonDocument::fromJson(line.mid(8)).object();
        }
    }
    EXPECT_EQ(received, GetParam().expected);
}

const QString kNone = QStringLiteral("none");

INSTANTIATE_TEST_SUITE_P(
    Sets, InstalledSetsTest,
    ::testing::Values(
        InstalledSet{"none installed", QString(), expectAnswers(kNone, kNone, false, false, false)},
        InstalledSet{"both hookmark editions prefer the direct one",
                     QStringLiteral("com.cogsciapps.hook-vandry,com.cogsciapps.hook"),
                     expectAnswers(QStringLiteral("com.cogsciapps.hook"), kNone, false, false, false)},
        InstalledSet{"only the store edition of hookmark", QStringLiteral("com.cogsciapps.hook-vandry"),
                     expectAnswers(QStringLiteral("com.cogsciapps.hook-vandry"), kNone, false, false, false)},
        InstalledSet{
            "both devonthink identifiers prefer the first",
            QStringLiteral("com.devon-technologies.think3,com.devon-technologies.think"),
            expectAnswers(kNone, QStringLiteral("com.devon-technologies.think"), false, false, false)},
        InstalledSet{
            "devonthink 3 alone", QStringLiteral("com.devon-technologies.think3"),
            expectAnswers(kNone, QStringLiteral("com.devon-technologies.think3"), false, false, false)},
        InstalledSet{"launchbar alfred and raycast",
                     QStringLiteral("at.obdev.LaunchBar,com.runningwithcrayons.Alfred,com.raycast.macos"),
                     expectAnswers(kNone, kNone, true, true, true)},
        InstalledSet{"an entry whose program is missing is not installed",
                     QStringLiteral("!com.runningwithcrayons.Alfred,!com.cogsciapps.hook"),
                     expectAnswers(kNone, kNone, false, false, false)}),
    [](const auto& info) { return test::caseName(info.param.name); });

// An entry written or removed while the program runs is seen at the next call: the entry is looked
// up on disk at each call, not in a list read once.
TEST(AppInstallationCheckerLive, AnEntryWrittenWhileRunningIsSeenAtTheNextCall) {
    if (qEnvironmentVariableIsSet(kSetVariable)) {
        GTEST_SKIP() << "the child runs only its answers";
    }
    EXPECT_FALSE(AppInstallationChecker::isRaycastInstalled());
    writeEntry(QStringLiteral("com.raycast.macos"));
    EXPECT_TRUE(AppInstallationChecker::isRaycastInstalled());
    QFile::remove(applicationsFolder() + QStringLiteral("/com.raycast.macos.desktop"));
    EXPECT_FALSE(AppInstallationChecker::isRaycastInstalled());
}

}  // namespace
