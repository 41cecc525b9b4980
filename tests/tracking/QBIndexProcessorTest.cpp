/*
 * Drives the index processor from bare records up to a live file event stream and checks the rows
 * it leaves in a store. The first tests call its static helpers; the fixture then builds a data
 * model in a temporary home with one watched folder, hands records in, waits for the processed
 * notification and reads the rows back as plain copies. Notifications are gathered under a mutex
 * while the waits keep the main event loop turning, so a test has to wait for its pass before it
 * reads the store. The last fixture adds a file monitor whose sink is that same processor.
 */
#include "tracking/QBIndexProcessor.h"

#include "capture/AddRecentRequest.h"
#include "kit/FileManager.h"
#include "model/QBIndexSettings.h"

#include "CaseNames.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterAttribute.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/foundation/NotificationCenter.h"
#include "tracking/FSEventsMonitor.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace quenbrook;
using platform::ManagedObjectContext;

namespace {

const QString kEditor = QStringLiteral("org.example.Editor.desktop");
const QString kViewer = QStringLiteral("org.example.Viewer.desktop");

// A record as a file event gives it: path, date and application, with no source, so it gets none
// of the exemptions a source brings.
QBEventDataRef record(const QString& path, const QDateTime& date, const QString& app = kEditor) {
    return QBEventData::eventWithPath(path, date, app);
}

// Source, callback and display path can each be left empty, which lets a case give a callback or a
// display path without a source name. With all three empty the record carries no more than a plain
// one.
QBEventDataRef sourced(const QString& path, const QDateTime& date, const QString& source,
                       const QString& callback = {}, const QString& display = {},
                       const QString& app = kEditor) {
    return QBEventData::eventWithPath(path, date, app, source, callback, display);
}

// ---- records before the store -------------------------------------------------------------------

TEST(IndexProcessorRecords, StaleRecordsAreDroppedUnlessExemptOrLookBack) {
    // The time is handed to freshEvents, so ages are exact and the one-hour edge can be hit to the
    // second.
    const QDateTime now(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    struct Case {
        const char* name;
        // Seconds before now; a negative age stands for a record with an invalid date, which is
        // dropped like a stale one.
        qint64 ageSeconds;
        bool explicitlyAdded;
        QString source;
        bool lookBack;
        bool kept;
    };
    const Case cases[] = {
        {"monitor, 59 minutes", 59 * 60, false, {}, false, true},
        {"monitor, exactly one hour", 3600, false, {}, false, false},
        {"monitor, 61 minutes", 61 * 60, false, {}, false, false},
        {"explicit, 61 minutes", 61 * 60, true, {}, false, true},
        {"sourced, 61 minutes", 61 * 60, false, QStringLiteral("Editor"), false, true},
        {"first-launch look-back, 23 hours", 23 * 3600, false, {}, true, true},
        {"monitor without a date", -1, false, {}, false, false},
    };
    for (const Case& c : cases) {
        QBEventDataRef e = QBEventData::eventWithPath(
            QStringLiteral("/w/a"), c.ageSeconds < 0 ? QDateTime() : now.addSecs(-c.ageSeconds), kEditor,
            c.source, {}, {});
        e->setExplicitlyAdded(c.explicitlyAdded);
        e->setFirstLaunchLookBack(c.lookBack);
        // Each record goes in alone, so one case cannot affect another. An age of 3540 s is kept
        // and 3600 s is dropped: a plain record has to be younger than an hour. An explicit mark,
        // a source or the look-back mark lifts that limit for the ages tried here.
        EXPECT_EQ(QBIndexProcessor::freshEvents({e}, now).size(), c.kept ? 1u : 0u) << c.name;
    }
}

// One record per path; what a later record adds is kept.
TEST(IndexProcessorRecords, BatchKeepsOneRecordPerPathWithoutLosingWhatLaterOnesAdd) {
    const QDateTime t0(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    const QString path = QStringLiteral("/w/a.txt");
    struct Expected {
        QDateTime date;
        std::uint64_t flags;
        QString app, source, callback, display;
        bool explicitlyAdded;
    };
    struct Case {
        const char* name;
        // Built when the case runs, so no two cases share a record. The lambdas capture t0, path
        // and the helpers by reference, and all of these outlive the loop below.
        std::function<std::vector<QBEventDataRef>()> records;
        Expected expected;
    };
    // Flags and the explicit mark have setters and are no arguments of eventWithPath, so these two
    // helpers set them on a finished record and hand it on within one expression.
    auto flagged = [](QBEventDataRef e, std::uint64_t flags) {
        e->setFlags(flags);
        return e;
    };
    auto explicitAdd = [](QBEventDataRef e) {
        e->setExplicitlyAdded(true);
        return e;
    };
    const Case cases[] = {
        {"three plain records: the first's stamp, flags OR-ed, the latest date",
         [&] {
             // The application comes from the first record and the date from the second, since t0
             // + 9 s is the latest. The flags add up: 0x100 | 0x1000 | 0x800 = 0x1900.
             return std::vector{flagged(record(path, t0.addSecs(5), kEditor), 0x100),
                                flagged(record(path, t0.addSecs(9), kViewer), 0x1000),
                                flagged(record(path, t0, kViewer), 0x800)};
         },
         {t0.addSecs(9), 0x1900, kEditor, {}, {}, {}, false}},
        {"an explicit add with a display path after a plain record wins",
         [&] {
             // The explicit record supplies application, display path and mark, yet its older date
             // does not replace the plain record's: the result is dated t0 + 9 s, not t0. Date and
             // stamp are merged separately.
             return std::vector{record(path, t0.addSecs(9), kEditor),
                                explicitAdd(sourced(path, t0, {}, {}, QStringLiteral("Shown"), kViewer))};
         },
         {t0.addSecs(9), 0, kViewer, {}, {}, QStringLiteral("Shown"), true}},
        {"a sourced record before a plain one keeps its source and stamp",
         [&] {
             // The plain record comes last and still changes nothing but the date, which moves to
             // t0 + 3 s. Taking its application as well would lose the one recorded together with
             // the source.
             return std::vector{
                 sourced(path, t0, QStringLiteral("Notes"), QStringLiteral("notes://1"), {}, kViewer),
                 record(path, t0.addSecs(3), kEditor)};
         },
         {t0.addSecs(3), 0, kViewer, QStringLiteral("Notes"), QStringLiteral("notes://1"), {}, false}},
        {"of two sourced records the later wins, stamp included",
         [&] {
             // The source names differ, so the callback of the first must not be carried over:
             // Mail would otherwise be paired with a link that belongs to Notes. Hence the empty
             // callback in the expected values.
             return std::vector{
                 sourced(path, t0, QStringLiteral("Notes"), QStringLiteral("notes://1"), {}, kEditor),
                 sourced(path, t0.addSecs(1), QStringLiteral("Mail"), {}, {}, kViewer)};
         },
         {t0.addSecs(1), 0, kViewer, QStringLiteral("Mail"), {}, {}, false}},
        {"the later record of one source keeps the earlier one's callback",
         [&] {
             // Here the source name is the same, so the two records complete each other: the
             // callback comes from the first, and display path, application and date from the
             // second.
             return std::vector{
                 sourced(path, t0, QStringLiteral("Notes"), QStringLiteral("notes://1"), {}, kEditor),
                 sourced(path, t0.addSecs(1), QStringLiteral("Notes"), {}, QStringLiteral("Note 1"),
                         kViewer)};
         },
         {t0.addSecs(1), 0, kViewer, QStringLiteral("Notes"), QStringLiteral("notes://1"),
          QStringLiteral("Note 1"), false}},
        {"a callback-only record after a plain one wins",
         [&] {
             // Both records have the date t0, so the date cannot decide. The callback alone is
             // enough to put the second record's application in place of the first's, although its
             // source name is empty.
             return std::vector{record(path, t0, kEditor),
                                sourced(path, t0, {}, QStringLiteral("https://example.org/"), {}, kViewer)};
         },
         {t0, 0, kViewer, {}, QStringLiteral("https://example.org/"), {}, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QBEventDataRef> input = c.records();
        const std::vector<QBEventDataRef> out = QBIndexProcessor::uniqueEventsByPath(input);
        // Stops the case here if the count is wrong, because front() on an empty vector is
        // undefined.
        ASSERT_EQ(out.size(), 1u);
        const QBEventData& e = *out.front();
        EXPECT_EQ(e.date(), c.expected.date);
        EXPECT_EQ(e.flags(), c.expected.flags);
        EXPECT_EQ(e.appBundleID(), c.expected.app);
        EXPECT_EQ(e.source(), c.expected.source);
        EXPECT_EQ(e.callbackURL(), c.expected.callback);
        EXPECT_EQ(e.displayPath(), c.expected.display);
        EXPECT_EQ(e.explicitlyAdded(), c.expected.explicitlyAdded);
    }
    // Different paths stay apart, in their first order.
    const auto out = QBIndexProcessor::uniqueEventsByPath({record(QStringLiteral("/b"), t0),
                                                           record(QStringLiteral("/a"), t0),
                                                           record(QStringLiteral("/b"), t0)});
    // /b stays ahead of /a because it was seen first: the result is not sorted, and the second /b
    // is folded into the first one's place.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->path(), QStringLiteral("/b"));
    EXPECT_EQ(out[1]->path(), QStringLiteral("/a"));
}

// An allowed callback needs a scheme, and some schemes are refused: files, script, inline data and
// the program's own quenbrook ones. Upper case makes no difference, as FILE: shows. The quenbrook
// links differ in what follows the colon, so a check that looks for two slashes or for a path
// after the scheme would let one of them through. A custom scheme such as obsidian: passes, so the
// rule is a list of refusals and not of permitted schemes.
TEST(IndexProcessorRecords, CallbackURLsThatCouldLaunchAnythingAreRefused) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.org/doc", true},
        {"obsidian://open?vault=a", true},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"quenbrook-add://x", false},
        {"quenbrook-add-recent:///tmp/a", false},
        {"quenbrook-empty-list:", false},
        {"/usr/bin/xterm", false},
        {"no scheme", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QBIndexProcessor::isAllowedCallbackURL(QString::fromLatin1(c.url)), c.allowed) << c.url;
    }
}

// ---- batches against a store ----------------------------------------------------------------------

struct Stored {
    // Values copied out of an item while its context's block runs, so a test can compare them
    // afterwards without touching a managed object outside that block.
    QString path, filename, folder, extension, uti, bundleID, source, callback, display;
    QDateTime modDate;
    bool favorite = false;
    bool flagged = false;
    quint32 position = 0;
    QStringList filters;
    // Tells a row updated in place from one that was deleted and made again for the same path; the
    // path alone looks the same in both cases.
    QString id;
};

// What one pass reported. The processed notification is posted after the one for added items, so
// once processed is set the other members are complete. hasNewItems says something only when added
// is set, since it is read from the added notification.
struct Pass {
    bool processed = false;
    bool changed = false;
    bool added = false;
    bool hasNewItems = false;
    QStringList order;
};

// Each test gets its own temporary home and its own store on disk, with ~/Watched under a rule and
// ~/Elsewhere under none. Files below Elsewhere therefore show what a source, a favorite mark or
// an explicit add allows that a plain record is refused.
class IndexProcessor : public ::testing::Test {
  protected:
    void SetUp() override {
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
        configuration.inMemory = false;
        model = std::make_unique<ZMDataModel>(configuration);
        ASSERT_NE(model->uiContext(), nullptr);
        processor = QBIndexProcessor::create(model.get());
        // Fixes the application for additions that name none, so an expected bundle ID does not
        // depend on what runs on the desktop.
        processor->setActiveApplicationProvider([] { return kEditor; });
        watched = home.filePath(QStringLiteral("Watched"));
        elsewhere = home.filePath(QStringLiteral("Elsewhere"));
        QDir().mkpath(watched);
        QDir().mkpath(elsewhere);
        // The rule is saved before the first record comes; without it plain records would be
        // refused as lying outside the watched folders.
        seed([](ManagedObjectContext* moc) {
            IndexSettings* rule = IndexSettings::insertInManagedObjectContext(moc);
            rule->setTypeValue(IndexSettingsTypeWatchedFolder);
            rule->setValue(QStringLiteral("~/Watched"));
        });
        auto& center = platform::NotificationCenter::defaultCenter();
        for (QLatin1StringView name : {QBIndexProcessor::kIndexerAddedItemsNotification,
                                       QBIndexProcessor::kIndexerProcessedEventsNotification}) {
            tokens.push_back(
                center.addObserver(QString(name), processor.get(), nullptr,
                                   [this](const platform::Notification& note) { observe(note); }));
        }
    }

    // The order matters. The observers go first because their callback writes to this fixture, and
    // the processor goes before the model because it was created with a bare pointer to it.
    void TearDown() override {
        tokens.clear();
        processor.reset();
        // Blocks still queued on the child context finish before the model goes.
        std::atomic<bool> drained{false};
        // This block queues behind those already waiting, so once it has run they are done too.
        // The flag lives on this stack frame, which is why the wait comes before anything else.
        model->performBlock([&](ZMDataModel*, ManagedObjectContext*) { drained = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return drained.load(); }, 10000));
        model.reset();
    }

    // Takes the lock because the waiting code reads the same members. The names are kept in order
    // of arrival, so a test can check the sequence and also that nothing else was posted.
    void observe(const platform::Notification& note) {
        std::lock_guard lock(mutex);
        current.order << note.name;
        if (note.name == QLatin1String(QBIndexProcessor::kIndexerAddedItemsNotification)) {
            current.added = true;
            current.hasNewItems = note.userInfo.value(QString(QBIndexProcessor::kHasNewItemsKey)).toBool();
        } else {
            current.changed = note.userInfo.value(QString(QBIndexProcessor::kChangedKey)).toBool();
            current.processed = true;
            ++processedCount;
        }
    }

    // Hands the records over and waits for the pass to be reported.
    Pass run(const std::vector<QBEventDataRef>& events) {
        {
            std::lock_guard lock(mutex);
            // Cleared before the records go in, so that what an earlier pass reported is not taken
            // for the answer to this one.
            current = Pass();
        }
        // Called with the lock released: observe() takes the same mutex, which is not recursive,
        // so a notification posted from within this call would block forever.
        processor->addEvents(events);
        return waitForPass();
    }

    // Polls for up to ten seconds and takes the lock anew for each poll, so that observe() can get
    // in between. The event loop runs meanwhile, which timers and notifications queued to the main
    // thread need.
    Pass waitForPass() {
        const bool done = QTest::qWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return current.processed;
            },
            10000);
        EXPECT_TRUE(done) << "no IndexerProcessedEventsNotification";
        std::lock_guard lock(mutex);
        Pass pass = current;
        // Emptied once handed out, so one report cannot satisfy two waits. Tests that wait several
        // times in a row depend on this.
        current = Pass();
        return pass;
    }

    // Runs a block on the shared child context and saves into the store.
    void seed(const std::function<void(ManagedObjectContext*)>& block) {
        // Set by the completion of the save and not by the block itself: when seed() returns, the
        // rows have reached the store and a later pass can fetch them.
        std::atomic<bool> saved{false};
        model->performBlock([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
            block(moc);
            dataModel->saveContextToPersistentStore(dataModel->childContext(), [&] { saved = true; });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.load(); }, 10000));
    }

    // Runs a block on the shared child context, unsaved.
    void onChild(const std::function<void(ManagedObjectContext*)>& block) {
        // Set when the block has run; nothing is saved. Tests that insert or change objects this
        // way end their block with reset(), so that a later save does not carry the leftovers into
        // the store.
        std::atomic<bool> ran{false};
        model->performBlock([&](ZMDataModel*, ManagedObjectContext* moc) {
            block(moc);
            ran = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 10000));
    }

    // Fetches the rows sorted by path, ascending, so expected lists are written in that order. The
    // context's own thread rules are kept by copying the values inside performBlockAndWait and
    // returning plain structs.
    std::vector<Stored> stored() {
        std::vector<Stored> out;
        model->performBlockAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
            for (FileItem* item :
                 moc->fetchAs<FileItem>(FileItem::requestAllSortedBy(QStringLiteral("fullpath"), true))) {
                // The values follow the order in which Stored declares its members. The empty
                // braces hold the place of the filter titles, which are filled in below; a member
                // added to Stored has to be added here at the same position.
                Stored s{item->fullpath(),
                         item->filename(),
                         item->folder(),
                         item->extension(),
                         item->uti(),
                         item->bundleID(),
                         item->sourceApplicationName(),
                         item->sourceApplicationCallbackURL(),
                         item->sourceDisplayPath(),
                         item->modDate(),
                         item->isFavoriteValue(),
                         item->flaggedValue(),
                         item->favoritePositionValue(),
                         {},
                         item->identifier()};
                for (Filter* filter : item->filters()) {
                    s.filters << filter->title();
                }
                // Sorted so that a comparison does not depend on the order in which the
                // relationship returns its filters.
                s.filters.sort();
                out.push_back(s);
            }
        });
        return out;
    }

    // Returns the first row with the path, so it hides duplicates; a test about duplicates
    // compares storedPaths() instead. The store is read anew on each call, and null means that no
    // row has the path.
    std::optional<Stored> storedAt(const QString& path) {
        for (const Stored& s : stored()) {
            if (s.path == path) {
                return s;
            }
        }
        return std::nullopt;
    }

    QStringList storedPaths() {
        QStringList paths;
        for (const Stored& s : stored()) {
            paths << s.path;
        }
        return paths;
    }

    // Makes missing parent folders, so a path such as Some.app/Contents/Info.plist creates the
    // bundle folder as well. An existing file is replaced. The file is closed on return, so its
    // content is on disk before a record names it.
    QString write(const QString& path, const QByteArray& content = "x") {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Joins the text without cleaning it: a relative path that starts with ../ has to go through
    // cleanPath before it is used.
    QString inWatched(const QString& relative) const { return watched + QLatin1Char('/') + relative; }

    // Checks neither that the file exists nor that the path is free, so tests can seed rows for
    // lost files and several rows for one path. Dates, application and source stay unset, which
    // makes a later update easy to see.
    FileItem* insertItem(ManagedObjectContext* moc, const QString& path) {
        FileItem* item = FileItem::insertInManagedObjectContext(moc);
        item->setFullpath(path);
        item->setFolder(QFileInfo(path).path());
        item->setFilename(QFileInfo(path).fileName());
        item->setExtension(QFileInfo(path).suffix());
        return item;
    }

    // A filter with a single extension rule. The inactive kind shows that a filter whose rule fits
    // still gets no members.
    Filter* insertFilter(ManagedObjectContext* moc, const QString& title, const QString& extension,
                         bool active = true) {
        Filter* filter = Filter::insertInManagedObjectContext(moc);
        filter->setTitle(title);
        filter->setActiveValue(active);
        FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(moc);
        attribute->setTypeValue(FilterAttribute::Extension);
        attribute->setValue(extension);
        filter->addAttributesObject(attribute);
        return filter;
    }

    test::TempHome home;
    QString watched;
    QString elsewhere;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<QBIndexProcessor> processor;
    std::vector<platform::ObserverToken> tokens;
    // Guards current and processedCount, which observe() writes and the wait loops read.
    std::mutex mutex;
    Pass current;
    // Counts up over the whole test and is not reset by run(), so a waiter can note the value and
    // look for a higher one even when current has been cleared in between.
    int processedCount = 0;
};

