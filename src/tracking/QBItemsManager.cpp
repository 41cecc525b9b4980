#include "tracking/QBItemsManager.h"

#include "kit/FileManager.h"
#include "kit/SettingKeys.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/InternalInconsistency.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/AppRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/HeapSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreNotifications.h"
#include "platform/store/StringOrdering.h"
#include "tracking/ApplicationRelevance.h"
#include "tracking/FaviconBackFill.h"
#include "tracking/FaviconProvider.h"
#include "tracking/HookmarkState.h"
#include "tracking/ItemsOrder.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManagerSupport.h"
#include "tracking/RetentionCleaner.h"
#include "tracking/ScriptingSnapshot.h"
#include "tracking/WebPageCapture.h"

#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;
using platform::Predicate;
using platform::SortDescriptor;

using items_support::asFileItems;
using items_support::existingItem;
using items_support::postRefreshNotification;

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// The console line of a programming error; it goes past the leveled log on purpose.
void writeProgrammingError(const char* function, const void* object, const char* message) {
    std::fprintf(stderr, "%s(%p) %s\n", function, object, message);
}

std::vector<ManagedObjectID> idsOf(const std::vector<FileItem*>& items) {
    std::vector<ManagedObjectID> ids;
    ids.reserve(items.size());
    for (const FileItem* item : items) {
        ids.push_back(item->ManagedObject::objectID());
    }
    return ids;
}

// A caller's batch path test, which takes every path at once: the slices are gathered and tested
// together at the end.
class CollectedPathsTest : public PathsTestRun {
  public:
    CollectedPathsTest(QBItemsManager::PathsTest test, const QBIndexSettings& indexSettings)
        : test_(std::move(test)), settings_(indexSettings) {}
    void add(const std::vector<QString>& paths, const std::vector<bool>& forcePass) override {
        paths_.insert(paths_.end(), paths.begin(), paths.end());
        forced_.insert(forced_.end(), forcePass.begin(), forcePass.end());
    }
    std::vector<bool> verdicts() override { return test_(paths_, forced_, settings_); }

  private:
    QBItemsManager::PathsTest test_;
    QBIndexSettings settings_;
    std::vector<QString> paths_;
    std::vector<bool> forced_;
};

}  // namespace

// ---- creation ------------------------------------------------------------------------------------

QBItemsManager* QBItemsManager::sharedItemsManager() {
    static QBItemsManager* const shared = [] {
        auto* manager = new QBItemsManager();  // kept until exit
        manager->settingsToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            QString(kIndexSettingsChangedNotification), nullptr, nullptr,
            [manager](const platform::Notification&) { manager->cleanAllItems(); });
        Filter::setScriptingPredicate(
            [](const FileItem& item) { return appleScriptEntriesPredicate().evaluate(item); });
        return manager;
    }();
    return shared;
}

QBItemsManager::QBItemsManager() : QBItemsManager(Services()) {}

QBItemsManager::QBItemsManager(Services services)
    : services_(std::move(services)), alive_(std::make_shared<std::atomic<bool>>(true)) {
    if (!services_.favicons) {
        services_.favicons = FaviconProvider::fetcher();
    }
    if (!services_.applications) {
        services_.applications = ApplicationRelevance::shared();
    }
    // The program's own path test reads the files of a slice while the clean-up reads the next; a
    // caller's batch test has them all at once.
    const bool ownPathTests = !services_.pathTest;
    if (!services_.pathTest) {
        services_.pathTest = [](const QString& path, const QBIndexSettings& indexSettings,
                                FileManager& fileManager, ManagedObjectContext* moc, bool forcePass) {
            return QBIndexProcessor::sharedIndexProcessor()->pathPassesTests(path, indexSettings, fileManager,
                                                                             moc, forcePass);
        };
        if (!services_.pathsTest) {
            services_.pathsTest = [](const std::vector<QString>& paths, const std::vector<bool>& forcePass,
                                     const QBIndexSettings& indexSettings) {
                return QBIndexProcessor::sharedIndexProcessor()->pathsPassTests(paths, forcePass,
                                                                                indexSettings);
            };
        }
    }
    if (!services_.isApplicationRunning) {
        services_.isApplicationRunning = [](const QString&) { return false; };
    }
    if (!services_.runScript) {
        services_.runScript = [](const QString&) { return false; };
    }
    const auto dataModel = [this] { return this->dataModel(); };
    RetentionCleaner::Services cleaning;
    cleaning.dataModel = dataModel;
    cleaning.passesPathTest = [this](const QString& path, const QBIndexSettings& settings,
                                     FileManager& fileManager, ManagedObjectContext* moc, bool forced) {
        return services_.pathTest(path, settings, fileManager, moc, forced);
    };
    if (ownPathTests) {
        cleaning.startPathsTests = [](std::size_t capacity, const QBIndexSettings& indexSettings) {
            return QBIndexProcessor::sharedIndexProcessor()->startPathsTests(capacity, indexSettings);
        };
    } else if (services_.pathsTest) {
        cleaning.startPathsTests = [this](std::size_t, const QBIndexSettings& indexSettings) {
            return std::unique_ptr<PathsTestRun>(
                std::make_unique<CollectedPathsTest>(services_.pathsTest, indexSettings));
        };
    }
    cleaning.scheduleOnMain = [this](std::chrono::milliseconds delay, Block block) {
        scheduleOnMain(delay, std::move(block));
    };
    cleaner_ = std::make_unique<RetentionCleaner>(std::move(cleaning));
    // A burst of new files cuts the items back to the size limit while the program runs, once they
    // are past it by its margin, rather than at the next start.
    addedItemsToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(QBIndexProcessor::kIndexerAddedItemsNotification), nullptr, nullptr,
        [this](const platform::Notification& notification) {
            if (notification.userInfo.value(QString(QBIndexProcessor::kHasNewItemsKey)).toBool()) {
                cleaner_->cleanIfPastLimit();
            }
        });
    faviconBackFill_ = std::make_unique<FaviconBackFill>(dataModel, services_.favicons);
    pages_ = std::make_unique<WebPageCapture>(dataModel, services_.favicons, [this, alive = alive_] {
        if (*alive) {
            cleaner_->cleanIfPastLimit();
        }
    });
    hookmark_ = std::make_unique<HookmarkState>(services_.isApplicationRunning, services_.runScript);
    scripting_ = std::make_unique<ScriptingSnapshot>(dataModel);
    if (!services_.observeApplication) {
        return;
    }
    connections_ = std::make_unique<QObject>();
    tickTimer_ = std::make_unique<QTimer>();
    tickTimer_->setInterval(static_cast<int>(kTickInterval.count()));
    QObject::connect(tickTimer_.get(), &QTimer::timeout, connections_.get(), [this] { timerTick(); });
    tickTimer_->start();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, connections_.get(),
                         [this](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) {
                                 applicationDidBecomeActive();
                             } else if (!resignActiveTime().isValid()) {
                                 applicationDidResignActive();
                             }
                         });
    }
}

