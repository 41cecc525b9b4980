/*
 * Checks helpers that work on path and name text: telling a cloud service from a folder's path,
 * shortening that path for display, counting how many characters a rename selects, and splitting
 * off an extension. The first two belong together, as the kind found by one is handed to the
 * other. For them the home folder comes from an environment variable that is set for the length of
 * a case and then put back.
 */
#include "CaseNames.h"
#include "items/CloudStorage.h"
#include "items/ItemRenameSelection.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quenbrook;

namespace {

// Tilde expansion uses the real home; the table's folders belong to the user "u".
class RealHome {
  public:
    // The initialisers read the old state before the body overwrites the variable.
    explicit RealHome(const QByteArray& home)
        : had_(qEnvironmentVariableIsSet("QUENBROOK_REAL_HOME")), saved_(qgetenv("QUENBROOK_REAL_HOME")) {
        qputenv("QUENBROOK_REAL_HOME", home);
    }
    ~RealHome() {
        if (had_) {
            qputenv("QUENBROOK_REAL_HOME", saved_);
        } else {
            qunsetenv("QUENBROOK_REAL_HOME");
        }
    }

  private:
    // Needed beside saved_, because qgetenv returns an empty array both for a variable that is
    // unset and for one set to nothing.
    bool had_;
    QByteArray saved_;
};

struct CloudCase {
    const char* name;
    const char* folder;
    std::optional<CloudStorageKind> kind;
    const char* shown;
};

class CloudLocation : public ::testing::TestWithParam<CloudCase> {};

TEST_P(CloudLocation, KindAndShortenedPath) {
    // Has to come before the calls below and outlive them, since a tilde is expanded against this
    // variable.
    RealHome home("/Users/u");
    const CloudCase& c = GetParam();
    const QString folder = QString::fromUtf8(c.folder);
    const std::optional<CloudStorageKind> kind = cloudStorageKind(folder);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(shortenedDisplayPath(folder, kind), QString::fromUtf8(c.shown));
}

// An account suffix such as "-Personal" is dropped from the shown name. The bare Dropbox folder
// has no kind, while the bare OneDrive folder has one but is shown unshortened, as no folder
// follows it; the bare iCloud container shows its own name after "iCloud/". Matching is
// case-sensitive. A tilde is expanded for the matching, yet when nothing is shortened the text
// comes back as it was given, so "~/Documents" keeps its tilde.
INSTANTIATE_TEST_SUITE_P(
    Folders, CloudLocation,
    ::testing::Values(
        CloudCase{"iCloud project", "/Users/u/Library/Mobile Documents/com~apple~CloudDocs/Projects",
                  CloudStorageKind::iCloud, "iCloud/Projects"},
        CloudCase{"iCloud container itself", "/Users/u/Library/Mobile Documents/com~apple~CloudDocs",
                  CloudStorageKind::iCloud, "iCloud/com~apple~CloudDocs"},
        CloudCase{"Dropbox with account", "/Users/u/Library/CloudStorage/Dropbox-Personal/Team",
                  CloudStorageKind::dropbox, "Dropbox/Team"},
        CloudCase{"Dropbox in cloud storage", "/Users/u/Library/CloudStorage/Dropbox/Team",
                  CloudStorageKind::dropbox, "Dropbox/Team"},
        CloudCase{"classic Dropbox", "/Users/u/Dropbox/Work/2024", CloudStorageKind::dropbox,
                  "Dropbox/Work/2024"},
        CloudCase{"Dropbox folder itself", "/Users/u/Dropbox", std::nullopt, "/Users/u/Dropbox"},
        CloudCase{"Google Drive with account",
                  "/Users/u/Library/CloudStorage/GoogleDrive-Account/My Drive/Docs",
                  CloudStorageKind::googleDrive, "Google Drive/My Drive/Docs"},
        CloudCase{"classic Google Drive", "/Users/u/Google Drive/Docs", CloudStorageKind::googleDrive,
                  "Google Drive/Docs"},
        CloudCase{"OneDrive documents", "/Users/u/Library/CloudStorage/OneDrive-Personal/Documents",
                  CloudStorageKind::oneDrive, "OneDrive/Documents"},
        CloudCase{"OneDrive folder itself", "/Users/u/Library/CloudStorage/OneDrive-Personal",
                  CloudStorageKind::oneDrive, "/Users/u/Library/CloudStorage/OneDrive-Personal"},
        CloudCase{"plain documents", "/Users/u/Documents", std::nullopt, "/Users/u/Documents"},
        CloudCase{"lower case dropbox is not Dropbox", "/Users/u/dropbox/Work", std::nullopt,
                  "/Users/u/dropbox/Work"},
        CloudCase{"tilde Dropbox is expanded", "~/Dropbox/Work", CloudStorageKind::dropbox, "Dropbox/Work"},
        CloudCase{"tilde path unchanged stays unexpanded", "~/Documents", std::nullopt, "~/Documents"},
        CloudCase{"tilde OneDrive without folder below stays unexpanded",
                  "~/Library/CloudStorage/OneDrive-Personal", CloudStorageKind::oneDrive,
                  "~/Library/CloudStorage/OneDrive-Personal"},
        CloudCase{"empty folder", "", std::nullopt, ""}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(CloudLocationKinds, DevonthinkAndNoneAreNeverShortened) {
    const QString path = QStringLiteral("/Users/u/Dropbox/Work");
    // With the Dropbox kind and that user's home, this path would become "Dropbox/Work". The kind
    // passed in decides, and these two leave the path as it is.
    EXPECT_EQ(shortenedDisplayPath(path, CloudStorageKind::devonthink), path);
    EXPECT_EQ(shortenedDisplayPath(path, std::nullopt), path);
}

struct SelectionCase {
    const char* name;
    const char* displayName;
    const char* extension;
    bool isURLItem;
    // In UTF-16 units, the unit in which QString counts.
    int length;
};

class RenameSelectionLength : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(RenameSelectionLength, SelectsTheNameWithoutItsExtension) {
    const SelectionCase& c = GetParam();
    EXPECT_EQ(
        renameSelectionLength(QString::fromUtf8(c.displayName), QString::fromUtf8(c.extension), c.isURLItem),
        c.length);
}

// The stored extension is cut, with its dot, when the name really ends in it: "archive.tar.gz" has
// 14 units and loses 3, leaving 11, while "txt.notes" is selected whole. ".profile" with the
// extension "profile" would leave nothing to select, so its 8 units stay. A page's title is no
// file name, so ".html" in it counts as text and all 18 units are selected.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameSelectionLength,
    ::testing::Values(
        SelectionCase{"dot file has no extension", ".profile", "", false, 8},
        SelectionCase{"dot file with a stored extension", ".profile", "profile", false, 8},
        SelectionCase{"double extension keeps the inner one", "archive.tar.gz", "gz", false, 11},
        SelectionCase{"dotted name", "report.final.pdf", "pdf", false, 12},
        SelectionCase{"plain file", "notes.txt", "txt", false, 5},
        SelectionCase{"name without that extension", "notes", "txt", false, 5},
        SelectionCase{"extension not at the end", "txt.notes", "txt", false, 9},
        SelectionCase{"web page title selected whole", "Release notes.html", "html", true, 18},
        SelectionCase{"trailing dot", "draft.", "", false, 6},
        // UTF-16 units: the emoji counts two.
        SelectionCase{"astral character counts two units", "\xF0\x9F\x93\x84 plan.md", "md", false, 7},
        SelectionCase{"empty name", "", "", false, 0}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct ExtensionCase {
    const char* name;
    const char* path;
    const char* extension;
    const char* without;
};

class PathExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PathExtension, LastComponentOnly) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(pathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension));
    EXPECT_EQ(deletingPathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.without));
}

// A dot counts inside the last component but not at its start, so "a.b/readme" and "a/.bashrc"
// have no extension and come back unchanged. Of several dots the last one splits: "archive.tar.gz"
// gives "gz" and leaves "archive.tar".
INSTANTIATE_TEST_SUITE_P(Paths, PathExtension,
                         ::testing::Values(ExtensionCase{"dot file", ".profile", "", ".profile"},
                                           ExtensionCase{"double", "archive.tar.gz", "gz", "archive.tar"},
                                           ExtensionCase{"dotted folder", "a.b/readme", "", "a.b/readme"},
                                           ExtensionCase{"dot file in folder", "a/.bashrc", "", "a/.bashrc"},
                                           ExtensionCase{"no dot", "Makefile", "", "Makefile"}),
                         [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
