/*
 * Checks copyFileIntoPlace on real files in a temporary folder, with the target folder's listing
 * as the main evidence. A copy either appears whole under its name, with data and metadata, or
 * leaves no entry. The progress callback serves as a window into the running copy and, by
 * returning false, as the way to stop it. The three results are told apart: placed, failed with an
 * errno code, and notPossible, where the caller has to copy in another way.
 */
#include "platform/files/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace {

using quenbrook::platform::copyFileIntoPlace;
using quenbrook::platform::Error;
using quenbrook::platform::FilePlacement;

void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are included, so a leftover under a dot name or a broken link would
// show up too.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The order of members matters: source and target are built from dir. Both lie in one temporary
// folder.
struct Folders {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("source"));
    QString target = dir.filePath(QStringLiteral("target"));
    Folders() {
        QDir().mkpath(source);
        QDir().mkpath(target);
    }
};

// The copy takes the data, mode, times and user attributes, and shows under its name only whole:
// while its bytes go in, the folder has no entry at all.
TEST(FileCopyIntoPlace, NothingShowsUntilTheWholeCopyHasItsName) {
    Folders f;
    const QString from = f.source + QStringLiteral("/notes.txt");
    const QString to = f.target + QStringLiteral("/notes.txt");
    const QByteArray content(3 << 20, 'n');
    write(from, content);
    const QByteArray fromBytes = QFile::encodeName(from);
    // Differs from 0644, the mode a new file gets under the common umask 022, so the check below
    // shows that the mode was copied.
    ASSERT_EQ(::chmod(fromBytes.constData(), 0640), 0);
    ASSERT_EQ(::setxattr(fromBytes.constData(), "user.xdg.tags", "red", 3, 0), 0);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
    // The second entry is the modification time. It is set after the content is written, since
    // writing would move it to the present.
    ASSERT_EQ(::utimensat(AT_FDCWD, fromBytes.constData(), times, 0), 0);

    int chunks = 0;
    Error error;
    // Runs during the copy and looks at the target folder each time. Returning true lets the copy
    // go on.
    const FilePlacement placed = copyFileIntoPlace(from, to, &error, [&](qint64 bytes) {
        chunks += bytes > 0 ? 1 : 0;
        EXPECT_TRUE(entries(f.target).isEmpty()) << entries(f.target).join(u' ').toStdString();
        return true;
    });
    if (placed == FilePlacement::notPossible) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    ASSERT_EQ(placed, FilePlacement::placed) << error.message.toStdString();
    EXPECT_GT(chunks, 0);
    EXPECT_EQ(entries(f.target), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(readAll(to), content);
    struct stat info {};
    const QByteArray toBytes = QFile::encodeName(to);
    // lstat does not follow links, so a link left under the name would not pass for the copied
    // file.
    ASSERT_EQ(::lstat(toBytes.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
    // The finished file has this one name and no second, hidden one.
    EXPECT_EQ(info.st_nlink, 1u);
    char tags[16] = {};
    EXPECT_EQ(::getxattr(toBytes.constData(), "user.xdg.tags", tags, sizeof(tags)), 3);
    EXPECT_EQ(QByteArray(tags, 3), QByteArray("red"));
}

// What stands under the name stays as it is; the copy leaves nothing else behind.
TEST(FileCopyIntoPlace, NeverReplacesWhatIsThere) {
    Folders f;
    const QString from = f.source + QStringLiteral("/a.txt");
    const QString to = f.target + QStringLiteral("/a.txt");
    write(from, "ours");
    write(to, "theirs");
    Error error;
    EXPECT_EQ(copyFileIntoPlace(from, to, &error), FilePlacement::failed);
    // The name being taken is reported as an error of its own, and the check below shows that the
    // old content survived.
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(readAll(to), "theirs");
    EXPECT_EQ(entries(f.target), QStringList{QStringLiteral("a.txt")});
}

// A stop, in the middle or with the last bytes in, leaves no file at all.
TEST(FileCopyIntoPlace, AStoppedCopyLeavesNothing) {
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "with the last bytes in" : "midway");
        Folders f;
        const QString from = f.source + QStringLiteral("/big.bin");
        const QByteArray content(3 << 20, 'b');
        write(from, content);
        qint64 copied = 0;
        Error error;
        const FilePlacement placed =
            copyFileIntoPlace(from, f.target + QStringLiteral("/big.bin"), &error, [&](qint64 bytes) {
                copied += bytes;
                // Midway, the first call that brings bytes makes copied nonzero and returns false.
                // At the end, the copy runs until a call with 0 bytes arrives while copied is
                // already 3145728, the full size, and only that call is refused.
                return atTheEnd ? !(bytes == 0 && copied == content.size()) : copied == 0;
            });
        EXPECT_EQ(placed, FilePlacement::failed);
        EXPECT_EQ(error.code, ECANCELED);
        EXPECT_TRUE(entries(f.target).isEmpty()) << entries(f.target).join(u' ').toStdString();
        // Stopping must not harm the source either.
        EXPECT_EQ(readAll(from), content);
    }
}

// Folders and links are left to the copy through a hidden name; a missing source is an error.
TEST(FileCopyIntoPlace, OnlyPlainFiles) {
    Folders f;
    const QString folder = f.source + QStringLiteral("/folder");
    QDir().mkpath(folder);
    const QString link = f.source + QStringLiteral("/link");
    // The relative target resolves next to the link, so this is a working link to a folder.
    ASSERT_EQ(::symlink("folder", QFile::encodeName(link).constData()), 0);
    Error error;
    EXPECT_EQ(copyFileIntoPlace(folder, f.target + QStringLiteral("/folder"), &error),
              FilePlacement::notPossible);
    EXPECT_EQ(copyFileIntoPlace(link, f.target + QStringLiteral("/link"), &error),
              FilePlacement::notPossible);
    EXPECT_EQ(copyFileIntoPlace(f.source + QStringLiteral("/missing"), f.target + QStringLiteral("/missing"),
                                &error),
              FilePlacement::failed);
    // The code is checked only for the missing source; for notPossible the test asks nothing of
    // error.
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_TRUE(entries(f.target).isEmpty());
}

}  // namespace
