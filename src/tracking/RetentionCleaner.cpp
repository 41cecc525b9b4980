#include "tracking/RetentionCleaner.h"

#include "kit/FileManager.h"
#include "kit/SettingKeys.h"
#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/generated/FileItemAttributes.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/RecordedMoveMap.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "tracking/ItemsOrder.h"
#include "tracking/QBItemsManagerSupport.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quenbrook {

using items_support::existingItem;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;
using platform::Predicate;

RetentionCleaner::RetentionCleaner(Services services)
    : services_(std::move(services)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

RetentionCleaner::~RetentionCleaner() {
    alive_->store(false);
}

void RetentionCleaner::cleanAllItems() {
    {
        std::lock_guard lock(cleanLock_);
        if (cleanRunning_) {
            cleanPending_ = true;
            return;
        }
        if (!services_.dataModel()->childContext()) {
            // No store, nothing to clean; a run that never starts must not hold the flag.
            return;
        }
        cleanPending_ = false;
        cleanRunning_ = true;
    }
    auto alive = alive_;
    services_.dataModel()->performBlock([this, alive](ZMDataModel*, ManagedObjectContext* moc) {
        if (*alive) {
            cleanInChildContext(moc);
        }
    });
}

void RetentionCleaner::cleanInChildContext(ManagedObjectContext* moc) {
    ZMDataModel* model = services_.dataModel();
    QB_LOG_DEBUG(QStringLiteral("start CleanAllItems"));
    model->refreshFavoriteFilePathsInMOC(moc);

    const qint64 oldAge = platform::UserDefaults::standard().get(kOldAgeKey);
    const qint64 maximum = std::max<qint64>(platform::UserDefaults::standard().get(kMaximumItemsKey), 0);

    // The deletions are saved a slice at a time: the save of a slice brings it into the UI context on
    // the main thread, which a whole store's surplus at once would hold for longer than a frame.
    const ZMDataModel::ContextPtr context = moc->shared_from_this();
    std::size_t unsaved = 0;
    const auto deleteItem = [&](FileItem* item) {
        moc->deleteObject(item);
        if (++unsaved < kDeletionsPerSave) {
            return;
        }
        unsaved = 0;
        model->saveContextToPersistentStore(context, ZMDataModel::Completion());
    };

    const auto fetchIDs = [&](const std::vector<platform::SortDescriptor>& sort) {
        platform::Error error;
        std::vector<ManagedObjectID> found = moc->fetchIDsInSlices(
            ZMDataModel::itemsRequest(Predicate(), sort, QDateTime(), 0), items_support::kFetchSlice, &error);
        if (!error.isNull()) {
            model->handleError(error);
        }
        return found;
    };
    // Only the size limit asks which items are the newest: within it, every decision below is taken on
    // the item alone, so the items come in the store's order and the date sort of all of them (most of
    // the time of this read) is spared. Past the limit they are read newest first: a count, which
    // makes no IDs, tells which read it is; items another context saved since the count are caught
    // by reading again, sorted. The count, as the reads, holds the contexts above a slice at a time.
    platform::Error countError;
    const bool overLimit = moc->countInSlices(ZMDataModel::itemsRequest(Predicate(), {}, QDateTime(), 0),
                                              items_support::kFetchSlice, &countError) > maximum;
    if (!countError.isNull()) {
        model->handleError(countError);
    }
    std::vector<ManagedObjectID> ids =
        fetchIDs(overLimit ? itemsNewestFirst() : std::vector<platform::SortDescriptor>());
    if (!overLimit && static_cast<qint64>(ids.size()) > maximum) {
        ids = fetchIDs(itemsNewestFirst());
    }
    const std::size_t kept =
        static_cast<std::size_t>(std::min<qint64>(maximum, static_cast<qint64>(ids.size())));

    // Past the limit: only favorites and flagged items stay, whatever their number.
    for (std::size_t i = kept; i < ids.size(); ++i) {
        FileItem* item = existingItem(moc, ids[i]);
        if (!item || item->isFavoriteValue() || item->flaggedValue()) {
            continue;
        }
        QB_LOG_DEBUG(QStringLiteral("Deleting pushed-out item at path %1").arg(item->fullpath()));
        deleteItem(item);
    }

    const QBIndexSettings settings = model->indexSettingsObjectFromMOC(moc);
    const std::shared_ptr<FileManager> fileManager = FileManager::qb_newManager();
    QDateTime cutOff;
    if (oldAge >= 1) {
        cutOff = platform::Clock::now().addSecs(-oldAge * 86400);
    }

    // What the walk decides on, read a slice of items at a time under one hold of the context's locks
    // rather than taking every lock again for each value; a waiting thread has them between slices.
    // The objects themselves are only made for the items the walk changes.
    struct Facts {
        bool exists = false;
        bool keeper = false;  // a favorite or flagged: no limit removes it
        bool favorite = false;
        bool urlItem = false;
        bool withinLimit = true;
        bool forced = false;  // a favorite, or an item an application reported
        QString path;         // only for a file item within the limits
    };
    // The values of a slice's items come in one read, in the order of these keys.
    enum FactKey { kFavorite, kFlagged, kModDate, kItemType, kSourceApplication, kPath, kFactKeys };
    static const QStringList factKeys{FileItemAttributes::isFavorite(),
                                      FileItemAttributes::flagged(),
                                      FileItemAttributes::modDate(),
                                      FileItemAttributes::itemType(),
                                      FileItemAttributes::sourceApplicationName(),
                                      FileItemAttributes::fullpath()};
    std::vector<Facts> facts(kept);
    // The files of the items that take the path test are checked over a few threads from the moment
    // a slice's paths are known, while the next slices are read: the walk below then only takes each
    // verdict. -1: no verdict (no test, or no batch test).
    std::unique_ptr<PathsTestRun> pathTests =
        services_.startPathsTests ? services_.startPathsTests(kept, settings) : nullptr;
    std::vector<std::size_t> positions;
    std::vector<QString> slicePaths;
    std::vector<bool> sliceForced;
    std::vector<QVariant> values;
    std::vector<char> exists;
    for (std::size_t from = 0; from < kept; from += items_support::kFetchSlice) {
        const std::size_t to = std::min(kept, from + items_support::kFetchSlice);
        {
            const ManagedObjectContext::ChainHold hold(*moc);
            // The slice's values by ID; those gone since the fetch are told apart.
            moc->valuesOfIDs(std::vector<ManagedObjectID>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                                          ids.begin() + static_cast<std::ptrdiff_t>(to)),
                             factKeys, &values, &exists);
            for (std::size_t i = from; i < to; ++i) {
                Facts& f = facts[i];
                const QVariant* row = values.data() + (i - from) * kFactKeys;
                f.exists = exists[i - from] != 0;
                if (!f.exists) {
                    continue;
                }
                f.favorite = row[kFavorite].toBool();
                f.keeper = f.favorite || row[kFlagged].toBool();
                if (cutOff.isValid() && !f.keeper) {
                    const QDateTime modDate = row[kModDate].toDateTime();
                    f.withinLimit = !(modDate.isValid() && modDate < cutOff);
                }
                f.urlItem = row[kItemType].toString() == QLatin1String(FileItem::kItemTypeURL);
                if (!f.urlItem && f.withinLimit) {
                    f.forced = f.favorite || !row[kSourceApplication].toString().isEmpty();
                    f.path = row[kPath].toString();
                }
            }
        }
        if (!pathTests) {
            continue;
        }
        slicePaths.clear();
        sliceForced.clear();
        for (std::size_t i = from; i < to; ++i) {
            const Facts& f = facts[i];
            if (!f.exists || f.urlItem || !f.withinLimit) {
                continue;
            }
            slicePaths.push_back(f.path);
            sliceForced.push_back(f.forced);
            positions.push_back(i);
        }
        pathTests->add(slicePaths, sliceForced);
    }

    std::vector<signed char> verdicts;
    if (pathTests) {
        const std::vector<bool> answers = pathTests->verdicts();
        verdicts.assign(kept, -1);
        for (std::size_t k = 0; k < positions.size() && k < answers.size(); ++k) {
            verdicts[positions[k]] = answers[k] ? 1 : 0;
        }
        // What the run read of every file, and its helpers, go on another thread: letting go of a
        // whole store's readings would hold up the save, and the filter pass queued behind this walk.
        platform::DispatchQueue::global().async(
            [done = std::shared_ptr<PathsTestRun>(std::move(pathTests))]() mutable { done.reset(); });
    }

    for (std::size_t i = 0; i < kept; ++i) {
        const Facts& f = facts[i];
        if (!f.exists) {
            QB_LOG_DEBUG(QStringLiteral("No item with id %1").arg(ids[i].uriRepresentation()));
            continue;
        }
        if (f.urlItem) {
            if (!f.withinLimit) {
                FileItem* item = existingItem(moc, ids[i]);
                if (!item) {
                    continue;
                }
                QB_LOG_DEBUG(QStringLiteral("Deleting old URL item: %1").arg(item->sourceURL()));
                deleteItem(item);
            }
            continue;
        }
        if (!f.withinLimit) {
            if (FileItem* item = existingItem(moc, ids[i])) {
                QB_LOG_DEBUG(QStringLiteral("Deleting item at path %1").arg(item->fullpath()));
                deleteItem(item);
            }
            continue;
        }
        const bool passes = i < verdicts.size() && verdicts[i] >= 0
                                ? verdicts[i] == 1
                                : services_.passesPathTest(f.path, settings, *fileManager, moc, f.forced);
        if (passes) {
            continue;
        }
        FileItem* item = existingItem(moc, ids[i]);
        if (!item) {
            continue;
        }
        // A favorite that moved since the paths were refreshed follows its file rather than going.
        if (f.favorite && item->refreshFavoriteLocation(&platform::RecordedMoveMap::shared())) {
            if (services_.passesPathTest(item->fullpath(), settings, *fileManager, moc, f.forced)) {
                model->updateFilterMembershipsForFileItem(item, model->activeFiltersInMOC(moc));
                continue;
            }
        }
        if (f.favorite) {
            // Its file left the watched folders or is gone: the favorite keeps its old path until the
            // user removes it.
            continue;
        }
        if (item->managedObjectContext() && !item->isDeleted()) {
            QB_LOG_DEBUG(QStringLiteral("Deleting item at path %1").arg(item->fullpath()));
            deleteItem(item);
        }
    }

    finishCleanRun();
    QB_LOG_DEBUG(QStringLiteral("Finished cleaning items"));
    model->saveContextToPersistentStore(context, [] { items_support::postRefreshNotification(); });
}