QBItemsManager::~QBItemsManager() {
    alive_->store(false);
    if (listContext_) {
        listContext_->waitForQueuedBlocks(std::chrono::seconds(5));
    }
    if (searchContext_) {
        // Its blocks use the cache they hold, never the manager; let them end before the context goes.
        searchContext_->waitForQueuedBlocks(std::chrono::seconds(5));
    }
}

ZMDataModel* QBItemsManager::dataModel() const {
    return services_.dataModel ? services_.dataModel : ZMDataModel::sharedDataModel();
}

void QBItemsManager::scheduleOnMain(std::chrono::milliseconds delay, Block block) {
    if (services_.scheduleOnMain) {
        services_.scheduleOnMain(delay, std::move(block));
    } else {
        DispatchQueue::main().after(delay, std::move(block));
    }
}

// ---- list settings -------------------------------------------------------------------------------

int QBItemsManager::sortType() const {
    std::lock_guard lock(mutex_);
    return sortType_;
}

void QBItemsManager::setSortType(int sortType) {
    std::lock_guard lock(mutex_);
    sortType_ = sortType;
}

int QBItemsManager::itemTypeFilter() const {
    std::lock_guard lock(mutex_);
    return itemTypeFilter_;
}

void QBItemsManager::setItemTypeFilter(int itemTypeFilter) {
    std::lock_guard lock(mutex_);
    itemTypeFilter_ = itemTypeFilter;
}

Filter* QBItemsManager::filter() const {
    std::lock_guard lock(mutex_);
    return filter_;
}

void QBItemsManager::setFilter(Filter* filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
}

QString QBItemsManager::appBundleID() const {
    std::lock_guard lock(mutex_);
    return appBundleID_;
}

void QBItemsManager::setAppBundleID(const QString& bundleID) {
    std::lock_guard lock(mutex_);
    appBundleID_ = bundleID;
}

QDateTime QBItemsManager::dateSince() const {
    std::lock_guard lock(mutex_);
    return dateSince_;
}

void QBItemsManager::setDateSince(const QDateTime& date) {
    std::lock_guard lock(mutex_);
    dateSince_ = date;
}

unsigned QBItemsManager::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

void QBItemsManager::setLimit(unsigned limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

QString QBItemsManager::textFilter() const {
    std::lock_guard lock(mutex_);
    return textFilter_;
}

std::vector<SortDescriptor> QBItemsManager::dateSortDescriptors() {
    return itemsNewestFirst();
}

std::vector<SortDescriptor> QBItemsManager::sortDescriptorsForSortType(int sortType) {
    static const std::vector<SortDescriptor> orders[] = {
        dateSortDescriptors(),
        {SortDescriptor{FileItemAttributes::sortFileName(), true}},
    };
    return orders[sortType == SortByName ? 1 : 0];
}

namespace {

// Keeps `slot` a child of the UI context `ui`, made anew when it is missing or belongs to another
// context; left empty when the model cannot make one under `ui` (a context made by hand).
void keepChildContext(std::shared_ptr<ManagedObjectContext>& slot, ZMDataModel* model,
                      ManagedObjectContext* ui, const QString& name) {
    if (slot && slot->parentContext().get() == ui) {
        return;
    }
    slot = model->newChildContext();
    if (slot && slot->parentContext().get() != ui) {
        slot.reset();
    }
    if (slot) {
        slot->setName(name);
    }
}

}  // namespace

namespace {

// Deleted items looked for in a long list: sorted, their address range checked first (objects made
// together lie together), so most items of the list cost a comparison or two.
class DeletedItems {
  public:
    explicit DeletedItems(const std::vector<FileItem*>& items) : items_(items.begin(), items.end()) {
        std::sort(items_.begin(), items_.end(), std::less<>());
    }
    bool contains(const FileItem* item) const {
        return !items_.empty() && !std::less<>()(item, items_.front()) &&
               !std::less<>()(items_.back(), item) &&
               std::binary_search(items_.begin(), items_.end(), item, std::less<>());
    }

  private:
    std::vector<const FileItem*> items_;
};

}  // namespace

// ---- refreshing ----------------------------------------------------------------------------------

void QBItemsManager::refreshWithCompletionBlock(Block block) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !refreshedOnce_;
        refreshedOnce_ = true;
    }
    if (first) {
        updateIsHookEnabled();
    }
    auto alive = alive_;
    dataModel()->performBlockOnUI(
        [this, alive, block = std::move(block)](ZMDataModel* model, ManagedObjectContext* moc) mutable {
            if (!*alive) {
                return;
            }
            if (listFetchRunning_) {
                // One more fetch after the running one, for every refresh asked for meanwhile: it starts
                // later than each of them, so it sees what each would have seen.
                refreshesAfterFetch_.push_back(std::move(block));
                return;
            }
            std::vector<Block> blocks;
            blocks.push_back(std::move(block));
            startListFetch(model, moc, std::move(blocks));
        });
}

