#pragma once

#include "model/QBInstallOrigin.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quenbrook {

namespace platform {
class MoveMap;
}  // namespace platform

class DataType;
class FileItem;
class Filter;
class FilterAttribute;
class IndexSettings;
class QBIndexSettings;
class ErrorPresenter;
class WatchedFolderAccess;

// The answer of the save at quit.
// `TerminateUnsaved`: quit, but the final save failed with nobody to ask, so the changes are lost.
enum TerminateReply : int { TerminateCancel = 0, TerminateNow = 1, TerminateUnsaved = 2 };

// The process-wide data model: opens the store, keeps the tree of contexts over it (root "Parent MOC"
// on its own queue, "UI MOC" on the main queue, the shared background child "Child MOC"), runs work
// on those contexts and carries saves up the tree into the store.
//
// Store-open contract: after creation `uiContext()` is null exactly when opening the store failed,
// and `storeInitializationError()` then says why; `setupContexts()` tries again.
class ZMDataModel {
  public:
    using Context = platform::ManagedObjectContext;
    using ContextPtr = std::shared_ptr<platform::ManagedObjectContext>;
    using Block = std::function<void(ZMDataModel* dataModel, platform::ManagedObjectContext* context)>;
    using Completion = std::function<void()>;
    using SaveFailure = std::function<void(const platform::Error& error)>;

    static constexpr QLatin1StringView kParentContextName{"Parent MOC"};
    static constexpr QLatin1StringView kUIContextName{"UI MOC"};
    static constexpr QLatin1StringView kChildContextName{"Child MOC"};
    static constexpr QLatin1StringView kMainChildContextName{"Child MOC with MainQueueConcurrency"};
    // Set (to anything) for a store in memory, with no file.
    static constexpr const char* kTestEnvironmentVariable = "ZMDATAMODEL_TEST";

    // Store metadata keys of the one-time data migrations.
    static constexpr QLatin1StringView kSourceAppNameMigrationKey{"MigrationSourceAppNameV2Completed"};
    static constexpr QLatin1StringView kBuiltInFilterScopesMigrationKey{
        "MigrationBuiltInFilterScopesV1Completed"};

    struct Configuration {
        // Where the store lives; empty: the program's data folder.
        QString dataDirectory;
        // The model; null: the program's model.
        std::shared_ptr<const platform::ManagedObjectModel> model;
        // A store in memory; unset: decided by ZMDATAMODEL_TEST.
        std::optional<bool> inMemory;
        // Fill a new store and go on to the end of start-up once the contexts exist. The program's
        // shared data model does; one made by a test starts empty and idle unless it asks.
        bool setupOnOpen = false;
        // Leaves the store closed and builds no contexts: whoever made it opens them.
        bool openLater = false;
    };

    // The one instance, made on the first call (on the main thread during launch). While its store is
    // being opened in the background, a call waits for that and builds the contexts itself.
    static ZMDataModel* sharedDataModel();
    // Starts opening the shared data model's store (preparation, migrations and reading every row) on
    // a worker, so the main thread goes on with the launch meanwhile; once only.
    static void startOpeningSharedDataModel();
    // Runs `opened` on the main queue with the shared data model once its store is open (or failed
    // to open, see storeInitializationError()) and its contexts exist; starts the opening when nobody
    // has. The contexts are built on the main thread, in the same pass that runs `opened`.
    static void whenSharedDataModelOpened(std::function<void(ZMDataModel*)> opened);
    // Test-only seam (the launch tests hold the store open through it): runs on the opening worker
    // before the store is touched. Set before the opening starts.
    static void setSharedOpeningHoldHook(std::function<void()> hook);
    // At the end of the program, once the main loop is closed: waits until the shared data model's
    // private contexts have run what is queued on them (a start-up pass or clean-up the quit came in
    // the middle of), so none of it still runs while the program's static objects go away. False
    // when some is still running after `timeout`.
    static bool finishSharedQueuedWork(std::chrono::milliseconds timeout);

    // Made and torn down by tests; the program uses sharedDataModel().
    explicit ZMDataModel(Configuration configuration);
    ~ZMDataModel();
    ZMDataModel(const ZMDataModel&) = delete;
    ZMDataModel& operator=(const ZMDataModel&) = delete;

