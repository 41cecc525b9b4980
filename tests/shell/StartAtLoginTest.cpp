/*
 * Exercises StartAtLoginController against two kinds of service: the autostart service, which
 * writes a desktop entry below a temporary home, and a scripted one that keeps its state in memory
 * and counts calls. The controller passes a switch on to its service and reads the state back from
 * it, so the tests look at both the controller's answer and the file or counters behind it. The
 * approval opener is static and shared by controllers, so the test that sets it also clears it.
 * The legacy tests cover the decision table first and then its effect on a file.
 */
#include "platform/desktop/LoginItemService.h"
#include "shell/StartAtLoginController.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quenbrook;
using quenbrook::platform::AutostartLoginItemService;
using quenbrook::platform::LoginItemService;
using quenbrook::test::TempHome;

namespace {

// A service that answers what the test says and counts calls.
class ScriptedService : public LoginItemService {
  public:
    Status status() const override { return current; }
    bool registerItem(platform::Error*) override {
        ++registers;
        // Registering succeeds yet can leave a state other than Enabled, which is how a test gets
        // a service that still waits for approval.
        current = afterRegister;
        return true;
    }
    bool unregisterItem(platform::Error*) override {
        ++unregisters;
        current = NotRegistered;
        return true;
    }
    Status current = NotRegistered;
    Status afterRegister = Enabled;
    int registers = 0;
    int unregisters = 0;
};

// A file that cannot be opened reads as an empty string, so a missing entry shows up in the text
// expectations of the caller.
QString readFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(StartAtLogin, TurningOnAndOffWritesAndRemovesTheAutostartEntry) {
    TempHome home;
    // The space in "bin dir" forces quotes around the program in Exec, while TryExec is expected
    // to hold the same path bare.
    auto service = std::make_shared<AutostartLoginItemService>(
        kMainDesktopId, "Quenbrook",
        QStringList{home.filePath("bin dir/quenbrook"), StartAtLoginController::kLoginLaunchArgument});
    StartAtLoginController controller(service);
    EXPECT_FALSE(controller.startAtLogin());
    controller.setStartAtLogin(true);
    EXPECT_TRUE(controller.startAtLogin());
    const QString entry = home.filePath(".config/autostart/com.zellmoor.Quenbrook.desktop");
    const QString text = readFile(entry);
    EXPECT_TRUE(
        text.contains(QStringLiteral("Exec=\"%1\" --login-launch\n").arg(home.filePath("bin dir/quenbrook"))))
        << text.toStdString();
    // Skipped once the program is gone, with the program's icon, after the panel came up.
    EXPECT_TRUE(text.contains(QStringLiteral("TryExec=%1\n").arg(home.filePath("bin dir/quenbrook"))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Icon=com.zellmoor.Quenbrook\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("X-GNOME-Autostart-Delay=3\n"))) << text.toStdString();
    // The validator has to be installed: QProcess::execute returns a negative value when the
    // program cannot start, and the check for 0 then fails.
    const auto validated = QProcess::execute(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validated, 0);

    // The desktop hides an entry the user switched off in its own settings.
    QFile f(entry);
    // An appended key belongs to the last group in the file, so this relies on [Desktop Entry]
    // being that group.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    EXPECT_FALSE(controller.startAtLogin());

    // Switching on over the hidden entry and then off must end with no file, not with an entry
    // that stays behind marked hidden.
    controller.setStartAtLogin(true);
    controller.setStartAtLogin(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(controller.startAtLogin());
}

TEST(StartAtLogin, ExecArgumentsAreQuotedForTheDesktopEntryFormat) {
    // Two layers apply. For a"b the quoting rule puts a backslash before the quote, and the string
    // escaping of desktop entries doubles that backslash, so the file holds "a\\"b" with its outer
    // quotes. A percent sign would start a field code and is doubled, but needs no quotes. An
    // empty argument becomes a pair of quotes so that it still counts as an argument.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/usr/bin/quenbrook", "/usr/bin/quenbrook"},
        {"/opt/my apps/q", "\"/opt/my apps/q\""},
        {"50%", "50%%"},
        {"a\"b", "\"a\\\\\"b\""},
        {"$HOME", "\"\\\\$HOME\""},
        {"", "\"\""},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(AutostartLoginItemService::quoteExecArgument(argument), expected) << argument.toStdString();
    }
}

TEST(StartAtLogin, SwitchingNeedsApprovalOrNothing) {
    auto service = std::make_shared<ScriptedService>();
    service->afterRegister = LoginItemService::RequiresApproval;
    int opened = 0;
    // The opener captures a local by reference and is static, so it must be replaced before this
    // test returns.
    StartAtLoginController::setApprovalSettingsOpener([&] { ++opened; });
    StartAtLoginController controller(service);
    controller.setStartAtLogin(true);
    EXPECT_EQ(opened, 1);
    // Registration reported success, but a service that waits for approval does not count as on.
    EXPECT_FALSE(controller.startAtLogin());

    auto idle = std::make_shared<ScriptedService>();
    StartAtLoginController off(idle);
    off.setStartAtLogin(false);
    EXPECT_EQ(idle->unregisters, 0);  // nothing registered, no call
    StartAtLoginController::setApprovalSettingsOpener({});
}

TEST(StartAtLogin, LegacyMigrationDecisions) {
    struct Case {
        bool legacy;
        // A plain number rather than the enum, so that a value such as 9, which statusText calls
        // unknown, can go through the same decision.
        long status;
        StartAtLoginController::Migration expected;
    };
    const std::vector<Case> cases = {
        {false, 0, StartAtLoginController::MigrationNone},
        {false, 1, StartAtLoginController::MigrationNone},
        {true, 1, StartAtLoginController::MigrationDisableLegacy},
        {true, 2, StartAtLoginController::MigrationDisableLegacy},
        {true, 0, StartAtLoginController::MigrationRegisterThenDisableLegacy},
        {true, 3, StartAtLoginController::MigrationRegisterThenDisableLegacy},
        {true, 9, StartAtLoginController::MigrationRegisterThenDisableLegacy},
    };
    for (const auto& c : cases) {
        // Without a legacy job nothing is done. With one, states 1 and 2 just drop it, while 0, 3
        // and 9 register the new item first.
        EXPECT_EQ(StartAtLoginController::migrationForLegacyJobEnabled(c.legacy, c.status), c.expected);
    }
    EXPECT_EQ(StartAtLoginController::statusText(9), "unknown (9)");
}

TEST(StartAtLogin, LegacyEntryIsSwitchedOffOnce) {
    TempHome home;
    const QString legacy = home.filePath(".config/autostart/com.zellmoor.QuenbrookLauncher.desktop");
    // QFile::open does not create missing directories, and the temporary home may have no
    // autostart folder yet.
    QDir().mkpath(QFileInfo(legacy).absolutePath());
    QFile f(legacy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nType=Application\nExec=launcher\n");
    f.close();

    ScriptedService alreadyOn;
    alreadyOn.current = LoginItemService::Enabled;
    // The service is on already, so the legacy file goes away without a second registration.
    StartAtLoginController::migrateLegacyLoginItemIfNeeded(alreadyOn);
    EXPECT_EQ(alreadyOn.registers, 0);
    EXPECT_FALSE(QFile::exists(legacy));

    // This service is off, yet with the legacy file gone there is nothing to carry over and it
    // stays off.
    ScriptedService fresh;
    StartAtLoginController::migrateLegacyLoginItemIfNeeded(fresh);  // no legacy entry any more
    EXPECT_EQ(fresh.registers, 0);
}

TEST(StartAtLogin, OnlyTheAutostartArgumentMarksALoginLaunch) {
    EXPECT_TRUE(StartAtLoginController::isLaunchedAsLoginItemEvent({"quenbrook", "--login-launch"}));
    EXPECT_FALSE(StartAtLoginController::isLaunchedAsLoginItemEvent({"quenbrook"}));
    // The whole argument must match; a path that merely ends in the marker does not.
    EXPECT_FALSE(StartAtLoginController::isLaunchedAsLoginItemEvent({"quenbrook", "/home/a/--login-launch"}));
}
