/*
 * Keeps the displayed items, their selection and the text filter in step with the items manager.
 * Store changes pass through a throttle that ends in a full refresh or a removal of deleted rows,
 * while changed settings refresh directly. With the window hidden, a refresh is just noted as
 * pending. A fetch carries a generation number, its completion hops to the main queue, and
 * applyRefreshResult takes in the list, prunes the selection and reports the selected positions to
 * the manager. Edits capture identifiers and look the items up again when their block runs.
 */
#include "items/ItemsManagerWrapper.h"

#include "items/ItemsConstants.h"
#include "items/ManagedObjectChangeObserver.h"
#include "kit/ErrorPresenter.h"
#include "kit/FileManager.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/ActiveApplication.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Prefetch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <charconv>
#include <mutex>

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;

namespace {

std::mutex& visibilityMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<bool()>& visibilityQuery() {
    static std::function<bool()> query;
    return query;
}

ManagedObjectID idOf(const FileItem* item) {
    return static_cast<const platform::ManagedObject*>(item)->objectID();
}

// The shortest plain decimal that reads back as the same double ("0.000012", never "1.2e-05").
QString plainSeconds(double seconds) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    // A value such as 1e-300 needs more than 64 characters in fixed notation. The conversion then
    // reports an error, and Qt's six decimals are used instead.
    if (result.ec != std::errc()) {
        return QString::number(seconds, 'f');
    }
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// Gives the positions in ascending order. The binary search on primary keys is a cheap first
// sieve; the full identifier decides, since a key alone is not taken as proof. For identifiers
// with keys 7 and 3 and a list with keys 9, 7, 5, 3, the result is 1 and 3.
std::vector<size_t> ItemsManagerWrapper::positionsOfItems(const std::vector<FileItem*>& items,
                                                          const ItemIDs& ids) {
    std::vector<size_t> found;
    if (ids.isEmpty()) {
        return found;
    }
    // The keys sorted: a look-up hashes nothing, which an identifier's hash (its texts) would.
    std::vector<qint64> keys;
    keys.reserve(static_cast<size_t>(ids.size()));
    for (const ManagedObjectID& id : ids) {
        keys.push_back(id.primaryKey());
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < items.size(); ++i) {
        platform::prefetchAhead(items, i);
        const auto* object = static_cast<const platform::ManagedObject*>(items[i]);
        if (std::binary_search(keys.begin(), keys.end(), object->primaryKey()) &&
            ids.contains(object->objectID())) {
            found.push_back(i);
            // As many hits as identifiers means nothing is left to find, so the rest of a long
            // list is not walked.
            if (found.size() == static_cast<size_t>(ids.size())) {
                break;
            }
        }
    }
    return found;
}

bool ItemsManagerWrapper::defaultMainWindowIsVisible() {
    std::function<bool()> query;
    {
        // The query is copied under the lock and called after it is released. A query that itself
        // installed another one would otherwise deadlock on the mutex.
        std::lock_guard lock(visibilityMutex());
        query = visibilityQuery();
    }
    // With no query installed the window counts as hidden, so refreshes stay pending.
    return query ? query() : false;
}

void ItemsManagerWrapper::setMainWindowVisibilityQuery(std::function<bool()> query) {
    std::lock_guard lock(visibilityMutex());
    visibilityQuery() = std::move(query);
}

// Unset services get the program's own before anything else happens, because the observers and the
// closing refresh already use them. A caller can replace single services and leave the rest empty.
ItemsManagerWrapper::ItemsManagerWrapper(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.itemsManager) {
        env_.itemsManager = ItemsListSource::forItemsManager(QBItemsManager::sharedItemsManager());
    }
    itemsManager_ = env_.itemsManager;
    if (!env_.mainWindowIsVisible) {
        env_.mainWindowIsVisible = &ItemsManagerWrapper::defaultMainWindowIsVisible;
    }
    if (!env_.dataModel) {
        env_.dataModel = ZMDataModel::sharedDataModel();
    }
    if (!env_.defaults) {
        env_.defaults = &platform::UserDefaults::standard();
    }
    if (!env_.menuBarOwningApplication) {
        env_.menuBarOwningApplication = [] { return platform::ActiveApplication::shared().applicationID(); };
    }
    if (!env_.observeApplicationActivation) {
        env_.observeApplicationActivation = [](QObject* receiver, std::function<void()> onActivate) {
            // The queued connection runs the handler from the event loop rather than inside the
            // emitter's call, and Qt drops it once the receiver is destroyed.
            QObject::connect(
                &platform::ActiveApplication::shared(), &platform::ActiveApplication::changed, receiver,
                [onActivate](const QString&) { onActivate(); }, Qt::QueuedConnection);
        };
    }
    if (!env_.skipOnceEventsForPaths) {
        env_.skipOnceEventsForPaths = [](const QStringList& paths) {
            if (auto processor = QBIndexProcessor::sharedIndexProcessor()) {
                processor->skipOnceEventsForPaths(paths);
            }
        };
    }

