// The program itself, started as a separate process on a temporary home without a display.
#include "TestPaths.h"
#include "capture/LocalHTTPServer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "CaseNames.h"
#include "ProgramProcess.h"
#include "TempHome.h"
#include "kit/SettingKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace quenbrook;
using quenbrook::test::TempHome;

namespace {

// Whether a signal sent to the process still waits for one of its threads to take it; once taken, the
// handler runs in that thread before anything else there.
bool signalPending(qint64 pid, int number) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const quint64 bit = quint64(1) << (number - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if ((line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) &&
            (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit) != 0) {
            return true;
        }
    }
    return false;
}

// One run of the program with the test's home; without a display, a session bus or the test marker.
class ProgramRun : public test::ProgramProcess {
  public:
    ProgramRun() : ProgramProcess(QStringLiteral(QB_QUENBROOK_EXECUTABLE), test::SessionBus::drop) {}

    QStringList steps() {
        QStringList names;
        static const QRegularExpression pattern(QStringLiteral("\\[Launch\\] step=(\\w+)"));
        auto it = pattern.globalMatch(output());
        while (it.hasNext()) {
            names.append(it.next().captured(1));
        }
        return names;
    }
};

class Launch : public ::testing::Test {
  protected:
    void SetUp() override {
        // The launch event goes to a closed loopback port rather than the analytics service.
        platform::UserDefaults::standard().setValue(kAnalyticsEndpointKey.key(),
                                                    QStringLiteral("http://127.0.0.1:9/api/event"));
    }
    QString storePath() const {
        return platform::Paths::dataDirectory() + QStringLiteral("/Quenbrook-v4.db");
    }
    TempHome home;
};

// The end of start-up: the first save reached the store and the monitors run.
constexpr const char* kReady = "[Tracking] initialization";

const QStringList kSteps{
    QStringLiteral("loginItemLaunch"),
    QStringLiteral("dataModel"),
    QStringLiteral("hotKeyConversion"),
    QStringLiteral("analytics"),
    QStringLiteral("filterIconCleanup"),
    QStringLiteral("watchedFolderAccess"),
    QStringLiteral("updater"),
    QStringLiteral("servicesProvider"),
    QStringLiteral("preferenceObservers"),
    QStringLiteral("launchAnalytics"),
    QStringLiteral("tips"),
    QStringLiteral("statusItem"),
    QStringLiteral("extensionSuggestions"),
    QStringLiteral("localHTTPServer"),
    QStringLiteral("loginItemMigration"),
    QStringLiteral("mainWindow"),
};

TEST_F(Launch, LogsTheStepsInOrderAndASecondLaunchFindsTheStore) {
    {
        ProgramRun first;
        // Headless, the new store's onboarding completes at once and tracking starts.
        ASSERT_TRUE(first.waitForOutput(QString::fromLatin1(kReady))) << first.output().toStdString();
        first.signal(SIGTERM);
        EXPECT_EQ(first.finish(), 0) << first.output().toStdString();
        EXPECT_EQ(first.steps(), kSteps);
        EXPECT_TRUE(first.output().contains(QStringLiteral("No display found: running headless")));
        EXPECT_TRUE(first.output().contains(QStringLiteral("[Onboarding] fresh-data setup-required")));
        EXPECT_TRUE(
            first.output().contains(QStringLiteral("[Launch] dataModel open=true onboardingPending=true")));
        EXPECT_TRUE(first.output().contains(QStringLiteral("[Onboarding] no onboarding sheet can be shown")));
    }
    ASSERT_TRUE(QFile::exists(storePath()));
    {
        ProgramRun second;
        ASSERT_TRUE(second.waitForOutput(QStringLiteral("[Launch] finished")))
            << second.output().toStdString();
        second.signal(SIGINT);
        EXPECT_EQ(second.finish(), 0) << second.output().toStdString();
        EXPECT_EQ(second.steps(), kSteps);
        EXPECT_TRUE(
            second.output().contains(QStringLiteral("[Launch] dataModel open=true onboardingPending=false")));
        EXPECT_FALSE(second.output().contains(QStringLiteral("fresh-data setup-required")));
        EXPECT_FALSE(second.output().contains(QStringLiteral("no onboarding sheet can be shown")));
    }
}