    // ---- store and contexts ----
    // Opens the store when needed and builds the context tree; records why when it cannot.
    void setupContexts();
    // The coordinator, opening the store on first use; null while an opening error is recorded.
    std::shared_ptr<platform::PersistentStoreCoordinator> persistentStoreCoordinator();
    std::shared_ptr<const platform::ManagedObjectModel> managedObjectModel();
    QString applicationFilesDirectory() const;
    ContextPtr masterContext() const;
    ContextPtr uiContext() const;
    ContextPtr childContext() const;
    std::optional<platform::Error> storeInitializationError() const;
    void tearDownStack();
    // For the end of a large piece of work on the shared child (the start-up pass, a burst of file
    // events), queued behind it there: that context lets its objects go when it has nothing pending
    // (later work fetches what it needs again from the store's cached rows, and no block keeps an
    // object of it for a later one), the store's connection frees its cached pages, and the heap's
    // free pages go back to the system.
    void releaseIdleMemory();

    std::shared_ptr<WatchedFolderAccess> bookmarks() const;
    void setBookmarks(std::shared_ptr<WatchedFolderAccess> bookmarks);
    // Shows errors and the quit question; without one they are only logged.
    void setErrorPresenter(std::shared_ptr<ErrorPresenter> presenter);
    std::shared_ptr<ErrorPresenter> errorPresenter() const;
    // Test seam: pushes edits still open in the user interface into their contexts; false when one
    // cannot be committed. Called on the main thread. Without a hook there is nothing to commit, which
    // is the running program's case: no window edits stored values in place (the items list's inline
    // rename ends only by Return or Escape and acts at once), so only tests set it.
    void setCommitEditingHook(std::function<bool()> hook);

    // The start that follows opening (favorite paths, the save, monitors and the start-up pass) waits
    // until released: the launch lets it go on once its own steps are done.
    void deferStartUntilReleased();
    void releaseDeferredStart();

    bool initialized() const { return initialized_; }
    void setInitialized(bool value) { initialized_ = value; }
    bool waitingForOnboarding() const { return waitingForOnboarding_; }
    void setWaitingForOnboarding(bool value) { waitingForOnboarding_ = value; }

    // ---- work on a context; every block gets the data model and the context ----
    void performBlock(Block block);                // shared child, asynchronously
    void performBlockAndWait(const Block& block);  // a new short-lived child, synchronously
    void performBlockOnUI(Block block);
    void performBlockOnUIAndWait(const Block& block);
    void performBlockOnParent(Block block);
    void performBlockOnParentAndWait(const Block& block);
    void performInContext(const ContextPtr& context, Block block);
    void performAndWaitInContext(const ContextPtr& context, const Block& block);

    // Children of the UI context; the caller owns them.
    ContextPtr newChildContext();
    ContextPtr newMainChildContext();

    // ---- saves ----
    // Saves the context and every ancestor, level by level, into the store; the completion runs on
    // the main queue once the store was written, and not at all when a level fails.
    void saveContextToPersistentStore(const ContextPtr& context, const QString& diagnosticID,
                                      Completion completionBlock);
    void saveContextToPersistentStore(const ContextPtr& context, Completion completionBlock);
    // The same, and when a level fails (after the usual logging and alert) `failureBlock` runs on the
    // main queue with that level's error: windows that save edits say so instead of closing as saved.
    void saveContextToPersistentStore(const ContextPtr& context, Completion completionBlock,
                                      SaveFailure failureBlock);
    // Saves the context into its parent and, with `upToParent`, each further ancestor below the root;
    // never the root itself.
    void saveChildContext(const ContextPtr& context, bool upToParent, Completion completionBlock);
    void saveChildContext(const ContextPtr& context, Completion completionBlock);
    // Saves the root asynchronously on its queue; a failure is logged and presented on the main queue.
    void save();
    // The save at quit, on the main thread.
    TerminateReply applicationShouldTerminate();
    bool getTemporaryMOIDsForInsertObjectsInMOC(Context* context);

    // ---- fetching and errors ----
    std::vector<platform::ManagedObject*> executeFetchRequest(const platform::FetchRequest& fetchRequest,
                                                              Context* moc);
    std::vector<platform::ManagedObject*> objectsWithObjectIDs(
        const std::vector<platform::ManagedObjectID>& ids, Context* moc);
    void handleError(const platform::Error& error);
    void endFailureEpisode();
    // Whether the error (or one it was caused by) is a save of the store that failed.
    static bool isSaveFailure(const platform::Error& error);
    static void nameContext(Context* context, const QString& as);
    static QString nameOfContext(const Context* context);