void QBItemsManager::startListFetch(ZMDataModel* model, ManagedObjectContext* moc,
                                    std::vector<Block> blocks) {
    int sort = SortByDate;
    Filter* chosen = nullptr;
    QDateTime since;
    unsigned fetchLimit = 0;
    {
        std::lock_guard lock(mutex_);
        sort = sortType_;
        chosen = filter_;
        since = dateSince_;
        fetchLimit = limit_;
    }
    Predicate predicate;
    if (chosen) {
        // A filter lists its own members, folders and applications included.
        predicate = Predicate::anyEqual(FileItemRelationships::filters(), chosen);
    } else {
        QStringList excluded;
        if (!defaults().get(kShowFoldersKey)) {
            excluded << QString(platform::TypeIdentifiers::kFolder);
        }
        if (!defaults().get(kShowAppsKey)) {
            excluded << QString(platform::TypeIdentifiers::kApplicationBundle);
        }
        if (!excluded.isEmpty()) {
            predicate = !Predicate::in(FileItemAttributes::uti(), excluded);
        }
    }
    platform::FetchRequest request =
        ZMDataModel::itemsRequest(predicate, sortDescriptorsForSortType(sort), since, fetchLimit);
    // A child of the UI context with no changes of its own sees exactly what the UI context sees.
    keepChildContext(listContext_, model, moc, QStringLiteral("List MOC"));
    if (!listContext_) {
        // No context to fetch on (a context made by hand): here, at once.
        installFetchedItems(asFileItems(model->executeFetchRequest(request, moc)), moc, std::move(blocks));
        return;
    }
    // The fetch and the sort run on the list context's thread; the UI context then only looks up its
    // objects for the IDs.
    listFetchRunning_ = true;
    auto alive = alive_;
    std::weak_ptr<ManagedObjectContext> weakContext = listContext_;
    listContext_->perform([this, alive, model, weakContext, request = std::move(request),
                           blocks = std::move(blocks)]() mutable {
        std::vector<ManagedObjectID> ids;
        platform::Error error;
        if (const auto context = weakContext.lock(); context && *alive) {
            ids = context->fetchIDsInSlices(request, items_support::kFetchSlice, &error);
        }
        model->performBlockOnUI(
            [this, alive, ids = std::move(ids), error = std::move(error), blocks = std::move(blocks)](
                ZMDataModel* model, ManagedObjectContext* ui) mutable {
                if (!*alive) {
                    return;
                }
                if (!error.isNull()) {
                    model->handleError(error);
                }
                auto fetched = std::make_shared<FetchedIDs>();
                fetched->ids = std::move(ids);
                fetched->items.reserve(fetched->ids.size());
                collectFetchedItems(model, ui, std::move(fetched), std::move(blocks));
            });
    });
}

void QBItemsManager::collectFetchedItems(ZMDataModel* model, ManagedObjectContext* ui,
                                         std::shared_ptr<FetchedIDs> fetched, std::vector<Block> blocks) {
    // The UI context's objects for the fetched IDs, a slice per main-loop pass: a list of tens of
    // thousands is looked up without holding the window for all of them at once. The fetch counts as
    // running until the list is installed, so a change meanwhile (an item deleted after its slice
    // was looked up, say) brings one more fetch after this one.
    const size_t to = std::min(fetched->ids.size(), fetched->next + kObjectsLookupSlice);
    const std::vector<ManagedObjectID> slice(
        fetched->ids.begin() + static_cast<std::ptrdiff_t>(fetched->next),
        fetched->ids.begin() + static_cast<std::ptrdiff_t>(to));
    for (FileItem* item : asFileItems(ui->existingObjectsWithIDs(slice))) {
        fetched->items.push_back(item);
    }
    fetched->next = to;
    if (fetched->next < fetched->ids.size()) {
        auto alive = alive_;
        model->performBlockOnUI([this, alive, fetched = std::move(fetched), blocks = std::move(blocks)](
                                    ZMDataModel* model, ManagedObjectContext* ui) mutable {
            if (*alive) {
                collectFetchedItems(model, ui, std::move(fetched), std::move(blocks));
            }
        });
        return;
    }
    listFetchRunning_ = false;
    if (!removedDuringFetch_.empty()) {
        std::erase_if(fetched->items, [this](FileItem* item) { return removedDuringFetch_.count(item) > 0; });
        removedDuringFetch_.clear();
    }
    for (Block& block : blocksAfterFetch_) {
        blocks.push_back(std::move(block));
    }
    blocksAfterFetch_.clear();
    installFetchedItems(std::move(fetched->items), ui, std::move(blocks));
    if (!refreshesAfterFetch_.empty() && !listFetchRunning_) {
        std::vector<Block> waiting;
        waiting.swap(refreshesAfterFetch_);
        startListFetch(model, ui, std::move(waiting));
    }
}

void QBItemsManager::installFetchedItems(std::vector<FileItem*> items, ManagedObjectContext* moc,
                                         std::vector<Block> blocks) {
    // The list is shown now; what the search reads is prepared off the main thread.
    ItemList list = std::make_shared<const std::vector<FileItem*>>(std::move(items));
    prepareSearchEntriesFor(list, moc);
    {
        std::lock_guard lock(mutex_);
        currentItems_ = std::move(list);
    }
    runFilter([blocks = std::move(blocks)] {
        for (const Block& block : blocks) {
            if (block) {
                block();
            }
        }
    });
}

void QBItemsManager::removeDeletedItems(std::vector<FileItem*> deleted, Block block) {
    auto alive = alive_;
    dataModel()->performBlockOnUI([this, alive, deleted = std::move(deleted), block = std::move(block)](
                                      ZMDataModel* model, ManagedObjectContext* moc) mutable {
        if (!*alive) {
            return;
        }
        if (listFetchRunning_) {
            // The running fetch may hold them: they leave its list before it is shown (a fetch after
            // it would be overtaken in turn, on a long list, by the next slice of a cut).
            removedDuringFetch_.insert(deleted.begin(), deleted.end());
            blocksAfterFetch_.push_back(std::move(block));
            return;
        }
        bool refetch = false;
        {
            std::lock_guard lock(mutex_);
            refetch = !appBundleID_.isEmpty() || limit_ > 0;
        }
        if (refetch) {
            std::vector<Block> blocks;
            blocks.push_back(std::move(block));
            startListFetch(model, moc, std::move(blocks));
            return;
        }
        const DeletedItems gone(deleted);
        {
            std::lock_guard lock(mutex_);
            // A list of tens of thousands is only copied when it holds one of them.
            const std::vector<FileItem*>& current = *currentItems_;
            const auto first = std::find_if(current.begin(), current.end(),
                                            [&gone](FileItem* item) { return gone.contains(item); });
            if (first != current.end()) {
                std::vector<FileItem*> kept;
                kept.reserve(current.size());
                kept.assign(current.begin(), first);
                std::copy_if(first + 1, current.end(), std::back_inserter(kept),
                             [&gone](FileItem* item) { return !gone.contains(item); });
                currentItems_ = std::make_shared<const std::vector<FileItem*>>(std::move(kept));
                // Their search entries are passed over from now on, rather than copied out of the table.
                auto& passedOver = searchEntriesState_ == SearchEntriesState::Preparing
                                       ? removedDuringPreparation_
                                       : removedFromTable_;
                passedOver.insert(deleted.begin(), deleted.end());
            }
        }
        runFilter(std::move(block));
    });
}

