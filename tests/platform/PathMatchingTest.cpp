/*
 * Pins down, with a table of folder and path pairs, when PathMatching counts a path as lying in a
 * folder, and how a folder's trailing slash is normalised. Each row becomes a test of its own,
 * named by its first field, so a failure points at the rule that broke.
 */
#include "platform/files/PathMatching.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

using quenbrook::platform::PathMatching;

namespace {

struct FolderCase {
    // Becomes part of the generated test's name, which has to be unique within the suite.
    const char* name;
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

// The character after the shared prefix decides: "~/Documents" continues "~/Doc" with "u", so it
// is a sibling, while "~/Doc/a.txt" continues it with "/", so it is inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMatching,
    ::testing::Values(
        // A folder matches itself and what is inside it, never a sibling sharing its prefix.
        FolderCase{"FolderItself", "~/Documents", "~/Documents", true},
        FolderCase{"FileInside", "~/Documents", "~/Documents/a.txt", true},
        FolderCase{"DeepInside", "~/Documents", "~/Documents/deep/er/a.txt", true},
        FolderCase{"PrefixSibling", "~/Doc", "~/Documents", false},
        FolderCase{"InsidePrefixSibling", "~/Doc", "~/Documents/a.txt", false},
        FolderCase{"ShortFolderFile", "~/Doc", "~/Doc/a.txt", true},
        FolderCase{"ShorterPath", "~/Documents", "~/Doc", false},
        // A trailing slash on the rule means the folder itself.
        FolderCase{"SlashRuleFolderItself", "~/Work/", "~/Work", true},
        FolderCase{"SlashRuleInside", "~/Work/", "~/Work/x", true},
        FolderCase{"SlashRuleSibling", "~/Work/", "~/Workshop/x", false},
        FolderCase{"PathWithSlash", "~/Work", "~/Work/", true},
        // The root holds everything.
        FolderCase{"RootItself", "/", "/", true},
        FolderCase{"RootHoldsAbsolute", "/", "/usr/share/applications/a.desktop", true},
        FolderCase{"RootHoldsTilde", "/", "~/Pictures", true},
        // Absolute folders, and the empty cases.
        FolderCase{"AbsoluteInside", "/Applications", "/Applications/Some.app", true},
        FolderCase{"AbsoluteSibling", "/Applications", "/ApplicationsOld/x", false},
        FolderCase{"EmptyFolder", "", "/a", false}, FolderCase{"EmptyPath", "/a", "", false},
        // Case matters, as it does for the file system.
        FolderCase{"CaseDiffers", "~/documents", "~/Documents/a.txt", false}),
    quenbrook::test::CaseNameOf{});

TEST(PathMatching, NormalizedFolderDropsOneTrailingSlash) {
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("~/Work/")), QStringLiteral("~/Work"));
    // The root has to keep its slash: stripped, it would be the empty folder, which the table
    // above says matches nothing, while the root must hold everything.
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(PathMatching::normalizedFolder(QStringLiteral("~/Work")), QStringLiteral("~/Work"));
}

}  // namespace
