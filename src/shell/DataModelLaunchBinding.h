#pragma once

#include "shell/LaunchDataModel.h"

#include <functional>

namespace quenbrook {

// The shared data model as launching and quitting use it.
class DataModelLaunchBinding : public LaunchDataModel {
  public:
    // Runs once the shared data model exists (in the same pass of the main loop that made it, so
    // before its own start goes on): the program binds the data model's start-up hooks there.
    using ObtainedHook = std::function<void(ZMDataModel*)>;

    // Over the shared data model, obtained by obtainSharedDataModel(); or over the given one (tests).
    explicit DataModelLaunchBinding(ZMDataModel* dataModel = nullptr, ObtainedHook obtained = {});

    void obtainSharedDataModel() override;
    // Over the shared data model, whose store is opened on a worker; over a given one, at once.
    void obtainSharedDataModelWithoutBlocking(std::function<void()> obtained) override;
    void launchStepsDone() override;
    bool hasUIContext() const override;
    std::optional<platform::Error> storeInitializationError() const override;
    void setupContexts() override;
    bool hasStore() const override;
    std::optional<QSet<QString>> filterIconAssetIdentifiers() override;
    // On the shared child, a slice of the items at a time; on the UI context when there is no child.
    void readFavoritePaths(std::function<void(QStringList)> read) override;
    QString filterTitleForURI(const QString& uri) override;
    void syncWatchedFolderAccess() override;
    int watchedFoldersWithBookmarkCount() override;
    bool initialized() const override;
    bool waitingForOnboarding() const override;
    void completeOnboardingAndStartMonitoring() override;
    QString applicationFilesDirectory() const override;
    void whenBackgroundWorkIsDone(int timeoutMs, std::function<void()> then) override;
    TerminateReply applicationShouldTerminate() override;

    ZMDataModel* dataModel() const { return dataModel_; }

  private:
    void runObtainedHook();

    ZMDataModel* dataModel_;
    ObtainedHook obtained_;
};

}  // namespace quenbrook