namespace {

// What the search reads of an item, in this order.
const QStringList& searchKeys() {
    static const QStringList keys{FileItemAttributes::sortFileName(), FileItemAttributes::urlTitle(),
                                  FileItemAttributes::sourceURL(), FileItemAttributes::itemType()};
    return keys;
}

// Between the fields of an entry's search text; a typed text holding it matches nothing.
constexpr QChar kSearchFieldSeparator{u'\0'};

bool isLatin1(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// UTF-16 code units are read in place: a text of them starts at an even offset.
void alignForUtf16(QByteArray& texts) {
    if (texts.size() % 2) {
        texts += '\0';
    }
}

// Appends the entry's search text, made from the values of searchKeys(), to the table's texts, and
// notes whether it is held as Latin-1. Names, titles and addresses are nearly always Latin-1, which
// takes half the memory of UTF-16; any other text keeps its UTF-16 code units in the bytes.
template <typename Entry>
void appendSearchText(QByteArray& texts, Entry& entry, const QVariant* row) {
    using platform::StringOrdering;
    QString folded[3];
    qsizetype length = 0;
    bool latin1 = true;
    for (int field = 0; field < 3; ++field) {
        folded[field] = StringOrdering::diacriticFolded(row[field].toString());
        length += 1 + folded[field].size();
        latin1 = latin1 && isLatin1(folded[field]);
    }
    const qsizetype bytes = latin1 ? length : length * qsizetype(sizeof(char16_t));
    // Offsets and lengths are 32 and 30 bits: a text that would not fit is left out (it matches
    // nothing), which no name, title or address comes near.
    if (bytes >= (qsizetype(1) << 30) || texts.size() + bytes + 1 > qsizetype(UINT32_MAX)) {
        entry.offset = 0;
        entry.length = 0;
        entry.latin1 = 1;
        return;
    }
    if (!latin1) {
        alignForUtf16(texts);
    }
    entry.offset = static_cast<quint32>(texts.size());
    entry.length = static_cast<quint32>(bytes);
    entry.latin1 = latin1 ? 1 : 0;
    if (latin1) {
        for (const QString& part : folded) {
            texts += char(kSearchFieldSeparator.unicode());
            for (const QChar c : part) {
                texts += char(c.unicode());
            }
        }
    } else {
        for (const QString& part : folded) {
            const char16_t separator = kSearchFieldSeparator.unicode();
            texts.append(reinterpret_cast<const char*>(&separator), sizeof(separator));
            texts.append(reinterpret_cast<const char*>(part.utf16()),
                         part.size() * qsizetype(sizeof(char16_t)));
        }
    }
}

// Fills the entry of an item from the values of searchKeys() (a row of four).
template <typename Entry>
void fillSearchEntry(QByteArray& texts, Entry& entry, const QVariant* row) {
    appendSearchText(texts, entry, row);
    entry.isURL = row[3].toString() == QLatin1StringView(FileItem::kItemTypeURL) ? 1 : 0;
}

// Items read per hold of the context chain (the UI context waits for the preparing thread at most
// this long at a time) and registered at once in the preparing context.
constexpr size_t kSearchReadSlice = 512;

// From this many items read a preparation hands the memory it freed back to the system.
constexpr size_t kSearchEntriesGivenBack = 2000;
constexpr std::chrono::milliseconds kHeapGivenBackAfter{1000};

}  // namespace

void QBItemsManager::prepareSearchEntriesFor(const ItemList& items, ManagedObjectContext* moc) {
    observeSearchCacheContext(moc);
    // Changes made on the UI context since its last objects-did-change drop their entries now. New
    // items have no entries to drop: a large batch of them is left to the context's slices.
    moc->processPendingChangesButInsertions();
    keepChildContext(searchContext_, dataModel(), moc, QStringLiteral("Search MOC"));
    const unsigned generation = ++searchGeneration_;
    // The items are those of the new list.
    removedDuringPreparation_.clear();
    if (!searchContext_) {
        // No context to prepare them on (a context made by hand): read on demand.
        std::lock_guard lock(mutex_);
        searchTable_.reset();
        removedFromTable_.clear();
        searchEntriesState_ = SearchEntriesState::Missing;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        searchTable_.reset();
        removedFromTable_.clear();
        searchEntriesState_ = SearchEntriesState::Preparing;
    }
    ++searchRunsInFlight_;
    auto alive = alive_;
    std::shared_ptr<SearchCache> cache = searchCache_;
    std::weak_ptr<ManagedObjectContext> weakContext = searchContext_;
    searchContext_->perform([this, alive, cache, weakContext, generation, items, ids = idsOf(*items)] {
        std::shared_ptr<const SearchTable> table;
        size_t read = 0;
        if (const auto context = weakContext.lock(); context && *alive) {
            table = prepareSearchEntries(*cache, *context, *items, ids, &read);
        }
        // Reading many items' values leaves their memory free in this thread's part of the heap,
        // where the main thread never reuses it, and so do the list and its view as they take in
        // the new list: handed back once they are done.
        if (read >= kSearchEntriesGivenBack) {
            DispatchQueue::global(DispatchQueue::Priority::Low).after(kHeapGivenBackAfter, [] {
                platform::releaseFreeHeapPages();
            });
        }
        DispatchQueue::main().async([this, alive, generation, table = std::move(table)]() mutable {
            if (*alive) {
                installSearchEntries(generation, std::move(table));
            }
        });
    });
}

std::shared_ptr<const QBItemsManager::SearchTable> QBItemsManager::prepareSearchEntries(
    SearchCache& cache, ManagedObjectContext& context, const std::vector<FileItem*>& items,
    const std::vector<ManagedObjectID>& ids, size_t* read) {
    auto table = std::make_shared<SearchTable>();
    std::vector<SearchEntry>& entries = table->entries;
    entries.resize(items.size());
    // The last table's entries that are still good, by item, for a binary search.
    std::shared_ptr<const SearchTable> last;
    std::unordered_set<const FileItem*> dropped;
    {
        std::lock_guard lock(cache.mutex);
        last = cache.table;
        dropped = cache.dropped;
    }
    std::vector<std::pair<const FileItem*, quint32>> reusable;
    if (last) {
        reusable.reserve(last->entries.size());
        for (size_t i = 0; i < last->entries.size(); ++i) {
            const FileItem* item = last->entries[i].item;
            if (!dropped.count(item)) {
                reusable.emplace_back(item, static_cast<quint32>(i));
            }
        }
        std::sort(reusable.begin(), reusable.end());
    }
    std::vector<size_t> missingAt;
    qsizetype reusedBytes = 0;
    std::vector<const SearchEntry*> reusedFrom(items.size(), nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto found = std::lower_bound(reusable.begin(), reusable.end(),
                                            std::pair<const FileItem*, quint32>(items[i], 0));
        if (found != reusable.end() && found->first == items[i]) {
            reusedFrom[i] = &last->entries[found->second];
            reusedBytes += reusedFrom[i]->length;
        } else {
            missingAt.push_back(i);
        }
    }
    reusable = {};
    // The texts kept from the last table first, in one go, then the new ones as they are read.
    QByteArray& texts = table->texts;
    texts.reserve(reusedBytes + qsizetype(missingAt.size()) * 32);
    for (size_t i = 0; i < items.size(); ++i) {
        if (const SearchEntry* from = reusedFrom[i]) {
            SearchEntry& entry = entries[i];
            entry = *from;
            if (!entry.latin1) {
                alignForUtf16(texts);
            }
            entry.offset = static_cast<quint32>(texts.size());
            texts.append(last->textOf(*from));
        }
    }
    reusedFrom = {};
    *read = missingAt.size();
    const QStringList& keys = searchKeys();
    std::vector<platform::ManagedObject*> slice;
    std::vector<size_t> sliceAt;
    for (size_t from = 0; from < missingAt.size(); from += kSearchReadSlice) {
        const size_t to = std::min(missingAt.size(), from + kSearchReadSlice);
        slice.clear();
        sliceAt.clear();
        for (size_t m = from; m < to; ++m) {
            // Gone by now (deleted on the UI context): no text, it matches nothing.
            if (platform::ManagedObject* object = context.existingObjectWithID(ids[missingAt[m]])) {
                slice.push_back(object);
                sliceAt.push_back(missingAt[m]);
            } else {
                entries[missingAt[m]].item = items[missingAt[m]];
            }
        }
        const std::vector<QVariant> values = context.objectValues(slice, keys);
        for (size_t m = 0; m < sliceAt.size(); ++m) {
            SearchEntry& entry = entries[sliceAt[m]];
            entry.item = items[sliceAt[m]];
            fillSearchEntry(texts, entry, &values[m * 4]);
        }
        // The objects were only needed for their values, and nothing here keeps one.
        context.reset();
        context.releaseDroppedObjects();
    }
    texts.squeeze();
    // The new table is what the next refresh starts from; the items dropped while it was made stay
    // dropped (their values may have been read before the change).
    std::shared_ptr<const SearchTable> made = std::move(table);
    std::lock_guard lock(cache.mutex);
    cache.table = made;
    for (const FileItem* item : dropped) {
        cache.dropped.erase(item);
    }
    return made;
}

std::shared_ptr<const QBItemsManager::SearchTable> QBItemsManager::readSearchEntries(
    const std::vector<FileItem*>& items, ManagedObjectContext* moc) {
    const std::vector<platform::ManagedObject*> objects(items.begin(), items.end());
    const std::vector<QVariant> values = moc->objectValues(objects, searchKeys());
    auto table = std::make_shared<SearchTable>();
    table->entries.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        table->entries[i].item = items[i];
        fillSearchEntry(table->texts, table->entries[i], &values[i * 4]);
    }
    table->texts.squeeze();
    return table;
}

