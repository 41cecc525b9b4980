// A new user's first start on the test's X display (x11 label): the onboarding sheet comes up over the
// main window, Return on each page takes the user through "Start Watching", the sheet goes and
// monitoring starts with the default folders, so a file saved in the user's Pictures folder shows up
// in the JSON export over D-Bus.
#include "ProgramProcess.h"
#include "TestPaths.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quenbrook;
using quenbrook::test::answerString;
using quenbrook::test::FinishedProcess;
using quenbrook::test::ProgramProcess;
using quenbrook::test::runToEnd;
using quenbrook::test::SessionBus;
using quenbrook::test::TempHome;

namespace {

const QString kProgram = QStringLiteral(QB_QUENBROOK_EXECUTABLE);
constexpr int kWaitMilliseconds = 20000;

FinishedProcess xdotool(const QStringList& arguments) {
    return runToEnd(QStringLiteral("xdotool"), arguments, SessionBus::keep, {}, test::Display::keep);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitMilliseconds) {
    return quenbrook::test::pollUntil(condition, timeoutMs);
}

QString visibleWindowTitled(const QString& title) {
    const FinishedProcess found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), "^" + title + "$"});
    return found.out.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The window the sheet is transient for, as a decimal id.
QString transientFor(const QString& window) {
    const QString out =
        runToEnd(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR")},
                 SessionBus::keep, {}, test::Display::keep)
            .out.trimmed();
    const QString hex = out.section(QLatin1Char('#'), 1).trimmed();
    bool ok = false;
    const qulonglong id = hex.toULongLong(&ok, 16);
    return ok ? QString::number(id) : out;
}

// The whole display, for looking at the sheet as the program drew it.
void screenshot(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    QDir().mkpath(QStringLiteral(QB_SCREENSHOT_DIR));
    screen->grabWindow(0).save(QStringLiteral(QB_SCREENSHOT_DIR "/") + name);
}

TEST(OnboardingLaunch, ReturnOnEveryPageStartsWatchingTheDefaultFolders) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X11 display";
    }
    TempHome home;
    home.writeUserDirs({{QStringLiteral("PICTURES"), QStringLiteral("$HOME/Pictures")}});
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
    // The test display has no tray: its notice would sit in front of the sheet and take the keys.
    platform::UserDefaults settings(platform::Paths::configDirectory() + QStringLiteral("/Settings.cbor"));
    settings.setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    ASSERT_TRUE(settings.lastWriteSucceeded());

    ProgramProcess program(kProgram, SessionBus::keep, QStringList{}, test::Display::keep);
    QString sheet;
    ASSERT_TRUE(waitFor([&] {
        return !(sheet = visibleWindowTitled(QStringLiteral("Welcome to Quenbrook"))).isEmpty();
    })) << program.output().toStdString();
    const QString mainWindow = visibleWindowTitled(QStringLiteral("Quenbrook"));
    ASSERT_FALSE(mainWindow.isEmpty());
    EXPECT_EQ(transientFor(sheet), mainWindow);
    EXPECT_FALSE(program.output().contains(QStringLiteral("[Onboarding] completed")));

    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), sheet});
    for (int page = 0; page < 3; ++page) {
        // Lets the folder page move the focus to "Choose Folders..." first: Return must still go on.
        QThread::msleep(800);
        screenshot(QStringLiteral("onboarding-program-page-%1.png").arg(page + 1));
        xdotool({QStringLiteral("key"), QStringLiteral("--window"), sheet, QStringLiteral("Return")});
    }
    EXPECT_TRUE(waitFor([&] {
        return visibleWindowTitled(QStringLiteral("Welcome to Quenbrook")).isEmpty();
    })) << program.output().toStdString();
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("[Onboarding] completed initialized=0")))
        << program.output().toStdString();

    const QString path = home.path() + QStringLiteral("/Pictures/after-onboarding.png");
    const auto exported = quenbrook::test::pollScripting(
        QStringLiteral("JSONEntries"), {QStringLiteral("20")},
        [&](const auto& answer) {
            if (answerString(answer).contains(QStringLiteral("\"filename\" : \"after-onboarding.png\""))) {
                return true;
            }
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write("png");
            }
            return false;
        },
        30000);
    EXPECT_TRUE(answerString(exported).contains(QStringLiteral("\"filename\" : \"after-onboarding.png\"")))
        << exported.out.toStdString() << program.output().toStdString();

    program.signal(SIGTERM);
    EXPECT_EQ(program.finish(), 0) << program.output().toStdString();
}

}  // namespace