    // The settings reach the source before the refresh at the end, so the first fetch is already
    // sorted and filtered by them. Without observe the source keeps the settings it has.
    if (env_.observe) {
        installObservers();
        applySettingsToItemsManager();
    }
    if (env_.context) {
        std::weak_ptr<bool> alive = alive_;
        itemChangeObserver_ = std::make_unique<ManagedObjectChangeObserver>(
            env_.context, FileItem::entityName(),
            [this, alive](const auto& inserted, const auto& updated, const auto& deleted,
                          bool invalidatedAll) {
                // Posted on the UI context's queue, which is the main queue.
                if (!alive.lock()) {
                    return;
                }
                // Deletions alone (a clean-up's cut arrives a slice per save) take the rows out
                // rather than fetch the whole list again for every slice.
                if (invalidatedAll || !inserted.empty() || !updated.empty()) {
                    scheduleThrottledRefresh();
                } else {
                    scheduleThrottledRemoval(deleted);
                }
            });
    }
    // With a hidden window this just records that a fetch is due.
    refresh();
}

ItemsManagerWrapper::~ItemsManagerWrapper() {
    *alive_ = false;
}

void ItemsManagerWrapper::installObservers() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    QPointer<ItemsManagerWrapper> self(this);
    // The poster may run on any queue; delivery is on the main queue.
    cancellables_.push_back(center.addObserver(QString(ZMDataModel::kItemsListShouldRefreshNotification),
                                               nullptr, &DispatchQueue::main(),
                                               [self](const platform::Notification&) {
                                                   if (self) {
                                                       self->scheduleThrottledRefresh();
                                                   }
                                               }));

    env_.observeApplicationActivation(this, [self] {
        if (!self) {
            return;
        }
        // The setting is tested first, so switching applications costs nothing while the list is
        // not tied to the active one. When it is, a fetch follows only if the settings handed to
        // the source differ from those it had.
        if (self->env_.defaults->get(kOnlyActiveAppKey) && self->applySettingsToItemsManager()) {
            self->refresh();
        }
    });

    // Synchronous: the window posts this just before it comes to the front.
    cancellables_.push_back(center.addObserver(QString(kWindowWillOrderFrontNotification), nullptr, nullptr,
                                               [self](const platform::Notification&) {
                                                   if (self && self->pendingRefresh_) {
                                                       self->refresh();
                                                   }
                                               }));

    // Taken before the defaults observers are registered, so that their first call has values to
    // compare with.
    lastSortMode_ = env_.defaults->get(kSortModeKey);
    lastItemType_ = env_.defaults->get(kItemTypeKey);
    lastOnlyActiveApp_ = env_.defaults->get(kOnlyActiveAppKey);

    // One handler serves all three keys and compares all three values, so a notification that
    // leaves them as they were ends here. The remembered values are updated before the refresh,
    // which keeps a nested notification from starting the same work again.
    auto onDefaultsChanged = [self](const QVariant&) {
        if (!self) {
            return;
        }
        auto& defaults = *self->env_.defaults;
        const qint64 sortMode = defaults.get(kSortModeKey);
        const qint64 itemType = defaults.get(kItemTypeKey);
        const bool onlyActiveApp = defaults.get(kOnlyActiveAppKey);
        if (sortMode == self->lastSortMode_ && itemType == self->lastItemType_ &&
            onlyActiveApp == self->lastOnlyActiveApp_) {
            return;
        }
        self->lastSortMode_ = sortMode;
        self->lastItemType_ = itemType;
        self->lastOnlyActiveApp_ = onlyActiveApp;
        if (self->applySettingsToItemsManager()) {
            self->refresh();
        }
    };
    for (const QLatin1StringView key : {kSortModeKey.name, kItemTypeKey.name, kOnlyActiveAppKey.name}) {
        cancellables_.push_back(env_.defaults->observe(QString(key), onDefaultsChanged));
    }
}