void QBItemsManager::installSearchEntries(unsigned generation, std::shared_ptr<const SearchTable> table) {
    --searchRunsInFlight_;
    if (generation != searchGeneration_) {
        return;  // a newer refresh prepares its own
    }
    const std::shared_ptr<ManagedObjectContext> ui = dataModel()->uiContext();
    if (ui && ui.get() == searchCacheContext_) {
        // Changes made since the values were read reach the observer now (new items need not).
        ui->processPendingChangesButInsertions();
    }
    bool usable = table && ui && ui.get() == searchCacheContext_ && !resetDuringPreparation_;
    if (usable && !removedDuringPreparation_.empty()) {
        // Items taken out of the list meanwhile go out of its table too (the cache keeps the one made).
        auto kept = std::make_shared<SearchTable>();
        kept->texts = table->texts;
        kept->entries.reserve(table->entries.size());
        for (const SearchEntry& entry : table->entries) {
            if (!removedDuringPreparation_.count(entry.item)) {
                kept->entries.push_back(entry);
            }
        }
        table = std::move(kept);
    }
    removedDuringPreparation_.clear();
    if (usable && !changedDuringPreparation_.empty()) {
        // Read again, here, what changed while the entries were prepared: into a copy of the table,
        // as the cache keeps the one made (with those items dropped).
        {
            std::lock_guard lock(searchCache_->mutex);
            searchCache_->dropped.insert(changedDuringPreparation_.begin(), changedDuringPreparation_.end());
        }
        std::vector<size_t> changedAt;
        std::vector<FileItem*> changedItems;
        for (size_t i = 0; i < table->entries.size(); ++i) {
            if (changedDuringPreparation_.count(table->entries[i].item)) {
                changedAt.push_back(i);
                changedItems.push_back(table->entries[i].item);
            }
        }
        if (!changedItems.empty()) {
            auto updated = std::make_shared<SearchTable>(*table);
            const std::vector<platform::ManagedObject*> objects(changedItems.begin(), changedItems.end());
            const std::vector<QVariant> values = ui->objectValues(objects, searchKeys());
            for (size_t c = 0; c < changedAt.size(); ++c) {
                fillSearchEntry(updated->texts, updated->entries[changedAt[c]], &values[c * 4]);
            }
            table = std::move(updated);
        }
    }
    changedDuringPreparation_.clear();
    resetDuringPreparation_ = false;
    if (!usable) {
        std::lock_guard lock(searchCache_->mutex);
        searchCache_->table.reset();
        searchCache_->dropped.clear();
    }
    qsizetype urls = 0;
    if (usable) {
        for (const SearchEntry& entry : table->entries) {
            urls += entry.isURL ? 1 : 0;
        }
    }
    std::vector<Block> waiting;
    {
        std::lock_guard lock(mutex_);
        searchTable_ = usable ? std::move(table) : nullptr;
        removedFromTable_.clear();
        searchEntriesState_ = usable ? SearchEntriesState::Ready : SearchEntriesState::Missing;
        waiting.swap(filtersWaitingForEntries_);
        if (usable) {
            QB_LOG_INFO(QStringLiteral("Refreshed items: %1 total (%2 files, %3 URLs)")
                            .arg(searchTable_->entries.size())
                            .arg(static_cast<qsizetype>(searchTable_->entries.size()) - urls)
                            .arg(urls));
        }
    }
    if (!waiting.empty()) {
        runFilter([waiting = std::move(waiting)] {
            for (const Block& block : waiting) {
                if (block) {
                    block();
                }
            }
        });
    }
}