TEST_F(IndexProcessor, ANewFileBecomesAnItemAndBothNotificationsArePostedInOrder) {
    const QString path = write(inWatched(QStringLiteral("Report.txt")));
    // Half a minute old, which is well within the hour that plain records are given.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-30);
    const Pass pass = run({record(path, date)});
    EXPECT_TRUE(pass.changed);
    EXPECT_TRUE(pass.added);
    EXPECT_TRUE(pass.hasNewItems);
    // The added notification comes first. Pass and waitForPass() rely on that order, as they take
    // the processed one for the end.
    EXPECT_EQ(pass.order, (QStringList{QString(QBIndexProcessor::kIndexerAddedItemsNotification),
                                       QString(QBIndexProcessor::kIndexerProcessedEventsNotification)}));
    const std::optional<Stored> item = storedAt(path);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->filename, QStringLiteral("Report.txt"));
    EXPECT_EQ(item->folder, watched);
    EXPECT_EQ(item->extension, QStringLiteral("txt"));
    EXPECT_FALSE(item->uti.isEmpty());
    EXPECT_EQ(item->bundleID, kEditor);
    EXPECT_EQ(item->modDate, date);
    EXPECT_FALSE(item->flagged);

    // The same use again changes nothing: only the processed notification, with "Changed" NO.
    const Pass again = run({record(path, date)});
    EXPECT_FALSE(again.changed);
    EXPECT_FALSE(again.added);
    // A pass that changes nothing still reports itself. Without that, run() would wait out its ten
    // seconds for each repeated record.
    EXPECT_EQ(again.order, QStringList{QString(QBIndexProcessor::kIndexerProcessedEventsNotification)});

    // An update that adds nothing new is a change without new items.
    const Pass update = run({record(path, date.addSecs(10), kViewer)});
    EXPECT_TRUE(update.changed);
    // The added notification is also posted when rows were merely updated; kHasNewItemsKey is what
    // separates the two cases.
    EXPECT_TRUE(update.added);
    EXPECT_FALSE(update.hasNewItems);
}