void RetentionCleaner::finishCleanRun() {
    bool checkLimit = false;
    {
        std::lock_guard lock(cleanLock_);
        if (cleanPending_) {
            QB_LOG_INFO(QStringLiteral("CleanAllItems is pending"));
            auto alive = alive_;
            services_.scheduleOnMain(kPendingCleanDelay, [this, alive] {
                if (*alive) {
                    cleanAllItems();
                }
            });
        }
        cleanRunning_ = false;
        checkLimit = std::exchange(limitCheckPending_, false);
    }
    // Items that came during the run: counted after its save, which is queued before the count.
    if (checkLimit) {
        cleanIfPastLimit();
    }
}

qint64 RetentionCleaner::limitMargin(qint64 maximum) {
    return std::max<qint64>(maximum / kLimitMarginDivisor, 1);
}

void RetentionCleaner::cleanIfPastLimit() {
    {
        std::lock_guard lock(cleanLock_);
        if (cleanRunning_) {
            limitCheckPending_ = true;
            return;
        }
    }
    ZMDataModel* model = services_.dataModel();
    if (!model || !model->childContext()) {
        return;
    }
    auto alive = alive_;
    model->performBlock([this, alive](ZMDataModel*, ManagedObjectContext* moc) {
        if (*alive) {
            checkLimitInChildContext(moc);
        }
    });
}