void QBItemsManager::observeSearchCacheContext(ManagedObjectContext* moc) {
    if (searchCacheContext_ == moc) {
        return;
    }
    {
        std::lock_guard lock(searchCache_->mutex);
        searchCache_->table.reset();
        searchCache_->dropped.clear();
    }
    searchCacheContext_ = moc;
    searchCacheToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        QString(platform::kObjectsDidChangeNotification), moc, nullptr,
        [this](const platform::Notification& note) {
            const platform::ObjectsDidChange changes = platform::ObjectsDidChange::from(note);
            const bool preparing = searchRunsInFlight_ > 0;
            std::lock_guard lock(searchCache_->mutex);
            if (changes.invalidatedAll) {
                searchCache_->table.reset();
                searchCache_->dropped.clear();
                resetDuringPreparation_ = resetDuringPreparation_ || preparing;
                return;
            }
            for (const auto* list : {&changes.updated, &changes.refreshed, &changes.deleted}) {
                const bool deleted = list == &changes.deleted;
                for (platform::ManagedObject* object : *list) {
                    const auto* item = dynamic_cast<const FileItem*>(object);
                    if (!item) {
                        continue;
                    }
                    // Only an item of a table needs dropping: the next table holds no other.
                    if (searchCache_->table || preparing) {
                        searchCache_->dropped.insert(item);
                    }
                    // A deleted item's entry is left out rather than read again (a cut deletes
                    // thousands while a long list's entries are prepared).
                    if (preparing && deleted) {
                        removedDuringPreparation_.insert(item);
                    } else if (preparing) {
                        changedDuringPreparation_.insert(item);
                    }
                }
            }
        });
}

void QBItemsManager::setTextFilter(const QString& text, Block completion, Block provisional) {
    {
        std::lock_guard lock(mutex_);
        textFilter_ = text.toLower();
    }
    runFilter(std::move(completion), std::move(provisional));
}

void QBItemsManager::filterCurrentWithCompletion(Block block) {
    runFilter(std::move(block));
}

template <typename Take>
void QBItemsManager::forEachMatch(const SearchTable& table, const QString& text, int itemType, Take take) {
    const bool byType = itemType == ItemTypeFiles || itemType == ItemTypeWebPages;
    // The text is lower case and so is `sortFileName`: names match whatever their case, titles and
    // addresses only as written (contains[d]).
    const QString folded = platform::StringOrdering::diacriticFolded(text);
    const bool searchable = !folded.contains(kSearchFieldSeparator);
    // A text held as Latin-1 holds the typed text only when that is Latin-1 too, and then byte for
    // byte.
    const QByteArray foldedLatin1 = isLatin1(folded) ? folded.toLatin1() : QByteArray();
    const auto holds = [&folded, &foldedLatin1, &table](const SearchEntry& entry) {
        const QByteArrayView text = table.textOf(entry);
        if (entry.latin1) {
            return !foldedLatin1.isEmpty() && text.contains(foldedLatin1);
        }
        return QStringView(reinterpret_cast<const char16_t*>(text.data()),
                           text.size() / qsizetype(sizeof(char16_t)))
            .contains(folded);
    };
    const bool wantURLs = itemType == ItemTypeWebPages;
    for (const SearchEntry& entry : table.entries) {
        if (!folded.isEmpty() && (!searchable || !holds(entry))) {
            continue;
        }
        if (byType && entry.isURL != wantURLs) {
            continue;
        }
        take(entry);
    }
}

QBItemsManager::ItemList QBItemsManager::filterKnownEntries(const ItemList& current, const QString& text,
                                                            int itemType) const {
    std::shared_ptr<const SearchTable> known;
    std::unordered_set<const FileItem*> dropped;
    {
        std::lock_guard lock(searchCache_->mutex);
        known = searchCache_->table;
        dropped = searchCache_->dropped;
    }
    if (!known || !current) {
        return nullptr;
    }
    // An entry dropped since names an item that changed, or was deleted (its address may now be a
    // new item's): only the entries still good are trusted. The matches are sorted by address for a
    // binary search rather than hashed: a short text matches most of a long list.
    std::vector<const FileItem*> matched;
    forEachMatch(*known, text, itemType, [&](const SearchEntry& entry) {
        if (dropped.empty() || !dropped.count(entry.item)) {
            matched.push_back(entry.item);
        }
    });
    std::sort(matched.begin(), matched.end());
    std::vector<FileItem*> list;
    list.reserve(matched.size());
    for (FileItem* item : *current) {
        if (std::binary_search(matched.begin(), matched.end(), item)) {
            list.push_back(item);
        }
    }
    return std::make_shared<const std::vector<FileItem*>>(std::move(list));
}