TEST_F(IndexProcessor, ModificationDateNeverMovesBack) {
    const QString path = write(inWatched(QStringLiteral("a.txt")));
    // Ten minutes back, so that the offsets from -120 s to +60 s all lie in the past and within
    // the last hour. The stale limit then plays no part, and the stored date alone decides.
    const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-600);
    struct Step {
        qint64 offset;
        qint64 expectedOffset;
    };
    // Traced through: the first record stores t, -120 s is older and leaves it, and +60 s moves it
    // on. +30 s is later than the first date but older than the stored one, so the date stays at
    // +60 s; the last record is equal and changes nothing.
    const Step steps[] = {{0, 0}, {-120, 0}, {60, 60}, {30, 60}, {60, 60}};
    for (const Step& step : steps) {
        run({record(path, t.addSecs(step.offset))});
        const std::optional<Stored> item = storedAt(path);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->modDate, t.addSecs(step.expectedOffset)) << step.offset;
    }
}

TEST_F(IndexProcessor, ThePathTestDecidesWhatMayBeAnItem) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        QString path;
        bool create;
        QString source;
        bool stored;
    };
    const Case cases[] = {
        {"watched file", inWatched(QStringLiteral("plain.txt")), true, {}, true},
        {"missing file", inWatched(QStringLiteral("missing.txt")), false, {}, false},
        {"hidden file", inWatched(QStringLiteral(".hidden.txt")), true, {}, false},
        {"outside every watched folder", elsewhere + QStringLiteral("/out.txt"), true, {}, false},
        {"outside, with a source", elsewhere + QStringLiteral("/sourced.txt"), true, QStringLiteral("Notes"),
         true},
        {"missing, with a source", elsewhere + QStringLiteral("/gone.txt"), false, QStringLiteral("Notes"),
         false},
        {"inside an application bundle",
         inWatched(QStringLiteral("Some.app/Contents/Info.plist")),
         true,
         {},
         false},
        {"inside a package, with a source", inWatched(QStringLiteral("Deck.key/Index.zip")), true,
         QStringLiteral("Notes"), true},
    };
    std::vector<QBEventDataRef> events;
    for (const Case& c : cases) {
        // The cases with create off name paths that are left missing on purpose.
        if (c.create) {
            write(c.path);
        }
        events.push_back(sourced(c.path, now, c.source));
    }
    // The bundle itself is an item.
    events.push_back(record(inWatched(QStringLiteral("Some.app")), now));
    // In place before the run, so that it catches the reasons the pass logs for its refusals.
    test::LogCapture log;
    run(events);
    const QStringList paths = storedPaths();
    for (const Case& c : cases) {
        EXPECT_EQ(paths.contains(c.path), c.stored) << c.name;
    }
    // The folder exists because writing Info.plist made its parents. The bundle counts as one item
    // while its content is refused, so the test for the inside of a bundle must not match the
    // bundle's own path.
    EXPECT_TRUE(paths.contains(inWatched(QStringLiteral("Some.app"))));
    EXPECT_TRUE(log.contains(QStringLiteral("Path %1 is in a package or in a bundle")
                                 .arg(inWatched(QStringLiteral("Some.app/Contents/Info.plist")))));
    EXPECT_TRUE(log.contains(QStringLiteral("LOCATION ~/Elsewhere/out.txt IS NOT WATCHED")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Path %1 is hidden").arg(inWatched(QStringLiteral(".hidden.txt")))));
}

// The path test of many paths at once (read on several threads) gives each path, forced or not, the
// verdict its own test gives: kinds of paths mixed through batches longer than one thread's share,
// whether the paths come all at once or a slice at a time.
TEST_F(IndexProcessor, ManyPathsAtOnceGetTheVerdictsOfTheirOwnTests) {
    struct Kind {
        QString relative;  // below the watched folder ("../" leaves it)
        bool create;
    };
    const Kind kinds[] = {
        {QStringLiteral("plain-%1.txt"), true},
        {QStringLiteral("missing-%1.txt"), false},
        {QStringLiteral(".hidden-%1.txt"), true},
        {QStringLiteral("../out-%1.txt"), true},  // outside every watched folder
        {QStringLiteral("../gone-%1.txt"), false},
        {QStringLiteral("Some%1.app/Contents/Info.plist"), true},
        {QStringLiteral("Deck%1.key/Index.zip"), true},
        {QString(), false},  // an empty path
    };
    std::vector<QString> paths;
    std::vector<bool> forced;
    for (int i = 0; i < 300; ++i) {
        // Steps through the eight kinds as 0, 5, 2, 7, 4, 1, 6, 3. Since 5 and 8 share no factor,
        // each kind comes up once in eight paths and no two neighbours are alike.
        const Kind& kind = kinds[(i * 5) % std::size(kinds)];
        // cleanPath turns Watched/../out-3.txt into a path beside the watched folder. The empty
        // kind is kept apart, because joined and cleaned it would become the watched folder itself
        // and no longer be an empty path.
        const QString path =
            kind.relative.isEmpty() ? QString() : QDir::cleanPath(inWatched(kind.relative.arg(i % 40)));
        if (kind.create) {
            write(path);
        }
        paths.push_back(path);
        // The name and the kind repeat after 40 paths, while this pattern repeats after 3. The
        // same path therefore appears both ways: number 0 is forced, and number 40, which names
        // the same file, is not.
        forced.push_back(i % 3 == 0);
    }
    // The settings are read from the context and the single test takes the context too, so the
    // whole comparison stays within one block.
    model->performBlockAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        const QBIndexSettings settings = dataModel->indexSettingsObjectFromMOC(moc);
        const std::vector<bool> verdicts = processor->pathsPassTests(paths, forced, settings);
        ASSERT_EQ(verdicts.size(), paths.size());
        // The same paths given a slice at a time, to a run made for more than come, get the same
        // verdicts.
        const std::unique_ptr<PathsTestRun> run = processor->startPathsTests(paths.size() + 100, settings);
        // 300 paths in slices of 37 make eight full slices and a last one of 4. The run was made
        // for 400, so it also has to cope with fewer paths than announced.
        for (size_t from = 0; from < paths.size(); from += 37) {
            const size_t to = std::min(paths.size(), from + 37);
            run->add(std::vector<QString>(paths.begin() + static_cast<std::ptrdiff_t>(from),
                                          paths.begin() + static_cast<std::ptrdiff_t>(to)),
                     std::vector<bool>(forced.begin() + static_cast<std::ptrdiff_t>(from),
                                       forced.begin() + static_cast<std::ptrdiff_t>(to)));
        }
        // Comparing the vectors compares their lengths as well: the 100 places that were announced
        // and not used must not show up as verdicts.
        EXPECT_EQ(run->verdicts(), verdicts);
        const std::shared_ptr<FileManager> files = FileManager::qb_newManager();
        int passed = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            // The reference: one path, one call, with the same forced mark. Whatever the batch
            // does on its threads has to agree with this.
            const bool alone = processor->pathPassesTests(paths[i], settings, *files, moc, forced[i]);
            EXPECT_EQ(verdicts[i], alone) << paths[i].toStdString() << (forced[i] ? " forced" : "");
            passed += alone;
        }
        // Both verdicts appear, so the comparison means something.
        EXPECT_GT(passed, 0);
        EXPECT_LT(passed, static_cast<int>(paths.size()));
    });
    // No paths give no verdicts, with no rules in the settings either.
    EXPECT_TRUE(processor->pathsPassTests({}, {}, QBIndexSettings()).empty());
}

// A batch larger than one thread's share is read on several threads, and one of thousands of
// records is sorted beside the look-up of the stored items: each path keeps its own values
// (existing, missing, hidden and unreadable paths mixed through the batch, out of order, some
// twice).
TEST_F(IndexProcessor, ALargeBatchKeepsEachPathsOwnValues) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<QBEventDataRef> events;
    QStringList expected;
    QSet<QString> unreadable;
    // 600 paths of each of four kinds; only the plain ones may end up stored. The folder number is
    // padded to four digits, so text order and number order agree.
    for (int i = 0; i < 2400; ++i) {
        // One folder per path, so the kinds alternate in the batch's path order too.
        const QString folder = QStringLiteral("d%1/").arg(i, 4, 10, QLatin1Char('0'));
        QString path;
        switch (i % 4) {
            case 0:
                path = write(inWatched(folder + QStringLiteral("plain.txt")));
                expected << path;
                break;
            case 1:
                path = inWatched(folder + QStringLiteral("missing.txt"));
                break;
            case 2:
                path = write(inWatched(folder + QStringLiteral(".hidden.txt")));
                break;
            default:
                // The file is there and could be read; only the reader installed below refuses it.
                // This separates unreadable values from a missing file.
                path = write(inWatched(folder + QStringLiteral("locked.txt")));
                unreadable.insert(path);
                break;
        }
        events.push_back(record(path, now));
    }
    // The records now come in descending path order, so the batch has to be sorted before it can
    // be walked next to the stored items.
    std::reverse(events.begin(), events.end());
    // The bound is the fixed 2400 and not events.size(), because the loop itself makes the vector
    // longer. It repeats the records 0, 7, 14 and so on up to 2394: 343 more, 2743 in all.
    for (size_t i = 0; i < 2400; i += 7) {
        events.push_back(record(events[i]->path(), now));
    }
    // The set is captured by value and is only looked up here, which matters because a batch of
    // this size is read on several threads at once.
    processor->setAttributesReader([unreadable](const QString& path, platform::Error* error) {
        if (unreadable.contains(path)) {
            *error = platform::Error(QStringLiteral("FileInfo"), 13, QStringLiteral("no access"));
            return std::optional<platform::FileInfo>();
        }
        return platform::FileInfo::read(path, error);
    });
    const Pass pass = run(events);
    EXPECT_TRUE(pass.changed);
    QStringList paths = storedPaths();
    paths.sort();
    expected.sort();
    EXPECT_EQ(paths, expected);
    for (const Stored& s : stored()) {
        EXPECT_EQ(s.filename, QFileInfo(s.path).fileName()) << s.path.toStdString();
    }
}