// A quit asked for while the program starts, before its event loop runs, ends it in order: the log
// line, the save, a plain status. The start is held at its first use of the session bus, a socket that
// takes the connection and says nothing, so the signal arrives at a known point: after the program's
// own code began, well before its loop.
TEST_F(Launch, ASignalBeforeTheLoopEndsTheProgramInOrder) {
    const QString socketPath = home.filePath(QStringLiteral("silent-bus"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    ASSERT_LT(static_cast<size_t>(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    QProcess program;
    QProcessEnvironment environment = test::programEnvironment(test::SessionBus::drop);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socketPath);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE), {});
    ASSERT_TRUE(program.waitForStarted());
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, test::waitLimit(20000)), 1) << "the program never reached the bus";
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The signal lands while the start is held at the bus.
    ASSERT_TRUE(test::pollUntil([&] { return !signalPending(program.processId(), SIGTERM); }, 5000, 10));
    // The bus goes away: the start goes on without it.
    ::close(connection);
    ::close(listener);
    QFile::remove(socketPath);

    ASSERT_TRUE(program.waitForFinished(test::waitLimit(30000)));
    const QString output = QString::fromUtf8(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Received signal 15, quitting"))) << output.toStdString();
    QFile settings(platform::UserDefaults::standardFilePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << output.toStdString();
    EXPECT_EQ(platform::UserDefaults::decodeSettings(settings.readAll())
                  .value(QStringLiteral("Launches"))
                  .toLongLong(),
              1)
        << output.toStdString();
}

// The libraries for HEIF images and the trash sound (and the codecs and sound decoders they bring)
// are opened on first use: a start that used neither has not mapped them.
TEST_F(Launch, AReadyProgramHasNotLoadedTheLibrariesItUsesOnlyNowAndThen) {
    ProgramRun run;
    ASSERT_TRUE(run.waitForOutput(QString::fromLatin1(kReady))) << run.output().toStdString();
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("[Launch] start-up pass finished")))
        << run.output().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(run.process().processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString mapped = QString::fromUtf8(maps.readAll());
    ASSERT_TRUE(mapped.contains(QStringLiteral("libQt6Core.so")));
    for (const char* library : {"libheif.so", "libx265.so", "libaom.so", "libcanberra.so", "libvorbis.so"}) {
        EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library;
    }
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
}

// A $DISPLAY that is empty or names a server that is gone (a stale remote session) runs headless
// instead of ending in the toolkit's start.
TEST_F(Launch, AnEmptyOrUnreachableDisplayRunsHeadless) {
    for (const auto& [name, display] :
         {std::pair{"Empty", test::Display::empty}, std::pair{"Unreachable", test::Display::stale}}) {
        SCOPED_TRACE(name);
        test::ProgramProcess run(QStringLiteral(QB_QUENBROOK_EXECUTABLE), test::SessionBus::drop, {},
                                 display);
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("[Launch] finished"))) << run.output().toStdString();
        run.signal(SIGTERM);
        EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(QStringLiteral("No display found: running headless")));
    }
}

TEST_F(Launch, AStoreThatCannotBeOpenedEndsTheHeadlessProgramWithItsErrorChain) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> breakStore;
    };
    const std::vector<Case> cases{
        {"DirectoryInItsPlace",
         [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/x"))); }},
        {"CorruptFile",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4096, '\x5a'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(platform::Paths::dataDirectory()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(platform::Paths::dataDirectory()));
        c.breakStore(storePath());
        ProgramRun run;
        const int status = run.finish();
        EXPECT_GT(status, 0) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(QStringLiteral("storeUnavailable"))) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(QStringLiteral("Store preparation: QBStoreMigration/")))
            << run.output().toStdString();
        EXPECT_FALSE(run.output().contains(QStringLiteral("[Launch] finished")));
    }
}

}  // namespace

