/*
 * Checks Trash inside a temporary home folder: which paths count as lying in a trash, what a move
 * leaves in the files and info folders, how a restore undoes it, and what remains after a refusal.
 * The table of locations passes contains its own idea of a volume top, while the later tests let
 * it use the built-in one. Tests that move something first write a real file under the home and
 * then compare exact paths, so they need a trash that starts out empty. That makes the TempHome
 * the first thing each test has to create.
 */
#include "platform/files/Trash.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <unistd.h>

using quenbrook::platform::Error;
using quenbrook::platform::Trash;
using quenbrook::test::TempHome;

namespace {

// Volume trashes carry the numeric user id in their path. Taking it from the running process
// gives, for id 1000, ".Trash-1000" or ".Trash/1000".
QString uid() {
    return QString::number(getuid());
}

struct LocationCase {
    const char* name;
    const char* relative;  // below the temporary home; %1 is the user id
    bool inside;
};

class TrashLocations : public ::testing::TestWithParam<LocationCase> {};

// The volume check is handed in as a function, so the home folder can play the top of a volume
// without mounting anything. No row creates its file: the verdict has to come from the path.
TEST_P(TrashLocations, KnowWhatLiesInsideATrash) {
    TempHome home;
    // The temporary home stands for the top of a volume.
    const auto isTop = [&home](const QString& folder) { return folder == home.path(); };
    const LocationCase& c = GetParam();
    // Rows without "%1" pass through replace unchanged, whereas arg would print a warning for a
    // missing marker.
    const QString path = home.filePath(QString::fromUtf8(c.relative).replace(QStringLiteral("%1"), uid()));
    EXPECT_EQ(Trash::contains(path, isTop), c.inside) << c.name << ": " << path.toStdString();
}

// An item counts only below a files folder, not as that folder itself and not in info beside it.
// "filesystem/x" begins with the same letters as "files", so a plain prefix comparison would
// wrongly accept it. The row for another user holds only while the tests do not run under user id
// 99999.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrashLocations,
    ::testing::Values(LocationCase{"home trash file", ".local/share/Trash/files/report.pdf", true},
                      LocationCase{"home trash folder content", ".local/share/Trash/files/Old/a.txt", true},
                      LocationCase{"home trash files folder itself", ".local/share/Trash/files", false},
                      LocationCase{"home trash info", ".local/share/Trash/info/report.pdf.trashinfo", false},
                      LocationCase{"volume trash per user", ".Trash-%1/files/report.pdf", true},
                      LocationCase{"shared volume trash", ".Trash/%1/files/report.pdf", true},
                      LocationCase{"shared volume trash info", ".Trash/%1/info/report.pdf.trashinfo", false},
                      LocationCase{"other user's trash", ".Trash-99999/files/report.pdf", false},
                      LocationCase{"trash below the volume top", "Documents/.Trash-%1/files/report.pdf",
                                   false},
                      LocationCase{"ordinary file", "Documents/report.pdf", false},
                      LocationCase{"name that only looks alike", ".local/share/Trash/filesystem/x", false}),
    quenbrook::test::CaseNameOf{});

// The text matches the layout of a home trash exactly; the missing leading slash alone makes the
// answer no.
TEST(Trash, RelativePathsAreNeverInside) {
    TempHome home;
    EXPECT_FALSE(Trash::contains(QStringLiteral(".local/share/Trash/files/x")));
}

TEST(Trash, AVolumeTrashCountsOnlyAtTheTopOfAVolume) {
    TempHome home;
    // With the real test the temporary folder is no volume top, so its ".Trash-uid" is no Trash.
    EXPECT_FALSE(Trash::contains(home.filePath(QStringLiteral(".Trash-%1/files/x").arg(uid()))));
    // "/" is always a mount point, so a folder named for the user directly below it is a volume
    // trash even though nothing here creates it. The next check needs a temporary home that is not
    // a mount point itself.
    EXPECT_TRUE(Trash::isMountRoot(QStringLiteral("/")));
    EXPECT_FALSE(Trash::isMountRoot(home.path()));
    EXPECT_TRUE(Trash::contains(QStringLiteral("/.Trash-%1/files/x").arg(uid())));
}

