#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "tracking/HookmarkState.h"
#include "tracking/RetentionCleaner.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QObject;
class QTimer;

namespace quenbrook {

class FileItem;
class Filter;
class ApplicationRelevance;
class FaviconBackFill;
class FaviconProvider;
class FileManager;
class QBIndexSettings;
class ScriptingSnapshot;
class WebPageCapture;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// The model of the list the user sees: the stored items narrowed by the chosen filter, the type
// settings, the search text, the item type and, per application, by relevance to the application that
// owns the panel. The other jobs it answers for are each a class of its own, which it owns and calls:
// the age and size limits (`RetentionCleaner`), captured web pages (`WebPageCapture`), missing favicons
// (`FaviconBackFill`), Hookmark (`HookmarkState`), the scripting snapshot (`ScriptingSnapshot`) and
// which items concern an application (`ApplicationRelevance`).
//
// The list state is used on the main thread; fetches run on the UI context, relevance and upkeep on
// the data model's shared child context.
class QBItemsManager {
  public:
    using Block = std::function<void()>;
    using IndexSet = std::set<qsizetype>;

    static constexpr QLatin1StringView kMainThreadOnlyMessage{"Should be called on main thread only"};

    // The Hookmark editions, in the order they are looked for.
    static constexpr QLatin1StringView kHookmarkBundleID = HookmarkState::kBundleID;
    static constexpr QLatin1StringView kHookmarkStoreBundleID = HookmarkState::kStoreBundleID;

