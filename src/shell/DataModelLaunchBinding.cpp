/*
 * Forwards what launching and quitting ask to one ZMDataModel, held as a plain pointer that
 * nothing here deletes. The pointer is given at construction or set by an obtain call, which also
 * runs the obtained hook. Some queries answer false or empty while there is no model;
 * setupContexts, the reads of filters, favorites and watched folders, the onboarding call and
 * applicationShouldTerminate use the pointer unchecked, so they need a model first. Favorites are
 * read on the child context when there is one, the other store reads on the UI context.
 */
#include "shell/DataModelLaunchBinding.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/FilterIconDescriptor.h"
#include "model/IndexSettings.h"
#include "model/WatchedFolderAccess.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/store/Predicate.h"
#include "tracking/EventSink.h"

#include <atomic>
#include <chrono>

namespace quenbrook {

using platform::DispatchQueue;

// The hook does not run here, even when a model is given: it waits for the first obtain call.
DataModelLaunchBinding::DataModelLaunchBinding(ZMDataModel* dataModel, ObtainedHook obtained)
    : dataModel_(dataModel), obtained_(std::move(obtained)) {}

void DataModelLaunchBinding::obtainSharedDataModel() {
    if (!dataModel_) {
        dataModel_ = ZMDataModel::sharedDataModel();
    }
    runObtainedHook();
}

void DataModelLaunchBinding::obtainSharedDataModelWithoutBlocking(std::function<void()> obtained) {
    // With a model already there, the hook and `obtained` both run before this call returns.
    if (dataModel_) {
        runObtainedHook();
        obtained();
        return;
    }
    // The callback captures `this`, so the binding must still exist when the store has opened. The
    // hook goes before `obtained`, so that launch steps started there find the start-up hooks
    // bound.
    ZMDataModel::whenSharedDataModelOpened([this, obtained = std::move(obtained)](ZMDataModel* dataModel) {
        dataModel_ = dataModel;
        runObtainedHook();
        obtained();
    });
}

void DataModelLaunchBinding::runObtainedHook() {
    if (obtained_) {
        obtained_(dataModel_);
        // Emptied after its run, so later obtain calls do not bind the start-up hooks a second
        // time.
        obtained_ = nullptr;
    }
}

void DataModelLaunchBinding::launchStepsDone() {
    if (dataModel_) {
        dataModel_->releaseDeferredStart();
    }
}

bool DataModelLaunchBinding::hasUIContext() const {
    return dataModel_ && dataModel_->uiContext();
}

// Also empty while there is no model, so an empty answer alone does not prove that the store
// opened.
std::optional<platform::Error> DataModelLaunchBinding::storeInitializationError() const {
    return dataModel_ ? dataModel_->storeInitializationError() : std::nullopt;
}

void DataModelLaunchBinding::setupContexts() {
    dataModel_->setupContexts();
}

bool DataModelLaunchBinding::hasStore() const {
    if (!dataModel_) {
        return false;
    }
    const auto ui = dataModel_->uiContext();
    // A UI context can exist without an open store, so the check goes on through the coordinator
    // to the store itself.
    return ui && ui->persistentStoreCoordinator() && ui->persistentStoreCoordinator()->store();
}

namespace {

QStringList pathsOf(const std::vector<FileItem*>& favorites) {
    QStringList paths;
    for (FileItem* favorite : favorites) {
        // Favorites without a path are left out, so the list can be shorter than the favorites;
        // their order is kept.
        if (!favorite->fullpath().isEmpty()) {
            paths << favorite->fullpath();
        }
    }
    return paths;
}

}  // namespace

void DataModelLaunchBinding::readFavoritePaths(std::function<void(QStringList)> read) {
    // Without a child context the read happens on the calling thread and `read` runs before this
    // returns; with no UI context either, it gets an empty list.
    if (!dataModel_->childContext()) {
        const auto ui = dataModel_->uiContext();
        read(ui ? pathsOf(dataModel_->sortedFavoriteFileItemInMOC(ui.get())) : QStringList());
        return;
    }
    // Finding the favorites reads every item: on the main thread that held it for longer than a frame
    // over a large store.
    dataModel_->performBlock([read = std::move(read)](ZMDataModel* dataModel, ZMDataModel::Context* context) {
        // The capture computes the paths inside the block, while the child context is in use. Only
        // strings travel to the main queue, not FileItem pointers.
        DispatchQueue::main().async([read, paths = pathsOf(dataModel->sortedFavoriteFileItemsInSlicesInMOC(
                                               context))] { read(paths); });
    });
}

std::optional<QSet<QString>> DataModelLaunchBinding::filterIconAssetIdentifiers() {
    const auto ui = dataModel_->uiContext();
    if (!ui) {
        return std::nullopt;
    }
    const std::vector<Filter*> filters = dataModel_->allFiltersSortedByPositionInMOC(ui.get());
    // No filters gives nothing, whereas filters without image icons give an empty set; callers can
    // tell the two apart.
    if (filters.empty()) {
        return std::nullopt;
    }
    QSet<QString> identifiers;
    for (Filter* filter : filters) {
        const QVariantMap descriptor = filter->iconDescriptor();
        const QString value = descriptor.value(QString(FilterIconDescriptor::kValueKey)).toString();
        // Icons of another kind also carry a value, so the kind decides. Two filters with the same
        // image add one identifier to the set.
        if (descriptor.value(QString(FilterIconDescriptor::kKindKey)).toString() ==
                QString(FilterIconDescriptor::kKindImage) &&
            !value.isEmpty()) {
            identifiers.insert(value);
        }
    }
    return identifiers;
}

QString DataModelLaunchBinding::filterTitleForURI(const QString& uri) {
    const auto ui = dataModel_->uiContext();
    if (!ui || !ui->persistentStoreCoordinator()) {
        return {};
    }
    const auto id = ui->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri);
    if (!id) {
        return {};
    }
    // The URI may lead to an object that is not a Filter: the cast then gives null and the title
    // is empty.
    auto* filter = dynamic_cast<Filter*>(ui->existingObjectWithID(*id));
    return filter ? filter->title() : QString();
}