    // ---- data migrations and install origin ----
    void runDataMigrationsForStore(platform::PersistentStore* store);
    bool migrateSourceApplicationNameFromInfoDictUsingCoordinator(
        const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator);
    bool migrateBuiltInFilterScopesUsingCoordinator(
        const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator);
    void backfillInstallOriginForStore(platform::PersistentStore* store, const QString& directory);
    QBInstallOrigin installOrigin();

    // ---- tracking-rule rows (IndexSettings) ----
    // None of these saves, except refreshBookmarkForURL. Rows without a value are skipped by every
    // reader.

    // Inserts one row and answers it.
    IndexSettings* insertSettingType(qint32 type, const QString& withValue, Context* moc);
    // One row per value, in the values' order.
    std::vector<IndexSettings*> insertSettingsOfType(qint32 type, const QStringList& withValues,
                                                     Context* moc);
    // The watched-folder rows (type 0).
    std::vector<IndexSettings*> watchedFoldersInMOC(Context* moc);
    // Watched folder value -> its bookmark data (IndexSettings::nullBookmark() when it has none);
    // read synchronously in a short-lived child context.
    QVariantMap allWatchedFoldersWithBooksmarks();
    // The rule dictionaries of every row with a value, in fetch order; read synchronously on the UI
    // context, so never call it from a block the main thread waits for.
    QVariantList indexSettingsAsDictionaries();
    // A rule set filled from every row of the context, read synchronously on its queue.
    QBIndexSettings indexSettingsObjectFromMOC(Context* moc);
    // The same in a new short-lived child context.
    QBIndexSettings indexSettingsObject();
    // Tells the monitors to reload: the rule dictionaries travel in the user info under "Rules".
    void postNotificationForMonitorsWithIndexSettings();
    // Tells the items list to clean up under changed rules.
    void postIndexSettingsChangedNotification();
    // Renews the bookmark of the watched folder at `url`, asynchronously on the shared child, and
    // saves up to (not into) the root.
    void refreshBookmarkForURL(const QUrl& url);
    // Watches the user's own desktop entries when the installed ones are watched and they are not.
    void addSystemApplicationsIfNeededWithMOC(Context* moc);
    // Rewrites excluded paths in the UI context with the real home written as "~".
    void fixFullPathExcludes();

    // ---- item queries and favorites ----
    // None of these saves; each runs on the queue of the context it is given (or the item's own).
    // Every query sees the context's unsaved changes.

    // What the general item query answers: the items, or with `onlyIDs` their object IDs.
    struct ItemQueryResult {
        std::vector<FileItem*> items;
        std::vector<platform::ManagedObjectID> ids;
    };
    // The request of the general item query, for running it on a context of one's own.
    static platform::FetchRequest itemsRequest(const platform::Predicate& predicate,
                                               const std::vector<platform::SortDescriptor>& sort,
                                               const QDateTime& since, unsigned limit);
    // The items matching `predicate` (default: all), sorted by `sort`, with a `modDate` later than
    // `since` when that is valid, at most `limit` of them (0: no limit).
    ItemQueryResult itemsWithPredicate(const platform::Predicate& predicate,
                                       const std::vector<platform::SortDescriptor>& sort,
                                       const QDateTime& since, unsigned limit, bool onlyIDs, Context* moc);
    std::vector<FileItem*> itemsWithPredicate(const platform::Predicate& predicate,
                                              const std::vector<platform::SortDescriptor>& sort,
                                              const QDateTime& since, unsigned limit, Context* moc);
    // The item whose `fullpath` is exactly `path`, or null.
    FileItem* itemWithFullPath(const QString& path, Context* moc);
    // The items whose `fullpath` is one of `paths`, in path order (the store's string ordering);
    // rows that share a path come out next to each other.
    std::vector<FileItem*> itemsWithPaths(const QStringList& paths, Context* moc);
    // The same, with each item's path at its place in `itemPaths`.
    std::vector<FileItem*> itemsWithPaths(const QStringList& paths, Context* moc,
                                          std::vector<QString>* itemPaths);
    // The same items in the order the store finds them, each with its path at its place in
    // `itemPaths`: for a caller that puts them in order by other means.
    std::vector<FileItem*> itemsWithPathsInAnyOrder(const QStringList& paths, Context* moc,
                                                    std::vector<QString>* itemPaths);
    // Every item; passes over all items use this.
    std::vector<FileItem*> allFileItemsInBatchesInMOC(Context* moc);
    std::vector<platform::ManagedObjectID> allFileItemsObjectIDsInMOC(Context* moc);
    // The favorites by `favoritePosition` (0-based, no gaps).
    std::vector<FileItem*> sortedFavoriteFileItemInMOC(Context* moc);
    // The same favorites in the same order, found a slice of the items at a time: for a private
    // context, which then never holds the contexts above it (the UI context among them) for a read of
    // the whole store, so the main thread waits at most for a slice.
    std::vector<FileItem*> sortedFavoriteFileItemsInSlicesInMOC(Context* moc);
    int countOfFavoritesInMOC(Context* moc);

