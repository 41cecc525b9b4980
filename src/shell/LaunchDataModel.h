#pragma once

#include "model/ZMDataModel.h"
#include "platform/foundation/Error.h"

#include <QSet>
#include <QString>

#include <functional>

#include <optional>

namespace quenbrook {

// What launching and quitting need of the data model. The program binds the shared data model
// (DataModelLaunchBinding); tests bind a stand-in that records the calls.
// In the program: DataModelLaunchBinding (shell/DataModelLaunchBinding.h).
class LaunchDataModel {
  public:
    virtual ~LaunchDataModel() = default;

    // Obtains the shared data model: prepares the store, opens the contexts and, on an existing store,
    // schedules the rest of its start.
    virtual void obtainSharedDataModel() = 0;
    // The same without blocking the main thread: `obtained` runs on the main thread once the data model
    // is there (at once when it is ready already). The program's store is opened on a worker.
    virtual void obtainSharedDataModelWithoutBlocking(std::function<void()> obtained) {
        obtainSharedDataModel();
        obtained();
    }
    // The launch has run its steps: the data model's own start may go on.
    virtual void launchStepsDone() {}
    virtual bool hasUIContext() const = 0;
    virtual std::optional<platform::Error> storeInitializationError() const = 0;
    // "Try Again": opens the store and builds the contexts once more.
    virtual void setupContexts() = 0;
    // Whether the coordinator has an open store.
    virtual bool hasStore() const = 0;

    // The image icon identifiers of the filters; nothing when there are no filters at all.
    virtual std::optional<QSet<QString>> filterIconAssetIdentifiers() = 0;
    // Hands `read` the paths of the favorites, as stored (files and folders alike), on the main
    // thread; the program reads them off it.
    virtual void readFavoritePaths(std::function<void(QStringList)> read) { read({}); }
    // The title of the filter whose object URI is given; empty when it does not resolve to a titled filter.
    virtual QString filterTitleForURI(const QString& uri) = 0;
    // Syncs the access to the watched folders with the stored rules.
    virtual void syncWatchedFolderAccess() = 0;
    virtual int watchedFoldersWithBookmarkCount() = 0;

    virtual bool initialized() const = 0;
    virtual bool waitingForOnboarding() const = 0;
    virtual void completeOnboardingAndStartMonitoring() = 0;
    virtual QString applicationFilesDirectory() const = 0;

    // Runs `then` on the main queue once the shared background context has finished the work queued
    // on it so far (a save still running there included), or after `timeoutMs` at the latest. The
    // main thread keeps turning meanwhile, so that work may still wait for it.
    virtual void whenBackgroundWorkIsDone(int timeoutMs, std::function<void()> then) = 0;
    // The save at quit.
    virtual TerminateReply applicationShouldTerminate() = 0;
};

}  // namespace quenbrook
