/*
 * Keeps the published list of favorites in step with the store and turns requests to change it
 * into data model calls. A relevant context change or a posted notification leads to a fresh
 * fetch, and its result goes through install(), which swaps the list between two signals. The
 * editing calls leave that list alone: they queue a block on the UI context that changes the item
 * and saves, and a later reload shows the outcome. Items cross into queued blocks as object IDs,
 * while a shared flag or a QPointer stops callbacks that run after this object is gone.
 */
#include "sidebar/FavoritesManagerWrapper.h"

#include "items/ItemsConstants.h"
#include "items/MoveIndices.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "model/generated/FileItemAttributes.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QPointer>
#include <QSet>

#include <optional>

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObject;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;

namespace {

const ManagedObjectID& idOf(const FileItem* item) {
    return static_cast<const ManagedObject*>(item)->objectID();
}

const QString& category() {
    static const QString name = QStringLiteral("Favorites");
    return name;
}

// Keys looked through under one hold of the contexts when the list is fetched in the background.
constexpr size_t kFetchSlice = 1024;

// Both the direct and the background fetch use this one request, so the first list and later ones
// agree in filter and order.
platform::FetchRequest favoritesRequest() {
    return FileItem::requestAllSortedBy(FileItemAttributes::favoritePosition(), true,
                                        platform::Predicate::equal(FileItemAttributes::isFavorite(), true));
}

}  // namespace

FavoritesManagerWrapper::FavoritesManagerWrapper(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Observing starts before the first fetch, so a reload caused while the background fetch is
    // still running raises the generation and the older result is dropped when it arrives.
    startObserving();
    // A supplied fetch function forces the direct path, because the background path asks the child
    // context itself and would bypass it.
    if (env_.firstListInBackground && !env_.fetch) {
        reloadInBackground();
    } else {
        reload();
    }
}

// Clearing the flag covers a callback that has already locked the pointer; once the member is
// destroyed, later locks come back empty.
FavoritesManagerWrapper::~FavoritesManagerWrapper() {
    *alive_ = false;
}

ZMDataModel* FavoritesManagerWrapper::dataModel() const {
    return env_.dataModel != nullptr ? env_.dataModel : ZMDataModel::sharedDataModel();
}

// The ID is looked up again on each call, so an item deleted in the middle of a drag gives null
// instead of a dangling pointer.
FileItem* FavoritesManagerWrapper::draggedFavorite() const {
    if (!draggedFavorite_ || !env_.context) {
        return nullptr;
    }
    auto* object = env_.context->existingObjectWithID(*draggedFavorite_);
    return object != nullptr && !object->isDeleted() ? dynamic_cast<FileItem*>(object) : nullptr;
}

void FavoritesManagerWrapper::setDraggedFavorite(FileItem* item) {
    std::optional<ManagedObjectID> id;
    if (item != nullptr) {
        id = idOf(item);
    }
    // Setting the same item again, or clearing when nothing is dragged, compares equal and emits
    // no signal.
    if (id == draggedFavorite_) {
        return;
    }
    draggedFavorite_ = id;
    Q_EMIT draggedFavoriteChanged();
}

void FavoritesManagerWrapper::startObserving() {
    if (env_.context) {
        std::weak_ptr<bool> alive = alive_;
        itemChangeObserver_ = std::make_unique<ManagedObjectChangeObserver>(
            env_.context.get(), FileItem::entityName(),
            [this, alive](const Objects& inserted, const Objects& updated, const Objects& deleted,
                          bool invalidatedAll) {
                if (!alive.lock() || !*alive.lock()) {
                    return;
                }
                if (!changesAffectFavorites(inserted, updated, deleted, invalidatedAll)) {
                    return;
                }
                // Created at the first change that matters and then reused, so a burst of changes
                // shares one throttle. The action checks the flag again because it can run well
                // after this callback returned.
                if (!throttledReload_) {
                    auto action = [alive, this] {
                        if (auto held = alive.lock(); held && *held) {
                            reload();
                        }
                    };
                    throttledReload_ = env_.throttleScheduler
                                           ? std::make_unique<ThrottledMainQueueAction>(
                                                 ThrottledMainQueueAction::kDefaultMinimumInterval, action,
                                                 env_.throttleScheduler)
                                           : std::make_unique<ThrottledMainQueueAction>(
                                                 ThrottledMainQueueAction::kDefaultMinimumInterval, action);
                }
                throttledReload_->schedule();
            });
    }
    // Posted from any queue; delivered on the main queue, each post one reload without the throttle.
    auto& center = platform::NotificationCenter::defaultCenter();
    // The QPointer turns null when this object is destroyed, so a notification already queued for
    // the main queue then does nothing.
    QPointer<FavoritesManagerWrapper> self(this);
    for (QLatin1StringView name :
         {kReloadFavoritesNotification, ZMDataModel::kItemsListShouldRefreshNotification}) {
        cancellables_.push_back(center.addObserver(QString(name), nullptr, &DispatchQueue::main(),
                                                   [self](const platform::Notification&) {
                                                       if (self) {
                                                           self->reload();
                                                       }
                                                   }));
    }
}