namespace {

// Without a display nobody can approve a pairing: it stays pending (never a made-up denial), and the
// program says why once, however many clients ask.
TEST_F(Launch, HeadlessPairingRequestsStayPendingAndTheReasonIsLoggedOnce) {
    ProgramRun run;
    ASSERT_TRUE(run.waitForOutput(QString::fromLatin1(kReady))) << run.output().toStdString();
    const int port = test::localAPIPort();
    ASSERT_NE(port, 0) << run.output().toStdString();
    const auto curl = [port](const QStringList& arguments, const QString& path) {
        return QJsonDocument::fromJson(
                   test::runToEnd(
                       QStringLiteral("curl"),
                       arguments + QStringList{QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)},
                       test::SessionBus::drop)
                       .out.toUtf8())
            .object();
    };
    QStringList ids;
    for (const char* client : {"First Client", "Second Client"}) {
        const QJsonObject created = curl(
            {"-s", "-H", "X-Quenbrook-Protocol-Version: 1", "-H",
             "X-Quenbrook-Client-Type: browser-extension", "-H", "X-Quenbrook-Client-Name: Test", "-H",
             "Content-Type: application/json", "-d",
             QStringLiteral(R"({"sourceApp":"Firefox","clientName":"%1","clientType":"browser-extension"})")
                 .arg(QString::fromLatin1(client))},
            QStringLiteral("/v1/pairings"));
        ASSERT_EQ(created.value(QStringLiteral("status")).toString(), QStringLiteral("pending_approval"));
        ids << created.value(QStringLiteral("pairingId")).toString();
        ASSERT_TRUE(run.waitForOutput(QStringLiteral("approvalUnavailable"))) << run.output().toStdString();
    }
    for (const QString& id : ids) {
        EXPECT_EQ(
            curl({"-s"}, QStringLiteral("/v1/pairings/") + id).value(QStringLiteral("status")).toString(),
            QStringLiteral("pending_approval"));
    }
    EXPECT_EQ(run.output().count(QStringLiteral("approvalUnavailable")), 1) << run.output().toStdString();
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish(), 0);
}

// The desktop entry an install writes: the launcher of the installed program and the handler of the
// three URL schemes, with the URLs passed on (%U). The Exec value is the bare path when it can be
// (xdg-open's generic mode splits on spaces and keeps quotes), quoted only when the path needs it.
struct DesktopEntryCase {
    const char* name;
    const char* prefixFolder;
    bool quoted;
};

class DesktopEntry : public ::testing::TestWithParam<DesktopEntryCase> {};

TEST_P(DesktopEntry, InstallWritesTheSchemeHandlerEntryForTheInstalledProgram) {
    const DesktopEntryCase& c = GetParam();
    QTemporaryDir root;
    const QString prefix = root.filePath(QString::fromUtf8(c.prefixFolder));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(
        QStringLiteral(QB_CMAKE_COMMAND),
        {QStringLiteral("--install"), QStringLiteral(QB_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    QFile entry(prefix + QStringLiteral("/share/applications/com.zellmoor.Quenbrook.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("MimeType=x-scheme-handler/quenbrook-add;x-scheme-handler/"
                                      "quenbrook-add-recent;x-scheme-handler/quenbrook-empty-list;")));
    const QString program = prefix + QStringLiteral("/bin/quenbrook");
    const QString exec =
        c.quoted ? QStringLiteral("Exec=\"%1\" %U").arg(program) : QStringLiteral("Exec=%1 %U").arg(program);
    EXPECT_TRUE(lines.contains(exec)) << lines.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(program).isExecutable());
}

INSTANTIATE_TEST_SUITE_P(Install, DesktopEntry,
                         ::testing::Values(DesktopEntryCase{"PlainPathIsBare", "prefix", false},
                                           DesktopEntryCase{"PathWithASpaceIsQuoted", "pre fix", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A second start whose session bus leads nowhere while another process holds the writer lock: the
// running copy is there but cannot be reached, so this start says so, leaves the settings as they
// were and ends with a failure status instead of running on its own.
TEST_F(Launch, AnUnreachableRunningCopyHoldingTheWriterLockEndsASecondStartUntouched) {
    const QString dataFolder = platform::Paths::dataDirectory();
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    QProcess holder;
    holder.start(QStringLiteral(QB_TEST_HELPER),
                 {QStringLiteral("hold-lock"), dataFolder + QStringLiteral("/.Quenbrook.lock")});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));

    test::closeAnalyticsEndpoint();
    const QString settingsPath = platform::UserDefaults::standardFilePath();
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray before = settings.readAll();
    settings.close();

    QTemporaryDir nowhere;
    ASSERT_TRUE(nowhere.isValid());
    QProcessEnvironment environment = test::programEnvironment(test::SessionBus::drop);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(QB_QUENBROOK_EXECUTABLE),
                 {QStringLiteral("https://example.org/handed-over")});
    ASSERT_TRUE(second.waitForFinished(30000));
    const QString err = QString::fromUtf8(second.readAllStandardError());
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("could not be reached"))) << err.toStdString();
    EXPECT_TRUE(err.contains(dataFolder)) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("https://example.org/handed-over"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("[Launch] step="))) << err.toStdString();

    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), before);
    settings.close();

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
}

}  // namespace
