#include "platform/files/PathMatching.h"

#include <gtest/gtest.h>

using quenbrook::platform::PathMatching;

namespace {

struct FolderCase {
    const char* folder;
    const char* path;
    bool matches;
};

class FolderMatching : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderMatching, ComparesWholeComponents) {
    const FolderCase& c = GetParam();
    EXPECT_EQ(PathMatching::folderContains(QString::fromUtf8(c.folder), QString::fromUtf8(c.path)), c.matches)
        << "folder " << c.folder << " path " << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMatching,
    ::testing::Values(
        // A folder matches itself and what is inside it, never a sibling sharing its prefix.
        FolderCase{"~/Documents", "~/Documents", true}, FolderCase{"~/Documents", "~/Documents/a.txt", true},
        FolderCase{"~/Documents", "~/Documents/deep/er/a.txt", true},
        FolderCase{"~/Doc", "~/Documents", false}, FolderCase{"~/Doc", "~/Documents/a.txt", false},
        FolderCase{"~/Doc", "~/Doc/a.txt", true}, FolderCase{"~/Documents", "~/Doc", false},
        // A trailing slash on the rule means the folder itself.
        FolderCase{"~/Work/", "~/Work", true}, FolderCase{"~/Work/", "~/Work/x", true},
        FolderCase{"~/Work/", "~/Workshop/x", false}, FolderCase{"~/Work", "~/Work/", true},
        // The root holds everything.
        FolderCase{"/", "/", true}, FolderCase{"/", "/usr/share/applications/a.desktop", true},
        FolderCase{"/", "~/Pictures", true},
        // Absolute folders, and the empty cases.
        FolderCase{"/Applications", "/Applications/Some.app", true},
        FolderCase{"/Applications", "/ApplicationsOld/x", false}, FolderCase{"", "/a", false},
        FolderCase{"/a", "", false},
        // Case matters, as it does for the file system.
        FolderCase{"~/documents", "~/Documents/a.txt", false}));

TEST(PathMatching, NormalizedFolderDropsOneTrailingSlash) {
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("~/Work/")), QStringLiteral("~/Work"));
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("~/Work")), QStringLiteral("~/Work"));
}

}  // namespace
