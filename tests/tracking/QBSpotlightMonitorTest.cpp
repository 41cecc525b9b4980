/*
 * Runs QBSpotlightMonitor against a recently-used list kept in a temporary home and checks which
 * entries reach a recording sink, in what batches and with what marks. The fixture rewrites the
 * list on disk and has RecentlyUsed reload it; the monitor, built on that same object, starts once
 * it is given folder rules. Results arrive through the Qt event loop, so the tests wait on
 * conditions instead of checking straight after a call. Launch count, item limit and pause are
 * read from UserDefaults, so each test stores them before configuring the monitor.
 */
#include "kit/SettingKeys.h"
#include "tracking/QBSpotlightMonitor.h"

#include "LogCapture.h"
#include "RecordingEventSink.h"
#include "TempHome.h"
#include "kit/SharedConstants.h"
#include "kit/ZMKitUtils.h"
#include "model/TrackingConstants.h"
#include "platform/files/RecentlyUsed.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace quenbrook;
using platform::UserDefaults;

namespace {

using RecordingSink = test::RecordingEventSink;

class QBSpotlightMonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file = home.filePath("recently-used.xbel");
        scope = home.filePath("watched");
        // The list has to exist before RecentlyUsed opens it. Since recent is still null here,
        // writeList only writes the file and skips its reload step.
        writeList({});
        recent = std::make_unique<platform::RecentlyUsed>(file);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recent->isLoading(); }, 10000));
        sink = std::make_shared<RecordingSink>();
        // Five launches keep a test out of the first-launch look-back unless it sets its own
        // count.
        setLaunches(5);
    }

    // Builds the monitor without starting it, since it has no folders yet. The fixed application
    // provider gives records a predictable bundle ID.
    void makeMonitor() {
        monitor = std::make_unique<QBSpotlightMonitor>(recent.get());
        monitor->setEventSink(sink);
        monitor->setActiveApplicationProvider([] { return QStringLiteral("org.example.Viewer.desktop"); });
    }

    static void setLaunches(qint64 n) { UserDefaults::standard().setValue(kLaunchesKey.key(), n); }

    // Entries (path, seconds ago), written the way applications do: a new file renamed over the old.
    void writeList(const QList<std::pair<QString, qint64>>& entries) {
        QByteArray out = "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n";
        for (const auto& [path, ago] : entries) {
            // All three dates carry the same instant, so an entry has one age whichever of them is
            // read.
            const QByteArray date =
                QDateTime::currentDateTimeUtc().addSecs(-ago).toString(Qt::ISODateWithMs).toUtf8();
            out += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + date +
                   "\" modified=\"" + date + "\" visited=\"" + date + "\"/>\n";
        }
        out += "</xbel>\n";
        // The new file sits beside the old one, so the rename stays within one file system and a
        // reader sees either the whole old list or the whole new one.
        QFile f(file + ".new");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(out);
        f.close();
        // The POSIX call replaces an existing target, which QFile::rename refuses to do.
        ASSERT_EQ(::rename(QFile::encodeName(file + ".new").constData(), QFile::encodeName(file).constData()),
                  0);
        // Waiting for the reload means the new entries are in place when the caller goes on.
        if (recent) {
            recent->reload();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recent->isLoading(); }, 10000));
        }
    }

    // Only the type 0 rule becomes a watched folder, which is why the log reports count=1 for two
    // rules. With a null bookmark the folder is taken from the rule's path value.
    void configure() {
        monitor->updateFromIndexSettings(
            {QVariantMap{{kRuleTypeKey, 0}, {kRuleValueKey, scope}, {kRuleBookmarkKey, QVariant()}},
             QVariantMap{{kRuleTypeKey, 1},
                         {kRuleValueKey, home.filePath("other")},
                         {kRuleBookmarkKey, QVariant()}}});
    }

    // Keeps the order of the batch, so comparisons also check sorting. A missing batch makes at()
    // throw, so callers check the batch count first.
    std::vector<QString> pathsOf(std::size_t batch) const {
        std::vector<QString> paths;
        for (const auto& e : sink->batches.at(batch)) {
            paths.push_back(e->path());
        }
        return paths;
    }

    test::TempHome home;
    QString file;
    QString scope;
    std::unique_ptr<platform::RecentlyUsed> recent;
    std::shared_ptr<RecordingSink> sink;
    // Declared after recent so that it is destroyed first, as it holds a plain pointer to that
    // object.
    std::unique_ptr<QBSpotlightMonitor> monitor;
};