// Setting a value on the source does not fetch, so the result tells the caller whether a fetch is
// needed. The old values must be read before the setters run. Going from no application to an
// empty identifier gives false; going from one identifier to another gives true.
bool ItemsManagerWrapper::applySettingsToItemsManager() {
    auto& defaults = *env_.defaults;
    const int sortMode = static_cast<int>(defaults.get(kSortModeKey));
    const int itemType = static_cast<int>(defaults.get(kItemTypeKey));
    const bool onlyActiveApp = defaults.get(kOnlyActiveAppKey);

    const int oldSort = itemsManager_->sortType();
    const int oldType = itemsManager_->itemTypeFilter();
    const QString oldApp = itemsManager_->appBundleID();

    itemsManager_->setSortType(sortMode);
    itemsManager_->setItemTypeFilter(itemType);
    const QString app = onlyActiveApp ? env_.menuBarOwningApplication() : QString();
    itemsManager_->setAppBundleID(app);

    // Absent and empty both mean "no application".
    return oldSort != sortMode || oldType != itemType || oldApp.isEmpty() != app.isEmpty() ||
           (!app.isEmpty() && oldApp != app);
}

void ItemsManagerWrapper::scheduleThrottledRefresh() {
    // Stays set until a refresh clears it, so deletions that arrive before the throttle fires
    // cannot turn this request into a mere removal.
    refetchPending_ = true;
    scheduleThrottle();
}

// Re-fetches and removals share one throttle, made at first use, so a mixed burst of changes ends
// in a single decision by runThrottledRefresh.
void ItemsManagerWrapper::scheduleThrottle() {
    if (!throttledRefresh_) {
        QPointer<ItemsManagerWrapper> self(this);
        throttledRefresh_ = std::make_unique<ThrottledMainQueueAction>(
            ThrottledMainQueueAction::kDefaultMinimumInterval,
            [self] {
                if (self) {
                    self->runThrottledRefresh();
                }
            },
            env_.throttleScheduler);
    }
    throttledRefresh_->schedule();
}

// Deleted objects are collected until the throttle fires, and several saves may add to the same
// batch. Objects that are not file items are skipped. Should nothing be collected, the throttle
// still runs and finds an empty batch, which leads to a re-fetch.
void ItemsManagerWrapper::scheduleThrottledRemoval(const std::vector<platform::ManagedObject*>& deleted) {
    for (platform::ManagedObject* object : deleted) {
        if (auto* item = dynamic_cast<FileItem*>(object)) {
            deletedPending_.push_back(item);
        }
    }
    scheduleThrottle();
}

void ItemsManagerWrapper::runThrottledRefresh() {
    // Rows are taken out singly just when deletions are all that happened and the window is
    // visible. Three deletions followed by one update end in refresh(), which covers them all; a
    // hidden window also goes there, to be marked as pending.
    if (refetchPending_ || deletedPending_.empty() || !env_.mainWindowIsVisible()) {
        refresh();
        return;
    }
    removeDeletedItems();
}