    // Deletes the item with exactly this path, if there is one.
    void removeFileItemWithPath(const QString& path, Context* moc);
    // Deletes every item inside `folder` (by path component: "~/Doc" never touches "~/Documents").
    void removeFilesInsideFolder(const QString& folder, Context* moc);
    // Deletes every web item whose `sourceURL` begins with `prefix`; file items are never touched.
    void removeURLItemsMatchingPrefix(const QString& prefix, Context* moc);
    // Sets `flagged` and brings the item's membership in the flagged-only filters up to date.
    void setFlag(bool flag, FileItem* fileItem);
    // Marks the item (required) as a favorite at the end of the order, or unmarks it and closes the
    // gap. Marking a favorite again changes nothing.
    void setFavorite(bool flag, FileItem* fileItem);
    // Moves the favorite at index `from` to index `toPosition` of the list without it (0-based).
    void moveFavoriteFromPosition(int from, int toPosition, Context* moc);
    // Makes the item a favorite at `atPosition` (0-based; the list's length appends). An item that
    // already is a favorite is moved there.
    void insertFavorite(FileItem* item, int atPosition);
    // Follows favorite files that were moved (through their bookmarks and the moves the event
    // stream recorded) and refreshes the moved items' filter memberships. The favorites are found a
    // slice of the items at a time.
    void refreshFavoriteFilePathsInMOC(Context* moc);
    void refreshFavoriteFilePathsInMOC(Context* moc, const platform::MoveMap* moves);
    // A new item for the existing file at `url`, marked or unmarked as a favorite; null when there
    // is no such file.
    FileItem* addFileItemWithURL(const QUrl& url, bool favorite, Context* moc);

    // ---- filter membership and filter mutations ----
    // Filter positions are 1-based and kept without gaps. None of these saves.

    std::vector<Filter*> activeFiltersInMOC(Context* moc);
    std::vector<Filter*> activeFiltersByPositionInMOC(Context* moc);
    // The flagged-only filters.
    std::vector<Filter*> flaggedFiltersInMOC(Context* moc);
    std::vector<Filter*> allFiltersSortedByPositionInMOC(Context* moc);
    int numberOfFiltersInMoc(Context* moc);
    // The filter of the UI context with this object URI, or null. Main thread.
    Filter* filterWithURIRepresentation(const QUrl& uri);

    // A new filter at the last position.
    Filter* insertFilterWithTitle(const QString& title, const QString& iconName, Context* moc);
    // Deletes the filter (its rule rows go with it) and renumbers the rest.
    void deleteFilter(Filter* filter, Context* moc);
    // Moves the filter at 1-based position `from` to `toPosition` and renumbers all.
    void moveFilterAtPosition(int from, int toPosition, Context* moc);
    void moveFilter(Filter* filter, int toPosition);
    // Renumbers all filters 1 to n in their present order.
    void adjustFilterPositionsInMOC(Context* moc);
    // One new rule row, not yet attached to a filter.
    FilterAttribute* insertAttributeType(qint32 type, const QString& withValue, Context* moc);
    // One new rule row per value, in the values' order.
    std::vector<FilterAttribute*> insertFilterAttributesOfType(qint32 type, const QStringList& withValues,
                                                               Context* moc);

    // Brings the item's membership in each filter up to date, on the item's context queue.
    void updateFilterMembershipsForFileItem(FileItem* item, const std::vector<Filter*>& filters);
    // Brings every item's membership in each filter up to date on the shared child, saves the child
    // into the UI context (never further) and then runs the completion on the child's queue. Any
    // thread. With no filters, only the completion runs, on the main queue. A failed save runs no
    // completion.
    void processAllFileItemsWithFilters(const std::vector<Filter*>& filters, Completion completionBlock);

    // ---- built-in content of a new store (ZMDataModel+BuiltIns.cpp) ----
    // The file kinds, the built-in filters, the default tracking rules and the default favorites. They
    // go into the UI context on the main thread at first run; nothing here saves.