void DataModelLaunchBinding::syncWatchedFolderAccess() {
    if (const auto access = dataModel_->bookmarks()) {
        access->syncAccessWithDatabase();
    }
}

int DataModelLaunchBinding::watchedFoldersWithBookmarkCount() {
    const auto ui = dataModel_->uiContext();
    if (!ui) {
        return 0;
    }
    int count = 0;
    for (IndexSettings* row : dataModel_->watchedFoldersInMOC(ui.get())) {
        // Rows without a bookmark are not counted: three watched folders, one of them with an
        // empty bookmark, give 2.
        if (!row->bookmark().isEmpty()) {
            ++count;
        }
    }
    return count;
}

bool DataModelLaunchBinding::initialized() const {
    return dataModel_ && dataModel_->initialized();
}

// False before there is a model too, so false alone does not mean that onboarding is over.
bool DataModelLaunchBinding::waitingForOnboarding() const {
    return dataModel_ && dataModel_->waitingForOnboarding();
}

void DataModelLaunchBinding::completeOnboardingAndStartMonitoring() {
    dataModel_->completeOnboardingAndStartMonitoring();
}

QString DataModelLaunchBinding::applicationFilesDirectory() const {
    return dataModel_ ? dataModel_->applicationFilesDirectory() : QString();
}

void DataModelLaunchBinding::whenBackgroundWorkIsDone(int timeoutMs, std::function<void()> then) {
    const auto child = dataModel_ ? dataModel_->childContext() : nullptr;
    if (!child) {
        // Posted rather than called, so `then` never runs inside this call, even with nothing to
        // wait for.
        DispatchQueue::main().async(std::move(then));
        return;
    }
    // Explicit adds accepted just before the quit still wait for the batching delay; their batch goes
    // onto the child's queue ahead of the marker below.
    if (const auto sink = EventSink::shared()) {
        sink->processQueuedEventsNow();
    }
    // Whichever comes first runs `then`: the marker reaching the front of the child's queue, or the timeout.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The marker and the timer both outlive this call, so they share one flag and one callable.
    auto shared = std::make_shared<std::function<void()>>(std::move(then));
    auto runOnce = [done, shared] {
        // exchange returns the old value: the first caller sees false and runs `then`, the second
        // sees true and does nothing.
        if (!done->exchange(true)) {
            (*shared)();
        }
    };
    // The marker hops to the main queue, so `then` runs there and not on the child's queue.
    child->perform([runOnce] { DispatchQueue::main().async(runOnce); });
    DispatchQueue::main().after(std::chrono::milliseconds(timeoutMs), [done, runOnce] {
        // If the marker ran `then` after 200 ms of a 5000 ms timeout, the timer finds the flag set
        // and neither warns nor runs it again.
        if (!done->load()) {
            QB_LOG_WARN(QStringLiteral("[Launch] background save still running at quit; saving without it"));
            runOnce();
        }
    });
}

TerminateReply DataModelLaunchBinding::applicationShouldTerminate() {
    return dataModel_->applicationShouldTerminate();
}

}  // namespace quenbrook
