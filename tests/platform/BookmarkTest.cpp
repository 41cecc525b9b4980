/*
 * Checks that a saved reference to a folder or file still finds its target after renames, moves,
 * deletion and re-creation, and that its binary form is strictly parsed. The folder tests create a
 * real directory in a temporary home, take a bookmark, change the disk and then resolve, so the
 * bookmark must be made before the change. Moves between folders are also entered by hand in a
 * move map, which resolving consults for the new path. Further tests feed hand-built byte records
 * to the parser, and exercise the per-path access counts and the move map with plain path strings
 * that need no disk.
 */
#include "platform/files/Bookmark.h"

#include "platform/files/RecordedMoveMap.h"
#include "platform/files/Trash.h"

#include "CaseNames.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using quenbrook::platform::Bookmark;
using quenbrook::platform::Error;
using quenbrook::platform::FileIdentity;
using quenbrook::platform::RecordedMoveMap;
using quenbrook::platform::Trash;
using quenbrook::test::TempHome;

namespace {

class BookmarkTest : public ::testing::Test {
  protected:
    // Makes the folder with its missing parents and returns its absolute path. It uses EXPECT
    // because ASSERT returns without a value and does not compile in a function that returns one.
    QString folder(const QString& relative) {
        EXPECT_TRUE(QDir(home_.path()).mkpath(relative));
        return home_.filePath(relative);
    }
    // A bookmark with an identity; the test is skipped where the file system has no birth times.
    std::optional<Bookmark> bookmarkWithIdentity(const QString& path) {
        // A failed creation also comes back empty, so the caller's macro then skips. The failure
        // noted by EXPECT_TRUE stays, and googletest reports such a test as failed, not as
        // skipped.
        auto bookmark = Bookmark::create(path);
        EXPECT_TRUE(bookmark);
        if (bookmark && !bookmark->identity()) {
            return std::nullopt;
        }
        return bookmark;
    }