void RetentionCleaner::checkLimitInChildContext(ManagedObjectContext* moc) {
    ZMDataModel* model = services_.dataModel();
    const qint64 maximum = std::max<qint64>(platform::UserDefaults::standard().get(kMaximumItemsKey), 0);
    // Favorites and flagged items stay past the limit: only the others count, so that many of them
    // never make a run after every batch. Both counts hold the contexts above a slice of the items at a
    // time: the main thread, which reads through the UI context, never waits for a whole store's read.
    platform::Error error;
    const qint64 all = moc->countInSlices(ZMDataModel::itemsRequest(Predicate(), {}, QDateTime(), 0),
                                          items_support::kFetchSlice, &error);
    const Predicate keepers = Predicate::equal(FileItemAttributes::isFavorite(), true) ||
                              Predicate::equal(FileItemAttributes::flagged(), true);
    const qint64 kept = error.isNull()
                            ? moc->countInSlices(ZMDataModel::itemsRequest(keepers, {}, QDateTime(), 0),
                                                 items_support::kFetchSlice, &error)
                            : 0;
    if (!error.isNull()) {
        model->handleError(error);
        return;
    }
    const qint64 removable = all - kept;
    if (removable <= maximum + limitMargin(maximum)) {
        return;
    }
    QB_LOG_INFO(QStringLiteral("[Cleanup] %1 items past the limit of %2 while running: cleaning")
                    .arg(removable - maximum)
                    .arg(maximum));
    cleanAllItems();
}

bool RetentionCleaner::isCleanRunning() const {
    std::lock_guard lock(cleanLock_);
    return cleanRunning_;
}

bool RetentionCleaner::isCleanPending() const {
    std::lock_guard lock(cleanLock_);
    return cleanPending_;
}
}  // namespace quenbrook