void ItemsManagerWrapper::removeDeletedItems() {
    std::vector<FileItem*> deleted;
    // The swap empties the member at once, so deletions reported from here on form a new batch.
    deleted.swap(deletedPending_);
    // Shares the counter with startRefresh: a removal supersedes a fetch still under way, and a
    // later fetch supersedes the removal.
    const quint64 generation = ++refreshCounter_;
    const double startUptime = platform::Clock::uptime();
    std::weak_ptr<bool> alive = alive_;
    QPointer<ItemsManagerWrapper> self(this);
    itemsManager_->removeDeletedItems(std::move(deleted), [alive, self, generation, startUptime] {
        if (!alive.lock()) {
            return;
        }
        DispatchQueue::main().async([self, generation, startUptime] {
            if (self) {
                self->handleRefreshCompletion(generation, startUptime);
            }
        });
    });
}

void ItemsManagerWrapper::refresh() {
    // A re-fetch, now or at the next show, takes in every change so far.
    refetchPending_ = false;
    deletedPending_.clear();
    if (!env_.mainWindowIsVisible()) {
        // Logged for the first deferral alone; further changes behind a hidden window leave the
        // flag as it is and write nothing.
        if (!pendingRefresh_) {
            QBDiagnosticLog::debug(QString(kItemsLogCategory),
                                   QStringLiteral("refreshDeferred reason=window-hidden"));
        }
        pendingRefresh_ = true;
        return;
    }
    startRefresh();
}

// Leaves out the visibility test, which may still answer false just before the window is shown, so
// the fetch starts instead of being deferred again.
void ItemsManagerWrapper::refreshBeforeShow() {
    startRefresh();
}

void ItemsManagerWrapper::startRefresh() {
    // A re-fetch takes in every change so far.
    pendingRefresh_ = false;
    refetchPending_ = false;
    deletedPending_.clear();
    // If fetch 4 is still running when fetch 5 starts, the completion of 4 finds the counter at 5
    // and is discarded.
    const quint64 generation = ++refreshCounter_;
    const double startUptime = platform::Clock::uptime();
    std::weak_ptr<bool> alive = alive_;
    QPointer<ItemsManagerWrapper> self(this);
    // The block may run on any thread, where the weak flag is just an early way out. The test that
    // counts is the one on self inside the main queue block, on the thread where this object
    // lives.
    itemsManager_->refreshWithCompletionBlock([alive, self, generation, startUptime] {
        if (!alive.lock()) {
            return;
        }
        DispatchQueue::main().async([self, generation, startUptime] {
            if (self) {
                self->handleRefreshCompletion(generation, startUptime);
            }
        });
    });
}

void ItemsManagerWrapper::handleRefreshCompletion(quint64 generation, double startUptime) {
    const QString category = QString(kItemsLogCategory);
    if (generation != refreshCounter_) {
        QBDiagnosticLog::debug(
            category, QStringLiteral("refreshDiscarded reason=superseded generation=%1").arg(generation));
        return;
    }
    // The result is read from the source now, not carried by the completion.
    applyRefreshResult();
    const double elapsed = platform::Clock::uptime() - startUptime;
    QBDiagnosticLog::debug(
        category, QStringLiteral("refreshCompleted generation=%1 displayed=%2 total=%3 searchActive=%4 "
                                 "activeAppOnly=%5 itemType=%6 elapsed=%7s")
                      .arg(generation)
                      .arg(filteredItems_->size())
                      .arg(totalFilteredCount_)
                      .arg(QLatin1String(boolText(!textFilter_.isEmpty())))
                      .arg(QLatin1String(boolText(env_.defaults->get(kOnlyActiveAppKey))))
                      .arg(env_.defaults->get(kItemTypeKey))
                      .arg(plainSeconds(elapsed)));
}

