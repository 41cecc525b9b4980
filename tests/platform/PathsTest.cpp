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

    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(Paths::dataDirectory(), home.path() + "/.local/share/Quenbrook");
    qputenv("XDG_DATA_HOME", "/elsewhere/data/");
    EXPECT_EQ(Paths::dataDirectory(), "/elsewhere/data/Quenbrook");
}

TEST(Paths, RealHomeCanBeMovedForTests) {
    TempHome home;
    EXPECT_EQ(Paths::realHomeDirectory(), home.path());
    qunsetenv("QUENBROOK_REAL_HOME");
    EXPECT_FALSE(Paths::realHomeDirectory().isEmpty());
    EXPECT_NE(Paths::realHomeDirectory(), home.path());  // the user database, not $HOME
}

TEST(Paths, EnsureDirectoryCreatesPrivateFolders) {
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("a/b/Quenbrook"));
    ASSERT_TRUE(Paths::ensureDirectory(folder, 0700));
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_TRUE(Paths::ensureDirectory(folder, 0700));  // already there
}