// One name with a space, accented letters and a percent sign covers both sides: the trashed file
// keeps it as it is, the record holds it percent-encoded.
TEST(Trash, MovesAFileWithItsRecord) {
    TempHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("My Documents")));
    const QString path = home.filePath(QStringLiteral("My Documents/Résumé 100%.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();

    Error error;
    const auto trashed = Trash::moveToTrash(path, &error);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(trashed) << error.message.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(*trashed, home.filePath(QStringLiteral(".local/share/Trash/files/Résumé 100%.txt")));
    EXPECT_TRUE(QFile::exists(*trashed));
    EXPECT_TRUE(Trash::contains(*trashed));

    QFile info(home.filePath(QStringLiteral(".local/share/Trash/info/Résumé 100%.txt.trashinfo")));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = info.readAll().split('\n');
    // The indexes 0 to 2 below need three entries. Three lines that each end in a newline split
    // into four, the last one empty.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("[Trash Info]"));
    // The slash is exempt from the encoding, so the folders of the absolute path stay separated.
    // The next check spells the result out (é is C3 A9 in UTF-8, the space 20, the percent sign
    // 25) and so does not depend on the same Qt function.
    EXPECT_EQ(lines[1], "Path=" + QUrl::toPercentEncoding(path, "/"));
    EXPECT_TRUE(lines[1].contains("R%C3%A9sum%C3%A9%20100%25.txt"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
    // The time of the move varies, so only the length is compared: 13 characters up to the equals
    // sign plus 19 for the time make 32. The -1 takes off the terminating zero that sizeof counts.
    EXPECT_EQ(lines[2].size(), qsizetype(sizeof("DeletionDate=2026-01-01T00:00:00") - 1));
}

// Each move frees the name, so the loop can write notes.txt anew. The first file keeps its name in
// the trash; later ones get a number before the extension, counting from 2.
TEST(Trash, SameNamesGetTheirOwnPlaces) {
    TempHome home;
    QStringList targets;
    for (int i = 0; i < 3; ++i) {
        const QString path = home.filePath(QStringLiteral("notes.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i));
        file.close();
        const auto trashed = Trash::moveToTrash(path);
        ASSERT_TRUE(trashed);
        targets << *trashed;
    }
    const QString files = home.filePath(QStringLiteral(".local/share/Trash/files/"));
    EXPECT_EQ(targets, QStringList({files + "notes.txt", files + "notes.2.txt", files + "notes.3.txt"}));
    QFile last(targets.last());
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    // The third round wrote "2", so notes.3.txt must hold the newest file and not an earlier one
    // that was renamed to make room.
    EXPECT_EQ(last.readAll(), QByteArray("2"));
}

TEST(Trash, FoldersAndLinksMoveAsThemselves) {
    TempHome home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Folder/inner")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("Folder")), home.filePath(QStringLiteral("link"))));
    // The link goes first, while its target still exists. A move that followed the link would take
    // Folder away, which the check on Folder/inner would show.
    const auto link = Trash::moveToTrash(home.filePath(QStringLiteral("link")));
    ASSERT_TRUE(link);
    EXPECT_TRUE(QFileInfo(*link).isSymLink());
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("Folder/inner"))).exists());  // the target stays
    const auto folder = Trash::moveToTrash(home.filePath(QStringLiteral("Folder")));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(QDir(*folder + QStringLiteral("/inner")).exists());
}

TEST(Trash, RestorePutsTheItemBackAndDropsItsRecord) {
    TempHome home;
    const QString path = home.filePath(QStringLiteral("kept.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    const auto trashed = Trash::moveToTrash(path);
    ASSERT_TRUE(trashed);

    Error error;
    // The caller names the destination; the record is not passed in, yet it has to be gone
    // afterwards together with the trashed file.
    ASSERT_TRUE(Trash::restore(*trashed, path, &error)) << error.message.toStdString();
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(*trashed));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".local/share/Trash/info/kept.txt.trashinfo"))));
}

TEST(Trash, RestoreNeverReplacesWhatTookTheName) {
    TempHome home;
    const QString path = home.filePath(QStringLiteral("taken.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    const auto trashed = Trash::moveToTrash(path);
    ASSERT_TRUE(trashed);
    // A second file takes the freed name before the restore, so the destination is occupied.
    QFile newer(path);
    ASSERT_TRUE(newer.open(QIODevice::WriteOnly));
    newer.write("new");
    newer.close();

    Error error;
    EXPECT_FALSE(Trash::restore(*trashed, path, &error));
    EXPECT_FALSE(error.message.isEmpty());
    ASSERT_TRUE(newer.open(QIODevice::ReadOnly));
    EXPECT_EQ(newer.readAll(), QByteArray("new"));
    // A refused restore must leave both the item and its record, or the item could not be put back
    // later.
    EXPECT_TRUE(QFile::exists(*trashed));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".local/share/Trash/info/taken.txt.trashinfo"))));
}

TEST(Trash, FailuresLeaveNoRecordBehind) {
    TempHome home;
    Error error;
    EXPECT_FALSE(Trash::moveToTrash(home.filePath(QStringLiteral("missing.txt")), &error));
    // The code is checked right after the first call because the same error object is passed to
    // the calls that follow. A relative path and the root folder are refused as well.
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(Trash::moveToTrash(QStringLiteral("relative.txt"), &error));
    EXPECT_FALSE(Trash::moveToTrash(QStringLiteral("/"), &error));

    // A file where the Trash's files folder belongs: the move is refused and nothing is left over.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".local/share/Trash")));
    QFile blocker(home.filePath(QStringLiteral(".local/share/Trash/files")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = home.filePath(QStringLiteral("keep.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(Trash::moveToTrash(path, &error));
    EXPECT_TRUE(QFile::exists(path));
    // entryList is also empty for a folder that does not exist, so this holds whether info was
    // never created or a record was written and removed again.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".local/share/Trash/info")))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
}

}  // namespace
