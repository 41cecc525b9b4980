// A start by the session bus on the test's X display (x11 label): a script's call while the program does
// not run starts it in the background, as a start at login does. The call is answered and no window of
// the program shows until the person asks for one by starting the program again.
#include "PrivateSessionBus.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using quenbrook::test::Display;
using quenbrook::test::FinishedProcess;
using quenbrook::test::PrivateSessionBus;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

const QString kBusStartedProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);

// The visible windows of the process: its main window, tips and alerts (Qt marks each with its pid).
QStringList visibleWindowsOf(qint64 pid) {
    const FinishedProcess found =
        quenbrook::test::runToEnd(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"), QString::number(pid)},
                                  SessionBus::keep, {}, Display::keep);
    return found.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(BusLaunchX11, AStartByTheBusShowsNoWindowUntilThePersonAsks) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X11 display";
    }
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    QDir(home.path()).mkpath(QStringLiteral("Pictures"));
    // A store past its first run: a start from the desktop's menu would show the main window at once.
    ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kBusStartedProgram));
    // The test display has no tray: the notice that says so (a background start shows it too, 3 s on)
    // is not the window this case looks for.
    quenbrook::platform::UserDefaults settings(quenbrook::platform::Paths::configDirectory() +
                                               QStringLiteral("/Settings.cbor"));
    settings.set(quenbrook::kSuppressOcclusionAlertKey, true);
    ASSERT_TRUE(settings.lastWriteSucceeded());

    PrivateSessionBus bus(home);
    const FinishedProcess written = bus.writeServiceFile(kBusStartedProgram);
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    // The bus and what it starts are on the display, as a desktop's session bus is.
    ASSERT_TRUE(bus.start(quenbrook::test::programEnvironment(SessionBus::drop, Display::keep)))
        << bus.output().toStdString();

    const FinishedProcess count = bus.countEntries();
    ASSERT_EQ(count.exitCode, 0) << count.err.toStdString() << bus.output().toStdString();
    const qint64 pid = bus.programPid();
    ASSERT_GT(pid, 0);
    // Ended however the case ends: a program left running would stand over the next cases' windows.
    struct EndsProgram {
        PrivateSessionBus& bus;
        qint64 pid;
        bool ended = false;
        ~EndsProgram() {
            if (!ended) {
                bus.endProgram(pid);
            }
        }
    } endsProgram{bus, pid};
    // The call is answered once the launch has finished; a launch show would come a moment later.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quenbrook::test::waitLimit(2500)) {
        ASSERT_EQ(visibleWindowsOf(pid), QStringList{}) << bus.output().toStdString();
        QThread::msleep(100);
    }

    // Started again, as from the desktop's menu: the running program shows its window.
    QProcess again;
    again.setProcessEnvironment(bus.environment());
    again.start(kBusStartedProgram, {});
    const FinishedProcess ended = quenbrook::test::waitToEnd(again);
    EXPECT_EQ(ended.exitCode, 0) << ended.err.toStdString();
    EXPECT_TRUE(quenbrook::test::waitUntil([&] { return !visibleWindowsOf(pid).isEmpty(); },
                                           quenbrook::test::waitLimit(15000)))
        << bus.output().toStdString();

    endsProgram.ended = true;
    EXPECT_TRUE(bus.endProgram(pid)) << bus.output().toStdString();
}

}  // namespace