// The version rises before itemsChanged is emitted, so a slot can keep the number and pass it to
// selectFirstItemIfNeeded. During that signal the list is already new while the selection is still
// the old one.
void ItemsManagerWrapper::applyRefreshResult(bool pruneSelection) {
    Q_EMIT willChange();
    filteredItems_ = itemsManager_->sharedFilteredItems();
    totalFilteredCount_ = itemsManager_->totalFilteredCount();
    ++itemsVersion_;
    Q_EMIT itemsChanged();
    // A provisional list may lack items that the whole list will have. The selection is kept, but
    // its positions have moved, so the source is told the new ones.
    if (!pruneSelection) {
        syncSelectionToItemsManager();
        return;
    }
    // Selected items that are no longer shown leave the selection. Only the selection is hashed, so
    // a keystroke over a long list with nothing selected costs no walk at all.
    const std::vector<size_t> positions = selectedPositionsIn(filteredItems_);
    ItemIDs kept;
    for (const size_t at : positions) {
        kept.insert(idOf((*filteredItems_)[at]));
    }
    // With A, B and C selected and B missing from the new list, A and C are kept and the change is
    // announced. If all are still shown, no selection signal is sent.
    if (kept != selectedItemIDs_) {
        Q_EMIT willChange();
        selectedItemIDs_ = kept;
        // Raised before the cache below is stamped with it and before the signal, so a slot that
        // asks for positions gets the stored ones.
        ++selectionVersion_;
        // The items kept are where they were found: the walk is not made again for them.
        positionsList_ = filteredItems_;
        positionsVersion_ = selectionVersion_;
        positions_ = positions;
        Q_EMIT selectedItemIDsChanged();
    }
    syncSelectionToItemsManager();
}

void ItemsManagerWrapper::setSelectedItemIDs(const ItemIDs& ids) {
    if (ids != selectedItemIDs_) {
        Q_EMIT willChange();
        selectedItemIDs_ = ids;
        ++selectionVersion_;
        Q_EMIT selectedItemIDsChanged();
    }
    // Runs even for an unchanged selection, because the same items may stand at other positions in
    // the source's list by now.
    syncSelectionToItemsManager();
}

// The cached positions hold for one list and one selection version. Comparing lists by pointer is
// enough: the vectors are const, and the cache keeps its list alive, so a new list cannot reuse
// the address. The returned reference shows other positions after a call with another list or
// selection, so don't keep it.
const std::vector<size_t>& ItemsManagerWrapper::selectedPositionsIn(
    const ItemsListSource::ItemList& items) const {
    static const std::vector<size_t> none;
    if (!items) {
        return none;
    }
    if (items != positionsList_ || positionsVersion_ != selectionVersion_) {
        positions_ = positionsOfItems(*items, selectedItemIDs_);
        positionsList_ = items;
        positionsVersion_ = selectionVersion_;
    }
    return positions_;
}

void ItemsManagerWrapper::setIsRenaming(bool value) {
    if (value == isRenaming_) {
        return;
    }
    Q_EMIT willChange();
    isRenaming_ = value;
    Q_EMIT isRenamingChanged();
}

void ItemsManagerWrapper::setTextFilter(const QString& text) {
    // The same text again starts no new search.
    if (text == textFilter_) {
        return;
    }
    Q_EMIT willChange();
    textFilter_ = text;
    Q_EMIT textFilterChanged();
    QPointer<ItemsManagerWrapper> self(this);
    std::weak_ptr<bool> alive = alive_;
    // The list known so far is shown at once; a selected item it lacks stays selected until the
    // whole list is in.
    const auto apply = [self, alive](bool whole) {
        return [self, alive, whole] {
            if (!alive.lock()) {
                return;
            }
            DispatchQueue::main().async([self, whole] {
                if (self) {
                    self->applyRefreshResult(whole);
                }
            });
        };
    };
    // The first block is the completion, which prunes the selection; the second is the provisional
    // one, which does not.
    itemsManager_->setTextFilterInSteps(text, apply(true), apply(false));
}

void ItemsManagerWrapper::syncSelectionToItemsManager() {
    // Stops recursion if the source's reaction to the new indexes leads back into this method.
    if (isUpdatingSelection_) {
        return;
    }
    isUpdatingSelection_ = true;
    ItemsListSource::IndexSet indexes;
    if (!selectedItemIDs_.isEmpty()) {
        // The positions are looked up in the source's own list, which may be newer than
        // filteredItems_, since the source reads the indexes against that list. When both share
        // one list the cache answers.
        for (const size_t at : selectedPositionsIn(itemsManager_->sharedFilteredItems())) {
            indexes.insert(static_cast<qsizetype>(at));
        }
    }
    itemsManager_->noteSelectionChangeTo(indexes);
    isUpdatingSelection_ = false;
}