    // The folders the desktop names, in the terms the built-in content uses: the Applications folder
    // of the local domain is the system's desktop-entry folder; Pictures, Movies and Downloads of the
    // user domain are the XDG user folders Pictures, Videos and Download.
    enum class SearchPathDirectory { Applications, Pictures, Movies, Downloads };
    enum class SearchPathDomain { User, Local };
    // The folder of that kind and domain as the desktop reports it: set, existing and not the home
    // folder itself (xdg-user-dirs writes $HOME for a folder the user turned off). None otherwise.
    static std::optional<QString> reportedDirectory(SearchPathDirectory directory, SearchPathDomain domain);

    // The six file kinds, in their fixed order; each insert answers its row.
    void insertDefaultDataTypesInMOC(Context* moc);
    DataType* insertDocumentsDataTypeInMOC(Context* moc);
    DataType* insertImagesDataTypeInMOC(Context* moc);
    DataType* insertVideoDataTypeInMOC(Context* moc);
    DataType* insertAudioDataTypeInMOC(Context* moc);
    DataType* insertFolderDataTypeInMOC(Context* moc);
    DataType* insertApplicationDataTypeInMOC(Context* moc);
    // Matched exactly; null when there is none.
    DataType* existingDataTypeWithTitle(const QString& title, Context* moc);
    std::vector<DataType*> allDataTypesSortedByTitleInMOC(Context* moc);

    // The built-in filters, in their fixed order; Downloads and Dropbox only when their folder exists.
    void insertDefaultFiltersInMOC(Context* moc);
    // A built-in filter placed after the filters already in the context, admitting files and not
    // links; with a data type title, the existing kind of that title is required (none: nothing).
    Filter* builtInFilterWithTitle(const QString& title, const QString& icon, const QString& andDataTypeTitle,
                                   Context* moc);
    Filter* builtInFilterWithTitle(const QString& title, const QString& icon, Context* moc);
    // A built-in filter with one included-folder rule for `folder` ("~" form); nothing inserted and
    // null when the folder does not exist.
    Filter* builtInFilterWithIncludedFolder(const QString& folder, const QString& title, const QString& icon,
                                            Context* moc);
    // The same for the user-domain folder of that kind, when the desktop reports one.
    Filter* builtInFilterWithDirectoryKind(SearchPathDirectory kind, const QString& title,
                                           const QString& icon, Context* moc);

    // The default tracking rules, in their fixed order.
    void insertDefaultIndexSettingsInMOC(Context* moc);
    // A watched folder for the reported folder of that kind (links resolved, real home as "~").
    void includeFolderWithDirectory(SearchPathDirectory directory, SearchPathDomain domain, Context* moc);
    void includeFolderWithDirectory(SearchPathDirectory directory, Context* moc);
    // A watched folder (include) or an excluded path (exclude) for `path`, when it names an existing
    // folder once "~" is expanded against the real home; stored with the real home as "~".
    void includeFolderIfExists(const QString& path, Context* moc);
    void excludeFolderIfExists(const QString& path, Context* moc);
    // The user's own desktop entries beside the system's, when that folder exists.
    void addSystemApplicationsWithMOC(Context* moc);

    // The two default favorites: the Pictures folder, then the Applications folder.
    void insertDefaultFileItemsAndFavoritesInMOC(Context* moc);
    // A folder URL fit to be a default favorite: links resolved; none for an invalid URL or for a
    // folder inside the container home when the container and the real home differ.
    static std::optional<QUrl> defaultFavoriteURLForURL(const QUrl& url, const QString& containerHome,
                                                        const QString& realHome);

    // ---- first-run setup and the end of start-up (ZMDataModel+Setup.cpp) ----
    // Store metadata key: the date a new store was first set up.
    static constexpr QLatin1StringView kDBVersionKey{"DBVersion"};
    // Store metadata key: true while the first import of the recently-used list is still to be saved.
    static constexpr QLatin1StringView kRecentlyUsedImportPendingKey{"RecentlyUsedImportPending"};
    // Posted on the main thread at the end of start-up, no object: the filters sidebar reloads.
    static constexpr QLatin1StringView kReloadFiltersSidebarNotification{"ReloadFiltersSidebarNotification"};
    // Posted with the data model as object once every filter was re-applied at the end of start-up.
    static constexpr QLatin1StringView kItemsListShouldRefreshNotification{
        "ItemsListShouldRefreshNotification"};

