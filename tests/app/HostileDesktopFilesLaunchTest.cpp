// The running program with hostile files where its settings, the icon themes and desktop entries
// belong, and a quit while a worker is stuck (dbus label).
// The settings cases run the program without a network of its own (a user and network namespace): a
// file that cannot be read loses the closed analytics endpoint the tests otherwise give it.
#include "ProgramProcess.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "kit/SettingKeys.h"

#include "CaseNames.h"
#include "kit/SharedConstants.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace quenbrook;
using quenbrook::test::ProgramProcess;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

// Runs the real program as a separate process over hostile files planted in a temporary home, and
// judges it from outside by its log, its exit status and the files it leaves. Both parameterised
// suites follow one path: the case's make function plants the file, the program starts, the test
// waits for "[Launch] finished", sends SIGTERM and reads the log. The settings suite then also
// decodes the settings file left behind, while the desktop suite calls the program over the
// session bus before ending it. The last test stands alone and blocks a worker on purpose. Each
// test creates its TempHome before it asks for a path or starts a process.
const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);

QString settingsPath() {
    return platform::UserDefaults::standardFilePath();
}

// The settings a user might have, in the order written: the hot key first, a long value last.
QByteArray settingsWithALongTail() {
    QCborMap hotKey;
    hotKey.insert(QStringLiteral("keyCode"), 49);
    hotKey.insert(QStringLiteral("modifierFlags"), 1048576);
    hotKey.insert(QStringLiteral("characters"), QStringLiteral(" "));
    QCborMap map;
    map.insert(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    map.insert(QString(kHotKeyKey.name), hotKey);
    map.insert(QString(kFontSizeKey.name), 2);
    map.insert(QStringLiteral("Window Notes"), QString(4000, QLatin1Char('x')));
    return map.toCborValue().toCbor();
}

// Numbers no settings window offers, and one that is no number at all.
QByteArray settingsOutOfRange() {
    QCborMap map;
    map.insert(kAnalyticsEndpointKey.key(), QStringLiteral("http://127.0.0.1:9/api/event"));
    map.insert(QString(kFontSizeKey.name), 1000000000);
    // The lowest qint64 has no positive counterpart, so code that negates it before comparing
    // would overflow. The case expects it to end at the lower bound, -6.
    map.insert(QString(kFolderFontSizeKey.name), std::numeric_limits<qint64>::min());
    // A finite double far beyond the qint64 range: converting it straight to an integer is
    // undefined in C++, so the bound has to be applied while it is still a double.
    map.insert(QString(kMaximumItemsKey.name), QCborValue(1e300));
    map.insert(QString(kRowModeKey.name), QCborValue(-std::numeric_limits<double>::infinity()));
    map.insert(QString(kAutoscrollSecondsKey.name), QCborValue(std::nan("")));
    map.insert(QString(kSortModeKey.name), QStringLiteral("by name"));
    return map.toCborValue().toCbor();
}

// One planted settings file and what must follow from it. make runs once the configuration folder
// exists and before the program starts; check runs after the program has ended, on the decoded
// file.
struct SettingsCase {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* logged;                                     // what the log says about the file
    // True demands exactly one file named Settings.cbor.damaged-*, false demands none.
    bool keptAside;                                         // the file is renamed aside
    std::function<void(const QVariantMap& written)> check;  // the settings the program wrote
};

// The ASSERT macros need a void function and return only from this helper: a failure is recorded,
// but the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Lists what the program renamed aside next to the settings file. QDir::System is needed because
// Qt leaves pipes and devices out of a listing without it, and two of the cases plant just those.
QStringList keptAsideFiles() {
    return QDir(QFileInfo(settingsPath()).absolutePath())
        .entryList({QStringLiteral("Settings.cbor.damaged-*")}, QDir::AllEntries | QDir::System);
}

class HostileSettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(HostileSettingsFile, IsReadBoundedKeptAsideAndToldInWords) {
    TempHome home;
    ASSERT_TRUE(QDir().mkpath(platform::Paths::configDirectory()));
    GetParam().make(settingsPath());
    // Link state and size are taken now, before the start, because the program may move this file
    // away and write another under the same name.
    const QFileInfo planted(settingsPath());
    const bool plantedLink = planted.isSymLink();
    const qint64 plantedSize = planted.size();

    QProcess program;
    program.setProcessEnvironment(test::programEnvironment(SessionBus::drop));
    program.setProcessChannelMode(QProcess::MergedChannels);
    // unshare replaces itself with the program instead of forking, so processId() is the program's
    // own and the SIGTERM below reaches it. With -r the user is mapped to root in the new user
    // namespace, which lets an ordinary user create the network namespace of -n.
    program.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("--"), kProgram});
    QString output;
    // Collects output until the text appears, the program ends, or 300 waits of at most 100 ms
    // have passed, about 30 seconds. The text is sought in everything gathered so far, so a line
    // split over two reads is still found.
    const auto waitForOutput = [&](const QString& text) {
        for (int i = 0; i < 300 && !output.contains(text) && program.state() != QProcess::NotRunning; ++i) {
            program.waitForReadyRead(100);
            output += QString::fromUtf8(program.readAll());
        }
        // Picks up what arrived after the last round, such as the final lines of a program that
        // has just ended.
        output += QString::fromUtf8(program.readAll());
        return output.contains(text);
    };
    ASSERT_TRUE(waitForOutput(QStringLiteral("[Launch] finished"))) << output.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000)) << output.toStdString();
    // Lines logged during the quit arrive after the wait above, so they are added before the log
    // is checked.
    output += QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8(GetParam().logged))) << output.toStdString();

    const QStringList aside = keptAsideFiles();
    if (GetParam().keptAside) {
        // Has to stop the test on failure, since aside.first() below needs an entry.
        ASSERT_EQ(aside.size(), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("kept as "))) << output.toStdString();
        // What was there is kept as it was: a pipe stays a pipe, a link a link, bytes the same bytes.
        const QFileInfo kept(QFileInfo(settingsPath()).absoluteDir().filePath(aside.first()));
        EXPECT_EQ(kept.isSymLink(), plantedLink);
        EXPECT_EQ(kept.size(), plantedSize);
    } else {
        EXPECT_TRUE(aside.isEmpty()) << aside.join(QLatin1Char(' ')).toStdString();
    }
    // The program wrote a readable file of its own in its place.
    QFile written(settingsPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << output.toStdString();
    bool complete = false;
    const QVariantMap values = platform::UserDefaults::decodeSettings(written.readAll(), &complete);
    EXPECT_TRUE(complete);
    // No planted file holds a Launches count, so a single run must leave 1.
    EXPECT_EQ(values.value(QStringLiteral("Launches")).toLongLong(), 1);
    GetParam().check(values);
}

