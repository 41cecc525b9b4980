/*
 * Drives a model backed by a store on disk through start-up and compares its outside effects, in
 * order, with an expected sequence. Fake monitors, folder access, hooks and notification observers
 * all write short words into one locked journal, which tests poll until "favicons", the last word
 * of a finished start-up, appears. Each open() uses the same temporary home, so a second call acts
 * as a relaunch, and a store past onboarding is prepared that way. Checks that nothing happened
 * let the main loop settle first, because an empty journal proves little before queued work has
 * had its turn.
 */
#include "DataModelTestSupport.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/IndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "tracking/QBMonitorProtocol.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quenbrook;
using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::NotificationCenter;
using test::waitUntil;

namespace {

// What the end of start-up reached, in order, from whichever thread.
class Journal {
  public:
    void add(const QString& entry) {
        std::lock_guard lock(mutex_);
        entries_ << entry;
    }
    // Returns a copy, so callers compare a stable snapshot without holding the lock while other
    // threads go on adding.
    QStringList entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Takes the lock through entries(); the mutex is not recursive, so this must not be called
    // with it already held.
    bool contains(const QString& entry) const { return entries().contains(entry); }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    // Mutable because the const readers have to lock it too.
    mutable std::mutex mutex_;
    QStringList entries_;
};

// Writes "start <name>" on each start, even when already running, so a monitor started twice would
// show up as an extra journal entry.
class FakeMonitor : public QBMonitorProtocol {
  public:
    FakeMonitor(Journal& journal, QString name) : journal_(journal), name_(std::move(name)) {}
    bool startMonitoring() override {
        journal_.add(QStringLiteral("start ") + name_);
        monitoring_ = true;
        return true;
    }
    void stopMonitoring() override { monitoring_ = false; }
    bool isMonitoring() const override { return monitoring_; }
    void updateFromIndexSettings(const QVariantList&) override {}

  private:
    Journal& journal_;
    QString name_;
    bool monitoring_ = false;
};

// Records "sync" when access is brought in line with the database. That word appears when
// onboarding completes or a folder choice changes, but not in a plain relaunch, which lets the
// tests tell these paths apart.
class JournalFolderAccess : public WatchedFolderAccess {
  public:
    explicit JournalFolderAccess(Journal& journal) : journal_(journal) {}
    bool syncAccessWithDatabase() override {
        journal_.add(QStringLiteral("sync"));
        return true;
    }
    void endAccessForAllURLs() override {}

  private:
    Journal& journal_;
};

// The full order of a finished start-up. The monitors write the first two words, notifications
// write "sidebar", "rules" and "refresh", and the hooks write "clean" and "favicons". Tests
// compare the whole list, so a repeated or misplaced step fails as surely as an absent one.
const QStringList kFinishSequence{
    QStringLiteral("start files"), QStringLiteral("start metadata"), QStringLiteral("sidebar"),
    QStringLiteral("rules"),       QStringLiteral("clean"),          QStringLiteral("refresh"),
    QStringLiteral("favicons"),
};

class Startup : public ::testing::Test {
  protected:
    // Observers are in place before a model exists, so nothing announced during opening can be
    // missed.
    void SetUp() override {
        auto& center = NotificationCenter::defaultCenter();
        tokens_.push_back(center.addObserver(QString(ZMDataModel::kReloadFiltersSidebarNotification), nullptr,
                                             nullptr, [this](const platform::Notification& n) {
                                                 // The sidebar notification is expected to carry
                                                 // neither a sender nor user info; the check runs at
                                                 // each delivery.
                                                 EXPECT_EQ(n.object, nullptr);
                                                 EXPECT_TRUE(n.userInfo.isEmpty());
                                                 journal.add(QStringLiteral("sidebar"));
                                             }));
        tokens_.push_back(center.addObserver(
            QString(kMonitorsShouldUpdateFromIndexSettingsNotification), nullptr, nullptr,
            [this](const platform::Notification&) { journal.add(QStringLiteral("rules")); }));
        tokens_.push_back(center.addObserver(QString(ZMDataModel::kItemsListShouldRefreshNotification),
                                             nullptr, nullptr, [this](const platform::Notification& n) {
                                                 // The observer is registered without a sender
                                                 // because every open() makes a new model. Comparing
                                                 // here with the current one leaves out refreshes
                                                 // sent for other objects.
                                                 if (n.object == model.get()) {
                                                     // Stored before the journal entry, so a test that
                                                     // has seen "refresh" or anything later reads the
                                                     // value belonging to that refresh.
                                                     refreshOnMainThread = DispatchQueue::isMainThread();
                                                     journal.add(QStringLiteral("refresh"));
                                                 }
                                             }));
        tokens_.push_back(center.addObserver(
            QString(kIndexSettingsChangedNotification), nullptr, nullptr,
            [this](const platform::Notification&) { journal.add(QStringLiteral("changed")); }));
    }