    // What the end of start-up reaches outside the store; bound by the application at launch. An
    // unbound hook is skipped.
    struct StartupHooks {
        // The two monitors of file use, started in this order; `isMonitoring` is asked for the log line
        // once the rules were posted to them.
        struct Monitor {
            std::function<void()> start;
            std::function<bool()> isMonitoring;
        };
        Monitor fileSystemMonitor;
        Monitor metadataMonitor;
        // The items manager's clean-up of the list under the current rules.
        std::function<void()> cleanAllItems;
        // The items manager's fetch of missing favicons, after the filter pass (on the shared
        // child's queue, or the main queue without filters).
        std::function<void()> fetchMissingFavicons;
        // Once the start-up filter pass was saved (same queue as `fetchMissingFavicons`).
        std::function<void()> startupPassFinished;
    };
    void setStartupHooks(StartupHooks hooks);

    // Run by setupContexts() once the contexts exist, on the main thread: fills a new store (one with
    // neither file kinds nor filters) and waits for onboarding, or goes on to the end of start-up.
    void setupDataModelIfNeeded();
    // Writes "DBVersion" (now) into the store metadata; it reaches the file with the next save.
    void recordDBVersion();
    // Whether this store still waits for its first import of the recently-used list: set when a new
    // store is filled, cleared once that import was saved. A start that ends before then (a full
    // disk, a kill) leaves it set, so the next start still looks back a whole day. A store made before
    // the key existed has done its import. Any thread.
    bool recentlyUsedImportPending();
    // The first import was saved (or found nothing to import); written with the next save.
    void recordRecentlyUsedImportDone();
    // Schedules, for the next pass of the main loop, the favorites' refresh, a save and then
    // finishInitialization(). Never finishes with ZMDATAMODEL_TEST set.
    void continueAfterDataModelIsReady();
    // The end of start-up, main thread: rules to the monitors, clean-up and a full filter pass. Runs
    // once, and not while onboarding is still pending.
    void finishInitialization();
    // Called by the onboarding when the user has finished it (its folder choices already saved).
    void completeOnboardingAndStartMonitoring();
    // Called by the onboarding run again after start-up: saves `context` into the store, then syncs
    // the folder access and announces the changed rules; the completion runs on the main queue.
    void applyOnboardingFolderChanges(const ContextPtr& context, Completion completionBlock);

    // Test seam: an error returned for a context makes that context's next save fail with it.
    using SaveInterceptor =
        std::function<std::optional<platform::Error>(const platform::ManagedObjectContext*)>;
    void setSaveInterceptorForTesting(SaveInterceptor interceptor);

  private:
    void saveLevelsToPersistentStore(const ContextPtr& context, const QString& diagnosticID,
                                     Completion completionBlock, SaveFailure failureBlock);
    void recordError(const platform::Error& error);
    // The contexts over the store (opened here unless it is already): setupContexts() without
    // forgetting an opening error recorded before.
    void buildContexts();
    // On the main queue after the worker opened the shared store.
    static void finishSharedOpening();
    // Saves on the calling thread, which must own the context.
    bool saveContextNow(Context* context, platform::Error* error);
    bool commitEditing();

    const QString dataDirectory_;
    const std::optional<bool> inMemory_;
    const bool setupOnOpen_;

    mutable std::mutex mutex_;      // guards the fields below that other threads read
    QString failureEpisodeReason_;  // the reason of the failures since the last good save
    std::shared_ptr<const platform::ManagedObjectModel> model_;
    std::shared_ptr<platform::PersistentStoreCoordinator> coordinator_;
    ContextPtr masterContext_;
    ContextPtr uiContext_;
    ContextPtr childContext_;
    std::optional<platform::Error> storeInitializationError_;
    std::shared_ptr<WatchedFolderAccess> bookmarks_;
    std::shared_ptr<ErrorPresenter> presenter_;
    std::function<bool()> commitEditingHook_;
    SaveInterceptor saveInterceptor_;

    // Set when the tree is torn down; merges still queued for the shared child then do nothing.
    std::shared_ptr<std::atomic<bool>> childInvalidated_;
    platform::ObserverToken uiDidSaveToken_;

    StartupHooks startupHooks_;      // main thread only
    bool startDeferred_ = false;     // under mutex_
    bool deferredStartDue_ = false;  // under mutex_
    // Work queued for later holds this weakly and does nothing once the data model is gone.
    const std::shared_ptr<const bool> lifetime_ = std::make_shared<const bool>(true);

    std::atomic<bool> initialized_{false};
    std::atomic<bool> waitingForOnboarding_{false};
};

}  // namespace quenbrook
