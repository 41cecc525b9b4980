/*
 * Takes a data model from an opened store to a running program: it fills an empty store with
 * defaults, runs the last start-up steps and takes over from onboarding. setupDataModelIfNeeded
 * goes straight on for a store with content; for a new one it inserts the defaults, marks
 * onboarding as pending and saves. Both paths lead to continueAfterDataModelIsReady, which
 * refreshes the favorites, saves them and has finishInitialization called once that save succeeds.
 * The deferral flag can hold this chain back, and the onboarding and initialized flags decide
 * whether finishInitialization does its work. Completions that may run late test a weak copy of
 * lifetime_ before they use the model.
 */
#include "kit/ErrorPresenter.h"
#include "kit/logging/Log.h"
#include "model/DataType.h"
#include "model/Filter.h"
#include "model/WatchedFolderAccess.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/HeapSettings.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <atomic>

namespace quenbrook {

using platform::DispatchQueue;

namespace {

constexpr QLatin1StringView kFreshDataLog{"[Onboarding] fresh-data setup-required"};
constexpr QLatin1StringView kExistingDataLog{"[Onboarding] existing-data setup-skipped"};
constexpr QLatin1StringView kWrongThreadLog{"continueAfterDataModelIsReady is not on Main Thread!"};

// The wrong-thread alert is shown once per process.
std::atomic<bool> wrongThreadAlertShown{false};

}  // namespace

// The work is queued on the shared child context, so the call returns before anything has been
// released. Object pointers fetched from that context earlier must not be used once the block has
// run.
void ZMDataModel::releaseIdleMemory() {
    performBlock([](ZMDataModel* model, platform::ManagedObjectContext* moc) {
        // A reset would throw unsaved changes away, so a context that has some is left alone until
        // a later call finds it without any.
        if (!moc->hasChanges()) {
            moc->reset();
            moc->releaseDroppedObjects();
        }
        if (const auto coordinator = model->persistentStoreCoordinator();
            coordinator && coordinator->store()) {
            coordinator->store()->releaseCachedPages();
        }
        // Comes last, so that what the reset and the page cache have just given up can go back as
        // well.
        platform::releaseFreeHeapPages();
    });
}

// Must be called before finishInitialization, which reads the hooks without a lock and copies two
// of them into its completion. Hooks may be left empty: each one is tested before it is called.
void ZMDataModel::setStartupHooks(StartupHooks hooks) {
    startupHooks_ = std::move(hooks);
}

// ---- first run ------------------------------------------------------------------------------

void ZMDataModel::setupDataModelIfNeeded() {
    // Without setupOnOpen_ the store stays as it was found, and start-up is not continued from
    // here.
    const ContextPtr ui = uiContext();
    if (!ui || !setupOnOpen_) {
        return;
    }
    // New means neither file kinds nor filters: a store that lost one built-in row keeps the rest
    // of its content and never gets a second set of defaults.
    bool isNew = false;
    // A count that fails leaves isNew false, so a store that could not be read is treated as
    // existing and gets no defaults on top of its content. With 0 file kinds and 3 filters the
    // result is false too; only 0 and 0 makes the store new.
    performBlockOnUIAndWait([&](ZMDataModel*, Context* context) {
        platform::Error error;
        const int dataTypes = context->count(DataType::requestAll(), &error);
        const int filters = error.isNull() ? context->count(Filter::requestAll(), &error) : 0;
        if (!error.isNull()) {
            handleError(error);
            return;
        }
        isNew = dataTypes == 0 && filters == 0;
    });

    if (!isNew) {
        fixFullPathExcludes();
        QB_LOG_DEBUG(QString(kExistingDataLog));
        continueAfterDataModelIsReady();
        return;
    }

    QB_LOG_INFO(QString(kFreshDataLog));
    performBlockOnUIAndWait([](ZMDataModel* dataModel, Context* context) {
        dataModel->insertDefaultDataTypesInMOC(context);
        dataModel->insertDefaultFiltersInMOC(context);
        dataModel->insertDefaultIndexSettingsInMOC(context);
        dataModel->insertDefaultFileItemsAndFavoritesInMOC(context);
    });
    recordDBVersion();
    // Set before the save is asked for, because the save's completion reads the flag. If it were
    // still false there, start-up would finish before the user had chosen any folders.
    setWaitingForOnboarding(true);
    const std::weak_ptr<const bool> alive = lifetime_;
    saveContextToPersistentStore(ui, [this, alive] {
        // Normally onboarding is still running here and finishes start-up itself.
        if (alive.lock() && !waitingForOnboarding()) {
            continueAfterDataModelIsReady();
        }
    });
}

void ZMDataModel::recordDBVersion() {
    const auto coordinator = persistentStoreCoordinator();
    platform::PersistentStore* store = coordinator ? coordinator->store() : nullptr;
    if (!store) {
        return;
    }
    // The map is a copy: it is taken, changed and put back whole, so the keys written by others,
    // such as the migration marks, stay in place.
    QVariantMap metadata = store->metadata();
    metadata.insert(QString(kDBVersionKey), platform::Clock::now());
    // Written with the new store's defaults: the first import is still to come.
    metadata.insert(QString(kRecentlyUsedImportPendingKey), true);
    store->setMetadata(metadata);
}

bool ZMDataModel::recentlyUsedImportPending() {
    const auto coordinator = persistentStoreCoordinator();
    const platform::PersistentStore* store = coordinator ? coordinator->store() : nullptr;
    // A store without the key reads as not pending, because an invalid QVariant converts to false.
    // The same answer comes back while no store is open.
    return store && store->metadata().value(QString(kRecentlyUsedImportPendingKey)).toBool();
}

void ZMDataModel::recordRecentlyUsedImportDone() {
    const auto coordinator = persistentStoreCoordinator();
    platform::PersistentStore* store = coordinator ? coordinator->store() : nullptr;
    if (!store) {
        return;
    }
    QVariantMap metadata = store->metadata();
    // remove() returns how many entries it took out. Zero means that nothing was pending, so a
    // repeated call neither replaces the metadata nor writes to the file.
    if (metadata.remove(QString(kRecentlyUsedImportPendingKey)) == 0) {
        return;
    }
    store->setMetadata(metadata);
    // Into the file now rather than with the next save of items, which this run may never make.
    const ContextPtr root = masterContext();
    if (!root) {
        return;
    }
    // The block holds the coordinator and asks it for the store again when it runs, rather than
    // keeping the bare store pointer from above across the wait in the queue.
    root->perform([coordinator] {
        platform::PersistentStore* opened = coordinator->store();
        platform::Error error;
        if (!opened || !opened->writeMetadata(&error)) {
            QB_LOG_WARN(
                QStringLiteral("[Tracking] first recently-used import not recorded: %1; the next start "
                               "looks back a day again")
                    .arg(error.message));
            return;
        }
        QB_LOG_INFO(QStringLiteral("[Tracking] first recently-used import recorded"));
    });
}

// ---- the end of start-up --------------------------------------------------------------------

void ZMDataModel::deferStartUntilReleased() {
    // Until releaseDeferredStart is called, continueAfterDataModelIsReady only notes that it was
    // asked.
    std::lock_guard lock(mutex_);
    startDeferred_ = true;
}

void ZMDataModel::releaseDeferredStart() {
    bool due = false;
    {
        // Clearing the deferral and taking the note happen under one lock. A request from another
        // thread therefore either leaves its note before this point, and is served below, or finds
        // the deferral gone and runs by itself. Several notes add up to one start.
        std::lock_guard lock(mutex_);
        startDeferred_ = false;
        due = std::exchange(deferredStartDue_, false);
    }
    if (due) {
        continueAfterDataModelIsReady();
    }
}

void ZMDataModel::continueAfterDataModelIsReady() {
    {
        // The test and the note share one lock with releaseDeferredStart, so a request cannot fall
        // between the two.
        std::lock_guard lock(mutex_);
        if (startDeferred_) {
            deferredStartDue_ = true;
            return;
        }
    }
    // A call from another thread is reported but not refused: the remaining work is still posted
    // to the main queue at the end.
    const bool onMainThread = DispatchQueue::isMainThread();
    if (!onMainThread) {
        QB_LOG_ERROR(QString(kWrongThreadLog));
        // The alert's once-per-process mark is used up only if there is a presenter, since that is
        // tested first. A call made before the presenter is set does not cost the later alert.
        std::shared_ptr<ErrorPresenter> presenter;
        {
            std::lock_guard lock(mutex_);
            presenter = presenter_;
        }
        // Alerts are built on the main thread only.
        if (presenter && !wrongThreadAlertShown.exchange(true)) {
            DispatchQueue::main().async([presenter] {
                presenter->runAlert(
                    platform::StringTable::text("Tell to developer"),
                    platform::StringTable::text("continueAfterDataModelIsReady is not on the main thread"),
                    platform::StringTable::text("OK"), QString());
            });
        }
    }
    // With the test variable set, the chain ends here, so finishInitialization is not reached by
    // this path.
    if (qEnvironmentVariableIsSet(kTestEnvironmentVariable)) {
        return;
    }

    const std::weak_ptr<const bool> alive = lifetime_;
    // The UI context is looked up when this runs, not when it is queued, so a stack torn down in
    // between is noticed as null.
    auto finish = [this, alive] {
        if (!alive.lock()) {
            return;
        }
        const ContextPtr ui = uiContext();
        if (!ui) {
            return;
        }
        // Passed on as the completion of the save below. A save that fails does not call it, and
        // start-up then stays unfinished.
        Completion initialize = [this, alive] {
            if (alive.lock()) {
                finishInitialization();
            }
        };
        const ContextPtr child = childContext();
        if (!child) {
            performBlockOnUIAndWait([](ZMDataModel* dataModel, Context* context) {
                dataModel->refreshFavoriteFilePathsInMOC(context);
            });
            saveContextToPersistentStore(ui, std::move(initialize));
            return;
        }
        // The favorites are followed on the shared child: finding them reads every item, which on the
        // main thread held it for longer than a frame over a large store. Its save brings what moved
        // into the UI context and writes that one too, as the save of the UI context did.
        performInContext(child,
                         [initialize = std::move(initialize)](ZMDataModel* dataModel, Context* context) {
                             dataModel->refreshFavoriteFilePathsInMOC(context);
                             // Runs on the child's queue and carries the favorites through the
                             // child, the UI context and the root. The completion is posted to the
                             // main queue only after all three saves.
                             dataModel->saveContextToPersistentStore(context->shared_from_this(), initialize);
                         });
    };
    if (onMainThread) {
        platform::RunBlockAfterDelay(std::move(finish), 0);
    } else {
        // The calling thread may have no event loop to run it; the work belongs to the main thread.
        DispatchQueue::main().async(std::move(finish));
    }
}

void ZMDataModel::finishInitialization() {
    // More than one request can lead here, for example one from the opening and one from the end
    // of onboarding. This test keeps the monitors from being started a second time.
    if (initialized()) {
        QB_LOG_DEBUG(QStringLiteral("[Tracking] initialization already finished"));
        return;
    }
    if (waitingForOnboarding()) {
        // The onboarding finishes start-up once the user has chosen the folders to watch.
        QB_LOG_DEBUG(QStringLiteral("[Tracking] initialization deferred until onboarding completes"));
        return;
    }
    const ContextPtr ui = uiContext();
    if (!ui) {
        return;
    }
    performBlockOnUIAndWait([](ZMDataModel* dataModel, Context* context) {
        dataModel->addSystemApplicationsIfNeededWithMOC(context);
    });
    // Set before the hooks run, so a hook that leads back here finds the work already claimed.
    setInitialized(true);

    const StartupHooks::Monitor& fileSystemMonitor = startupHooks_.fileSystemMonitor;
    const StartupHooks::Monitor& metadataMonitor = startupHooks_.metadataMonitor;
    if (fileSystemMonitor.start) {
        fileSystemMonitor.start();
    }
    if (metadataMonitor.start) {
        metadataMonitor.start();
    }

    platform::NotificationCenter::defaultCenter().post(QString(kReloadFiltersSidebarNotification));
    postNotificationForMonitorsWithIndexSettings();
    QB_LOG_INFO(QStringLiteral("[Tracking] initialization FSEvents=%1 Spotlight=%2")
                    .arg(fileSystemMonitor.isMonitoring && fileSystemMonitor.isMonitoring() ? 1 : 0)
                    .arg(metadataMonitor.isMonitoring && metadataMonitor.isMonitoring() ? 1 : 0));

    if (startupHooks_.cleanAllItems) {
        startupHooks_.cleanAllItems();
    }

    // The filters are fetched from the UI context and belong to it; only the list of pointers
    // leaves the block.
    std::vector<Filter*> filters;
    performBlockOnUIAndWait([&](ZMDataModel* dataModel, Context* context) {
        filters = dataModel->allFiltersSortedByPositionInMOC(context);
    });
    // Copied, so that the completion owns its two hooks and need not read startupHooks_ when the
    // pass ends.
    const std::function<void()> fetchMissingFavicons = startupHooks_.fetchMissingFavicons;
    const std::function<void()> startupPassFinished = startupHooks_.startupPassFinished;
    const std::weak_ptr<const bool> alive = lifetime_;
    processAllFileItemsWithFilters(filters, [this, alive, fetchMissingFavicons, startupPassFinished] {
        if (!alive.lock()) {
            return;
        }
        // What the pass freed goes back before the list and the back-fill read the items.
        performBlock([](ZMDataModel*, platform::ManagedObjectContext*) { platform::releaseFreeHeapPages(); });
        platform::NotificationCenter::defaultCenter().post(QString(kItemsListShouldRefreshNotification),
                                                           this);
        if (fetchMissingFavicons) {
            fetchMissingFavicons();
        }
        // The start-up's clean-up, filter pass and favicon look-up leave every item registered there.
        releaseIdleMemory();
        // releaseIdleMemory only queues its work, so this hook may be called before the memory has
        // been given back.
        if (startupPassFinished) {
            startupPassFinished();
        }
    });
}

// ---- onboarding -----------------------------------------------------------------------------

void ZMDataModel::completeOnboardingAndStartMonitoring() {
    QB_LOG_INFO(QStringLiteral("[Onboarding] completed initialized=%1").arg(initialized() ? 1 : 0));
    // Has to be cleared before start-up goes on, because finishInitialization returns early while
    // it is set.
    setWaitingForOnboarding(false);
    if (initialized()) {
        return;
    }
    if (const auto access = bookmarks()) {
        access->syncAccessWithDatabase();
    }
    continueAfterDataModelIsReady();
}

void ZMDataModel::applyOnboardingFolderChanges(const ContextPtr& context, Completion completionBlock) {
    const std::weak_ptr<const bool> alive = lifetime_;
    // The caller's completion runs even if the model has gone by then; only the model's own steps
    // are left out. After a failed save none of this runs.
    saveContextToPersistentStore(context, [this, alive, completionBlock = std::move(completionBlock)] {
        if (alive.lock()) {
            if (const auto access = bookmarks()) {
                access->syncAccessWithDatabase();
            }
            postNotificationForMonitorsWithIndexSettings();
            postIndexSettingsChangedNotification();
        }
        if (completionBlock) {
            completionBlock();
        }
    });
}

}  // namespace quenbrook