    // Opens the store as a launch would. The ASSERT inside only leaves this helper, so a calling
    // test carries on after a failure here.
    void open() {
        // The old model is closed before the new one is built, so two models never have the same
        // store file open from this fixture.
        model.reset();
        ZMDataModel::Configuration configuration;
        // A fixed path below the temporary home, so the next open() in the same test finds the
        // store this one left.
        configuration.dataDirectory = home.filePath(QStringLiteral(".local/share/Quenbrook"));
        configuration.inMemory = false;
        configuration.setupOnOpen = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ASSERT_NE(model->uiContext(), nullptr);
        // Bound right after creation, as the application does: the end of start-up comes later.
        ZMDataModel::StartupHooks hooks;
        hooks.fileSystemMonitor = {[this] { fileMonitor.startMonitoring(); },
                                   [this] { return fileMonitor.isMonitoring(); }};
        hooks.metadataMonitor = {[this] { metadataMonitor.startMonitoring(); },
                                 [this] { return metadataMonitor.isMonitoring(); }};
        hooks.cleanAllItems = [this] { journal.add(QStringLiteral("clean")); };
        hooks.fetchMissingFavicons = [this] {
            // The callback runs before the entry is written, so whatever it queues is already
            // queued when a test sees "favicons".
            if (onFavicons) {
                onFavicons();
            }
            journal.add(QStringLiteral("favicons"));
        };
        model->setStartupHooks(std::move(hooks));
        model->setBookmarks(folderAccess);
        model->setErrorPresenter(presenter);
    }

    // A store that went through first run and onboarding once; `withFilters` false deletes them all.
    void makeExistingStore(bool withFilters = true) {
        // On a fresh home this creates the store with its defaults; on a later call within the
        // same test it reopens the store already there.
        open();
        if (!withFilters) {
            model->performBlockOnUIAndWait([](ZMDataModel* dataModel, ManagedObjectContext* moc) {
                // The list is fetched once, before the first deletion, so deleting does not
                // disturb the loop.
                for (Filter* filter : dataModel->allFiltersSortedByPositionInMOC(moc)) {
                    dataModel->deleteFilter(filter, moc);
                }
            });
        }
        model->completeOnboardingAndStartMonitoring();
        // Closing earlier would cut start-up short and leave the store in a half-finished state
        // for the test that follows.
        ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
        // The model goes before the journal is cleared, so entries written while it closes are
        // wiped as well.
        model.reset();
        journal.clear();
    }