INSTANTIATE_TEST_SUITE_P(
    App, HostileSettingsFile,
    ::testing::Values(
        SettingsCase{
            "NamedPipe",
            [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
            "is a named pipe, not a regular file", true, [](const QVariantMap&) {}},
        SettingsCase{"LinkToAnEndlessDevice",
                     [](const QString& path) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
                     "is a device, not a regular file", true, [](const QVariantMap&) {}},
        SettingsCase{"CutInHalf",
                     [](const QString& path) {
                         // The 4000-character note makes up nearly all of the bytes, so half the
                         // length falls inside it. The endpoint, the hot key and the font size
                         // come before it whole, which gives the 3 settings in the expected log
                         // line.
                         const QByteArray whole = settingsWithALongTail();
                         writeFile(path, whole.left(whole.size() / 2));
                     },
                     "is damaged; 3 settings before the damage were read", true,
                     [](const QVariantMap& written) {
                         const QVariantMap hotKey = written.value(QString(kHotKeyKey.name)).toMap();
                         EXPECT_EQ(hotKey.value(QStringLiteral("keyCode")).toLongLong(), 49);
                         EXPECT_EQ(hotKey.value(QStringLiteral("modifierFlags")).toLongLong(), 1048576);
                         EXPECT_EQ(written.value(QString(kFontSizeKey.name)).toLongLong(), 2);
                         // The value the cut went through is dropped, not kept as a shortened
                         // text.
                         EXPECT_FALSE(written.contains(QStringLiteral("Window Notes")));
                     }},
        SettingsCase{"TooLarge",
                     [](const QString& path) {
                         QFile file(path);
                         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                         // One byte over the limit, the smallest size that must be refused. resize
                         // sets the length without the test having to write that much data.
                         ASSERT_TRUE(file.resize(platform::UserDefaults::kMaximumFileBytes + 1));
                     },
                     "is larger than", true, [](const QVariantMap&) {}},
        SettingsCase{"OutOfRange", [](const QString& path) { writeFile(path, settingsOutOfRange()); },
                     "[Settings] FontSize is out of range (0..6); 6 is used", false,
                     [](const QVariantMap& written) {
                         // Finite numbers move to the nearest bound: 1000000000 becomes 6, the
                         // lowest qint64 becomes -6 and 1e300 becomes 10000.
                         EXPECT_EQ(written.value(QString(kFontSizeKey.name)).toLongLong(), 6);
                         EXPECT_EQ(written.value(QString(kFolderFontSizeKey.name)).toLongLong(), -6);
                         EXPECT_EQ(written.value(QString(kMaximumItemsKey.name)).toLongLong(), 10000);
                         // NaN, a text and minus infinity have no nearest bound to take, so their
                         // keys must be missing from the written file.
                         EXPECT_FALSE(written.contains(QString(kAutoscrollSecondsKey.name)));
                         EXPECT_FALSE(written.contains(QString(kSortModeKey.name)));
                         EXPECT_FALSE(written.contains(QString(kRowModeKey.name)));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// One hostile file below the data home. Several cases share a path and differ only in what make
// puts there.
struct DesktopFileCase {
    const char* name;
    const char* where;  // under the data home
    std::function<void(const QString& path)> make;
    const char* logged;  // empty: nothing to say
};

// Opening a pipe for reading blocks until someone opens it for writing, and no test here does, so
// a plain open would hang its thread.
void makePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}
// Reading /dev/zero never reaches an end, so a reader without a size limit would go on filling
// memory.
void makeEndless(const QString& path) {
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
}
// Begins with a valid 24-byte theme header and is then stretched to 67108864 bytes, so the first
// lines alone do not give it away; the size does.
void make64MB(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Icon Theme]\nName=Large\n");
    ASSERT_TRUE(file.resize(64 * 1024 * 1024));
}

class HostileDesktopFile : public ::testing::TestWithParam<DesktopFileCase> {};

TEST_P(HostileDesktopFile, TheProgramKeepsAnsweringAndEndsCleanly) {
    TempHome home;
    const QString path = platform::Paths::dataHome() + QLatin1Char('/') + QString::fromUtf8(GetParam().where);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    GetParam().make(path);

    // The session bus is kept here, unlike in the settings cases, because gdbus has to reach the
    // program over it.
    ProgramProcess program(kProgram, SessionBus::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    // Each call gives up after 5 seconds and then exits with a failure, so a main thread blocked
    // on the planted file shows up here. Asking three times also covers a block that begins after
    // the first answer.
    for (int i = 0; i < 3; ++i) {
        const test::FinishedProcess answer = test::runToEnd(
            QStringLiteral("gdbus"),
            {"call", "--session", "--timeout", "5", "--dest", "com.zellmoor.Quenbrook", "--object-path",
             "/com/zellmoor/Quenbrook", "--method", "com.zellmoor.Quenbrook.Scripting.Count", "filters"});
        EXPECT_EQ(answer.exitCode, 0) << i << answer.err.toStdString() << program.output().toStdString();
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QString::fromUtf8(GetParam().logged)))
        << program.output().toStdString();
    // No worker was left in a read of the file.
    EXPECT_FALSE(program.output().contains(QStringLiteral("a worker is still busy")))
        << program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    App, HostileDesktopFile,
    ::testing::Values(
        DesktopFileCase{
            "ThemeIndexAsAPipe", "icons/Adwaita/index.theme", makePipe,
            "index.theme is a named pipe, not a regular file; the icon folder holding it is not used"},
        DesktopFileCase{"ThemeIndexAsAnEndlessDevice", "icons/hicolor/index.theme", makeEndless,
                        "index.theme is a device, not a regular file"},
        DesktopFileCase{"ThemeIndexOf64MB", "icons/Adwaita/index.theme", make64MB,
                        "index.theme is larger than"},
        DesktopFileCase{"ThemeThatInheritsItself", "icons/Adwaita/index.theme",
                        [](const QString& path) {
                            // The theme names itself as a parent twice, so a walk up the parents
                            // that does not remember where it has been would never end.
                            writeFile(path,
                                      "[Icon Theme]\nName=Adwaita\nInherits=Adwaita,hicolor,Adwaita\n"
                                      "Directories=\n");
                        },
                        ""},
        DesktopFileCase{"DesktopEntryAsAPipe", "applications/hostile.desktop", makePipe, ""},
        DesktopFileCase{"DesktopEntryOf64MB", "applications/hostile.desktop", make64MB, ""},
        DesktopFileCase{"HandlerCacheAsAPipe", "applications/mimeinfo.cache", makePipe,
                        "mimeinfo.cache is a named pipe, not a regular file; no application is looked up"},
        DesktopFileCase{"DefaultsAsAnEndlessDevice", "applications/mimeapps.list", makeEndless,
                        "mimeapps.list is a device, not a regular file; no application is looked up"},
        DesktopFileCase{"DefaultsOf64MB", "applications/defaults.list", make64MB,
                        "defaults.list is larger than"}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker of the shared pool held in a read that never ends does not hold the quit: the program saves
// and ends within its bound.
TEST(StuckWorker, TheQuitStillEnds) {
    TempHome home;
    const QString fifo = home.filePath(QStringLiteral("held"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The variable has to be set while ProgramProcess is constructed, so that the child gets it,
    // and is removed straight after so that programs started later from this test process do not.
    qputenv("QUENBROOK_TEST_HOLD_WORKER", QFile::encodeName(fifo));
    ProgramProcess program(kProgram, SessionBus::keep);
    qunsetenv("QUENBROOK_TEST_HOLD_WORKER");
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    // Without this wait the signal could arrive before the worker is stuck, and the test would
    // only cover an ordinary quit.
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("a worker is held until")))
        << program.output().toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
    // The same line must be absent in the desktop file cases; seeing it here shows that the
    // program does log it when a worker is held.
    EXPECT_TRUE(program.output().contains(QStringLiteral("a worker is still busy")))
        << program.output().toStdString();
}

}  // namespace
