/*
 * Checks the folders Paths derives from the environment and the permissions of those it creates.
 * Each test starts with a TempHome and compares against its path, then changes environment
 * variables between calls, so the expectations depend on the order of the lines.
 */
#include "platform/foundation/Paths.h"

#include "TempHome.h"

#include <gtest/gtest.h>

using quenbrook::platform::Paths;
using quenbrook::test::TempHome;

TEST(Paths, FollowTheXdgVariablesAndIgnoreRelativeOnes) {
    TempHome home;
    EXPECT_EQ(Paths::dataDirectory(), home.path() + "/.local/share/Quenbrook");
    EXPECT_EQ(Paths::configDirectory(), home.path() + "/.config/Quenbrook");
    EXPECT_EQ(Paths::logsDirectory(), home.path() + "/.local/state/Quenbrook/Logs");
    EXPECT_EQ(Paths::cacheDirectory(), home.path() + "/.cache/Quenbrook");

    // The XDG specification tells programs to ignore relative paths, so the default under the home
    // applies again.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(Paths::dataDirectory(), home.path() + "/.local/share/Quenbrook");
    // The trailing slash must not end up doubled in the joined path.
    qputenv("XDG_DATA_HOME", "/elsewhere/data/");
    EXPECT_EQ(Paths::dataDirectory(), "/elsewhere/data/Quenbrook");
}

TEST(Paths, TildeIsTheHomeOfTheEnvironment) {
    TempHome home;
    EXPECT_EQ(Paths::realHomeDirectory(), home.path());
    // $HOME, whatever the user database says, as every other program of the session reads "~".
    qunsetenv("QUENBROOK_REAL_HOME");
    EXPECT_EQ(Paths::realHomeDirectory(), home.path());
    qputenv("HOME", (home.path() + QStringLiteral("/second/")).toUtf8());
    EXPECT_EQ(Paths::realHomeDirectory(), home.path() + QStringLiteral("/second"));
    // Without $HOME, the user database's entry.
    qunsetenv("HOME");
    // The entry depends on the account running the test, so only its presence can be checked.
    EXPECT_FALSE(Paths::realHomeDirectory().isEmpty());
}

TEST(Paths, EnsureDirectoryCreatesPrivateFolders) {
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("a/b/Quenbrook"));
    ASSERT_TRUE(Paths::ensureDirectory(folder, 0700));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_TRUE(Paths::ensureDirectory(folder, 0700));  // already there
}