    // Lets everything already queued on the main loop, and what that queues in turn, run.
    static void settle() {
        bool done = false;
        // A std::function so that the lambda can call itself. Each hop passes through a zero-delay
        // block and then the main queue before the next: hop(6) leads to hop(5) and so on, and
        // hop(0) sets done after six round trips.
        std::function<void(int)> hop = [&](int left) {
            if (left == 0) {
                done = true;
                return;
            }
            platform::RunBlockAfterDelay(
                [&, left] { DispatchQueue::main().async([&, left] { hop(left - 1); }); }, 0);
        };
        hop(6);
        // The hops refer to locals of this function, so it has to stay here until the last one has
        // run.
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Members are destroyed in reverse order of declaration, so the home directory outlives the
    // model that keeps its store there.
    test::TempHome home;
    Journal journal;
    FakeMonitor fileMonitor{journal, QStringLiteral("files")};
    FakeMonitor metadataMonitor{journal, QStringLiteral("metadata")};
    std::shared_ptr<JournalFolderAccess> folderAccess = std::make_shared<JournalFolderAccess>(journal);
    std::shared_ptr<test::ScriptedPresenter> presenter = std::make_shared<test::ScriptedPresenter>();
    // Declared after the journal, monitors, folder access and presenter, and so destroyed before
    // them, since the hooks refer back into the fixture.
    std::unique_ptr<ZMDataModel> model;
    std::atomic<bool> refreshOnMainThread{false};
    // Runs where the favicon back-fill is queued.
    std::function<void()> onFavicons;

  private:
    // Keeps the observer tokens for as long as the fixture lives. Being last, they are destroyed
    // first, ahead of the journal their callbacks write to.
    std::vector<platform::ObserverToken> tokens_;
};

TEST_F(Startup, NewStoreWaitsForOnboardingThenFinishesOnce) {
    // Capturing begins before open(), because the onboarding message is logged while the store is
    // being opened or soon after.
    test::LogCapture log;
    open();
    settle();
    EXPECT_TRUE(model->waitingForOnboarding());
    EXPECT_FALSE(model->initialized());
    EXPECT_TRUE(journal.entries().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[Onboarding] fresh-data setup-required")));

    // Whoever asks early (the tracking settings) cannot start tracking behind the onboarding.
    model->finishInitialization();
    settle();
    EXPECT_FALSE(model->initialized());
    EXPECT_TRUE(journal.entries().isEmpty());

    model->completeOnboardingAndStartMonitoring();
    EXPECT_FALSE(model->waitingForOnboarding());
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    // Completing onboarding syncs folder access first, hence the extra "sync" ahead of the usual
    // sequence.
    EXPECT_EQ(journal.entries(), QStringList{QStringLiteral("sync")} + kFinishSequence);
    EXPECT_TRUE(model->initialized());
    // The 0 shows that completion was logged before start-up had finished; the repeated call
    // further down logs 1.
    EXPECT_TRUE(log.contains(QStringLiteral("[Onboarding] completed initialized=0")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Tracking] initialization FSEvents=1 Spotlight=1")));

    // Later calls change nothing outside.
    model->finishInitialization();
    model->completeOnboardingAndStartMonitoring();
    settle();
    EXPECT_EQ(journal.entries(), QStringList{QStringLiteral("sync")} + kFinishSequence);
    EXPECT_TRUE(log.contains(QStringLiteral("[Onboarding] completed initialized=1")));
}

TEST_F(Startup, ExistingStoreFinishesOnALaterPass) {
    makeExistingStore();
    test::LogCapture log;
    open();
    // No settle() before these checks: start-up ends on a later turn of the main loop, and
    // settling would let it finish. That delay is also what gives open() time to bind the hooks.
    EXPECT_FALSE(model->waitingForOnboarding());
    EXPECT_FALSE(model->initialized());
    EXPECT_TRUE(journal.entries().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    EXPECT_EQ(journal.entries(), kFinishSequence);
    EXPECT_TRUE(model->initialized());
    EXPECT_TRUE(log.contains(QStringLiteral("[Onboarding] existing-data setup-skipped")));
}

// Quitting during onboarding: the defaults were saved, so the next launch goes straight on.
TEST_F(Startup, QuitDuringOnboardingThenRelaunchFinishes) {
    open();
    settle();
    ASSERT_TRUE(model->waitingForOnboarding());
    // Closes the waiting model and opens the same directory again, without onboarding ever having
    // been completed.
    open();
    EXPECT_FALSE(model->waitingForOnboarding());
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    EXPECT_EQ(journal.entries(), kFinishSequence);
}

// A store that lost one built-in row is not new: no second set of defaults.
TEST_F(Startup, StoreMissingItsDocumentKindGetsNoSecondSetOfDefaults) {
    open();
    int filters = 0;
    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        // Counted before the deletion, to be compared with the count after the relaunch.
        filters = moc->count(Filter::requestAll());
        moc->deleteObject(dataModel->existingDataTypeWithTitle(QStringLiteral("DOCUMENT_DATA_TYPE"), moc));
    });
    bool saved = false;
    model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
    // The relaunch has to wait for the save to report back, or the deletion might not have reached
    // the file.
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    open();
    EXPECT_FALSE(model->waitingForOnboarding());
    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        EXPECT_EQ(dataModel->existingDataTypeWithTitle(QStringLiteral("DOCUMENT_DATA_TYPE"), moc), nullptr);
        // Five kinds are what is left of the first set after one deletion; a second set of
        // defaults would raise this count and the filter count.
        EXPECT_EQ(moc->count(DataType::requestAll()), 5);
        EXPECT_EQ(moc->count(Filter::requestAll()), filters);
    });
}

// The refresh after the filter pass comes from the shared child's queue, or from the main queue when
// there is no filter to apply.
TEST_F(Startup, RefreshAfterTheFilterPassComesFromTheRightQueue) {
    // Both rounds share one home, so the second removes the filters from the store that the first
    // left behind.
    for (const bool withFilters : {true, false}) {
        SCOPED_TRACE(withFilters ? "with filters" : "without filters");
        makeExistingStore(withFilters);
        open();
        ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
        EXPECT_EQ(journal.entries(), kFinishSequence);
        // With filters the refresh comes off the main thread and the flag is false; without them
        // it comes from the main thread and the flag is true.
        EXPECT_EQ(refreshOnMainThread.load(), !withFilters);
        model.reset();
        journal.clear();
    }
}

// The start-up's clean-up and filter pass leave every item registered in the shared child. Once the
// work queued there by the end of start-up is done, the child lets its objects go unless something
// in it is still unsaved; later work there reads the same items again.
class StartupRelease : public Startup, public ::testing::WithParamInterface<bool> {};

TEST_P(StartupRelease, TheSharedChildLetsGoOfItsObjectsUnlessSomethingIsUnsaved) {
    const bool unsavedChange = GetParam();
    // The pages are added in a session of their own and saved, so that the next start-up meets
    // them as stored rows.
    makeExistingStore();
    open();
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    QStringList addresses;
    model->performBlockOnUIAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        for (int i = 0; i < 5; ++i) {
            addresses << QStringLiteral("http://127.0.0.1:9/page/%1").arg(i);
            FileItem::fileItemWithURLString(addresses.last(), QStringLiteral("Page %1").arg(i), moc);
        }
    });
    bool saved = false;
    model->saveContextToPersistentStore(model->uiContext(), [&] { saved = true; });
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    model.reset();
    journal.clear();

    // This is the start-up being measured; the earlier ones only prepared the store.
    open();
    // open() returns before the end of start-up, so the callback set here is in place when the
    // favicon hook runs.
    if (unsavedChange) {
        // Queued on the shared child where the back-fill goes, ahead of the release.
        onFavicons = [this] {
            model->performBlock([](ZMDataModel*, ManagedObjectContext* moc) {
                // front() needs at least one item, which the five saved pages guarantee.
                FileItem* item = moc->fetchAs<FileItem>(FileItem::requestAll()).front();
                // The block ends without saving, which leaves the child with an unsaved change
                // when the release comes.
                item->setUrlTitle(QStringLiteral("Changed"));
            });
        };
    }
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    std::atomic<bool> read{false};
    size_t registered = 0;
    QStringList readAddresses;
    QStringList titles;
    model->performBlock([&](ZMDataModel*, ManagedObjectContext* moc) {
        // Read before the fetch below, because fetching registers objects again and would hide
        // whether the child had let go.
        registered = moc->registeredObjects().size();
        for (FileItem* item : moc->fetchAs<FileItem>(FileItem::requestAll())) {
            // Beside the pages, the built-in application items.
            if (!item->sourceURL().isEmpty()) {
                readAddresses << item->sourceURL();
            }
            titles << item->urlTitle();
        }
        // Set last: the test thread reads the plain variables above only after it has seen this
        // atomic flag.
        read = true;
    });
    ASSERT_TRUE(waitUntil([&] { return read.load(); }));
    // The fetch promises no order, while the addresses were built as page/0 to page/4 and are
    // already sorted.
    readAddresses.sort();
    EXPECT_EQ(readAddresses, addresses);
    if (unsavedChange) {
        // The pass registered every item; the unsaved title keeps them, and it is still there.
        EXPECT_GE(registered, 5u);
        EXPECT_TRUE(titles.contains(QStringLiteral("Changed")));
    } else {
        EXPECT_EQ(registered, 0u);
        EXPECT_FALSE(titles.contains(QStringLiteral("Changed")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupRelease, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Turns the parameter into a readable suffix for the test name.
                             return std::string(info.param ? "WithAnUnsavedChange" : "WithEverythingSaved");
                         });

// When the save before the end of start-up fails, tracking stays off for this run.
TEST_F(Startup, FailedSaveBeforeTheEndLeavesTrackingOff) {
    makeExistingStore();
    open();
    // Refuses only saves of the UI context; an empty result lets saves of other contexts go
    // through. It is set after open() returns and before the main loop runs, in time for the save
    // that precedes the end of start-up.
    model->setSaveInterceptorForTesting([ui = model->uiContext().get()](const ManagedObjectContext* context) {
        return context == ui ? std::optional<platform::Error>(test::injectedSaveError()) : std::nullopt;
    });
    settle();
    EXPECT_FALSE(model->initialized());
    EXPECT_TRUE(journal.entries().isEmpty());
}

// A changed folder choice after start-up: saved first, then access, monitors, list, completion.
TEST_F(Startup, OnboardingFolderChangeIsSavedThenAnnounced) {
    makeExistingStore();
    open();
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    journal.clear();

    // The new row exists only in this child context until it is handed over to be applied.
    const auto scratch = model->newMainChildContext();
    model->performAndWaitInContext(scratch, [](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        dataModel->insertSettingType(IndexSettingsTypeWatchedFolder, QStringLiteral("~/Projects"), moc);
    });
    bool rowInStore = false;
    bool completed = false;
    model->applyOnboardingFolderChanges(scratch, [&] {
        journal.add(QStringLiteral("done"));
        completed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_EQ(journal.entries(), (QStringList{QStringLiteral("sync"), QStringLiteral("rules"),
                                              QStringLiteral("changed"), QStringLiteral("done")}));
    model->performBlockOnParentAndWait([&](ZMDataModel*, ManagedObjectContext* root) {
        // A root without pending changes that counts exactly one such row shows that the row has
        // gone on to the store rather than stopping in memory.
        rowInStore =
            !root->hasChanges() && root->count(IndexSettings::requestAllWhere(
                                       IndexSettingsAttributes::value(), QStringLiteral("~/Projects"))) == 1;
    });
    EXPECT_TRUE(rowInStore);
}

// The user's own desktop entries, made after first run, are watched from the next start-up on.
TEST_F(Startup, OwnDesktopEntriesMadeLaterAreWatchedAtTheEnd) {
    if (!QFileInfo(QStringLiteral("/usr/share/applications")).isDir()) {
        GTEST_SKIP() << "no installed desktop entries on this machine, so no default to add to";
    }
    makeExistingStore();
    // Made only after first run, so the defaults written then could not have included this folder.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".local/share/applications"))));
    open();
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    QStringList watched;
    model->performBlockOnUIAndWait([&](ZMDataModel* dataModel, ManagedObjectContext* moc) {
        for (IndexSettings* row : dataModel->watchedFoldersInMOC(moc)) {
            watched << row->value();
        }
    });
    // The order counts: the default folder comes first, then the added one, kept in its tilde form
    // and not as the expanded path.
    EXPECT_EQ(watched, (QStringList{QStringLiteral("/usr/share/applications"),
                                    QStringLiteral("~/.local/share/applications")}));
}

TEST_F(Startup, TestModeNeverFinishes) {
    makeExistingStore();
    // Set only after the store is prepared, because makeExistingStore() waits for a start-up that
    // finishes, and under this variable none does.
    qputenv(ZMDataModel::kTestEnvironmentVariable, "1");
    open();
    settle();
    // Removed before the checks, so that later tests in the same process start up normally.
    qunsetenv(ZMDataModel::kTestEnvironmentVariable);
    EXPECT_FALSE(model->initialized());
    EXPECT_TRUE(journal.entries().isEmpty());
}

// Asked from another thread: reported once, on the main thread, and start-up still finishes.
TEST_F(Startup, OffMainThreadCallIsReportedOnceAndGoesOn) {
    test::LogCapture log;
    open();
    settle();
    // Lifts the wait directly instead of completing onboarding, so no "sync" entry is expected
    // below.
    model->setWaitingForOnboarding(false);
    for (int i = 0; i < 2; ++i) {
        // Each thread is joined before the next begins, so the two calls come one after the other.
        std::thread([&] { model->continueAfterDataModelIsReady(); }).join();
    }
    ASSERT_TRUE(waitUntil([&] { return journal.contains(QStringLiteral("favicons")); }));
    settle();
    // Two calls, yet the sequence appears once.
    EXPECT_EQ(journal.entries(), kFinishSequence);
    EXPECT_FALSE(presenter->calledOffMainThread);
    // The alerts are guarded by the presenter's own mutex, so it is held while they are compared.
    std::lock_guard lock(presenter->mutex);
    EXPECT_EQ(presenter->alerts,
              QStringList{QStringLiteral(
                  "Tell to developer|continueAfterDataModelIsReady is not on the main thread|OK|")});
    // Every off-thread call is logged, two here, while the alert above is shown once.
    EXPECT_EQ(log.countContaining(QStringLiteral("continueAfterDataModelIsReady is not on Main Thread!")), 2);
}

}  // namespace