    // googletest builds a new fixture object for each test, so the tests do not see each other's
    // folders.
    TempHome home_;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave just the helper and the test would go on to dereference an empty optional.
#define REQUIRE_IDENTITY(bookmark)                                                      \
    if (!(bookmark)) {                                                                  \
        GTEST_SKIP() << "the file system of the temporary home reports no birth times"; \
    }

TEST_F(BookmarkTest, ResolvesToItselfWhileNothingChanges) {
    const QString path = folder(QStringLiteral("Projects"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    const auto resolved = bookmark->resolve();
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, path);
    EXPECT_FALSE(resolved.stale);
    // Both sides are optionals, so an identity that could not be read now would compare unequal
    // and fail here.
    EXPECT_EQ(bookmark->identity(), FileIdentity::ofFolder(path));
}

TEST_F(BookmarkTest, FollowsARenameInTheSameFolder) {
    const QString path = folder(QStringLiteral("Projects"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    folder(QStringLiteral("Other"));  // a sibling that must not be taken for it
    const QString renamed = home_.filePath(QStringLiteral("Projects 2025"));
    ASSERT_TRUE(QDir().rename(path, renamed));
    const auto resolved = bookmark->resolve();
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, renamed);
    EXPECT_TRUE(resolved.stale);
}

TEST_F(BookmarkTest, AFolderDeletedAndRecreatedAtOnceIsAnotherFolder) {
    const QString path = folder(QStringLiteral("Projects"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    // ext4 may give the new folder the old inode number; the birth time still tells them apart.
    ASSERT_TRUE(QDir().rmdir(path));
    ASSERT_TRUE(QDir().mkdir(path));
    const auto resolved = bookmark->resolve();
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, path);
    EXPECT_TRUE(resolved.stale);
    EXPECT_NE(FileIdentity::ofFolder(path), bookmark->identity());
    // The stored dictionary form keeps that difference too.
    const auto stored = FileIdentity::fromVariantMap(bookmark->identity()->toVariantMap());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *bookmark->identity());
    EXPECT_NE(FileIdentity::ofFolder(path), stored);
}

TEST_F(BookmarkTest, AMoveElsewhereIsFollowedOnlyThroughTheMoveMap) {
    const QString path = folder(QStringLiteral("Projects/Current"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    // Only Archive is created, not Archive/Current, so that the rename below finds its target name
    // free.
    const QString target = folder(QStringLiteral("Archive")) + QStringLiteral("/Current");
    ASSERT_TRUE(QDir().rename(path, target));

    // The folder still exists with the same identity, but under another parent. The search by
    // identity that finds a renamed sibling does not reach there, and an empty map adds nothing.
    EXPECT_FALSE(bookmark->resolve().reachable);
    RecordedMoveMap moves;
    EXPECT_FALSE(bookmark->resolve(&moves).reachable);
    moves.recordMove(path, target);
    const auto resolved = bookmark->resolve(&moves);
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, target);
    EXPECT_TRUE(resolved.stale);
}

TEST_F(BookmarkTest, AMoveOfAFolderAboveIsFollowed) {
    const QString path = folder(QStringLiteral("Work/Clients/Acme"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    const QString work = home_.filePath(QStringLiteral("Work"));
    const QString moved = folder(QStringLiteral("Old")) + QStringLiteral("/Work");
    ASSERT_TRUE(QDir().rename(work, moved));
    RecordedMoveMap moves;
    // Only the move of the top folder is recorded. The lookup has to carry the rest of the path
    // over, so Work/Clients/Acme becomes Old/Work/Clients/Acme.
    moves.recordMove(work, moved);
    const auto resolved = bookmark->resolve(&moves);
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, moved + QStringLiteral("/Clients/Acme"));
}

TEST_F(BookmarkTest, AFolderMovedToTheTrashResolvesIntoTheTrash) {
    const QString path = folder(QStringLiteral("Projects"));
    const auto bookmark = bookmarkWithIdentity(path);
    REQUIRE_IDENTITY(bookmark);
    EXPECT_FALSE(Trash::contains(path));
    Error error;
    const auto trashed = Trash::moveToTrash(path, &error);
    ASSERT_TRUE(trashed) << error.message.toStdString();
    RecordedMoveMap moves;
    // The trash chooses the final path, so the map gets the path that moveToTrash returned and not
    // one composed here.
    moves.recordMove(path, *trashed);
    const auto resolved = bookmark->resolve(&moves);
    ASSERT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, *trashed);
    EXPECT_TRUE(Trash::contains(resolved.path));
}

TEST_F(BookmarkTest, AGoneFileIsUnreachable) {
    const QString path = home_.filePath(QStringLiteral("note.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // No identity is required here, because a removed file must be unreachable with or without
    // one.
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(bookmark->resolve().reachable);
}

TEST_F(BookmarkTest, WithoutIdentityOnlyThePathCounts) {
    const QString path = folder(QStringLiteral("Plain"));
    auto created = Bookmark::create(path);
    ASSERT_TRUE(created);
    // The same record without the identity part, as a file system without birth times gives it.
    QByteArray bytes = created->data();
    const QByteArray pathBytes = path.toUtf8();
    // Keeps the magic (4 bytes), version (1), flags (1), path length (2), the path, and the two
    // device numbers (4 each), and cuts off the identity behind them. A path of 20 bytes leaves
    // 36. The size is taken from the UTF-8 form, since the record counts bytes and not characters.
    // Where there was no identity the record already ends here and nothing is cut.
    bytes.truncate(4 + 1 + 1 + 2 + pathBytes.size() + 4 + 4);
    // Byte 5 holds the flags. Left set, bit 0 would announce an identity that the shortened record
    // no longer contains.
    bytes[5] = 0;
    const auto bookmark = Bookmark::fromData(bytes);
    ASSERT_TRUE(bookmark);
    EXPECT_FALSE(bookmark->identity());

    auto resolved = bookmark->resolve();
    EXPECT_TRUE(resolved.reachable);
    EXPECT_FALSE(resolved.stale);
    const QString renamed = home_.filePath(QStringLiteral("Renamed"));
    ASSERT_TRUE(QDir().rename(path, renamed));
    EXPECT_FALSE(bookmark->resolve().reachable);  // no identity to look for
    RecordedMoveMap moves;
    moves.recordMove(path, renamed);
    resolved = bookmark->resolve(&moves);
    EXPECT_TRUE(resolved.reachable);
    EXPECT_EQ(resolved.path, renamed);
}

TEST_F(BookmarkTest, CreationNeedsAnAbsolutePathThatExists) {
    Error error;
    EXPECT_FALSE(Bookmark::create(QStringLiteral("relative/path"), &error));
    EXPECT_EQ(error.code, Bookmark::NotAbsolute);
    EXPECT_FALSE(Bookmark::create(home_.filePath(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.code, ENOENT);
    // The dot parts and the final slash must be gone from the stored path, since the parser
    // refuses paths that are not clean. Creation needs an existing target, so this relies on the
    // temporary home already having a .config folder.
    const auto cleaned = Bookmark::create(home_.path() + QStringLiteral("/./.config/../.config/"));
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->path(), home_.filePath(QStringLiteral(".config")));
}

TEST_F(BookmarkTest, DataRoundTrips) {
    // The name has characters that take two bytes in UTF-8, so a length counted in characters
    // would cut the path short on the way back.
    const QString path = folder(QStringLiteral("Ünïcode folder"));
    const auto bookmark = Bookmark::create(path);
    ASSERT_TRUE(bookmark);
    const auto back = Bookmark::fromData(bookmark->data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path(), bookmark->path());
    EXPECT_EQ(back->identity(), bookmark->identity());
    EXPECT_EQ(back->deviceMajor(), bookmark->deviceMajor());
    EXPECT_EQ(back->deviceMinor(), bookmark->deviceMinor());
    EXPECT_EQ(back->data(), bookmark->data());
}

// A well-formed record with an identity, built by hand so that each case breaks one thing.
QByteArray record(const QByteArray& path = "/home/ann/Projects", quint8 version = 1, quint8 flags = 1,
                  quint32 nanoseconds = 5, const QByteArray& volume = "0000abcd-00001234",
                  const QByteArray& handle = QByteArray("\x01\0\0\0abcdefgh", 12)) {
    // With the defaults this gives 34 bytes up to the device numbers (the path has 18) and 51 for
    // the identity: 8 + 8 + 4, then 1 + 17 for the volume and 1 + 12 for the handle, 85 in all.
    QByteArray out("QBBK");
    // The type of the argument decides how many bytes are written, so the casts in the calls below
    // are part of the format; dropping one could change the field's width.
    auto put = [&out](auto value) {
        char bytes[sizeof(value)];
        qToLittleEndian(value, bytes);
        out.append(bytes, sizeof(value));
    };
    put(quint8(version));
    put(quint8(flags));
    put(quint16(path.size()));
    out.append(path);
    put(quint32(8));
    put(quint32(1));
    // Tests bit 0 alone, so the record with flags 3 still carries a complete identity and has
    // nothing wrong but the unknown bit.
    if (flags & 1) {
        put(quint64(1234));
        put(qint64(1700000000));
        put(quint32(nanoseconds));
        put(quint8(volume.size()));
        out.append(volume);
        put(quint8(handle.size()));
        out.append(handle);
    }
    return out;
}

// The name serves twice: in failure messages and, after cleaning, as part of the test's name, so
// it must stay unique among the cases.
struct DataCase {
    const char* name;
    QByteArray bytes;
    bool valid;
};

class BookmarkData : public ::testing::TestWithParam<DataCase> {};

TEST_P(BookmarkData, OnlyWellFormedRecordsAreAccepted) {
    const DataCase& c = GetParam();
    Error error;
    const auto bookmark = Bookmark::fromData(c.bytes, &error);
    EXPECT_EQ(bookmark.has_value(), c.valid) << c.name;
    if (!c.valid) {
        EXPECT_EQ(error.code, Bookmark::Malformed) << c.name;
    }
}

// Each rejected record should differ from an accepted one in a single respect, so that a rejection
// points to one check. For example, 1000000000 nanoseconds is one more than the largest valid
// fraction of a second, 999999999. The path with a NUL is given its size of 4 explicitly, because
// a plain literal would end at the NUL and leave the valid path /a.
INSTANTIATE_TEST_SUITE_P(
    Cases, BookmarkData,
    ::testing::Values(
        DataCase{"valid", record(), true}, DataCase{"without identity", record("/a", 1, 0), true},
        DataCase{"empty", QByteArray(), false}, DataCase{"other magic", "QBBX" + record().mid(4), false},
        DataCase{"future version", record("/a", 2), false},
        DataCase{"unknown flag", record("/a", 1, 3), false},
        DataCase{"truncated", record().chopped(1), false}, DataCase{"trailing byte", record() + '\0', false},
        DataCase{"relative path", record("home/ann"), false},
        DataCase{"unclean path", record("/home/ann/../bob"), false},
        DataCase{"trailing slash", record("/home/ann/"), false}, DataCase{"empty path", record(""), false},
        DataCase{"NUL in path", record(QByteArray("/a\0b", 4)), false},
        DataCase{"invalid UTF-8", record("/a\xff"), false},
        DataCase{"nanoseconds overflow", record("/a", 1, 1, 1000000000), false},
        DataCase{"empty volume", record("/a", 1, 1, 0, ""), false},
        DataCase{"no handle", record("/a", 1, 1, 0, "v", ""), true},
        DataCase{"handle without bytes", record("/a", 1, 1, 0, "v", "\x01\0\0\0"), false},
        DataCase{"oversized handle", record("/a", 1, 1, 0, "v", QByteArray(133, 'h')), false}),
    [](const ::testing::TestParamInfo<DataCase>& info) {
        // googletest accepts only letters, digits and underscores here, so "invalid UTF-8" becomes
        // "invalid_UTF_8".
        std::string name = info.param.name;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(BookmarkAccess, StartAndStopArePairedPerPath) {
    const QString path = QStringLiteral("/tmp/quenbrook-access-test");
    EXPECT_EQ(Bookmark::accessCount(path), 0);
    EXPECT_TRUE(Bookmark::startAccessing(path));
    EXPECT_TRUE(Bookmark::startAccessing(path));
    EXPECT_EQ(Bookmark::accessCount(path), 2);
    Bookmark::stopAccessing(path);
    EXPECT_EQ(Bookmark::accessCount(path), 1);
    Bookmark::stopAccessing(path);
    Bookmark::stopAccessing(path);  // unpaired: nothing goes below zero
    EXPECT_EQ(Bookmark::accessCount(path), 0);
    // A single start must give exactly 1 again; had the unpaired stop left a debt, the count would
    // be 0 here. The counts are static and outlive the test, so the last stop below returns the
    // path to zero.
    EXPECT_TRUE(Bookmark::startAccessing(path));
    EXPECT_EQ(Bookmark::accessCount(path), 1);
    Bookmark::stopAccessing(path);
}

TEST(RecordedMoveMap, FollowsChainsAndFolders) {
    RecordedMoveMap moves;
    moves.recordMove(QStringLiteral("/a/x"), QStringLiteral("/b/x"));
    moves.recordMove(QStringLiteral("/b"), QStringLiteral("/c"));
    // The lookup goes on from each result: /a/x leads to /b/x, and the later move of /b takes that
    // to /c/x.
    EXPECT_EQ(moves.currentPath(QStringLiteral("/a/x")), QStringLiteral("/c/x"));
    EXPECT_EQ(moves.currentPath(QStringLiteral("/a/x/deep/file")), QStringLiteral("/c/x/deep/file"));
    EXPECT_EQ(moves.currentPath(QStringLiteral("/b/y")), QStringLiteral("/c/y"));
    EXPECT_EQ(moves.currentPath(QStringLiteral("/a/xy")), std::nullopt);  // components, not prefixes
    EXPECT_EQ(moves.currentPath(QStringLiteral("/a")), std::nullopt);
    // Moving something back ends the chain where it is now.
    moves.recordMove(QStringLiteral("/c"), QStringLiteral("/b"));
    EXPECT_EQ(moves.currentPath(QStringLiteral("/a/x")), QStringLiteral("/b/x"));
    // For /b/y the two moves cancel out, from /b to /c and back. It is where it started, which is
    // reported as no move and not as the same path.
    EXPECT_EQ(moves.currentPath(QStringLiteral("/b/y")), std::nullopt);
}

TEST(RecordedMoveMap, ANewOccupantForgetsWhatLeftBefore) {
    RecordedMoveMap moves;
    moves.recordMove(QStringLiteral("/old"), QStringLiteral("/gone"));
    // Later something else is moved to /old's place, and /new is moved to /gone's.
    moves.recordMove(QStringLiteral("/other"), QStringLiteral("/old"));
    // The path /old now names the newcomer, which has not moved since. Keeping the first move
    // would wrongly send it on to /gone.
    EXPECT_EQ(moves.currentPath(QStringLiteral("/old")), std::nullopt);
    EXPECT_EQ(moves.currentPath(QStringLiteral("/other")), QStringLiteral("/old"));
    moves.recordMove(QStringLiteral("/x"), QStringLiteral("/x"));  // no move at all
    EXPECT_EQ(moves.currentPath(QStringLiteral("/x")), std::nullopt);
}

TEST(RecordedMoveMap, KeepsTheNewestMovesOnly) {
    RecordedMoveMap moves(3);
    // Five moves go into room for three, so /from0 and /from1 drop out and /from2 to /from4 stay.
    for (int i = 0; i < 5; ++i) {
        moves.recordMove(QStringLiteral("/from%1").arg(i), QStringLiteral("/to%1").arg(i));
    }
    EXPECT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves.currentPath(QStringLiteral("/from0")), std::nullopt);
    EXPECT_EQ(moves.currentPath(QStringLiteral("/from4")), QStringLiteral("/to4"));
    // Many replaced entries do not make the bookkeeping grow.
    for (int i = 0; i < 1000; ++i) {
        moves.recordMove(QStringLiteral("/same"), QStringLiteral("/to%1").arg(i));
    }
    EXPECT_EQ(moves.currentPath(QStringLiteral("/same")), QStringLiteral("/to999"));
    EXPECT_LE(moves.size(), 3u);
}

TEST(RecordedMoveMap, RecordsAndLookupsFromManyThreads) {
    RecordedMoveMap moves;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run. Each thread writes paths of its own and looks up those of the next one,
        // with thread 3 reading thread 0's. What it finds depends on timing, so the result is
        // dropped.
        threads.emplace_back([&moves, t] {
            for (int i = 0; i < 500; ++i) {
                moves.recordMove(QStringLiteral("/t%1/f%2").arg(t).arg(i),
                                 QStringLiteral("/t%1/g%2").arg(t).arg(i));
                (void)moves.currentPath(QStringLiteral("/t%1/f%2").arg((t + 1) % 4).arg(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        // A thread that finishes first can have up to 1500 newer moves recorded after its last
        // one, so this relies on the default capacity being larger than that.
        EXPECT_EQ(moves.currentPath(QStringLiteral("/t%1/f499").arg(t)), QStringLiteral("/t%1/g499").arg(t));
    }
}

}  // namespace
