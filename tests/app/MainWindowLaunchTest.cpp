// The running program's main window on the test's X display (x11 label): what the window manager sees
// after the launch show, the activation, move detection and the hide when another program takes the
// focus. Checked with xprop and xdotool, as a user's desktop would.
#include "ProgramProcess.h"
#include "TestPaths.h"
#include "kit/SettingKeys.h"

#include "kit/SharedConstants.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <utility>
#include <vector>

using namespace quenbrook;
using quenbrook::test::FinishedProcess;
using quenbrook::test::ProgramProcess;
using quenbrook::test::runToEnd;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

namespace {

const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);
const QString kTitle = QStringLiteral("Quenbrook");
constexpr int kWaitMilliseconds = 20000;

FinishedProcess onDisplay(const QString& program, const QStringList& arguments) {
    return runToEnd(program, arguments, SessionBus::keep, {}, test::Display::keep);
}

FinishedProcess xdotool(const QStringList& arguments) {
    return onDisplay(QStringLiteral("xdotool"), arguments);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMilliseconds) {
    return quenbrook::test::pollUntil(condition, timeoutMs);
}

QString visibleWindowTitled(const QString& title) {
    const FinishedProcess found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), "^" + title + "$"});
    return found.out.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString property(const QString& window, const QString& name) {
    return onDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name}).out.trimmed();
}

// The window's position as xdotool reports it.
QPoint position(const QString& window) {
    const QString shell =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).out;
    QPoint point;
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X="))) {
            point.setX(line.mid(2).toInt());
        } else if (line.startsWith(QLatin1String("Y="))) {
            point.setY(line.mid(2).toInt());
        }
    }
    return point;
}

void moveWindow(const QString& window, const QPoint& to) {
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(to.x()),
             QString::number(to.y())});
}

// "Attached" as the program wrote it into its settings; none before the first write.
std::optional<bool> storedAttached() {
    platform::UserDefaults written(platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
    const QVariant value = written.value(QString(kAttachedKey.name));
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toBool();
}

// Sends the sanitizers' reports of the programs started from now on into files of a folder (in a build
// with them; elsewhere nothing is ever written there), so a test reads what its program reported.
class SanitizerReports {
  public:
    explicit SanitizerReports(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder_);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            saved_.emplace_back(name, qgetenv(name));
            QByteArray options = qgetenv(name);
            // The last setting of an option counts.
            options +=
                (options.isEmpty() ? "" : ":") + QByteArray("log_path=") +
                QFile::encodeName(folder_ + QLatin1Char('/') + QString::fromLatin1(name).left(4).toLower());
            qputenv(name, options);
        }
    }
    ~SanitizerReports() {
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) {
                qunsetenv(name);
            } else {
                qputenv(name, value);
            }
        }
    }
    // Every report written so far.
    QString text() const {
        QString all;
        for (const QFileInfo& file : QDir(folder_).entryInfoList(QDir::Files)) {
            QFile report(file.filePath());
            if (report.open(QIODevice::ReadOnly)) {
                all += file.fileName() + QStringLiteral(":\n") + QString::fromUtf8(report.readAll());
            }
        }
        return all;
    }

  private:
    QString folder_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

class MainWindowLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X11 display";
        }
        // A desktop's usual Pictures folder, which the first run watches.
        home_.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
        QDir(home_.path()).mkpath(QStringLiteral("Pictures"));
        // A store past its first run: the launch shows the main window, not the onboarding sheet.
        ASSERT_TRUE(quenbrook::test::finishFirstRunWithoutDisplay(kProgram));
        // The test display has no tray: its notice would come 3 s after the launch and, as a question of
        // the program's, take the keyboard from the window these cases watch.
        platform::UserDefaults settings(platform::Paths::configDirectory() +
                                        QStringLiteral("/Settings.cbor"));
        settings.set(kSuppressOcclusionAlertKey, true);
        ASSERT_TRUE(settings.lastWriteSucceeded());
        // No tray: the window attaches under the pointer, put in a known place.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("800"), QStringLiteral("0")});
    }

    // Starts the program and waits for its launch show.
    QString launch() {
        program_ =
            std::make_unique<ProgramProcess>(kProgram, SessionBus::keep, QStringList{}, test::Display::keep);
        QString window;
        waitFor([&] { return !(window = visibleWindowTitled(kTitle)).isEmpty(); });
        return window;
    }

    void TearDown() override {
        if (program_) {
            program_->signal(SIGTERM);
            EXPECT_EQ(program_->finish(), 0) << program_->output().toStdString();
        }
    }

    TempHome home_;
    std::unique_ptr<ProgramProcess> program_;
};