void QBItemsManager::runFilter(Block block, Block provisional) {
    QString text;
    int itemType = ItemTypeAll;
    QString bundleID;
    ItemList shared;
    ItemList waitingOn;
    std::vector<FileItem*> list;
    {
        std::lock_guard lock(mutex_);
        text = textFilter_;
        itemType = itemTypeFilter_;
        bundleID = appBundleID_;
        const bool byType = itemType == ItemTypeFiles || itemType == ItemTypeWebPages;
        if (text.isEmpty() && !byType) {
            shared = currentItems_;
        } else if (searchEntriesState_ == SearchEntriesState::Preparing) {
            // Runs again when the entries arrive; a keystroke meanwhile sees at once what the known
            // entries hold.
            filtersWaitingForEntries_.push_back(std::move(block));
            if (!provisional || !bundleID.isEmpty()) {
                return;
            }
            waitingOn = currentItems_;
        } else if (searchEntriesState_ == SearchEntriesState::Missing) {
            // Read on the UI context, then filter.
            auto alive = alive_;
            dataModel()->performBlockOnUI(
                [this, alive, block = std::move(block)](ZMDataModel*, ManagedObjectContext* ui) mutable {
                    if (!*alive) {
                        return;
                    }
                    {
                        std::lock_guard lock(mutex_);
                        if (searchEntriesState_ == SearchEntriesState::Missing) {
                            searchTable_ = readSearchEntries(*currentItems_, ui);
                            removedFromTable_.clear();
                            searchEntriesState_ = SearchEntriesState::Ready;
                        }
                    }
                    runFilter(std::move(block));
                });
            return;
        } else if (searchTable_) {
            list.reserve(searchTable_->entries.size());
            forEachMatch(*searchTable_, text, itemType, [this, &list](const SearchEntry& entry) {
                if (removedFromTable_.empty() || !removedFromTable_.count(entry.item)) {
                    list.push_back(entry.item);
                }
            });
        }
    }

    if (waitingOn) {
        // The items the refresh brought in join when their entries arrive and the waiting run
        // publishes the whole list.
        if (ItemList known = filterKnownEntries(waitingOn, text, itemType)) {
            setFilteredItems(std::move(known));
            provisional();
        }
        return;
    }

    if (!shared) {
        shared = std::make_shared<const std::vector<FileItem*>>(std::move(list));
    }
    if (bundleID.isEmpty()) {
        setFilteredItems(std::move(shared));
        if (block) {
            block();
        }
        return;
    }

    // Relevance is worked out on the child context; only the newest run may deliver.
    const unsigned generation = ++generation_;
    auto alive = alive_;
    const std::vector<ManagedObjectID> ids = idsOf(*shared);
    shared.reset();
    dataModel()->performBlock([this, alive, generation, ids, bundleID, block = std::move(block)](
                                  ZMDataModel* model, ManagedObjectContext* moc) mutable {
        if (!*alive || generation_.load() != generation) {
            return;
        }
        const std::vector<FileItem*> relevant =
            processItems(asFileItems(model->objectsWithObjectIDs(ids, moc)), bundleID);
        if (!*alive || generation_.load() != generation) {
            return;
        }
        model->performBlockOnUI([this, alive, generation, relevantIDs = idsOf(relevant),
                                 block = std::move(block)](ZMDataModel* model, ManagedObjectContext* ui) {
            if (!*alive || generation_.load() != generation) {
                return;
            }
            setFilteredItems(std::make_shared<const std::vector<FileItem*>>(
                asFileItems(model->objectsWithObjectIDs(relevantIDs, ui))));
            if (block) {
                block();
            }
        });
    });
}

void QBItemsManager::setFilteredItems(ItemList items) {
    std::lock_guard lock(mutex_);
    totalFilteredCount_ = static_cast<unsigned>(items->size());
    filteredItems_ = std::move(items);
    cachedSelectionIndexes_.reset();
}

std::vector<FileItem*> QBItemsManager::processItems(const std::vector<FileItem*>& items,
                                                    const QString& forBundleID) {
    return services_.applications->relevantItems(items, forBundleID);
}

// ---- the list ------------------------------------------------------------------------------------

bool QBItemsManager::searchEntriesReady() const {
    std::lock_guard lock(mutex_);
    return searchEntriesState_ != SearchEntriesState::Preparing;
}

std::vector<FileItem*> QBItemsManager::filteredItems() const {
    std::lock_guard lock(mutex_);
    return *filteredItems_;
}

QBItemsManager::ItemList QBItemsManager::sharedFilteredItems() const {
    std::lock_guard lock(mutex_);
    return filteredItems_;
}

unsigned QBItemsManager::totalFilteredCount() const {
    std::lock_guard lock(mutex_);
    return totalFilteredCount_;
}

qsizetype QBItemsManager::countOfItems() const {
    if (!DispatchQueue::isMainThread()) {
        writeProgrammingError(__func__, this, kMainThreadOnlyMessage.data());
    }
    std::lock_guard lock(mutex_);
    return static_cast<qsizetype>(filteredItems_->size());
}

FileItem* QBItemsManager::itemAtIndex(qsizetype index) const {
    if (!DispatchQueue::isMainThread()) {
        writeProgrammingError(__func__, this, kMainThreadOnlyMessage.data());
        throw InternalInconsistency(QString(kMainThreadOnlyMessage));
    }
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<qsizetype>(filteredItems_->size())) {
        return nullptr;
    }
    return (*filteredItems_)[static_cast<std::size_t>(index)];
}

qsizetype QBItemsManager::indexOfItem(const FileItem* item) const {
    std::lock_guard lock(mutex_);
    return indexOfItemLocked(item, 0, static_cast<qsizetype>(filteredItems_->size()));
}

qsizetype QBItemsManager::indexOfItem(const FileItem* item, qsizetype location, qsizetype length) const {
    std::lock_guard lock(mutex_);
    return indexOfItemLocked(item, location, length);
}

qsizetype QBItemsManager::indexOfItemLocked(const FileItem* item, qsizetype location,
                                            qsizetype length) const {
    const qsizetype count = static_cast<qsizetype>(filteredItems_->size());
    const qsizetype end = std::min(count, location + length);
    for (qsizetype i = std::max<qsizetype>(location, 0); i < end; ++i) {
        if ((*filteredItems_)[static_cast<std::size_t>(i)] == item) {
            return i;
        }
    }
    return -1;
}

std::vector<FileItem*> QBItemsManager::itemsAtIndexes(const IndexSet& indexes) const {
    std::lock_guard lock(mutex_);
    std::vector<FileItem*> items;
    for (qsizetype index : indexes) {
        if (index >= 0 && index < static_cast<qsizetype>(filteredItems_->size())) {
            items.push_back((*filteredItems_)[static_cast<std::size_t>(index)]);
        }
    }
    return items;
}

QStringList QBItemsManager::allFilteredPaths() const {
    QStringList paths;
    for (const FileItem* item : filteredItems()) {
        paths << item->fullpath();
    }
    return paths;
}

unsigned QBItemsManager::countOfURLItems() {
    int count = 0;
    dataModel()->performBlockOnUIAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        count = moc->count(
            FileItem::requestAllWhere(FileItemAttributes::itemType(), QString(FileItem::kItemTypeURL)));
    });
    return static_cast<unsigned>(std::max(count, 0));
}

unsigned QBItemsManager::countOfFileItems() {
    int count = 0;
    dataModel()->performBlockOnUIAndWait([&](ZMDataModel*, ManagedObjectContext* moc) {
        const Predicate files =
            Predicate::equal(FileItemAttributes::itemType(), QString(FileItem::kItemTypeFile)) ||
            Predicate::equal(FileItemAttributes::itemType(), QVariant());
        count = moc->count(FileItem::requestAllWithPredicate(files));
    });
    return static_cast<unsigned>(std::max(count, 0));
}

// ---- selection -----------------------------------------------------------------------------------