// Walks the displayed list, so the result is in display order and leaves out selected items that a
// provisional list lacks.
std::vector<FileItem*> ItemsManagerWrapper::selectedItems() const {
    std::vector<FileItem*> selected;
    for (FileItem* item : *filteredItems_) {
        if (selectedItemIDs_.contains(idOf(item))) {
            selected.push_back(item);
        }
    }
    return selected;
}

void ItemsManagerWrapper::selectFirstItemIfNeeded(qint64 version) {
    // A version that no longer matches means another list has arrived since the caller asked, and
    // its first item is not the one meant. An existing selection is left alone.
    if (itemsVersion_ == version && selectedItemIDs_.isEmpty() && !filteredItems_->empty()) {
        setSelectedItemIDs(ItemIDs{idOf(filteredItems_->front())});
    }
}

FileItem* ItemsManagerWrapper::displayedItemWithURL(const QUrl& url) const {
    for (FileItem* item : *filteredItems_) {
        const QUrl itemURL = item->url();
        // Items without a usable address are passed over, so an empty `url` finds nothing, even
        // among such items.
        if (itemURL.isValid() && !itemURL.isEmpty() && itemURL == url) {
            return item;
        }
    }
    return nullptr;
}

namespace {
// The selected items again, by identity: the queued block may run after a re-fetch.
std::vector<FileItem*> lookUp(ManagedObjectContext* context, const std::vector<ManagedObjectID>& ids) {
    std::vector<FileItem*> items;
    for (const auto& id : ids) {
        // Identifiers whose object is gone or deleted by now are dropped silently, so the result
        // can be shorter than `ids`.
        if (auto* item = dynamic_cast<FileItem*>(context->existingObjectWithID(id));
            item && !item->isDeleted()) {
            items.push_back(item);
        }
    }
    return items;
}
}  // namespace

void ItemsManagerWrapper::setFlagForSelectedItems(bool flag) {
    setFlag(env_.dataModel, flag, selectedItems());
}

void ItemsManagerWrapper::setFlag(ZMDataModel* model, bool flag, const std::vector<FileItem*>& items) {
    if (!model || items.empty()) {
        return;
    }
    // Identifiers go into the block instead of pointers, which might no longer be valid when it
    // runs.
    std::vector<ManagedObjectID> ids;
    for (FileItem* item : items) {
        ids.push_back(idOf(item));
    }
    model->performBlockOnUI([ids, flag](ZMDataModel* dataModel, ManagedObjectContext* context) {
        if (!context) {
            return;
        }
        for (FileItem* item : lookUp(context, ids)) {
            dataModel->setFlag(flag, item);
        }
    });
}

void ItemsManagerWrapper::setFavoriteForSelectedItems(bool flag) {
    const auto items = selectedItems();
    if (items.empty()) {
        return;
    }
    std::vector<ManagedObjectID> ids;
    for (FileItem* item : items) {
        ids.push_back(idOf(item));
    }
    env_.dataModel->performBlockOnUI([ids, flag](ZMDataModel* dataModel, ManagedObjectContext* context) {
        for (FileItem* item : lookUp(context, ids)) {
            dataModel->setFavorite(flag, item);
        }
        // One save after the loop covers the whole selection.
        dataModel->saveContextToPersistentStore(dataModel->uiContext(), {});
    });
}

// Deletes the store object and leaves the displayed list alone. The row goes when the change
// observer, if a context was given, reports the deletion.
void ItemsManagerWrapper::removeItem(FileItem* item) {
    if (!item) {
        return;
    }
    const ManagedObjectID id = idOf(item);
    env_.dataModel->performBlockOnUI([id](ZMDataModel*, ManagedObjectContext* context) {
        if (auto* object = context->existingObjectWithID(id); object && !object->isDeleted()) {
            context->deleteObject(object);
        }
    });
}

// Returns false before anything is touched when the name could not be a single path component: a
// slash would point into another directory, a null character ends a path for the system, and "."
// and ".." are directories. The same limits apply to web titles.
bool ItemsManagerWrapper::applyRename(FileItem* item, const QString& name) {
    if (!item || name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        return false;
    }
    return item->isURLItem() ? retitleURLItem(item, name) : renameFile(item, name);
}