// A large batch meets its stored items in path order whatever order the store keeps them in: each
// stored row is updated in place and each new path gets one row.
TEST_F(IndexProcessor, ALargeBatchUpdatesEachStoredItemInPlace) {
    constexpr int kStoredItems = 1200;
    QStringList storedPaths;
    for (int i = 0; i < kStoredItems; ++i) {
        storedPaths << write(inWatched(QStringLiteral("kept/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
    }
    // Rows made last for the paths that sort first.
    seed([&](ManagedObjectContext* moc) {
        // Inserted from the last path to the first, so the order in which the rows were made is
        // the reverse of the order the batch is walked in.
        for (auto path = storedPaths.crbegin(); path != storedPaths.crend(); ++path) {
            insertItem(moc, *path);
        }
    });
    QHash<QString, QString> idOfPath;
    for (const Stored& s : stored()) {
        idOfPath.insert(s.path, s.id);
    }
    // Fewer entries than paths would mean two rows for one path at the start, and the comparison
    // of identifiers below would prove nothing.
    ASSERT_EQ(idOfPath.size(), kStoredItems);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<QBEventDataRef> events;
    QStringList newPaths;
    // (i * 7) % 1200 takes the stored paths as 0, 7, 14 and so on, and meets each of them once,
    // since 7 and 1200 share no factor. The seeded rows have no application, so finding the viewer
    // on them later proves they were updated.
    for (int i = 0; i < kStoredItems; ++i) {
        newPaths << write(inWatched(QStringLiteral("new/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
        // Stored and new paths interleaved, neither in path order.
        events.push_back(record(storedPaths[(i * 7) % kStoredItems], now, kViewer));
        events.push_back(record(newPaths.back(), now, kViewer));
    }
    EXPECT_TRUE(run(events).changed);

    const std::vector<Stored> after = stored();
    // 1200 kept rows and 1200 new ones. A stored item missed in the walk would add a second row
    // for its path and push the count above 2400.
    EXPECT_EQ(after.size(), size_t(2 * kStoredItems));
    QSet<QString> seen;
    for (const Stored& s : after) {
        EXPECT_TRUE(!seen.contains(s.path)) << "two rows for " << s.path.toStdString();
        seen.insert(s.path);
        EXPECT_EQ(s.bundleID, kViewer) << s.path.toStdString();
        if (idOfPath.contains(s.path)) {
            // The path had a row before the batch, and it has to be that row still: deleting it
            // and making a new one would give the right path under another identifier.
            EXPECT_EQ(s.id, idOfPath.value(s.path)) << s.path.toStdString();
        }
    }
}

// A burst leaves every new item registered in the shared child; once no batch came for a while, the
// context lets them go, and what it merges next still finds the stored rows.
TEST_F(IndexProcessor, AfterABurstSettlesTheSharedChildLetsItsObjectsGoAndKeepsWorking) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<QBEventDataRef> events;
    QStringList expected;
    // As many new items as the processor's own threshold names. The constant is used directly, so
    // the test follows if it is changed.
    for (size_t i = 0; i < QBIndexProcessor::kRecordsBeforeMemoryRelease; ++i) {
        expected << write(inWatched(QStringLiteral("burst/f%1.txt").arg(i)));
        events.push_back(record(expected.last(), now));
    }
    ASSERT_TRUE(run(events).changed);
    // A plain variable is enough although the block writes it on the context's side, because
    // onChild() returns only after the block has run or the wait has failed.
    size_t registered = 0;
    const bool released = QTest::qWaitFor(
        [&] {
            onChild([&](ManagedObjectContext* moc) { registered = moc->registeredObjects().size(); });
            return registered == 0;
        },
        int(QBIndexProcessor::kMemoryReleaseQuiet.count()) + 10000);
    EXPECT_TRUE(released) << registered << " objects still registered";

    // A record of a stored path updates its row; a new one adds a row.
    const QString again = expected.first();
    expected << write(inWatched(QStringLiteral("after.txt")));
    // The stored path gets a date five seconds later, because a record with the same date would
    // change nothing and could not show that the row was found again.
    ASSERT_TRUE(run({record(again, now.addSecs(5)), record(expected.last(), now)}).changed);
    QStringList paths = storedPaths();
    paths.sort();
    expected.sort();
    EXPECT_EQ(paths, expected);
    const std::optional<Stored> updated = storedAt(again);
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->modDate, now.addSecs(5));
}

// Records are given for both folders inside Project and both files, then the tree is removed and a
// record comes for Project alone. The contents go with it although no record names them. ProjectX
// begins with the same letters but is a different folder, so the match has to end at a path
// separator and not on a bare text prefix.
TEST_F(IndexProcessor, AStoredItemThatFailsIsDeletedAndADeletedFolderTakesItsContents) {
    const QString folder = inWatched(QStringLiteral("Project"));
    const QString sibling = inWatched(QStringLiteral("ProjectX/keep.txt"));
    write(folder + QStringLiteral("/a.txt"));
    write(folder + QStringLiteral("/Sub/b.txt"));
    write(sibling);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    run({record(folder, now), record(folder + QStringLiteral("/a.txt"), now),
         record(folder + QStringLiteral("/Sub"), now), record(folder + QStringLiteral("/Sub/b.txt"), now),
         record(sibling, now)});
    // Makes sure that all five rows were there first, the two folders included; otherwise the
    // single row left at the end could mean they had never been stored.
    ASSERT_EQ(storedPaths().size(), 5);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    run({record(folder, now)});
    EXPECT_EQ(storedPaths(), QStringList{sibling});
}

// A favorite outside the watched folders is still updated; one whose file is gone keeps its row and
// its old path (only the user takes a favorite away).
TEST_F(IndexProcessor, FavoritesAreForcedAndKeptWhenTheirFileIsGone) {
    const QString outside = write(elsewhere + QStringLiteral("/fav.txt"));
    const QString gone = elsewhere + QStringLiteral("/gone.txt");
    // The rows are seeded because a plain record outside the watched folders would not create
    // them. The second path never gets a file.
    seed([&](ManagedObjectContext* moc) {
        for (const QString& path : {outside, gone}) {
            FileItem* item = insertItem(moc, path);
            item->setIsFavoriteValue(true);
        }
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    run({record(outside, now, kViewer), record(gone, now)});
    const std::optional<Stored> favorite = storedAt(outside);
    ASSERT_TRUE(favorite);
    // The record has no source, so the favorite mark on the row is what let the update through.
    EXPECT_EQ(favorite->bundleID, kViewer);
    ASSERT_TRUE(storedAt(gone));
    EXPECT_TRUE(storedAt(gone)->favorite);
}

TEST_F(IndexProcessor, SkipOncePathsAreLeftAloneForOneBatch) {
    const QString first = write(inWatched(QStringLiteral("a.txt")));
    const QString second = write(inWatched(QStringLiteral("b.txt")));
    // Five minutes back, so that the second round at t + 60 s is later than the first and still
    // not in the future.
    const QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-300);
    run({record(first, t), record(second, t)});
    const QString firstID = storedAt(first)->id;
    const QString secondID = storedAt(second)->id;

    // Names the path for the next batch only. The record for it in that batch is ignored, so the
    // row keeps its application and its date, while the other path of the same batch is updated as
    // usual.
    processor->skipOnceEventsForPaths({first});
    run({record(first, t.addSecs(60), kViewer), record(second, t.addSecs(60), kViewer)});
    EXPECT_EQ(storedAt(first)->bundleID, kEditor);
    EXPECT_EQ(storedAt(first)->modDate, t);
    EXPECT_EQ(storedAt(second)->bundleID, kViewer);
    // The identifier stays the same, so the second path was updated and not replaced. The same is
    // checked for the first path once it is no longer skipped.
    EXPECT_EQ(storedAt(second)->id, secondID);
    EXPECT_EQ(storedPaths().size(), 2);

    // Only once.
    run({record(first, t.addSecs(60), kViewer)});
    // The very record that was ignored a moment ago now takes effect, which shows that the mark
    // was used up by the batch before.
    EXPECT_EQ(storedAt(first)->bundleID, kViewer);
    EXPECT_EQ(storedAt(first)->id, firstID);
}

// The pass works in both directions. notes.txt starts as a member of PDFs and has to leave it as
// well as join Texts; paper.pdf has no row and joins PDFs when it is made. The inactive filter has
// the fitting extension and still stays empty.
TEST_F(IndexProcessor, FilterMembershipsFollowTheFitnessTest) {
    const QString text = write(inWatched(QStringLiteral("notes.txt")));
    const QString pdf = write(inWatched(QStringLiteral("paper.pdf")));
    seed([&](ManagedObjectContext* moc) {
        insertFilter(moc, QStringLiteral("Texts"), QStringLiteral("txt"));
        Filter* pdfs = insertFilter(moc, QStringLiteral("PDFs"), QStringLiteral("pdf"));
        insertFilter(moc, QStringLiteral("Inactive"), QStringLiteral("txt"), false);
        // A stored member that no longer fits.
        insertItem(moc, text)->addFiltersObject(pdfs);
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    run({record(text, now), record(pdf, now)});
    EXPECT_EQ(storedAt(text)->filters, QStringList{QStringLiteral("Texts")});
    EXPECT_EQ(storedAt(pdf)->filters, QStringList{QStringLiteral("PDFs")});
}

// The filters' tests after a walk read only the values their rules can test: filters of other
// kinds of rule (the file's name, its folder, a folder left out, flagged items alone) place the
// items as the test of every value does.
TEST_F(IndexProcessor, FilterMembershipsFollowRulesOfEveryKind) {
    const QString inner = watched + QStringLiteral("/inner");
    QDir().mkpath(inner);
    const QString report = write(inWatched(QStringLiteral("Report-2024.txt")));
    const QString draft = write(inner + QStringLiteral("/draft.txt"));
    // Adds one rule of a given type to a filter. The fixture's insertFilter() makes extension
    // rules only.
    const auto rule = [](ManagedObjectContext* moc, Filter* filter, qint32 type, const QString& value) {
        FilterAttribute* attribute = FilterAttribute::insertInManagedObjectContext(moc);
        attribute->setTypeValue(type);
        attribute->setValue(value);
        filter->addAttributesObject(attribute);
    };
    const auto filter = [](ManagedObjectContext* moc, const QString& title) {
        Filter* made = Filter::insertInManagedObjectContext(moc);
        made->setTitle(title);
        made->setActiveValue(true);
        return made;
    };
    seed([&](ManagedObjectContext* moc) {
        // The rule says "report" and the file is called Report-2024.txt, so the match on the name
        // does not depend on case.
        rule(moc, filter(moc, QStringLiteral("Named")), FilterAttribute::TextInFileName,
             QStringLiteral("report"));
        rule(moc, filter(moc, QStringLiteral("Inner")), FilterAttribute::IncludedFolder, inner);
        rule(moc, filter(moc, QStringLiteral("NotInner")), FilterAttribute::ExcludedFolder, inner);
        // This filter has no rule besides its flag. New items are not flagged, so neither file may
        // join it; without the flag test a filter with no rules could take them both.
        filter(moc, QStringLiteral("Flagged"))->setFlaggedValue(true);
    });
    const QDateTime now = QDateTime::currentDateTimeUtc();
    run({record(report, now), record(draft, now)});
    // Report-2024.txt fits by its name and by lying outside inner; draft.txt lies in inner, which
    // brings it into one folder filter and keeps it out of the other.
    EXPECT_EQ(storedAt(report)->filters, (QStringList{QStringLiteral("Named"), QStringLiteral("NotInner")}));
    EXPECT_EQ(storedAt(draft)->filters, QStringList{QStringLiteral("Inner")});
}

TEST_F(IndexProcessor, AFailedSavePostsNeitherNotification) {
    const QString path = write(inWatched(QStringLiteral("a.txt")));
    std::atomic<int> attempts{0};
    // Returning an error makes the save fail. The rule that SetUp saved is already in the store,
    // so the pass itself gets as far as saving. Attempts are counted because there is no
    // notification to wait for.
    model->setSaveInterceptorForTesting([&](const ManagedObjectContext*) -> std::optional<platform::Error> {
        ++attempts;
        return platform::Error(QStringLiteral("QuenbrookObjectStore"), 4, QStringLiteral("injected"));
    });
    // Handed over directly and not with run(), which would wait for the processed notification and
    // fail because none may come.
    processor->addEvents({record(path, QDateTime::currentDateTimeUtc())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.load() > 0; }, 10000));
    // Let whatever the failed save might still queue on the main loop run.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // No name in the list means that neither notification was posted, the processed one included:
    // observers are not told of changes that did not reach the store.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(current.order.isEmpty()) << current.order.join(QLatin1Char(',')).toStdString();
}

TEST_F(IndexProcessor, ExplicitAddsCarryTheirSourceAndPassWithoutRules) {
    const QString spaced = write(elsewhere + QStringLiteral("/My File.txt"));
    // Read by the scheme's own decoder, as the dispatcher hands it over.
    const auto request = AddRecentRequest::fromURL(
        QStringLiteral("quenbrook-add-recent://") +
        QString::fromLatin1(QUrl::toPercentEncoding(spaced, "/")) +
        QStringLiteral("?source=Editor&callbackURL=https%3A%2F%2Fexample.org%2Fd%3Fa%3D1&displayPath=Shown"
                       "&Source=Ignored&source=Notes&other=1"));
    ASSERT_TRUE(request);
    processor->addPath(request->path, request->source, request->callbackURL, request->displayPath,
                       request->bundleID);
    waitForPass();
    const std::optional<Stored> item = storedAt(spaced);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->source, QStringLiteral("Notes"));
    EXPECT_EQ(item->callback, QStringLiteral("https://example.org/d?a=1"));
    EXPECT_EQ(item->display, QStringLiteral("Shown"));
    // The link carries no application, so the one from the provider set in SetUp is stored.
    EXPECT_EQ(item->bundleID, kEditor);

    // A callback that would open a file is dropped; the display path is only shown.
    const QString other = write(elsewhere + QStringLiteral("/other.txt"));
    processor->addPath(other, QStringLiteral("Notes"), QStringLiteral("file:///usr/bin/xterm"),
                       QStringLiteral("/etc/passwd"), kViewer);
    waitForPass();
    // Only the callback is taken away; the item itself is stored with its source, display path and
    // application. A bad callback is no reason to refuse the path.
    EXPECT_TRUE(storedAt(other)->callback.isEmpty());
    EXPECT_EQ(storedAt(other)->display, QStringLiteral("/etc/passwd"));
    EXPECT_EQ(storedAt(other)->bundleID, kViewer);
    EXPECT_FALSE(storedAt(QStringLiteral("/etc/passwd")));
}

TEST_F(IndexProcessor, InvalidExplicitPathsAreLoggedAndSkipped) {
    test::LogCapture log;
    processor->addPath(QStringLiteral("relative/a.txt"));
    processor->addPath(QString());
    EXPECT_EQ(log.countContaining(QStringLiteral("Ignoring add-recent request with invalid path: ")), 2);
    // The refusal happens inside addPath, before anything is queued, so this can be checked
    // without waiting for a pass.
    EXPECT_EQ(processor->queuedEventCount(), 0u);

    // Drops without a source still pass the rules.
    const QString inside = write(inWatched(QStringLiteral("dropped.txt")));
    const QString outside = write(elsewhere + QStringLiteral("/dropped.txt"));
    // Of the four paths the relative and the empty one are refused at once, each with a line in
    // the log. The other two become records, and the merge then keeps the one in the watched
    // folder and drops the one outside, since neither has a source.
    processor->addPaths({QStringLiteral("relative"), QString(), inside, outside});
    EXPECT_EQ(log.countContaining(QStringLiteral("Ignoring explicit addition with invalid path: ")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[Drop] Created 2 events, calling addEvents")));
    waitForPass();
    EXPECT_EQ(storedPaths(), QStringList{inside});
}

// An explicit add outside the watched folders without a source fails the rules: it is dropped and
// said so, and the row an earlier add with a source made stays.
TEST_F(IndexProcessor, AnExplicitAddThatFailsTheRulesNeverDeletesARow) {
    const QString notes = write(elsewhere + QStringLiteral("/c.txt"));
    // The source lets this path in although no rule covers it. Everything after this leaves the
    // source out.
    processor->addPath(notes, QStringLiteral("Editor"));
    waitForPass();
    ASSERT_TRUE(storedAt(notes));

    test::LogCapture log;
    processor->addPaths({notes});
    // Waits after each addition, so that the two do not meet in one batch: a batch keeps one
    // record per path, and the log would then show one dropped addition and not two.
    waitForPass();
    processor->addPath(notes);
    waitForPass();
    ASSERT_TRUE(storedAt(notes));
    // A stored item that fails a plain event is deleted, but a failed explicit add must leave the
    // row as it was, source included.
    EXPECT_EQ(storedAt(notes)->source, QStringLiteral("Editor"));
    EXPECT_EQ(log.countContaining(QStringLiteral("dropped by the merge")), 2);
}

// A script adding a whole tree outside the rules gets the first few paths named and a count; a path
// with a line break in its name stays on its own line of the log.
TEST_F(IndexProcessor, ManyRefusedAddsAreNamedAFewAndCounted) {
    QStringList paths;
    // A file name may contain a line break on Linux, and this one is made to look like a log entry
    // of its own. It is first both in the list and in path order, so it is among the paths that
    // get named.
    paths << write(elsewhere + QStringLiteral("/line\nFAKE [Launch] forged.txt"));
    for (int i = 0; i < 20; ++i) {
        paths << write(elsewhere + QStringLiteral("/refused-%1.txt").arg(i));
    }
    test::LogCapture log;
    processor->addPaths(paths);
    waitForPass();
    EXPECT_EQ(log.countContaining(QStringLiteral("dropped by the merge: it does not pass")),
              QBIndexProcessor::kDroppedAddsLoggedSingly);
    // 21 paths are refused. Those named singly and those counted have to add up: with 16 in the
    // count, five lines of their own remain.
    EXPECT_TRUE(log.contains(QStringLiteral("16 more explicit adds dropped by the merge")))
        << log.messages().join(u'\n').toStdString();
    for (const QString& line : log.messages()) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
    }
    // In the log the break appears as a backslash followed by an n, so the name can still be read
    // and stays on one line.
    EXPECT_TRUE(log.contains(QStringLiteral("line\\nFAKE [Launch] forged.txt")));
}

// Values that cannot be read refuse the path even for a record with a source; records out of order
// are reported and still merged.
TEST_F(IndexProcessor, UnreadableValuesRefuseThePathAndDisorderIsReported) {
    const QString unreadable = write(inWatched(QStringLiteral("locked.txt")));
    const QString plain = write(inWatched(QStringLiteral("a.txt")));
    // A row is seeded for the unreadable path, so the test can see not only that the record is
    // refused but also what becomes of the stored item.
    seed([&](ManagedObjectContext* moc) { insertItem(moc, unreadable); });
    processor->setAttributesReader([&](const QString& path, platform::Error* error) {
        if (path == unreadable) {
            *error = platform::Error(QStringLiteral("FileInfo"), 13, QStringLiteral("no access"));
            return std::optional<platform::FileInfo>();
        }
        return platform::FileInfo::read(path, error);
    });
    test::LogCapture log;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Calls the merge itself, past the queue and its sorting, since that is the one way to hand it
    // records in the wrong order.
    onChild([&](ManagedObjectContext* moc) {
        const std::vector<FileItem*> existing =
            moc->fetchAs<FileItem>(FileItem::requestAllWhere(QStringLiteral("fullpath"), unreadable));
        ASSERT_EQ(existing.size(), 1u);
        // "locked.txt" sorts after "a.txt": this order is wrong.
        EXPECT_TRUE(processor->mergePaths(
            {sourced(unreadable, now, QStringLiteral("Notes")), record(plain, now)}, existing, moc));
        // The source does not save the row here, as it concerns the rules and not values that
        // cannot be read. The deletion is pending in the context and has not been saved.
        EXPECT_TRUE(existing.front()->isDeleted());
        // Discards the pending deletion and the item made for a.txt, so that nothing is left for a
        // later save.
        moc->reset();
    });
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR getting URL attributes: no access")));
    EXPECT_TRUE(log.containsPrefix(QStringLiteral("In array (")));
}

// One call naming many files that cannot be read (a script adding paths that are gone, with a source)
// says so in one line with their count, not in a line each; a single one keeps its line as it was.
TEST_F(IndexProcessor, UnreadablePathsOfABatchAreCountedInOneLine) {
    struct Case {
        const char* name;
        int paths;
        QString line;
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The names are padded to five digits, so the records come in path order as mergePaths expects
    // and no line about disorder is logged.
    for (const Case& c :
         {Case{"one", 1, QStringLiteral("ERROR getting URL attributes: ")},
          Case{"many", 2000, QStringLiteral("ERROR getting URL attributes of 2000 paths; first: ")}}) {
        std::vector<QBEventDataRef> records;
        for (int i = 0; i < c.paths; ++i) {
            records.push_back(sourced(inWatched(QStringLiteral("%1/gone-%2.txt")
                                                    .arg(QLatin1String(c.name))
                                                    .arg(i, 5, 10, QLatin1Char('0'))),
                                      now, QStringLiteral("Script")));
        }
        test::LogCapture log;
        onChild([&](ManagedObjectContext* moc) {
            // None of the paths exists and no stored item is given, so the merge has nothing to
            // insert, update or delete and reports no change.
            EXPECT_FALSE(processor->mergePaths(records, {}, moc)) << c.name;
            moc->reset();
        });
        // This text begins both forms of the message, so a count of one rules out a summary with
        // single lines beside it. The next check then tells which of the two forms it was.
        EXPECT_EQ(log.countContaining(QStringLiteral("ERROR getting URL attributes")), 1) << c.name;
        EXPECT_EQ(log.countContaining(c.line), 1) << c.name;
    }
}

// Each scheduling arms a timer of its own: records arriving faster than the delay still get processed
// while they keep coming (a restarted timer would wait for the stream to stop).
TEST_F(IndexProcessor, ASteadyStreamOfRecordsIsProcessedWhileItLasts) {
    const QString path = write(inWatched(QStringLiteral("busy.txt")));
    // Time moves only when the test advances it, so how fast the machine runs has no influence on
    // which timers are due.
    test::ManualClock clock;
    for (int i = 0; i < 8; ++i) {
        processor->addEvents({record(path, QDateTime::currentDateTimeUtc())});
        ASSERT_TRUE(test::drainMainQueue());  // the record's timer is armed
        // Three fifths of the delay between records. The first record's timer falls due during the
        // second step, at 6/5 of the delay, whereas a timer restarted by each record would stand
        // at 3/5 each time and not fire in this loop.
        clock.advance(QBIndexProcessor::kProcessingDelayMs * 3 / 5);
    }
    // The clock stands within the delay after the last record: only a timer armed by an earlier
    // record can have started a pass.
    EXPECT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return processedCount >= 1;
    }));
    // A further full delay makes the timers still pending due, the last record's among them.
    clock.advance(QBIndexProcessor::kProcessingDelayMs);
    waitForPass();
    EXPECT_TRUE(storedAt(path));
}

// Asking twice gives the same object, and the same object is the shared event sink, so records
// sent to the sink reach this processor.
TEST(IndexProcessorShared, TheSharedProcessorIsTheSharedEventSink) {
    test::TempHome home;
    // Set before the shared processor is asked for and removed again at the end, so that later
    // tests in this process do not inherit it.
    qputenv(ZMDataModel::kTestEnvironmentVariable, "1");
    const std::shared_ptr<QBIndexProcessor> processor = QBIndexProcessor::sharedIndexProcessor();
    ASSERT_TRUE(processor);
    EXPECT_EQ(QBIndexProcessor::sharedIndexProcessor(), processor);
    EXPECT_EQ(EventSink::shared(), processor);
    // The other tests of this program hand their records to sinks of their own.
    EventSink::setShared(nullptr);
    qunsetenv(ZMDataModel::kTestEnvironmentVariable);
}

// A batch that meets two rows of one path merges them before its walk and updates the keeper.
TEST_F(IndexProcessor, ABatchOverTwoRowsOfOnePathKeepsOneAndUpdatesIt) {
    const QString shared = write(inWatched(QStringLiteral("shared.txt")));
    const QString single = write(inWatched(QStringLiteral("single.txt")));
    // Two rows for one path, of which one is flagged. The flag decides which is kept, and it also
    // lets the test find that row's identifier afterwards.
    seed([&](ManagedObjectContext* moc) {
        insertItem(moc, shared);
        insertItem(moc, shared)->setFlaggedValue(true);
        insertItem(moc, single);
    });
    QString keeperID;
    for (const Stored& s : stored()) {
        if (s.flagged) {
            keeperID = s.id;
        }
    }
    ASSERT_FALSE(keeperID.isEmpty());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The records come with single.txt first although shared.txt sorts before it, so the batch
    // meets the duplicates after putting its records in order.
    run({record(single, now, kViewer), record(shared, now, kViewer)});
    EXPECT_EQ(storedPaths(), (QStringList{shared, single}));
    ASSERT_TRUE(storedAt(shared));
    // The flagged row is the survivor and it also got the update. Had the batch updated the other
    // row before merging, the application could have been lost with it.
    EXPECT_EQ(storedAt(shared)->id, keeperID);
    EXPECT_TRUE(storedAt(shared)->flagged);
    EXPECT_EQ(storedAt(shared)->bundleID, kViewer);
    EXPECT_EQ(storedAt(single)->bundleID, kViewer);
}

// Duplicate rows of one path become one.
TEST_F(IndexProcessor, DuplicateRowsOfOnePathAreMergedIntoTheKeeper) {
    const QString path = inWatched(QStringLiteral("dup.txt"));
    // A fixed date is enough here, because deduplicateFileItems is called directly and no record
    // passes through the age limit.
    const QDateTime t(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    QString keeperID;
    std::vector<FileItem*> survivors;
    seed([&](ManagedObjectContext* moc) {
        Filter* a = insertFilter(moc, QStringLiteral("A"), QStringLiteral("a"));
        Filter* b = insertFilter(moc, QStringLiteral("B"), QStringLiteral("b"));
        // Other favorites at 0 and 5 around the duplicate's 3.
        for (const auto& [name, position] : {std::pair{"f0.txt", 0u}, std::pair{"f5.txt", 5u}}) {
            FileItem* favorite = insertItem(moc, inWatched(QString::fromLatin1(name)));
            favorite->setIsFavoriteValue(true);
            favorite->setFavoritePositionValue(position);
        }
        // None of the three rows has everything: this one brings the flag, an acted date, filter
        // B, a bookmark and a display path, the next one the favorite mark, its position, filter A
        // and the application, and the last one the latest modification date and a callback.
        FileItem* flagged = insertItem(moc, path);
        flagged->setFlaggedValue(true);
        flagged->setModDate(t.addDays(2));
        flagged->setActedDate(t.addDays(2));
        flagged->addFiltersObject(b);
        flagged->setBookmark(QByteArray("bookmark"));
        flagged->setInfo(QVariantMap{{QStringLiteral("x"), 2},
                                     {QStringLiteral("y"), 3},
                                     {QStringLiteral("sourceDisplayPath"), QStringLiteral("Shown")}});
        flagged->setSourceApplicationName(QStringLiteral("Notes"));
        FileItem* favorite = insertItem(moc, path);
        favorite->setIsFavoriteValue(true);
        favorite->setFavoritePositionValue(3);
        favorite->setModDate(t);
        favorite->addFiltersObject(a);
        favorite->setBundleID(kEditor);
        favorite->setInfo(
            QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("sourceApplicationName"), "old"}});
        FileItem* plain = insertItem(moc, path);
        plain->setModDate(t.addDays(5));
        plain->setSourceApplicationName(QStringLiteral("Notes"));
        plain->setSourceApplicationCallbackURL(QStringLiteral("notes://1"));
    });
    onChild([&](ManagedObjectContext* moc) {
        std::vector<FileItem*> items =
            moc->fetchAs<FileItem>(FileItem::requestAllWhere(QStringLiteral("fullpath"), path));
        ASSERT_EQ(items.size(), 3u);
        // The favorite is the keeper. It takes the later of the dates, t + 5 days for the
        // modification, and the union of the filters, and it gains what it lacks, such as the
        // bookmark and the acted date.
        survivors = processor->deduplicateFileItems(items, moc);
        ASSERT_EQ(survivors.size(), 1u);
        FileItem* keeper = survivors.front();
        EXPECT_TRUE(keeper->isFavoriteValue());
        EXPECT_TRUE(keeper->flaggedValue());
        EXPECT_EQ(keeper->modDate(), t.addDays(5));
        EXPECT_EQ(keeper->actedDate(), t.addDays(2));
        EXPECT_EQ(keeper->bundleID(), kEditor);
        EXPECT_EQ(keeper->bookmark(), QByteArray("bookmark"));
        QStringList filters;
        for (Filter* filter : keeper->filters()) {
            filters << filter->title();
        }
        filters.sort();
        EXPECT_EQ(filters, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        // The richest source: the name with the callback one member has and the display path another has.
        EXPECT_EQ(keeper->sourceApplicationName(), QStringLiteral("Notes"));
        EXPECT_EQ(keeper->sourceApplicationCallbackURL(), QStringLiteral("notes://1"));
        EXPECT_EQ(keeper->sourceDisplayPath(), QStringLiteral("Shown"));
        const QVariantMap info = keeper->info().toMap();
        // The keeper's own value wins where both have one: x stays 1 and does not become 2. The
        // key y exists only in the flagged row's info and is added.
        EXPECT_EQ(info.value(QStringLiteral("x")).toInt(), 1);
        EXPECT_EQ(info.value(QStringLiteral("y")).toInt(), 3);
        // The value "old" came in through the keeper's info. The source is reported through its
        // accessors, and its key must not stay behind in info to contradict them.
        EXPECT_FALSE(info.contains(QStringLiteral("sourceApplicationName")));
        // Favorites 0, 3, 5 renumbered without gaps, in order.
        std::vector<std::pair<quint32, QString>> favorites;
        for (FileItem* f :
             moc->fetchAs<FileItem>(FileItem::requestAllWhere(QStringLiteral("isFavorite"), true))) {
            favorites.emplace_back(f->favoritePositionValue(), f->fullpath());
        }
        std::sort(favorites.begin(), favorites.end());
        ASSERT_EQ(favorites.size(), 3u);
        // The merged favorite stood at 3 between 0 and 5. Afterwards the positions are 0, 1 and 2,
        // so the order is kept and the last one moves from 5 to 2.
        EXPECT_EQ(favorites[0], std::make_pair(0u, inWatched(QStringLiteral("f0.txt"))));
        EXPECT_EQ(favorites[1], std::make_pair(1u, path));
        EXPECT_EQ(favorites[2], std::make_pair(2u, inWatched(QStringLiteral("f5.txt"))));
        moc->reset();
    });
}

// Which row keeps its identity, and which source the survivor takes.
TEST_F(IndexProcessor, KeeperOrderAndSourceDonor) {
    const QDateTime t(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    struct Row {
        bool favorite, flagged;
        int actedDays, modDays;  // < 0: none
        QString source, callback, display;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // Index into rows of the item that has to survive. In most cases it is 1, so that simply
        // keeping the first row would fail.
        size_t keeper;
        QString source, callback, display;
    };
    // The criteria apply in order: favorite, flagged, acted date, modification date. Each of these
    // cases gives the losing row better values further down; in the first, a flagged row dated
    // nine days later still loses to the favorite. The source is chosen apart from the keeper and
    // taken as a whole: where Mail wins over a callback alone, the keeper's own callback and
    // display path are cleared, so that they are not shown under a source they do not belong to.
    const Case cases[] = {
        {"favorite before flagged",
         {{false, true, 9, 9, {}, {}, {}}, {true, false, 0, 0, {}, {}, {}}},
         1,
         {},
         {},
         {}},
        {"flagged before later dates",
         {{false, false, 9, 9, {}, {}, {}}, {false, true, 0, 0, {}, {}, {}}},
         1,
         {},
         {},
         {}},
        {"later acted date first",
         {{false, false, 1, 9, {}, {}, {}}, {false, false, 2, 0, {}, {}, {}}},
         1,
         {},
         {},
         {}},
        {"an acted date before none",
         {{false, false, -1, 9, {}, {}, {}}, {false, false, 0, 0, {}, {}, {}}},
         1,
         {},
         {},
         {}},
        {"later modification date first",
         {{false, false, -1, 1, {}, {}, {}}, {false, false, -1, 3, {}, {}, {}}},
         1,
         {},
         {},
         {}},
        {"a named source outranks a callback alone",
         {{true, false, 0, 0, {}, QStringLiteral("https://a/"), QStringLiteral("A")},
          {false, false, 0, 0, QStringLiteral("Mail"), {}, {}}},
         0,
         QStringLiteral("Mail"),
         {},
         {}},
        {"no source anywhere keeps the keeper's values",
         {{true, false, 0, 0, {}, {}, {}}, {false, false, 0, 0, {}, {}, {}}},
         0,
         {},
         {},
         {}},
        {"the first of equal scores in keeper order",
         {{false, false, 5, 0, QStringLiteral("Mail"), {}, {}},
          {false, false, 9, 0, QStringLiteral("Notes"), {}, {}}},
         1,
         QStringLiteral("Notes"),
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = inWatched(QStringLiteral("k.txt"));
        std::vector<QString> ids;
        onChild([&](ManagedObjectContext* moc) {
            std::vector<FileItem*> items;
            for (const Row& row : c.rows) {
                FileItem* item = insertItem(moc, path);
                item->setIsFavoriteValue(row.favorite);
                item->setFlaggedValue(row.flagged);
                // Zero days means t itself, which is a real date; only a negative number leaves
                // the date out. That difference is what the case of an acted date before none
                // tests.
                item->setActedDate(row.actedDays < 0 ? QDateTime() : t.addDays(row.actedDays));
                item->setModDate(row.modDays < 0 ? QDateTime() : t.addDays(row.modDays));
                item->setSourceApplicationName(row.source.isEmpty() ? QString() : row.source);
                item->setSourceApplicationCallbackURL(row.callback.isEmpty() ? QString() : row.callback);
                item->setSourceDisplayPath(row.display.isEmpty() ? QString() : row.display);
                items.push_back(item);
            }
            const std::vector<FileItem*> survivors = processor->deduplicateFileItems(items, moc);
            ASSERT_EQ(survivors.size(), 1u);
            // Compares pointers: the survivor has to be the very item that was handed in at that
            // place, not another one with equal values.
            EXPECT_EQ(survivors.front(), items[c.keeper]);
            EXPECT_EQ(survivors.front()->sourceApplicationName(), c.source);
            EXPECT_EQ(survivors.front()->sourceApplicationCallbackURL(), c.callback);
            EXPECT_EQ(survivors.front()->sourceDisplayPath(), c.display);
            // Drops this case's rows, which all use one path, so the next case starts without
            // them.
            moc->reset();
        });
    }
}

// A favorite whose file the event stream saw moving keeps its row; a plain item is made anew.
TEST_F(IndexProcessor, AMovedFavoriteFollowsItsFile) {
    const QString oldFavorite = write(inWatched(QStringLiteral("fav.txt")));
    const QString oldPlain = write(inWatched(QStringLiteral("plain.txt")));
    seed([&](ManagedObjectContext* moc) {
        FileItem* favorite = insertItem(moc, oldFavorite);
        favorite->setIsFavoriteValue(true);
        // Made while the file is still at its old place, because the rename comes further down.
        favorite->ensureFavoriteBookmark();
        insertItem(moc, oldPlain);
    });
    const QString favoriteID = storedAt(oldFavorite)->id;
    const QString plainID = storedAt(oldPlain)->id;
    QDir().mkpath(inWatched(QStringLiteral("Moved")));
    const QString newFavorite = inWatched(QStringLiteral("Moved/fav.txt"));
    const QString newPlain = inWatched(QStringLiteral("Moved/plain.txt"));
    ASSERT_TRUE(QFile::rename(oldFavorite, newFavorite));
    ASSERT_TRUE(QFile::rename(oldPlain, newPlain));
    // Both moves are recorded in the same way, so the favorite mark is the only thing that can
    // make the two rows fare differently.
    platform::RecordedMoveMap::shared().recordMove(oldFavorite, newFavorite);
    platform::RecordedMoveMap::shared().recordMove(oldPlain, newPlain);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Old and new paths of both files go into one batch, as a rename reports them. The favorite's
    // old path has to lead to its new one, while for the plain file the old row goes and a new one
    // is made.
    run({record(oldFavorite, now), record(newFavorite, now), record(oldPlain, now), record(newPlain, now)});
    EXPECT_EQ(storedPaths(), (QStringList{newFavorite, newPlain}));
    EXPECT_EQ(storedAt(newFavorite)->id, favoriteID);
    EXPECT_TRUE(storedAt(newFavorite)->favorite);
    EXPECT_NE(storedAt(newPlain)->id, plainID);
    // The map is shared by the whole process, so a move left in it could redirect paths in a later
    // test.
    platform::RecordedMoveMap::shared().clear();
}

// With filters active: the row made for the favorite's new place before the favorite turned up
// goes, and the favorite takes the filters its file fits.
TEST_F(IndexProcessor, AMovedFavoriteTakesTheFiltersOfItsNewPlaceAndTheRowMadeThereGoes) {
    const QString oldFavorite = write(inWatched(QStringLiteral("fav.txt")));
    seed([&](ManagedObjectContext* moc) {
        insertFilter(moc, QStringLiteral("Texts"), QStringLiteral("txt"));
        insertFilter(moc, QStringLiteral("Notes"), QStringLiteral("md"));
        FileItem* favorite = insertItem(moc, oldFavorite);
        favorite->setIsFavoriteValue(true);
        favorite->ensureFavoriteBookmark();
    });
    const QString favoriteID = storedAt(oldFavorite)->id;
    QDir().mkpath(inWatched(QStringLiteral("Moved")));
    // Sorted by path, the new place comes first: the walk makes a row there, then meets the favorite.
    const QString newFavorite = inWatched(QStringLiteral("Moved/fav.txt"));
    // This file has a filter of its own to go to. It shows that the change of rows for its
    // neighbour leaves the rest of the batch in place.
    const QString other = write(inWatched(QStringLiteral("Moved/other.md")));
    ASSERT_TRUE(QFile::rename(oldFavorite, newFavorite));
    platform::RecordedMoveMap::shared().recordMove(oldFavorite, newFavorite);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Pass pass = run({record(newFavorite, now), record(other, now), record(oldFavorite, now)});
    // Cleared right after the pass and before the checks, so that a failing assertion cannot leave
    // the shared map filled.
    platform::RecordedMoveMap::shared().clear();
    EXPECT_TRUE(pass.changed);
    EXPECT_EQ(storedPaths(), (QStringList{newFavorite, other}));
    ASSERT_TRUE(storedAt(newFavorite));
    // The favorite's old row now has the new path, so the row that the walk had made there had to
    // give way. Keeping that one would have lost the favorite mark.
    EXPECT_EQ(storedAt(newFavorite)->id, favoriteID);
    EXPECT_EQ(storedAt(newFavorite)->filters, QStringList{QStringLiteral("Texts")});
    EXPECT_EQ(storedAt(other)->filters, QStringList{QStringLiteral("Notes")});
}

// A favorite whose file left the watched folders keeps its row, its old path and its place; a plain
// item that left with it goes.
TEST_F(IndexProcessor, AFavoriteMovedOutOfTheWatchedFoldersKeepsItsOldPath) {
    const QString oldFavorite = write(inWatched(QStringLiteral("fav.txt")));
    const QString oldPlain = write(inWatched(QStringLiteral("plain.txt")));
    seed([&](ManagedObjectContext* moc) {
        FileItem* favorite = insertItem(moc, oldFavorite);
        favorite->setIsFavoriteValue(true);
        favorite->setFavoritePositionValue(0);
        favorite->ensureFavoriteBookmark();
        insertItem(moc, oldPlain);
    });
    const QString favoriteID = storedAt(oldFavorite)->id;
    ASSERT_TRUE(QFile::rename(oldFavorite, elsewhere + QStringLiteral("/fav.txt")));
    ASSERT_TRUE(QFile::rename(oldPlain, elsewhere + QStringLiteral("/plain.txt")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only the old paths are reported, as no watched folder covers the new ones, and no move has
    // been recorded. For the pass both files are simply gone, and the favorite mark decides that
    // one row stays.
    run({record(oldFavorite, now), record(oldPlain, now)});
    EXPECT_EQ(storedPaths(), QStringList{oldFavorite});
    ASSERT_TRUE(storedAt(oldFavorite));
    EXPECT_EQ(storedAt(oldFavorite)->id, favoriteID);
    EXPECT_TRUE(storedAt(oldFavorite)->favorite);
}

// A new item's name, folder and extension are those QFileInfo gives for its path, whatever the
// path's shape.
struct PathShape {
    const char* name;
    const char* relative;
};

// Joins the store fixture with a parameter, so each path shape runs as a test of its own with an
// empty store.
class IndexProcessorPathShapes : public IndexProcessor, public ::testing::WithParamInterface<PathShape> {};

TEST_P(IndexProcessorPathShapes, ANewItemsNameFolderAndExtensionFollowItsPath) {
    const QString path = write(inWatched(QString::fromUtf8(GetParam().relative)));
    // A record with a source passes the rules, so hidden files are stored too.
    run({sourced(path, QDateTime::currentDateTimeUtc(), QStringLiteral("Notes"))});
    const std::optional<Stored> item = storedAt(path);
    ASSERT_TRUE(item);
    const QFileInfo info(path);
    // The expected values come from QFileInfo for the same path. For archive.tar.gz the extension
    // is gz, for .profile it is profile, and for draft. it is empty. In release.v2/notes the dot
    // belongs to the folder, so the extension is empty there as well.
    EXPECT_EQ(item->folder, info.path());
    EXPECT_EQ(item->filename, info.fileName());
    EXPECT_EQ(item->extension, info.suffix());
}

const PathShape kPathShapes[] = {
    {"plain", "plain.txt"},
    {"two extensions", "archive.tar.gz"},
    {"hidden without extension", ".profile"},
    {"hidden with extension", ".notes.txt"},
    {"no extension", "Makefile"},
    {"ending in a dot", "draft."},
    {"dotted folder, plain name", "release.v2/notes"},
    {"dotted folder, dotted name", "release.v2/notes.md"},
    {"spaces and accents", "Dossier d\u00e9t\u00e9/r\u00e9sum\u00e9 final.odt"},
};

INSTANTIATE_TEST_SUITE_P(Shapes, IndexProcessorPathShapes, ::testing::ValuesIn(kPathShapes),
                         test::CaseNameOf());

// ---- the real event stream ------------------------------------------------------------------------

class IndexProcessorEndToEnd : public IndexProcessor {
  protected:
    // The base set-up comes first, since it makes the model, the processor and the first folder
    // used here. A second folder needs both a rule in the store, or its files would be refused,
    // and an entry in the monitor, or they would not be reported.
    void SetUp() override {
        IndexProcessor::SetUp();
        second = home.filePath(QStringLiteral("Second"));
        QDir().mkpath(second);
        seed([](ManagedObjectContext* moc) {
            IndexSettings* rule = IndexSettings::insertInManagedObjectContext(moc);
            rule->setTypeValue(IndexSettingsTypeWatchedFolder);
            rule->setValue(QStringLiteral("~/Second"));
        });
        monitor = std::make_unique<FSEventsMonitor>();
        monitor->setEventSink(processor);
        monitor->setActiveApplicationProvider([] { return kEditor; });
        monitor->setLatency(0.05);
        monitor->addPathToMonitor(watched);
        monitor->addPathToMonitor(second);
        ASSERT_TRUE(monitor->startMonitoring());
    }
    void TearDown() override {
        // The source of records stops first; otherwise events could still reach the processor
        // while the base class takes it and the model apart.
        monitor.reset();
        IndexProcessor::TearDown();
    }

    // Waits, pass by pass, until the store shows what the test expects.
    bool waitForStore(const std::function<bool()>& condition) {
        // One change on disk may take several passes to arrive, so the condition is tried again
        // after each of them, for at most 20.
        for (int i = 0; i < 20; ++i) {
            if (condition()) {
                return true;
            }
            int seen = 0;
            {
                std::lock_guard lock(mutex);
                // A pass that ends between the check above and this reading is not seen as new.
                // The wait then runs out, but the check after it still finds that pass's rows, so
                // the answer is late and not wrong.
                seen = processedCount;
            }
            if (!QTest::qWaitFor(
                    [&] {
                        std::lock_guard lock(mutex);
                        return processedCount > seen;
                    },
                    10000)) {
                return condition();
            }
        }
        return condition();
    }

    QString second;
    std::unique_ptr<FSEventsMonitor> monitor;
};

TEST_F(IndexProcessorEndToEnd, FilesWrittenRenamedAndDeletedFollowTheStream) {
    const QString path = inWatched(QStringLiteral("live.txt"));
    write(path, "hello");
    ASSERT_TRUE(waitForStore([&] { return storedAt(path).has_value(); }));
    const QString plainID = storedAt(path)->id;

    const QString renamed = inWatched(QStringLiteral("renamed.txt"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    // Waits for the exact list, so both halves of the rename have to be in: the old row gone and
    // the new one made. A check for the new path alone could stop between the two.
    ASSERT_TRUE(waitForStore([&] { return storedPaths() == QStringList{renamed}; }))
        << storedPaths().join(QLatin1Char(',')).toStdString();
    // A plain item does not keep its row over a rename, unlike the favorite in the next test.
    EXPECT_NE(storedAt(renamed)->id, plainID);

    ASSERT_TRUE(QFile::remove(renamed));
    EXPECT_TRUE(waitForStore([&] { return storedPaths().isEmpty(); }))
        << storedPaths().join(QLatin1Char(',')).toStdString();
}

TEST_F(IndexProcessorEndToEnd, AFavoriteKeepsItsRowWhenRenamedOrMovedToAnotherWatchedFolder) {
    const QString path = write(inWatched(QStringLiteral("fav.txt")));
    seed([&](ManagedObjectContext* moc) {
        FileItem* favorite = insertItem(moc, path);
        favorite->setIsFavoriteValue(true);
        favorite->ensureFavoriteBookmark();
    });
    const QString id = storedAt(path)->id;

    const QString renamed = inWatched(QStringLiteral("fav-renamed.txt"));
    ASSERT_TRUE(QFile::rename(path, renamed));
    ASSERT_TRUE(waitForStore([&] { return storedPaths() == QStringList{renamed}; }))
        << storedPaths().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(storedAt(renamed)->id, id);

    const QString moved = second + QStringLiteral("/fav-renamed.txt");
    ASSERT_TRUE(QFile::rename(renamed, moved));
    ASSERT_TRUE(waitForStore([&] { return storedPaths() == QStringList{moved}; }))
        << storedPaths().join(QLatin1Char(',')).toStdString();
    // Still the first identifier after two moves, one within a folder and one to another watched
    // folder. Both folders are monitored, so both ends of the second move can be seen.
    EXPECT_EQ(storedAt(moved)->id, id);
    EXPECT_TRUE(storedAt(moved)->favorite);
}

TEST_F(IndexProcessorEndToEnd, AFavoriteMovedOutOfTheWatchedFoldersKeepsItsOldPath) {
    const QString favoritePath = write(inWatched(QStringLiteral("fav.txt")));
    const QString plainPath = write(inWatched(QStringLiteral("plain.txt")));
    seed([&](ManagedObjectContext* moc) {
        FileItem* favorite = insertItem(moc, favoritePath);
        favorite->setIsFavoriteValue(true);
        favorite->ensureFavoriteBookmark();
        insertItem(moc, plainPath);
    });
    const QString id = storedAt(favoritePath)->id;

    // Both leave together: once the plain item is gone, the pass that saw the favorite leave has run.
    ASSERT_TRUE(QFile::rename(favoritePath, elsewhere + QStringLiteral("/fav.txt")));
    ASSERT_TRUE(QFile::rename(plainPath, elsewhere + QStringLiteral("/plain.txt")));
    ASSERT_TRUE(waitForStore([&] { return !storedAt(plainPath).has_value(); }))
        << storedPaths().join(QLatin1Char(',')).toStdString();
    // The plain row has gone and the favorite still stands under a path where no file is left; the
    // new place lies outside the monitored folders.
    EXPECT_EQ(storedPaths(), QStringList{favoritePath});
    ASSERT_TRUE(storedAt(favoritePath));
    EXPECT_EQ(storedAt(favoritePath)->id, id);
    EXPECT_TRUE(storedAt(favoritePath)->favorite);
}

}  // namespace