TEST_F(MainWindowLaunch, TheLaunchShowFloatsOnEveryDesktopAndTakesTheFocus) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty()) << program_->output().toStdString();
    EXPECT_TRUE(waitFor([&] {
        return property(window, QStringLiteral("_NET_WM_STATE"))
            .contains(QLatin1String("_NET_WM_STATE_ABOVE"));
    })) << property(window, QStringLiteral("_NET_WM_STATE")).toStdString();
    EXPECT_TRUE(waitFor([&] {
        return property(window, QStringLiteral("_NET_WM_DESKTOP")).endsWith(QLatin1String("= 4294967295"));
    })) << property(window, QStringLiteral("_NET_WM_DESKTOP")).toStdString();
    EXPECT_TRUE(waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}).out.trimmed() == window; }))
        << xdotool({QStringLiteral("getactivewindow")}).out.toStdString();
}

TEST_F(MainWindowLaunch, DraggedAwayTheWindowDetachesAndBackItAttachesAgain) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty()) << program_->output().toStdString();
    ASSERT_TRUE(waitFor([] { return storedAttached() == true; }));
    // "Attached" is already stored by the first run: what tells that the launch show has placed the
    // window is the end of the launch. A move before it can be undone by that placement on a slow run.
    ASSERT_TRUE(program_->waitForOutput(QStringLiteral("[Launch] settled")))
        << program_->output().toStdString();
    const QPoint attached = position(window);

    const QPoint away = attached + QPoint(300, 200);
    moveWindow(window, away);
    EXPECT_TRUE(waitFor([] { return storedAttached() == false; })) << program_->output().toStdString();

    // A move may land off by the window's decorations; aim so that it lands where it was.
    const QPoint drift = position(window) - away;
    moveWindow(window, attached - drift);
    EXPECT_TRUE(waitFor([] { return storedAttached() == true; }))
        << "at " << position(window).x() << "," << position(window).y();
}

TEST_F(MainWindowLaunch, AnotherProgramTakingTheFocusHidesTheWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty()) << program_->output().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}).out.trimmed() == window; }));
    // Well past the show: a focus change within its grace does not count, and its end shows nowhere
    // outside the program.
    QThread::msleep(300);

    QProcess other;
    other.setProcessEnvironment(test::programEnvironment(SessionBus::keep, test::Display::keep));
    other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Another program"),
                                             QStringLiteral("Another program")});
    ASSERT_TRUE(other.waitForStarted());
    QString otherWindow;
    ASSERT_TRUE(waitFor(
        [&] { return !(otherWindow = visibleWindowTitled(QStringLiteral("Another program"))).isEmpty(); }));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), otherWindow});

    EXPECT_TRUE(waitFor([] { return visibleWindowTitled(kTitle).isEmpty(); }))
        << program_->output().toStdString();
    other.kill();
    other.waitForFinished();
}

// Without a tray the desktop's menu (or a shortcut bound to the program) starts it again: the running
// copy shows its window, and the second start ends at once.
TEST_F(MainWindowLaunch, StartingTheProgramAgainShowsTheHiddenWindow) {
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty()) << program_->output().toStdString();
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([] { return visibleWindowTitled(kTitle).isEmpty(); }))
        << program_->output().toStdString();

    const FinishedProcess again = onDisplay(kProgram, {});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(waitFor([] { return !visibleWindowTitled(kTitle).isEmpty(); }))
        << program_->output().toStdString();
}

}  // namespace

// The window shown and searched while a watched folder floods the program with file events: it keeps
// answering, and a quit with the window still up ends cleanly, the window's views torn down in an order
// where nothing calls into a half-destroyed one (a sanitizer build reports nothing).
TEST_F(MainWindowLaunch, AQuitWithTheWindowShownAfterAFloodOfFileEventsIsClean) {
    const SanitizerReports reports(home_.filePath(QStringLiteral("sanitizer-reports")));
    const QString window = launch();
    ASSERT_FALSE(window.isEmpty()) << program_->output().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}).out.trimmed() == window; }));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+slash")});
    xdotool({QStringLiteral("type"), QStringLiteral("flood")});

    // Files made, renamed and removed as fast as this process can: tens of thousands of events.
    const QDir pictures(home_.filePath(QStringLiteral("Pictures")));
    for (int round = 0; round < 3000; ++round) {
        const QString name = QStringLiteral("flood-%1.txt").arg(round % 40);
        QFile file(pictures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("flood");
        file.close();
        QFile::rename(pictures.filePath(name), pictures.filePath(QStringLiteral("moved-") + name));
        if (round % 3 != 0) {
            QFile::remove(pictures.filePath(QStringLiteral("moved-") + name));
        }
    }
    EXPECT_EQ(quenbrook::test::callScripting(QStringLiteral("Count"), {QStringLiteral("entries")}).exitCode,
              0)
        << program_->output().toStdString();
    EXPECT_FALSE(visibleWindowTitled(kTitle).isEmpty());

    program_->signal(SIGTERM);
    EXPECT_EQ(program_->finish(), 0) << program_->output().toStdString();
    const QString output = program_->output();
    program_.reset();
    EXPECT_EQ(reports.text(), QString());
    EXPECT_FALSE(output.contains(QLatin1String("runtime error:"))) << output.toStdString();
}