// An item counts if it is in the list now or is marked as a favorite now. Both tests are needed:
// with A and B listed, turning B off leaves its flag false, but its ID is still listed, so the
// answer is true; turning C on is caught by its flag. An update to an unlisted item that is no
// favorite gives false.
bool FavoritesManagerWrapper::changesAffectFavorites(const Objects& inserted, const Objects& updated,
                                                     const Objects& deleted, bool invalidatedAll) const {
    if (invalidatedAll) {
        return true;
    }
    QSet<ManagedObjectID> listed;
    listed.reserve(static_cast<qsizetype>(favoriteItems_.size()));
    for (const FileItem* item : favoriteItems_) {
        listed.insert(idOf(item));
    }
    // A save of many items is looked through under one hold of the context's chain, rather than
    // taking every lock again for each value read.
    std::optional<platform::ManagedObjectContext::ChainHold> hold;
    // One object alone does not take the hold. Deleted objects are not counted, since their loop
    // compares IDs and reads no attribute values.
    if (env_.context && inserted.size() + updated.size() > 1) {
        hold.emplace(*env_.context);
    }
    auto listedOrFavorite = [&](const Objects& objects) {
        for (const ManagedObject* object : objects) {
            if (listed.contains(object->objectID())) {
                return true;
            }
            const auto* item = dynamic_cast<const FileItem*>(object);
            if (item != nullptr && !object->isDeleted() && item->isFavoriteValue()) {
                return true;
            }
        }
        return false;
    };
    if (listedOrFavorite(inserted) || listedOrFavorite(updated)) {
        return true;
    }
    // Deleted objects are matched by ID only; whether they were shown is all that matters, and
    // their attributes are not read.
    for (const ManagedObject* object : deleted) {
        if (listed.contains(object->objectID())) {
            return true;
        }
    }
    return false;
}

// Fetches on the calling thread and publishes before returning. A missing context or a failed
// fetch still publishes, with an empty list, so the old pointers do not stay in use.
void FavoritesManagerWrapper::reload() {
    ++generation_;
    std::vector<FileItem*> items;
    if (env_.context) {
        const platform::FetchRequest request = favoritesRequest();
        platform::Error error;
        const std::vector<ManagedObject*> results = env_.fetch
                                                        ? env_.fetch(env_.context.get(), request, &error)
                                                        : env_.context->fetch(request, &error);
        if (!error.isNull()) {
            logError(category(), QStringLiteral("fetchFailed"), error);
        } else {
            items.reserve(results.size());
            for (ManagedObject* object : results) {
                auto* item = dynamic_cast<FileItem*>(object);
                // One object of another type discards the whole result, including the items
                // gathered before it.
                if (item == nullptr) {
                    items.clear();
                    break;
                }
                items.push_back(item);
            }
        }
    }
    install(std::move(items));
}

void FavoritesManagerWrapper::reloadInBackground() {
    ZMDataModel* model = dataModel();
    if (model != nullptr && env_.context) {
        fetchContext_ = model->newChildContext();
        // The child must hang directly under the context this object observes, or its fetch could
        // miss unsaved changes there. Otherwise the code falls back to the direct reload below.
        if (fetchContext_ && fetchContext_->parentContext() != env_.context) {
            fetchContext_.reset();
        }
        if (fetchContext_) {
            fetchContext_->setName(QStringLiteral("Favorites MOC"));
        }
    }
    if (!fetchContext_) {
        reload();
        return;
    }
    // A child of the UI context with no changes of its own sees what the UI context sees: the look
    // through every item runs on its thread, and the main thread only finds the few favorites' objects.
    const quint64 generation = ++generation_;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<ManagedObjectContext> weakContext = fetchContext_;
    // The block yields IDs rather than objects, because managed objects belong to the context that
    // fetched them; the UI context finds its own objects for the same IDs afterwards.
    fetchContext_->perform([this, alive, model, weakContext, generation] {
        std::vector<ManagedObjectID> ids;
        platform::Error error;
        const auto held = alive.lock();
        if (const auto context = weakContext.lock(); context && held && *held) {
            // In slices: between two, a main thread that waits for the contexts above goes first.
            ids = context->fetchIDsInSlices(favoritesRequest(), kFetchSlice, &error);
        }
        model->performBlockOnUI([this, alive, generation, ids = std::move(ids), error = std::move(error)](
                                    ZMDataModel*, ManagedObjectContext* ui) {
            const auto held = alive.lock();
            if (!held || !*held) {
                return;
            }
            fetchContext_.reset();  // only the first list is fetched there
            // For example, this fetch starts as generation 1, a notification then runs reload(),
            // which raises it to 2 and publishes; 1 no longer matches, so the older IDs are
            // discarded.
            if (generation != generation_) {
                return;  // a later reload listed the favorites already
            }
            if (!error.isNull()) {
                logError(category(), QStringLiteral("fetchFailed"), error);
                install({});
                return;
            }
            std::vector<FileItem*> items;
            items.reserve(ids.size());
            // Nothing sorts after this lookup, so the list takes the order in which it returns the
            // objects.
            for (ManagedObject* object : ui->existingObjectsWithIDs(ids)) {
                if (auto* item = dynamic_cast<FileItem*>(object)) {
                    items.push_back(item);
                }
            }
            install(std::move(items));
        });
    });
}