TEST_F(QBSpotlightMonitorTest, EachUseInsideTheScopesIsReportedOnce) {
    test::LogCapture log;
    makeMonitor();
    configure();
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] Spotlight scopes configured count=1 started=1")));
    ASSERT_TRUE(monitor->isMonitoring());

    // Both entries are equally fresh, so only the folder can decide which one is reported.
    writeList({{scope + "/report.txt", 5}, {home.filePath("outside/x.txt"), 5}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->batches.size() == 1; }, 5000));
    ASSERT_EQ(pathsOf(0), std::vector<QString>{scope + "/report.txt"});
    const QBEventDataRef e = sink->batches[0][0];
    EXPECT_EQ(e->appBundleID(), QStringLiteral("org.example.Viewer.desktop"));
    EXPECT_EQ(e->date(), recent->lastUsedDate(scope + "/report.txt").value());
    EXPECT_FALSE(e->firstLaunchLookBack());

    // The query stops for the batch and comes back half a second later from the moved date.
    EXPECT_FALSE(monitor->isMonitoring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->isMonitoring(); }, 5000));
    QTest::qWait(0);
    // Ages count from the moment of writing, so report.txt now has a later date than in the first
    // list. It must still not be reported again, while next.txt, dated at this moment, must be.
    writeList({{scope + "/report.txt", 5}, {home.filePath("outside/x.txt"), 5}, {scope + "/next.txt", 0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->batches.size() == 2; }, 5000));
    EXPECT_EQ(pathsOf(1), std::vector<QString>{scope + "/next.txt"});
}

// The list is written oldest first but is taken newest first: a (10 s), the own entry (15 s), b
// (20 s), c (30 s). A maximum of 2 therefore takes a and the own entry and reports a alone; 3 adds
// b.
TEST_F(QBSpotlightMonitorTest, MaximumItemsAndOwnEntry) {
    struct Case {
        qint64 maximum;
        std::vector<QString> expected;
    };
    // The own entry is among the first results taken and is skipped there, so it uses up one place.
    const Case cases[] = {
        {2, {scope + "/a"}},
        {3, {scope + "/a", scope + "/b"}},
        {5000, {scope + "/a", scope + "/b", scope + "/c"}},
        {0, {}},
    };
    for (const Case& c : cases) {
        sink->batches.clear();
        UserDefaults::standard().setValue(QString(kMaximumItemsKey.name), c.maximum);
        writeList({{scope + "/c", 30},
                   {scope + "/b", 20},
                   {scope + "/share/applications/" + kMainDesktopId, 15},
                   {scope + "/a", 10}});
        makeMonitor();
        configure();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor->isMonitoring(); }, 5000));  // a batch was taken
        if (c.expected.empty()) {
            EXPECT_TRUE(sink->batches.empty());
            // The query still comes back.
            ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->isMonitoring(); }, 5000));
        } else {
            ASSERT_EQ(sink->batches.size(), 1u);
            EXPECT_EQ(pathsOf(0), c.expected) << c.maximum;
        }
        // Ends this monitor before the next case rewrites the list, so it cannot add batches to
        // the shared sink.
        monitor.reset();
    }
}

// An age of 20 hours lies inside a day but outside an hour, so it is reported only at launch count
// 1. An age of 30 minutes fits both windows and shows that the mark follows the launch count, not
// the age.
TEST_F(QBSpotlightMonitorTest, FirstLaunchLooksBackADayAndMarksTheRecords) {
    struct Case {
        qint64 launches;
        qint64 ageSeconds;
        bool reported;
        bool marked;
    };
    const Case cases[] = {
        {1, 20 * 3600, true, true},
        {1, 30 * 60, true, true},
        {2, 20 * 3600, false, false},
        {2, 30 * 60, true, false},
    };
    for (const Case& c : cases) {
        sink->batches.clear();
        setLaunches(c.launches);
        // The one-second-old marker falls in either window, so a batch arrives even when used.txt
        // is left out, and its absence is proved without waiting for a timeout.
        writeList({{scope + "/used.txt", c.ageSeconds}, {scope + "/marker", 1}});
        makeMonitor();
        configure();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sink->batches.size() == 1; }, 5000));
        QBEventDataRef used;
        for (const auto& e : sink->batches[0]) {
            if (e->path() == scope + "/used.txt") {
                used = e;
            }
            EXPECT_EQ(e->firstLaunchLookBack(), c.marked) << c.launches;
        }
        EXPECT_EQ(used != nullptr, c.reported) << c.launches << " " << c.ageSeconds;
        monitor.reset();
    }
}

