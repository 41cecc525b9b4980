/*
 * Exercises RecentlyUsed from the parsing of XBEL bytes and dates up to live queries, lookups from
 * another thread and the refusal of files that are no proper list. The parsing tests hand bytes
 * straight to the static functions. The others write a list into a temporary folder, replace it
 * while an instance is in use, and let the event loop turn until a signal, a lookup or isLoading
 * shows that the new state has been taken in.
 */
#include "CaseNames.h"
#include "TestPaths.h"
#include "platform/files/RecentlyUsed.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

using quenbrook::platform::RecentlyUsed;

namespace {

// The text must end in Z: without a zone Qt would read it as local time, and the result would
// depend on the machine.
QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// Uses EXPECT_TRUE since ASSERT_TRUE works only in functions returning void; if the file can't be
// opened, the caller gets an empty array and fails on its contents.
QByteArray fixture() {
    QFile f(QStringLiteral(QB_TEST_DATA_DIR "/recently-used/sample.xbel"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(RecentlyUsedTest, ReadsLocalEntriesWithTheirLatestDate) {
    const std::vector<RecentlyUsed::Entry> expected{
        // The application's date is the latest of the three.
        {QStringLiteral("/home/ann/Documents/Report Q1.odt"), utc("2024-03-01T09:20:00.500Z")},
        // visited beats modified; the older files' seconds count 1706961600 = 2024-02-03T12:00:00Z.
        {QString::fromUtf8("/home/ann/Pictures/caf\xc3\xa9.png"), utc("2024-02-03T12:00:00Z")},
        {QStringLiteral("/home/ann/notes.txt"), utc("2024-01-05T08:00:00Z")},
    };
    // Comparing whole vectors checks the number and order of the entries as well as their values.
    EXPECT_EQ(RecentlyUsed::parse(fixture()), expected);
}

struct DateCase {
    const char* text;
    // Selects the older form, a count of seconds since 1970, instead of an ISO date.
    bool seconds;
    const char* expected;  // empty: invalid
};

TEST(RecentlyUsedTest, DateForms) {
    // Fractions are cut to milliseconds, so .123456 becomes .123 and .25 becomes .250. An offset
    // is converted to UTC: 11:15 at +02:00 is 09:15Z. A point with no digits after it, a negative
    // count or trailing letters make the date invalid.
    const DateCase cases[] = {
        {"2024-03-01T09:15:02Z", false, "2024-03-01T09:15:02.000Z"},
        {"2024-03-01T09:15:02.123456Z", false, "2024-03-01T09:15:02.123Z"},
        {"2024-03-01T09:15:02.5Z", false, "2024-03-01T09:15:02.500Z"},
        {"2024-03-01T11:15:02.25+02:00", false, "2024-03-01T09:15:02.250Z"},
        {"2024-03-01T09:15:02.Z", false, ""},
        {"yesterday", false, ""},
        {"1706961600", true, "2024-02-03T12:00:00.000Z"},
        {"-5", true, ""},
        {"12x", true, ""},
    };
    for (const DateCase& c : cases) {
        const QDateTime parsed = RecentlyUsed::parseDate(QString::fromLatin1(c.text), c.seconds);
        if (c.expected[0] == '\0') {
            EXPECT_FALSE(parsed.isValid()) << c.text;
        } else {
            EXPECT_EQ(parsed, utc(c.expected)) << c.text;
        }
    }
}

TEST(RecentlyUsedTest, BrokenFilesYieldWhatWasComplete) {
    const QByteArray full = fixture();
    // Cuts just before the web bookmark, leaving the root element unclosed; the one local entry
    // completed by then must survive.
    const QByteArray cut = full.left(full.indexOf("<bookmark href=\"https"));
    EXPECT_EQ(RecentlyUsed::parse(cut).size(), 1u);
    EXPECT_TRUE(RecentlyUsed::parse("not xml at all").empty());
    // %00 decodes to a NUL byte, which no file path can contain.
    EXPECT_TRUE(RecentlyUsed::parse(
                    "<xbel><bookmark href=\"file:///a%00b\" modified=\"2024-01-01T00:00:00Z\"/></xbel>")
                    .empty());
    // A file URL without an absolute path names no definite file, so the entry is dropped.
    EXPECT_TRUE(RecentlyUsed::parse(
                    "<xbel><bookmark href=\"file:relative\" modified=\"2024-01-01T00:00:00Z\"/></xbel>")
                    .empty());
}

QByteArray xbelWith(const QList<std::pair<QString, QString>>& entries) {
    QByteArray out = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
    for (const auto& [path, date] : entries) {
        // All three dates are the same, so the entry's date does not depend on which of them the
        // parser prefers.
        out += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + date.toUtf8() +
               "\" modified=\"" + date.toUtf8() + "\" visited=\"" + date.toUtf8() + "\"/>\n";
    }
    return out + "</xbel>\n";
}

// Applications replace the file by rename; the watcher has to see that.
void replaceFile(const QString& path, const QByteArray& content) {
    // Written beside the target, so the rename stays within one file system and a reader finds
    // either the old list or the new one, never half of it.
    const QString temp = path + QStringLiteral(".tmp");
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing flushes the buffered bytes, so the list is complete before it takes the final name.
    f.close();
    // The system call replaces an existing file, which QFile::rename refuses to do.
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

TEST(RecentlyUsedTest, QueryGathersOnceThenReportsUpdatesInsideTheScopes) {
    QTemporaryDir dir;
    const QString file = dir.filePath("recently-used.xbel");
    const QString scope = dir.filePath("watched");
    // Two hours old against a predicate date one hour back, so old.txt stays out of the results
    // although it lies in the scope.
    const QString old = QDateTime::currentDateTimeUtc().addSecs(-7200).toString(Qt::ISODate);
    const QString fresh = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    replaceFile(file, xbelWith({{scope + "/old.txt", old}, {scope + "/recent.txt", fresh}}));

    RecentlyUsed recent(file);
    // Both spies are attached before the query starts, so that no signal can slip by uncounted.
    QSignalSpy gathered(&recent, &RecentlyUsed::gatheringFinished);
    QSignalSpy updated(&recent, &RecentlyUsed::updated);
    recent.setSearchScopes({scope});
    recent.setPredicateDate(QDateTime::currentDateTimeUtc().addSecs(-3600));
    ASSERT_TRUE(recent.startQuery());
    ASSERT_TRUE(gathered.wait(5000));
    ASSERT_EQ(recent.results().size(), 1u);
    EXPECT_EQ(recent.results()[0].path, scope + "/recent.txt");

    // Outside the scope (a sibling whose name merely starts like it): no update.
    replaceFile(file, xbelWith({{scope + "/old.txt", old},
                                {scope + "/recent.txt", fresh},
                                {scope + "-other/x.txt", fresh}}));
    // Lookups are not limited to the scopes, so finding this path proves that the new list has
    // been read; only then does a count of zero updates mean anything.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return recent.lastUsedDate(scope + "-other/x.txt").has_value(); }, 5000));
    EXPECT_EQ(updated.count(), 0);

    replaceFile(file, xbelWith({{scope + "/old.txt", old},
                                {scope + "/recent.txt", fresh},
                                {scope + "-other/x.txt", fresh},
                                {scope + "/sub/new.txt", fresh}}));
    ASSERT_TRUE(updated.wait(5000));
    // recent.txt and sub/new.txt: a scope covers its subfolders, and old.txt is still too old.
    ASSERT_EQ(recent.results().size(), 2u);
    // Later changes are reported through updated alone; gathering finishes once per started query.
    EXPECT_EQ(gathered.count(), 1);

    recent.stopQuery();
    EXPECT_FALSE(recent.isStarted());
}

TEST(RecentlyUsedTest, NoScopesNoQuery) {
    QTemporaryDir dir;
    RecentlyUsed recent(dir.filePath("recently-used.xbel"));
    EXPECT_FALSE(recent.startQuery());
}

TEST(RecentlyUsedTest, LookupsFromOtherThreadsWhileTheFileChanges) {
    QTemporaryDir dir;
    const QString file = dir.filePath("recently-used.xbel");
    const QString date = QStringLiteral("2024-03-01T09:15:02Z");
    replaceFile(file, xbelWith({{"/a", date}}));
    RecentlyUsed recent(file);
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    // Looks up without pause while the main thread swaps the list, so that lookups and reloads
    // overlap; the counters are atomic because both threads use them.
    std::thread reader([&] {
        while (!stop) {
            found += recent.lastUsedDate(QStringLiteral("/a")).has_value() ? 1 : 0;
        }
    });
    for (int i = 0; i < 50; ++i) {
        // /a is in every version, while /b0 to /b49 each appear in just one, which tells the
        // versions apart.
        replaceFile(file, xbelWith({{"/a", date}, {QStringLiteral("/b%1").arg(i), date}}));
        recent.reload();
        QTest::qWait(1);  // reloads paced in real time, so that lookups meet them mid-way
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recent.isLoading(); }, 10000));
    stop = true;
    reader.join();
    EXPECT_GT(found.load(), 0);
    // /b49 exists only in the last version, so an earlier load finishing late must not have
    // replaced it.
    EXPECT_EQ(recent.lastUsedDate(QStringLiteral("/b49")), utc("2024-03-01T09:15:02Z"));
}

// Whatever sits where the list belongs, the reading thread is never held and the entries last read
// from a proper list stay.
struct HostileListCase {
    const char* name;
    // Puts the obstacle at the given path, which has to be free when this is called.
    std::function<void(const QString& path)> make;
};

class HostileList : public ::testing::TestWithParam<HostileListCase> {};

TEST_P(HostileList, IsRefusedWithoutBlockingAndTheEarlierEntriesStay) {
    QTemporaryDir dir;
    const QString file = dir.filePath("recently-used.xbel");
    replaceFile(file, xbelWith({{"/kept", QStringLiteral("2024-03-01T09:15:02Z")}}));
    RecentlyUsed recent(file);
    // A proper list has to be loaded first, or there would be no earlier entries to keep.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recent.isLoading(); }, 10000));
    ASSERT_TRUE(recent.lastUsedDate(QStringLiteral("/kept")).has_value());

    // mkfifo and link fail on a name already taken, so the good list makes room first.
    ASSERT_TRUE(QFile::remove(file));
    GetParam().make(file);
    QSignalSpy loaded(&recent, &RecentlyUsed::loaded);
    recent.reload();
    // A read stuck on the obstacle would keep isLoading true and run into this time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recent.isLoading(); }, 30000));
    // A refused load is announced too. More than one is allowed, since the watcher may start a
    // load besides the explicit reload.
    EXPECT_GE(loaded.count(), 1);
    EXPECT_TRUE(recent.lastUsedDate(QStringLiteral("/kept")).has_value());
    // The kept entry alone could also mean that nothing was read; the refusal text shows that the
    // file was looked at and turned down.
    EXPECT_FALSE(RecentlyUsed::readFile(file).refusal.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    RecentlyUsedTest, HostileList,
    ::testing::Values(HostileListCase{"NamedPipe",
                                      [](const QString& path) {
                                          // Opening a pipe for reading normally blocks until
                                          // someone opens it for writing, which nobody does here.
                                          ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                                      }},
                      HostileListCase{"LinkToAnEndlessDevice",
                                      [](const QString& path) {
                                          // The device reports no size but supplies zeros forever,
                                          // so checking the size beforehand would not stop the
                                          // read.
                                          ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                                      }},
                      HostileListCase{"Folder",
                                      [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }},
                      HostileListCase{"LargerThanTheCap",
                                      [](const QString& path) {
                                          QFile f(path);
                                          ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                          // One byte beyond the limit is the smallest size to be
                                          // refused; resize reaches it without the test writing
                                          // any content.
                                          ASSERT_TRUE(f.resize(RecentlyUsed::kMaximumFileSize + 1));
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// Every level declaring its own namespace makes each later element dearer; the parse stops at a
// depth no real list has and keeps the entries read before.
TEST(RecentlyUsedTest, DeepNestingStopsTheParse) {
    QByteArray xbel =
        "<xbel version=\"1.0\"><bookmark href=\"file:///before\" modified=\"2024-01-01T00:00:00Z\"/>";
    const int levels = 20000;
    for (int i = 0; i < levels; ++i) {
        xbel += "<n" + QByteArray::number(i) + " xmlns:p" + QByteArray::number(i) + "=\"urn:x\">";
    }
    xbel += "<bookmark href=\"file:///inside\" modified=\"2024-01-01T00:00:00Z\"/>";
    // Closed in reverse order to keep the document well formed, so that the depth, not a syntax
    // error, is what ends the parse.
    for (int i = levels - 1; i >= 0; --i) {
        xbel += "</n" + QByteArray::number(i) + ">";
    }
    xbel += "</xbel>";
    const std::vector<RecentlyUsed::Entry> entries = RecentlyUsed::parse(xbel);
    // /inside sits at the deepest level; its absence shows that the parse stopped before reaching
    // it.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, QStringLiteral("/before"));
}

}  // namespace
