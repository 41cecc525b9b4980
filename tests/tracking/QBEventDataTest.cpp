/*
 * Checks how a record's date is chosen from a file's modification time, a recently-used lookup and
 * an extended attribute, and how records compare by path. The fixture makes one file dated
 * 1'600'000'000 and installs a lookup backed by its own map, so a case fills the map or writes the
 * attribute and then reads the resulting date. The last test needs no file: it puts records into a
 * hashed set.
 */
#include "tracking/QBEventData.h"

#include "FakeClock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <unordered_set>

using quenbrook::QBEventData;
using quenbrook::QBEventDataRef;

namespace {

QDateTime utc(qint64 secs, int ms = 0) {
    return QDateTime::fromMSecsSinceEpoch(secs * 1000 + ms, Qt::UTC);
}

// Sets access and modification time alike, to whole seconds, so an expected date can be compared
// exactly.
void setMTime(const QString& path, qint64 secs) {
    timespec times[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Seconds in bytes 0 to 7 and nanoseconds in bytes 8 to 15, lowest byte first: 1'700'000'000 is
// 0x6553F100, so the value starts 00 F1 53 65.
QByteArray littleEndian(qint64 secs, qint64 nanos) {
    QByteArray b(16, '\0');
    for (int i = 0; i < 8; ++i) {
        b[i] = char((quint64(secs) >> (8 * i)) & 0xff);
        b[8 + i] = char((quint64(nanos) >> (8 * i)) & 0xff);
    }
    return b;
}

class QBEventDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = dir.filePath("file.txt");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        setMTime(file, 1'600'000'000);
        QBEventData::setLastUsedLookup([this](const QString& p) -> std::optional<QDateTime> {
            auto it = recent.find(p);
            return it == recent.end() ? std::nullopt : std::optional<QDateTime>(it->second);
        });
    }
    // The lookup is set on the class and captures this fixture, so it has to be taken out before
    // the fixture goes.
    void TearDown() override { QBEventData::setLastUsedLookup(nullptr); }

    void setXAttr(const QByteArray& value) {
        ASSERT_EQ(setxattr(QFile::encodeName(file).constData(), QBEventData::kLastUsedDateXAttr,
                           value.constData(), value.size(), 0),
                  0);
    }

    QTemporaryDir dir;
    QString file;
    std::map<QString, QDateTime> recent;
};

struct XAttrCase {
    int size;
    bool used;
};

TEST_F(QBEventDataTest, OnlyASixteenByteAttributeCounts) {
    const qint64 later = 1'700'000'000;
    const XAttrCase cases[] = {{8, false}, {16, true}, {24, false}};
    for (const XAttrCase& c : cases) {
        QByteArray value = littleEndian(later, 250'000'000);
        // The same date is cut to 8 bytes or padded with zeros to 24, so the length alone decides.
        // At 16 bytes, 250'000'000 ns come back as 250 ms.
        value.resize(c.size, '\0');
        setXAttr(value);
        const QDateTime expected = c.used ? utc(later, 250) : utc(1'600'000'000);
        EXPECT_EQ(QBEventData::actualModificationDateForFileAtPath(file), expected) << c.size;
        EXPECT_EQ(QBEventData::lastUsedDateFromXAttrForFileAtPath(file).has_value(), c.used) << c.size;
    }
}

TEST_F(QBEventDataTest, LatestOfModificationRecentlyUsedAndAttributeWins) {
    struct Case {
        const char* name;
        std::optional<qint64> recentlyUsed;
        std::optional<qint64> attribute;
        qint64 expected;
    };
    const Case cases[] = {
        {"modification only", {}, {}, 1'600'000'000},
        {"recently used later", 1'650'000'000, {}, 1'650'000'000},
        {"recently used earlier", 1'500'000'000, {}, 1'600'000'000},
        {"attribute latest", 1'650'000'000, 1'660'000'000, 1'660'000'000},
        {"attribute earliest", 1'650'000'000, 1'400'000'000, 1'650'000'000},
    };
    for (const Case& c : cases) {
        recent.clear();
        // The cases share one file, so an attribute left by the case before would take part in
        // this one. The result is ignored because the attribute may be absent.
        removexattr(QFile::encodeName(file).constData(), QBEventData::kLastUsedDateXAttr);
        if (c.recentlyUsed) {
            recent[file] = utc(*c.recentlyUsed);
        }
        if (c.attribute) {
            setXAttr(littleEndian(*c.attribute, 0));
        }
        EXPECT_EQ(QBEventData::actualModificationDateForFileAtPath(file), utc(c.expected)) << c.name;
    }
}

TEST_F(QBEventDataTest, NothingKnownMeansNow) {
    // The clock stands before the file's own date of 1'600'000'000, so a date taken from the file
    // cannot pass for now.
    quenbrook::test::FakeClock clock(utc(1'234'567'890));
    EXPECT_EQ(QBEventData::actualModificationDateForFileAtPath(dir.filePath("missing")), utc(1'234'567'890));
    EXPECT_EQ(QBEventData::actualModificationDateForFileAtPath(QString()), utc(1'234'567'890));
    // A record with a source is dated now even when the file is old.
    const QBEventDataRef sourced = QBEventData::eventWithFileAtPath(file, QStringLiteral("app.desktop"),
                                                                    QStringLiteral("Editor"), {}, {});
    EXPECT_EQ(sourced->date(), utc(1'234'567'890));
    EXPECT_EQ(QBEventData::eventWithFileAtPath(file, {})->date(), utc(1'600'000'000));
}

TEST(QBEventDataSetTest, EqualPathsKeepTheFirstRecord) {
    std::unordered_set<QBEventDataRef, QBEventData::Hash, QBEventData::Equal> set;
    auto first = QBEventData::eventWithPath(QStringLiteral("/a"), utc(1), QStringLiteral("one"));
    auto second = QBEventData::eventWithPath(QStringLiteral("/a"), utc(2), QStringLiteral("two"));
    auto other = QBEventData::eventWithPath(QStringLiteral("/A"), utc(3), QStringLiteral("three"));
    set.insert(first);
    set.insert(second);
    set.insert(other);
    ASSERT_EQ(set.size(), 2u);
    // Looking up the second record finds the first: equality goes by path, and insert leaves the
    // element already there. /A stays apart because case counts.
    EXPECT_EQ((*set.find(second))->appBundleID(), QStringLiteral("one"));
    EXPECT_TRUE(first->isEqual(*second));
}

}  // namespace