// Bound to a store, the store decides: one whose first import is still pending looks back a day however
// often the program was started before, one that has it looks back an hour even on a count of one. A
// look-back that finds nothing in the folders tells the store there was nothing to import.
TEST_F(QBSpotlightMonitorTest, TheStoresPendingFirstImportDecidesTheLookBack) {
    struct Case {
        const char* name;
        bool pending;
        qint64 launches;
        // A negative age means that no entry is placed in the watched folder.
        qint64 ageSeconds;
        bool reported;
        int nothingToImport;
    };
    const Case cases[] = {
        {"PendingAfterEarlierStarts", true, 3, 20 * 3600, true, 0},
        {"DoneOnTheFirstCount", false, 1, 20 * 3600, false, 0},
        {"PendingWithNothingInTheFolders", true, 2, -1, false, 1},
    };
    for (const Case& c : cases) {
        sink->batches.clear();
        setLaunches(c.launches);
        if (c.ageSeconds < 0) {
            // Recent enough for either window, so only its folder keeps it out.
            writeList({{home.filePath("elsewhere/used.txt"), 60}});
        } else {
            writeList({{scope + "/used.txt", c.ageSeconds}, {scope + "/marker", 1}});
        }
        makeMonitor();
        int asked = 0;
        int nothing = 0;
        // The first callback answers whether the import is pending, the second is told that
        // nothing was found. Both are set before configuring, because that is when the question is
        // asked.
        monitor->setFirstImport({[&] {
                                     ++asked;
                                     return c.pending;
                                 },
                                 [&] { ++nothing; }});
        configure();
        // The repeated call shows that the first answer is kept: asked must still be 1 at the end.
        configure();
        if (c.nothingToImport > 0) {
            // Two configurations may each look back, so one or more notices are accepted.
            ASSERT_TRUE(QTest::qWaitFor([&] { return nothing >= c.nothingToImport; }, 5000)) << c.name;
            EXPECT_TRUE(sink->batches.empty()) << c.name;
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sink->batches.empty(); }, 5000)) << c.name;
            bool used = false;
            for (const auto& e : sink->batches[0]) {
                used = used || e->path() == scope + "/used.txt";
                EXPECT_EQ(e->firstLaunchLookBack(), c.pending) << c.name;
            }
            EXPECT_EQ(used, c.reported) << c.name;
            EXPECT_EQ(nothing, 0) << c.name;
        }
        // Asked once a run: a configuration after the import was saved still looks back as the first did.
        EXPECT_EQ(asked, 1) << c.name;
        // The callbacks refer to asked and nothing, which end with this iteration, so the monitor
        // is destroyed before them.
        monitor.reset();
    }
}

TEST_F(QBSpotlightMonitorTest, NoScopesOrPausedNeverStart) {
    test::LogCapture log;
    makeMonitor();
    EXPECT_FALSE(monitor->startMonitoring());
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] Spotlight start skipped reason=no-scopes")));
    // Set only now, so that the first refusal comes from the missing folders. The next
    // configuration does supply a folder, which is counted but not started.
    UserDefaults::standard().setValue(QString(kPauseMonitoringKey.name), true);
    configure();
    EXPECT_FALSE(monitor->isMonitoring());
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] Spotlight start skipped reason=paused")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] Spotlight scopes configured count=1 started=0")));
}

// A bookmark that fails to resolve removes its folder, with no fallback to the rule's path, while
// a stale one is logged and still used.
TEST_F(QBSpotlightMonitorTest, BookmarksResolveOrDropTheirFolder) {
    test::LogCapture log;
    makeMonitor();
    monitor->setBookmarkResolver([&](const QByteArray& data, bool& stale, QString& error) -> QString {
        if (data == "broken") {
            error = QStringLiteral("cannot resolve");
            return {};
        }
        // Assigned on each successful call, so a flag left from an earlier bookmark cannot carry
        // over.
        stale = data == "stale";
        return QString::fromUtf8(data == "stale" ? QByteArray("/resolved/stale")
                                                 : QByteArray("/resolved/ok"));
    });
    monitor->updateFromIndexSettings({
        QVariantMap{{kRuleTypeKey, 0}, {kRuleValueKey, "~/Broken"}, {kRuleBookmarkKey, QByteArray("broken")}},
        QVariantMap{{kRuleTypeKey, 0}, {kRuleValueKey, "~/Stale"}, {kRuleBookmarkKey, QByteArray("stale")}},
        QVariantMap{{kRuleTypeKey, 0}, {kRuleValueKey, "~/Ok"}, {kRuleBookmarkKey, QByteArray("ok")}},
    });
    // The folders handed to the list are the resolved paths, in rule order, not the ~/ values.
    EXPECT_EQ(recent->searchScopes(), (QStringList{"/resolved/stale", "/resolved/ok"}));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Couldn't resolve URL from bookmark data for path ~/Broken. Error: cannot resolve")));
    EXPECT_TRUE(log.contains(QStringLiteral("Bookmark data for URL /resolved/stale is stale")));
}

}  // namespace