    // Timing of the upkeep.
    static constexpr std::chrono::milliseconds kTickInterval{60'000};
    static constexpr std::chrono::milliseconds kPendingCleanDelay = RetentionCleaner::kPendingCleanDelay;
    static constexpr qint64 kInactiveCleanSeconds = 3600;

    // Sort orders and item types.
    enum SortType : int { SortByDate = 0, SortByName = 1 };
    enum ItemTypeFilter : int { ItemTypeFiles = 0, ItemTypeWebPages = 1, ItemTypeAll = 2 };

    // The path test (path, rules, file manager, context, forced); the index processor's by default.
    using PathTest =
        std::function<bool(const QString& path, const QBIndexSettings& indexSettings,
                           FileManager& fileManager, platform::ManagedObjectContext* moc, bool forcePass)>;
    // The same test of many paths at once (paths, forced or not, rules), a verdict for each in their
    // order; the index processor's, which reads the files on a few threads, when the path test is
    // its too.
    using PathsTest =
        std::function<std::vector<bool>(const std::vector<QString>& paths, const std::vector<bool>& forcePass,
                                        const QBIndexSettings& indexSettings)>;

    // What the manager works with. Empty members take the program's own.
    struct Services {
        ZMDataModel* dataModel = nullptr;
        std::shared_ptr<FaviconProvider> favicons;
        std::shared_ptr<ApplicationRelevance> applications;
        // Runs a block on the main queue after a delay.
        std::function<void(std::chrono::milliseconds, Block)> scheduleOnMain;
        PathTest pathTest;
        // Unset with a path test of the caller's: the clean-up then asks `pathTest` item by item.
        PathsTest pathsTest;
        // Whether an application with this identifier runs. Hookmark has no Linux edition, so by
        // default nothing is found.
        std::function<bool(const QString& bundleID)> isApplicationRunning;
        // Runs a script synchronously; true when it finished without an error. There is no scripting
        // host here, so by default every script fails.
        std::function<bool(const QString& source)> runScript;
        // Starts the 60 s tick and follows the application's active state (tests drive both by hand).
        bool observeApplication = true;
    };

    // The one instance, made on first use (thread-safe) and kept until exit. It also cleans up on
    // every "IndexSettingsChangedNotification".
    static QBItemsManager* sharedItemsManager();

    QBItemsManager();
    explicit QBItemsManager(Services services);
    ~QBItemsManager();
    QBItemsManager(const QBItemsManager&) = delete;
    QBItemsManager& operator=(const QBItemsManager&) = delete;

    // ---- list settings; the setters only store, the caller refreshes ----
    int sortType() const;
    void setSortType(int sortType);
    int itemTypeFilter() const;
    void setItemTypeFilter(int itemTypeFilter);
    // The chosen sidebar filter (UI context), or null for all items.
    Filter* filter() const;
    void setFilter(Filter* filter);
    QString appBundleID() const;
    void setAppBundleID(const QString& bundleID);
    QDateTime dateSince() const;
    void setDateSince(const QDateTime& date);
    unsigned limit() const;
    void setLimit(unsigned limit);
    // Stored lower-cased.
    QString textFilter() const;

    // The date order (newest first) and the two orders by sort type.
    static std::vector<platform::SortDescriptor> dateSortDescriptors();
    static std::vector<platform::SortDescriptor> sortDescriptorsForSortType(int sortType);

    // ---- refreshing ----
    // Refetches and refilters; the block runs on the main thread once `filteredItems` is in place.
    void refreshWithCompletionBlock(Block block = {});
    // Stores a lower-cased copy of the text and refilters the current items without fetching. While
    // the search entries of a refresh are still read, `provisional` (when given) runs once a list
    // for the text is in place from the items whose entries are known (the items the refresh brought
    // in come later); `completion` runs with the whole list.
    void setTextFilter(const QString& text, Block completion = {}, Block provisional = {});
    // Takes items deleted from the UI context out of the list without a fetch (a clean-up that cuts
    // tens of thousands of items saves them a slice at a time); the block runs on the main thread once
    // `filteredItems` is in place. A fetch under way leaves them out of its list; in per-application
    // mode or with a fetch limit (which would bring other items in) it refreshes instead.
    void removeDeletedItems(std::vector<FileItem*> deleted, Block block = {});
    void filterCurrentWithCompletion(Block block = {});
    // Whether what the search reads of the current items is in place, so a search runs without
    // waiting for the refresh's preparation.
    bool searchEntriesReady() const;
    // The items relevant to the application, in their order. On the items' context queue.
    std::vector<FileItem*> processItems(const std::vector<FileItem*>& items, const QString& forBundleID);

    // ---- the list ----
    // The shown list, shared rather than copied: a long list is held once however many views keep it.
    // Never null; a new list replaces it as a whole.
    using ItemList = std::shared_ptr<const std::vector<FileItem*>>;
    std::vector<FileItem*> filteredItems() const;
    ItemList sharedFilteredItems() const;
    unsigned totalFilteredCount() const;
    unsigned bgCompletionsInitiated() const { return generation_.load(); }
    qsizetype countOfItems() const;                // main thread
    FileItem* itemAtIndex(qsizetype index) const;  // main thread
    // The item's index, or -1.
    qsizetype indexOfItem(const FileItem* item) const;
    qsizetype indexOfItem(const FileItem* item, qsizetype location, qsizetype length) const;
    std::vector<FileItem*> itemsAtIndexes(const IndexSet& indexes) const;
    QStringList allFilteredPaths() const;
    // Stored counts on the UI context: web pages, and file items (type "file" or none).
    unsigned countOfURLItems();
    unsigned countOfFileItems();

    // ---- selection ----
    std::vector<FileItem*> selectedItems() const;
    // False when the indexes equal the cached ones; otherwise, unless frozen, the selection becomes
    // the items at the indexes. Either way the cached indexes are dropped.
    bool noteSelectionChangeTo(const IndexSet& indexes);
    void freezeSelectionChange();
    void unfreezeSelectionChange();
    IndexSet indexesOfSelectedItems();

    // ---- upkeep ----
    // The retention clean-up: size and age limits and the tracking rules. A call during a run makes
    // exactly one more run, 60 s after this one ends. The work is the retention cleaner's.
    void cleanAllItems();
    // Deletes every item that is neither a favorite nor flagged. Blocks (main thread).
    void removeAllItems();
    // The 60 s tick: Hookmark state, then the inactivity rule.
    void timerTick();
    void applicationDidResignActive();
    void applicationDidBecomeActive();
    QDateTime resignActiveTime() const;
    bool isCleanRunning() const;
    bool isCleanPending() const;

    // ---- web pages ----
    using Completion = std::function<void()>;
    void addURLItem(const QString& url, const QString& title);
    void addURLItem(const QString& url, const QString& title, Completion completion);
    void addURLItem(const QString& url, const QString& title, const std::optional<QByteArray>& faviconData);
    void addURLItem(const QString& url, const QString& title, const std::optional<QByteArray>& faviconData,
                    Completion completion);
    void addURLItem(const QString& url, const QString& title, const std::optional<QByteArray>& faviconData,
                    const QString& sourceApplicationName, Completion completion);
    // Stores a web page; any thread. An item with exactly this address is updated and moved to the top,
    // otherwise one is created. The completion runs on the main queue after the save.
    void addURLItem(const QString& url, const QString& title, const std::optional<QByteArray>& faviconData,
                    const QString& sourceApplicationName, const QString& diagnosticID, Completion completion);
    // The favicon back-fill's: every stored web page without a favicon, four fetches at a time.
    void fetchMissingFavicons();
    // Fetches the favicon of one web page (on the context's queue).
    void fetchFaviconForURLItem(FileItem* item);

    // ---- Hookmark ----
    void updateIsHookEnabled();
    // The first running edition, or null.
    QString detectHookmarkBundleID();
    bool isAppRunningWithBundleID(const QString& bundleID);
    bool isHookRunning();
    bool isHookScriptable();
    bool isHookEnabled() const;
    QString hookmarkBundleID() const;
    // The script that tells whether the edition answers scripting.
    static QString hookScriptSource(const QString& bundleID);

    // ---- scripting ----
    // Applications never; folders only while "Show Folders" is on.
    static platform::Predicate appleScriptEntriesPredicate();
    void refreshForAppleScript();
    std::vector<FileItem*> allItemsForAppleScript() const;
    // Null when the index is outside the snapshot or the item is gone.
    FileItem* itemForAppleScriptAtIndex(qsizetype index) const;

  private:
    ZMDataModel* dataModel() const;
    void runFilter(Block block, Block provisional = {});
    // Fetches the list's items for the current settings on the list context and installs them, then
    // runs the blocks. On the UI context's queue.
    void startListFetch(ZMDataModel* model, platform::ManagedObjectContext* moc, std::vector<Block> blocks);
    // The fetched IDs whose objects the UI context looks up, and the items found so far.
    struct FetchedIDs {
        std::vector<platform::ManagedObjectID> ids;
        size_t next = 0;
        std::vector<FileItem*> items;
    };
    // How many of them one main-loop pass looks up: objects the UI context makes for the first time
    // cost some microseconds each, which 1,024 keep to a few milliseconds on a busy machine.
    static constexpr size_t kObjectsLookupSlice = 1024;
    void collectFetchedItems(ZMDataModel* model, platform::ManagedObjectContext* ui,
                             std::shared_ptr<FetchedIDs> fetched, std::vector<Block> blocks);
    void installFetchedItems(std::vector<FileItem*> items, platform::ManagedObjectContext* moc,
                             std::vector<Block> blocks);
    void setFilteredItems(ItemList items);
    qsizetype indexOfItemLocked(const FileItem* item, qsizetype location, qsizetype length) const;
    void scheduleOnMain(std::chrono::milliseconds delay, Block block);

    Services services_;

    mutable std::mutex mutex_;  // the list state below
    // The fetched list; without a filter the shown list is this same list.
    ItemList currentItems_ = std::make_shared<const std::vector<FileItem*>>();
    // The refresh fetch. Main thread only, like the UI context.
    std::shared_ptr<platform::ManagedObjectContext> listContext_;
    bool listFetchRunning_ = false;
    // Refreshes asked for while a fetch runs: they share one fetch after it.
    std::vector<Block> refreshesAfterFetch_;
    // Items deleted while a fetch runs, left out of its list, and the blocks of their removal, run
    // once that list is in place.
    std::unordered_set<const FileItem*> removedDuringFetch_;
    std::vector<Block> blocksAfterFetch_;
    // What the search and the item type read of each current item. A refresh hands the list to a
    // context of its own (a child of the UI context, so it sees unsaved changes made there), which
    // reads and folds the values off the main thread and hands the table back; the list is shown
    // at once, a search waits for the table (a keystroke meanwhile shows what the last table holds).
    //
    // An entry's text is the folded name, title and address, each after a separator no typed text
    // holds, so a keystroke makes one search per item: Latin-1 when `latin1`, otherwise UTF-16 code
    // units. The texts of all entries sit one after another in one block, so an entry costs its
    // text and 16 bytes, without an allocation of its own.
    struct SearchEntry {
        FileItem* item = nullptr;
        quint32 offset = 0;  // in the table's texts
        quint32 length : 30 = 0;
        quint32 isURL : 1 = 0;
        quint32 latin1 : 1 = 0;
    };
    struct SearchTable {
        std::vector<SearchEntry> entries;
        QByteArray texts;
        QByteArrayView textOf(const SearchEntry& entry) const {
            return QByteArrayView(texts.constData() + entry.offset, entry.length);
        }
    };
    // The table of the last refresh, so the next one reads and folds only the items that are new or
    // changed since (an objects-did-change of the UI context drops what it names). Shared with the
    // preparing context's thread, which never touches the objects themselves. An item is named by
    // the object itself: an object is only freed after a delete or a reset, and both are in the
    // notification, so an address is never reused while its entry is taken from the table.
    struct SearchCache {
        std::mutex mutex;
        std::shared_ptr<const SearchTable> table;
        // Items of the table whose entries are out of date.
        std::unordered_set<const FileItem*> dropped;
    };
    enum class SearchEntriesState { Ready, Preparing, Missing };
    // The table the search reads (main thread, under `mutex_`); null while none is in place.
    std::shared_ptr<const SearchTable> searchTable_;
    // Items taken out of the list since the table was made, whose entries the search passes over.
    std::unordered_set<const FileItem*> removedFromTable_;
    SearchEntriesState searchEntriesState_ = SearchEntriesState::Ready;
    // Filter runs that need the entries while they are prepared; run when they arrive.
    std::vector<Block> filtersWaitingForEntries_;
    // Main thread only, like the UI context.
    std::shared_ptr<SearchCache> searchCache_ = std::make_shared<SearchCache>();
    std::shared_ptr<platform::ManagedObjectContext> searchContext_;
    const platform::ManagedObjectContext* searchCacheContext_ = nullptr;
    platform::ObserverToken searchCacheToken_;
    unsigned searchGeneration_ = 0;
    unsigned searchRunsInFlight_ = 0;
    // Objects changed on the UI context while entries were prepared (their values may have been
    // read before the change), and whether the context was reset meanwhile.
    std::unordered_set<const FileItem*> changedDuringPreparation_;
    bool resetDuringPreparation_ = false;
    // Items taken out of the list, or deleted, while its entries were prepared: their entries are left
    // out (a deleted item matches nothing, and its row goes with the removal that follows).
    std::unordered_set<const FileItem*> removedDuringPreparation_;

    // The table for `items`, and in `read` how many of them were read (the others came from the
    // cache's table).
    static std::shared_ptr<const SearchTable> prepareSearchEntries(
        SearchCache& cache, platform::ManagedObjectContext& context, const std::vector<FileItem*>& items,
        const std::vector<platform::ManagedObjectID>& ids, size_t* read);
    static std::shared_ptr<const SearchTable> readSearchEntries(const std::vector<FileItem*>& items,
                                                                platform::ManagedObjectContext* moc);
    void prepareSearchEntriesFor(const ItemList& items, platform::ManagedObjectContext* moc);
    void installSearchEntries(unsigned generation, std::shared_ptr<const SearchTable> table);
    // The current items whose known entries (the last table, without the entries dropped since) hold
    // the text and pass the type filter, in the current order.
    ItemList filterKnownEntries(const ItemList& current, const QString& text, int itemType) const;
    // Calls `take` with each entry of `table` that `text` (lower case) and the type filter let through.
    template <typename Take>
    static void forEachMatch(const SearchTable& table, const QString& text, int itemType, Take take);
    void observeSearchCacheContext(platform::ManagedObjectContext* moc);
    int sortType_ = SortByDate;
    int itemTypeFilter_ = ItemTypeAll;
    Filter* filter_ = nullptr;
    QString textFilter_;
    QString appBundleID_;
    QDateTime dateSince_;
    unsigned limit_ = 0;
    ItemList filteredItems_ = std::make_shared<const std::vector<FileItem*>>();
    unsigned totalFilteredCount_ = 0;
    std::vector<FileItem*> selectedItems_;
    std::optional<IndexSet> cachedSelectionIndexes_;
    int selectionFreeze_ = 0;
    bool refreshedOnce_ = false;
    std::atomic<unsigned> generation_{0};
    // The alive flag of per-application runs still under way; cleared when the manager goes.
    std::shared_ptr<std::atomic<bool>> alive_;

    QDateTime resignActiveTime_;

    // The jobs the manager hands on, each to a class of its own.
    std::unique_ptr<RetentionCleaner> cleaner_;
    std::unique_ptr<FaviconBackFill> faviconBackFill_;
    std::unique_ptr<WebPageCapture> pages_;
    std::unique_ptr<HookmarkState> hookmark_;
    std::unique_ptr<ScriptingSnapshot> scripting_;

    std::unique_ptr<QObject> connections_;
    std::unique_ptr<QTimer> tickTimer_;
    platform::ObserverToken settingsToken_;
    // The index processor's new items, which may take the items past the size limit.
    platform::ObserverToken addedItemsToken_;
};

}  // namespace quenbrook