bool ItemsManagerWrapper::retitleURLItem(FileItem* item, const QString& name) {
    if (item->urlTitle() == name) {
        return true;
    }
    const ManagedObjectID id = idOf(item);
    // Waits for the block, unlike the file rename, so the title is stored before the caller goes
    // on.
    env_.dataModel->performBlockOnUIAndWait(
        [id, name](ZMDataModel* dataModel, ManagedObjectContext* context) {
            auto* found = dynamic_cast<FileItem*>(context->existingObjectWithID(id));
            if (!found) {
                return;
            }
            // Title and sort name are set before the filter memberships are worked out, so that
            // these are judged by the new values. "Daily News" sorts as "daily news".
            found->setUrlTitle(name);
            found->setSortFileName(name.toLower());
            dataModel->updateFilterMembershipsForFileItem(found, dataModel->activeFiltersInMOC(context));
            dataModel->saveContextToPersistentStore(dataModel->uiContext(), {});
        });
    return true;
}

// Moves the file on disk first and then queues the store update. The result therefore speaks for
// the file; the item itself follows when the block runs.
bool ItemsManagerWrapper::renameFile(FileItem* item, const QString& name) {
    const QUrl oldURL = item->url();
    if (!oldURL.isValid() || oldURL.isEmpty() || !oldURL.isLocalFile()) {
        return false;
    }
    const QString oldPath = platform::localPath(oldURL);
    const QFileInfo oldInfo(oldPath);
    QString newName = name;
    const QString extension = item->extension();
    // The displayed name hides the extension (a desktop entry's Name=, a hidden suffix): keep it.
    if (!extension.isEmpty() && !item->filename().endsWith(extension)) {
        newName += QLatin1Char('.') + extension;
    }
    // The name was edited in its shown form: the stray bytes of a name that is not UTF-8, where the
    // person left them, are the file's own.
    newName = platform::editedName(oldInfo.fileName(), newName);
    const QString newPath = oldInfo.dir().filePath(newName);
    // Compared after the extension and stray bytes are back in place, so an unedited name counts
    // as success without a move.
    if (newPath == oldPath) {
        return true;
    }
    // Read before the move and put back after prepareWithURL, so the rename leaves the item's
    // stored modification date as it was.
    const QDateTime keptModDate = item->modDate();
    platform::Error error;
    // A failed move is logged and shown, and the store is left untouched, so the item keeps its
    // old name.
    if (!FileManager::qb_defaultManager()->moveItem(oldPath, newPath, &error)) {
        logError(QString(kFileActionLogCategory), QString(kRenameFailedCode), error);
        presentError(error);
        return false;
    }
    // A move concerns two paths, the one that disappears and the one that appears, so both are
    // passed.
    env_.skipOnceEventsForPaths({oldPath, newPath});
    const ManagedObjectID id = idOf(item);
    const QUrl newURL = platform::fileURL(newPath);
    env_.dataModel->performBlockOnUI(
        [id, newURL, keptModDate](ZMDataModel* dataModel, ManagedObjectContext* context) {
            auto* found = dynamic_cast<FileItem*>(context->existingObjectWithID(id));
            // If the item is gone or does not accept the new address, neither date nor memberships
            // are changed and nothing is saved.
            if (!found || !found->prepareWithURL(newURL)) {
                return;
            }
            found->setModDate(keptModDate);
            dataModel->updateFilterMembershipsForFileItem(found, dataModel->activeFiltersInMOC(context));
            dataModel->saveContextToPersistentStore(dataModel->uiContext(), {});
        });
    return true;
}

void ItemsManagerWrapper::presentError(const platform::Error& error) {
    // The presenter given in the environment wins over the data model's. With neither, the error
    // is not shown.
    auto presenter = env_.errorPresenter ? env_.errorPresenter : env_.dataModel->errorPresenter();
    if (presenter) {
        presenter->presentError(error);
    }
}

}  // namespace quenbrook
