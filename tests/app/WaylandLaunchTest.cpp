// The program on a Wayland desktop without an X server: a headless Weston stands in for the
// compositor. Natively on Wayland it runs with its windows and says why the global shortcut cannot be
// grabbed; with a Wayland display it cannot use it runs headless and says why, never ending in Qt's
// abort.
#include "TestPaths.h"

#include "ProgramProcess.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook {
namespace {

using test::Display;
using test::ProgramProcess;
using test::SessionBus;

constexpr const char* kSocketName = "quenbrook-test-wayland";

// Sets environment variables (a null value removes one) for the life of the object.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::vector<std::pair<const char*, std::optional<QByteArray>>>& values) {
        for (const auto& [name, value] : values) {
            saved_.emplace_back(
                name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

class WaylandLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        if (compositor_.state() != QProcess::NotRunning) {
            compositor_.terminate();
            if (!compositor_.waitForFinished(5000)) {
                compositor_.kill();
                compositor_.waitForFinished(5000);
            }
        }
    }

    // Starts Weston on its headless back end, with its socket in a runtime folder of this test.
    void startCompositor() {
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        ASSERT_FALSE(weston.isEmpty()) << "weston is not installed (tools/install-deps brings it)";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        compositor_.setProcessEnvironment(environment);
        compositor_.setProcessChannelMode(QProcess::MergedChannels);
        compositor_.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                                   QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"),
                                   QStringLiteral("--socket=%1").arg(QLatin1String(kSocketName))});
        ASSERT_TRUE(compositor_.waitForStarted());
        const QString socket = runtime_.filePath(QLatin1String(kSocketName));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFile::exists(socket) || compositor_.state() == QProcess::NotRunning; },
            test::waitLimit(30000)));
        ASSERT_TRUE(QFile::exists(socket)) << compositor_.readAll().toStdString();
    }

    // The program's environment: this Wayland display and no X server.
    std::unique_ptr<ScopedEnvironment> waylandOnly(const QByteArray& display) {
        return std::make_unique<ScopedEnvironment>(
            std::vector<std::pair<const char*, std::optional<QByteArray>>>{
                {"XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit()},
                {"WAYLAND_DISPLAY", display},
                {"DISPLAY", std::nullopt},
                {"QT_QPA_PLATFORM", std::nullopt},
            });
    }

    test::TempHome home_;
    QTemporaryDir runtime_;
    QProcess compositor_;
};

// With Qt's Wayland platform installed (tools/install-deps and the package bring it), the program runs
// natively: not headless, and the hot key's warning names the real reason and the command to bind.
TEST_F(WaylandLaunch, ANativeWaylandSessionRunsWithItsWindowsAndSaysWhyTheHotKeyIsNotGrabbed) {
    startCompositor();
    const auto environment = waylandOnly(kSocketName);
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::drop, {}, Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("hotKeyUnavailable"))) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral(
        "reason=global shortcuts cannot be grabbed on Wayland; bind the command `quenbrook` to a shortcut")))
        << program.output().toStdString();
    EXPECT_FALSE(program.output().contains(QStringLiteral("no key of this keyboard")));
    EXPECT_FALSE(program.output().contains(QStringLiteral("running headless")))
        << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A Wayland display that does not answer (the compositor is gone) is no display: the program runs
// headless and says why, rather than ending in Qt's abort.
TEST_F(WaylandLaunch, AWaylandDisplayThatDoesNotAnswerRunsHeadlessAndSaysWhy) {
    const auto environment = waylandOnly("quenbrook-test-gone");
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::drop, {}, Display::keep);
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Launch] finished"))) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(QStringLiteral(
        "No display found: running headless (the Wayland display quenbrook-test-gone does not answer)")))
        << program.output().toStdString();
    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

// A platform the person chose with QT_QPA_PLATFORM that cannot start ends the start in words, with a
// plain error status, never in Qt's abort.
TEST_F(WaylandLaunch, AChosenPlatformThatCannotStartIsSaidInWordsWithAPlainErrorStatus) {
    const auto environment = waylandOnly("quenbrook-test-gone");
    const ScopedEnvironment chosen({{"QT_QPA_PLATFORM", QByteArray("wayland")}});
    ProgramProcess program(QStringLiteral(QB_QUENBROOK_EXECUTABLE), SessionBus::drop, {}, Display::keep);
    EXPECT_EQ(program.finish(), 1) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(
        QStringLiteral("Quenbrook cannot start: the display platform wayland could not be started")))
        << program.output().toStdString();
}

}  // namespace
}  // namespace quenbrook