std::vector<FileItem*> QBItemsManager::selectedItems() const {
    std::lock_guard lock(mutex_);
    return selectedItems_;
}

bool QBItemsManager::noteSelectionChangeTo(const IndexSet& indexes) {
    std::lock_guard lock(mutex_);
    if (cachedSelectionIndexes_ && *cachedSelectionIndexes_ == indexes) {
        return false;
    }
    if (selectionFreeze_ <= 0) {
        std::vector<FileItem*> selected;
        for (qsizetype index : indexes) {
            if (index >= 0 && index < static_cast<qsizetype>(filteredItems_->size())) {
                selected.push_back((*filteredItems_)[static_cast<std::size_t>(index)]);
            }
        }
        selectedItems_ = std::move(selected);
    }
    cachedSelectionIndexes_.reset();
    return true;
}

void QBItemsManager::freezeSelectionChange() {
    std::lock_guard lock(mutex_);
    ++selectionFreeze_;
}

void QBItemsManager::unfreezeSelectionChange() {
    std::lock_guard lock(mutex_);
    --selectionFreeze_;
}

QBItemsManager::IndexSet QBItemsManager::indexesOfSelectedItems() {
    std::lock_guard lock(mutex_);
    if (!cachedSelectionIndexes_) {
        IndexSet indexes;
        for (const FileItem* selected : selectedItems_) {
            const auto found = std::find(filteredItems_->begin(), filteredItems_->end(), selected);
            if (found != filteredItems_->end()) {
                indexes.insert(found - filteredItems_->begin());
            }
        }
        cachedSelectionIndexes_ = std::move(indexes);
    }
    return *cachedSelectionIndexes_;
}

// ---- clean-up ------------------------------------------------------------------------------------

void QBItemsManager::cleanAllItems() {
    cleaner_->cleanAllItems();
}

bool QBItemsManager::isCleanRunning() const {
    return cleaner_->isCleanRunning();
}

bool QBItemsManager::isCleanPending() const {
    return cleaner_->isCleanPending();
}

void QBItemsManager::removeAllItems() {
    ZMDataModel* model = dataModel();
    model->performBlockOnUIAndWait([](ZMDataModel* model, ManagedObjectContext* moc) {
        for (FileItem* item : model->allFileItemsInBatchesInMOC(moc)) {
            if (!item->isFavoriteValue() && !item->flaggedValue()) {
                moc->deleteObject(item);
            }
        }
    });
    model->saveContextToPersistentStore(model->uiContext(), [] { postRefreshNotification(); });
}

void QBItemsManager::timerTick() {
    updateIsHookEnabled();
    const QDateTime now = platform::Clock::now();
    const QDateTime resigned = resignActiveTime();
    if (resigned.isValid() && resigned.secsTo(now) > kInactiveCleanSeconds) {
        cleanAllItems();
        std::lock_guard lock(mutex_);
        resignActiveTime_ = now;
    }
}

void QBItemsManager::applicationDidResignActive() {
    std::lock_guard lock(mutex_);
    resignActiveTime_ = platform::Clock::now();
}

void QBItemsManager::applicationDidBecomeActive() {
    std::lock_guard lock(mutex_);
    resignActiveTime_ = QDateTime();
}

QDateTime QBItemsManager::resignActiveTime() const {
    std::lock_guard lock(mutex_);
    return resignActiveTime_;
}

// ---- web pages -----------------------------------------------------------------------------------

void QBItemsManager::addURLItem(const QString& url, const QString& title) {
    addURLItem(url, title, std::nullopt, Completion());
}

void QBItemsManager::addURLItem(const QString& url, const QString& title, Completion completion) {
    addURLItem(url, title, std::nullopt, std::move(completion));
}

void QBItemsManager::addURLItem(const QString& url, const QString& title,
                                const std::optional<QByteArray>& faviconData) {
    addURLItem(url, title, faviconData, Completion());
}

void QBItemsManager::addURLItem(const QString& url, const QString& title,
                                const std::optional<QByteArray>& faviconData, Completion completion) {
    addURLItem(url, title, faviconData, QString(), std::move(completion));
}

void QBItemsManager::addURLItem(const QString& url, const QString& title,
                                const std::optional<QByteArray>& faviconData,
                                const QString& sourceApplicationName, Completion completion) {
    addURLItem(url, title, faviconData, sourceApplicationName,
               QUuid::createUuid().toString(QUuid::WithoutBraces), std::move(completion));
}

void QBItemsManager::addURLItem(const QString& url, const QString& title,
                                const std::optional<QByteArray>& faviconData,
                                const QString& sourceApplicationName, const QString& diagnosticID,
                                Completion completion) {
    pages_->addPage(url, title, faviconData, sourceApplicationName, diagnosticID, std::move(completion));
}

void QBItemsManager::fetchMissingFavicons() {
    faviconBackFill_->fetchMissingFavicons();
}

void QBItemsManager::fetchFaviconForURLItem(FileItem* item) {
    faviconBackFill_->fetchFaviconForURLItem(item);
}

// ---- Hookmark ------------------------------------------------------------------------------------

void QBItemsManager::updateIsHookEnabled() {
    hookmark_->update();
}

QString QBItemsManager::detectHookmarkBundleID() {
    return hookmark_->detectBundleID();
}

bool QBItemsManager::isAppRunningWithBundleID(const QString& bundleID) {
    return hookmark_->isAppRunningWithBundleID(bundleID);
}

bool QBItemsManager::isHookRunning() {
    return hookmark_->isRunning();
}

bool QBItemsManager::isHookScriptable() {
    return hookmark_->isScriptable();
}

bool QBItemsManager::isHookEnabled() const {
    return hookmark_->isEnabled();
}

QString QBItemsManager::hookmarkBundleID() const {
    return hookmark_->bundleID();
}

QString QBItemsManager::hookScriptSource(const QString& bundleID) {
    return HookmarkState::scriptSource(bundleID);
}

// ---- scripting -----------------------------------------------------------------------------------

Predicate QBItemsManager::appleScriptEntriesPredicate() {
    return ScriptingSnapshot::entriesPredicate();
}

void QBItemsManager::refreshForAppleScript() {
    scripting_->refresh(dateSince(), limit());
}

std::vector<FileItem*> QBItemsManager::allItemsForAppleScript() const {
    return scripting_->allItems();
}

FileItem* QBItemsManager::itemForAppleScriptAtIndex(qsizetype index) const {
    return scripting_->itemAtIndex(index);
}

}  // namespace quenbrook
