/*
 * Checks how a user-dirs.dirs file is turned into folders, at three depths: parseEntry on raw
 * bytes, configuredPath for what the file names, and reportedPath for what also exists and is not
 * the home itself. Neither path call is given a home, so a test creates its TempHome first, writes
 * .config/user-dirs.dirs below it if needed, and only then asks. Two tables drive the
 * parameterized suites; in both, nullptr as the expected text means std::nullopt.
 */
#include "platform/desktop/UserDirectories.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>

#include "CaseNames.h"

#include <gtest/gtest.h>

using quenbrook::platform::UserDirectories;
using quenbrook::test::TempHome;
using Kind = UserDirectories::Kind;

namespace {

// Does not create .config, which must already be there for the open to succeed. The QFile closes
// on return, so the contents are on disk before the caller asks for a folder.
void writeUserDirs(const TempHome& home, const QByteArray& contents) {
    QFile file(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Music is the odd one: it points at the home itself, which is how a folder is marked as disabled.
constexpr const char* kFile =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
    "XDG_MUSIC_DIR=\"$HOME\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
    "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";

struct FolderCase {
    const char* name;
    Kind kind;
    // May differ from the folder named in the file, to show that a similar one is not picked up.
    const char* existing;  // folder to create below the home, or nullptr
    const char* reported;  // expected reported folder below the home, or nullptr for none
};

class ReportedFolders : public ::testing::TestWithParam<FolderCase> {};

// The entry, the folder on disk and the home all matter. For "videos absent" the file says
// $HOME/Videos but only Movies is created, so nothing is reported. For "music disabled" Music
// exists, yet its entry is $HOME, so again nothing.
TEST_P(ReportedFolders, AreSetExistingAndNotTheHome) {
    const FolderCase& c = GetParam();
    TempHome home;
    writeUserDirs(home, kFile);
    if (c.existing) {
        ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromUtf8(c.existing)));
    }
    const auto reported = UserDirectories::reportedPath(c.kind);
    if (c.reported) {
        EXPECT_EQ(reported, home.filePath(QString::fromUtf8(c.reported))) << c.name;
    } else {
        EXPECT_EQ(reported, std::nullopt) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportedFolders,
    ::testing::Values(FolderCase{"pictures present", Kind::Pictures, "Pictures", "Pictures"},
                      FolderCase{"pictures absent", Kind::Pictures, nullptr, nullptr},
                      FolderCase{"videos present", Kind::Videos, "Videos", "Videos"},
                      FolderCase{"videos absent", Kind::Videos, "Movies", nullptr},
                      FolderCase{"downloads present", Kind::Download, "Downloads", "Downloads"},
                      FolderCase{"documents present", Kind::Documents, "Documents", "Documents"},
                      FolderCase{"desktop present", Kind::Desktop, "Desktop", "Desktop"},
                      FolderCase{"music disabled", Kind::Music, "Music", nullptr}),
    quenbrook::test::CaseNameOf{});

TEST(UserDirectories, NothingWithoutTheFile) {
    TempHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Pictures")));
    // No fallback to the usual name: only what the desktop configured counts.
    EXPECT_EQ(UserDirectories::reportedPath(Kind::Pictures), std::nullopt);
    EXPECT_EQ(UserDirectories::configuredPath(Kind::Pictures), std::nullopt);
}

TEST(UserDirectories, DisabledFoldersPointAtTheHome) {
    TempHome home;
    // Two spellings of the home: $HOME with a trailing slash, and the absolute path written out.
    writeUserDirs(home, "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"" + home.path().toUtf8() + "\"\n");
    // configuredPath still returns the home, with the slash dropped; leaving it out is up to
    // reportedPath.
    EXPECT_EQ(UserDirectories::configuredPath(Kind::Pictures), home.path());
    EXPECT_EQ(UserDirectories::reportedPath(Kind::Pictures), std::nullopt);
    EXPECT_EQ(UserDirectories::reportedPath(Kind::Videos), std::nullopt);
}

struct EntryCase {
    const char* name;
    const char* contents;
    const char* expected;  // nullptr: none
};

class UserDirsEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(UserDirsEntries, ParseLikeTheShellFile) {
    const EntryCase& c = GetParam();
    // The home is passed in as plain text and no file is written, so these cases test the text
    // rules alone.
    const auto value =
        UserDirectories::parseEntry(QByteArray(c.contents), QStringLiteral("XDG_PICTURES_DIR"), "/home/ann");
    if (c.expected) {
        EXPECT_EQ(value, QString::fromUtf8(c.expected)) << c.contents;
    } else {
        EXPECT_EQ(value, std::nullopt) << c.contents;
    }
}

// XDG_PICTURES_DIRS begins with the wanted key, so matching by prefix alone would accept it.
// Likewise $HOMEPictures begins with $HOME but lacks the slash that must follow. In EscapedQuotes
// the file text holds a backslash before each inner quote, and the result keeps just the quotes;
// the bare inner quote of StrayQuote voids the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserDirsEntries,
    ::testing::Values(
        EntryCase{"HomeRelative", "XDG_PICTURES_DIR=\"$HOME/Pictures\"", "/home/ann/Pictures"},
        EntryCase{"AbsoluteTrailingSlash", "XDG_PICTURES_DIR=\"/srv/photos/\"", "/srv/photos"},
        EntryCase{"EscapedQuotes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" Photos\"",
                  "/home/ann/My \"Best\" Photos"},
        EntryCase{"SurroundingSpaces", "  XDG_PICTURES_DIR=\"$HOME/Bilder\"  ", "/home/ann/Bilder"},
        EntryCase{"LastOneWins", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"", "/home/ann/B"},
        EntryCase{"Relative", "XDG_PICTURES_DIR=\"relative/Pictures\"", nullptr},
        EntryCase{"Unquoted", "XDG_PICTURES_DIR=$HOME/Pictures", nullptr},
        EntryCase{"HomeWithoutSlash", "XDG_PICTURES_DIR=\"$HOMEPictures\"", nullptr},
        EntryCase{"StrayQuote", "XDG_PICTURES_DIR=\"$HOME/a\"b\"", nullptr},
        EntryCase{"Comment", "# XDG_PICTURES_DIR=\"$HOME/Pictures\"", nullptr},
        EntryCase{"OtherKey", "XDG_PICTURES_DIRS=\"$HOME/Pictures\"", nullptr},
        EntryCase{"Empty", "", nullptr}),
    quenbrook::test::CaseNameOf{});

TEST(UserDirectories, ApplicationFolders) {
    TempHome home;
    // The expected folder is the user's own one below the temporary home, not a system-wide one.
    EXPECT_EQ(UserDirectories::systemApplicationsPath(),
              home.filePath(QStringLiteral(".local/share/applications")));
}

}  // namespace