// The only place that replaces the list. Listeners of the first signal can still read the old
// items; by the second, both the list and the count are new. The signals are sent even when the
// items are unchanged.
void FavoritesManagerWrapper::install(std::vector<FileItem*> items) {
    Q_EMIT willChange();
    favoriteItems_ = std::move(items);
    ++reloadCount_;
    Q_EMIT favoriteItemsChanged();
}

// Compares IDs rather than pointers, so another object standing for the same stored item is found
// too.
std::optional<int> FavoritesManagerWrapper::indexOfFavorite(const FileItem* item) const {
    if (item == nullptr) {
        return std::nullopt;
    }
    const ManagedObjectID& id = idOf(item);
    for (size_t i = 0; i < favoriteItems_.size(); ++i) {
        if (idOf(favoriteItems_[i]) == id) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// With favorites A, B, C, D, dragging D onto B passes from 3, destination 1, toEnd false and count
// 4 to the normalizing step. Without a target, toEnd is true and the destination stays 0. A
// dragged item or target that is not in the list gives no move.
std::optional<std::pair<int, int>> FavoritesManagerWrapper::reorderIndices(const FileItem* dragged,
                                                                           const FileItem* target) const {
    const std::optional<int> from = indexOfFavorite(dragged);
    if (!from) {
        return std::nullopt;
    }
    int destination = 0;
    bool toEnd = true;
    if (target != nullptr) {
        const std::optional<int> index = indexOfFavorite(target);
        if (!index) {
            return std::nullopt;
        }
        destination = *index;
        toEnd = false;
    }
    return normalizedMoveIndices(*from, destination, toEnd, static_cast<int>(favoriteItems_.size()));
}

// The shared path of all four editing calls. With no item or no data model it returns quietly and
// queues nothing.
void FavoritesManagerWrapper::mutate(
    FileItem* item, std::function<void(ZMDataModel*, ManagedObjectContext*, FileItem*)> change) {
    if (item == nullptr) {
        return;
    }
    ZMDataModel* model = dataModel();
    if (model == nullptr) {
        return;
    }
    // The block runs on a later pass: it finds the item again by its ID and leaves a deleted one alone.
    const ManagedObjectID id = idOf(item);
    model->performBlockOnUI(
        [id, change = std::move(change)](ZMDataModel* dataModel, ManagedObjectContext* context) {
            auto* object = context->existingObjectWithID(id);
            auto* found = dynamic_cast<FileItem*>(object);
            // A failed lookup makes the cast null as well, and testing that first keeps
            // isDeleted() from being called on a null object.
            if (found == nullptr || object->isDeleted()) {
                return;
            }
            change(dataModel, context, found);
            // The save comes after the change in the same block, and it runs even if the data
            // model left everything as it was.
            dataModel->saveContextToPersistentStore(dataModel->uiContext(), {});
        });
}

void FavoritesManagerWrapper::addFavorite(FileItem* item) {
    mutate(item, [](ZMDataModel* model, ManagedObjectContext*, FileItem* found) {
        model->setFavorite(true, found);
    });
}

void FavoritesManagerWrapper::insertFavorite(FileItem* item, int position) {
    // A negative position is dropped before anything is queued; 0 is the first place.
    if (position < 0) {
        return;
    }
    // The data model keeps a position beyond the list at the end.
    mutate(item, [position](ZMDataModel* model, ManagedObjectContext*, FileItem* found) {
        model->insertFavorite(found, position);
    });
}

void FavoritesManagerWrapper::removeFavorite(FileItem* item) {
    mutate(item, [](ZMDataModel* model, ManagedObjectContext*, FileItem* found) {
        model->setFavorite(false, found);
    });
}

// The indices are worked out now but applied in a later block. That block uses the positions
// alone; the dragged item only decides whether it runs, as mutate() skips it once the item is
// deleted.
void FavoritesManagerWrapper::moveFavorite(FileItem* dragged, FileItem* target) {
    const auto move = reorderIndices(dragged, target);
    if (!move) {
        return;
    }
    // Positions taken from the list as shown; the data model refuses ones that no longer fit.
    mutate(dragged, [move](ZMDataModel* model, ManagedObjectContext* context, FileItem*) {
        model->moveFavoriteFromPosition(move->first, move->second, context);
    });
}

}  // namespace quenbrook
