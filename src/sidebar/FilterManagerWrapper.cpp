/*
 * Keeps the filters of a context as a list ordered by position, together with the selected and the
 * dragged filter, and stores the selection in the user defaults as an object URI. The list is
 * reloaded on two paths: relevant changes in the context go through a throttle, while the reload
 * notification loads at once and may name a filter to select. Deleting and moving go through the
 * data model, save, and then reload directly, so the list is current when the call returns. Every
 * reload replaces the whole list and leaves the selection alone; changing that is up to
 * setSelectedFilter.
 */
#include "sidebar/FilterManagerWrapper.h"

#include "items/MoveIndices.h"
#include "items/ThrottledMainQueueAction.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "model/generated/FilterID.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreNotifications.h"

#include <QPointer>

#include <algorithm>

namespace quenbrook {

using platform::ManagedObject;

namespace {

const QString& filterEntityName() {
    static const QString name = Filter::entityName();
    return name;
}

bool isFilter(const ManagedObject* object) {
    return object != nullptr && object->entityName() == filterEntityName();
}

}  // namespace

FilterManagerWrapper::FilterManagerWrapper(Environment environment, bool restore, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Filled in before anything else, because the selection code dereferences `defaults` without a
    // null check.
    if (env_.defaults == nullptr) {
        env_.defaults = &platform::UserDefaults::standard();
    }
    setupObservers();
    // Signals emitted from here on in the constructor reach no outside listener, as none can be
    // connected yet; an owner reads the initial list and selection afterwards.
    loadFilters();
    if (restore) {
        restoreSelection();
    }
}

FilterManagerWrapper::~FilterManagerWrapper() = default;

QString FilterManagerWrapper::uriString(const Filter* filter) {
    return filter != nullptr ? filter->objectID().uriRepresentation() : QString();
}

// ---- observation -----------------------------------------------------------------------------------

bool FilterManagerWrapper::isRelevantFilterChange(const platform::ObjectsDidChange& changes) {
    if (changes.invalidatedAll) {
        return true;
    }
    if (std::any_of(changes.inserted.begin(), changes.inserted.end(), isFilter) ||
        std::any_of(changes.deleted.begin(), changes.deleted.end(), isFilter)) {
        return true;
    }
    // A change of a filter's members alters neither the list nor its order. An update with the
    // keys {fileItems} is therefore ignored, while {fileItems, position} triggers a reload; an
    // updated filter without recorded keys is ignored as well.
    const QString members = QStringLiteral("fileItems");
    for (ManagedObject* object : changes.updated) {
        if (!isFilter(object)) {
            continue;
        }
        const QSet<QString> keys = changes.changedKeys.value(object);
        for (const QString& key : keys) {
            if (key != members) {
                return true;
            }
        }
    }
    return false;
}

void FilterManagerWrapper::setupObservers() {
    // The callbacks below hold this guarded pointer instead of `this`: it turns null when the
    // wrapper is destroyed, so a block that runs later does nothing.
    QPointer<FilterManagerWrapper> self(this);
    auto reload = [self] {
        if (self) {
            self->loadFilters();
        }
    };
    throttledReload_ =
        env_.throttleScheduler
            ? std::make_unique<ThrottledMainQueueAction>(kReloadInterval, reload, env_.throttleScheduler)
            : std::make_unique<ThrottledMainQueueAction>(kReloadInterval, reload);
    auto& center = platform::NotificationCenter::defaultCenter();
    if (env_.context) {
        // The context's own change notification: it carries the keys each update changed, which the
        // relevance test needs. The UI context posts it on the main thread.
        changeObserver_ =
            center.addObserver(QString(platform::kObjectsDidChangeNotification), env_.context.get(), nullptr,
                               [self](const platform::Notification& note) {
                                   if (!self) {
                                       return;
                                   }
                                   // Scheduled rather than loaded directly, so that a burst of
                                   // changes does not cause a fetch for each one.
                                   if (isRelevantFilterChange(platform::ObjectsDidChange::from(note))) {
                                       self->throttledReload_->schedule();
                                   }
                               });
    }
    reloadObserver_ =
        center.addObserver(QString(ZMDataModel::kReloadFiltersSidebarNotification), nullptr,
                           &platform::DispatchQueue::main(), [self](const platform::Notification& note) {
                               if (self) {
                                   self->handleReloadNotification(note.userInfo);
                               }
                           });
}

void FilterManagerWrapper::handleReloadNotification(const QVariantMap& userInfo) {
    // Has to come before the lookup: a filter that was just created can be found in `filters_`
    // only after the reload.
    loadFilters();
    const QVariant value = userInfo.value(QString(kSelectFilterIDKey));
    // The editor's filter names it by its typed ID; a plain object ID does as well.
    platform::ManagedObjectID id;
    // The exact type is compared, with no conversion. A missing value or one of another type ends
    // in the plain reload above.
    if (value.metaType() == QMetaType::fromType<FilterID>()) {
        id = value.value<FilterID>();
    } else if (value.metaType() == QMetaType::fromType<platform::ManagedObjectID>()) {
        id = value.value<platform::ManagedObjectID>();
    } else {
        return;
    }
    const auto found = std::find_if(filters_.begin(), filters_.end(),
                                    [&id](const Filter* f) { return f->objectID() == id; });
    // An ID that matches no loaded filter leaves the current selection as it is.
    if (found != filters_.end()) {
        setSelectedFilter(*found);
    }
}

// ---- loading and selection -------------------------------------------------------------------------

void FilterManagerWrapper::loadFilters() {
    // Counts every attempt, including those without a context and those whose fetch fails.
    ++loadCount_;
    std::vector<Filter*> loaded;
    if (env_.context) {
        platform::Error error;
        const auto objects =
            env_.context->fetch(Filter::requestAllSortedBy(QStringLiteral("position"), true), &error);
        if (!error.isNull()) {
            logError(QString(kLogCategory), QStringLiteral("fetchFailed"), error);
        } else {
            for (ManagedObject* object : objects) {
                if (auto* filter = dynamic_cast<Filter*>(object)) {
                    loaded.push_back(filter);
                }
            }
        }
    }
    // Replaced in one step before the signal, so listeners see the finished list. Without a
    // context, or after a failed fetch, that list is empty.
    filters_ = std::move(loaded);
    Q_EMIT filtersChanged();
}

// Writes to the defaults only when the selection changes, but emits the signal every time, passing
// the previous filter. Setting the same filter again therefore still notifies listeners.
void FilterManagerWrapper::setSelectedFilter(Filter* filter) {
    Filter* previous = std::exchange(selectedFilter_, filter);
    if (previous != filter) {
        persistSelection();
    }
    Q_EMIT selectedFilterChanged(previous);
}

void FilterManagerWrapper::setDraggedFilter(Filter* filter) {
    draggedFilter_ = filter;
    Q_EMIT draggedFilterChanged();
}

void FilterManagerWrapper::persistSelection() {
    if (selectedFilter_ != nullptr) {
        env_.defaults->set(kActiveFilterKey, uriString(selectedFilter_));
    } else {
        // No selection is stored as an absent key, which restoreSelection reads as nothing
        // selected.
        env_.defaults->reset(kActiveFilterKey);
    }
}

// Turns the stored URI back into a filter in stages: string, URL, object ID, object. A failure at
// any stage selects nothing. The object comes from the context, not from `filters_`, so this does
// not depend on the list being loaded.
void FilterManagerWrapper::restoreSelection() {
    // Runs first because it may write the very key that is read next.
    migrateLegacyActiveFilter();
    const QVariant stored = env_.defaults->value(kActiveFilterKey.key());
    if (!stored.isValid() || stored.metaType() != QMetaType::fromType<QString>()) {
        setSelectedFilter(nullptr);
        return;
    }
    const QUrl url(stored.toString(), QUrl::StrictMode);
    const auto coordinator = env_.context ? env_.context->persistentStoreCoordinator() : nullptr;
    if (!url.isValid() || url.isEmpty() || !coordinator) {
        setSelectedFilter(nullptr);
        return;
    }
    const auto id = coordinator->managedObjectIDForURIRepresentation(url.toString());
    // A URI can name an object of another entity; checking here avoids fetching an object that
    // could not be selected.
    if (!id || id->entityName() != filterEntityName()) {
        setSelectedFilter(nullptr);
        return;
    }
    platform::Error error;
    ManagedObject* object = env_.context->existingObjectWithID(*id, &error);
    if (object == nullptr && !error.isNull()) {
        logError(QString(kLogCategory), QStringLiteral("selectionRestoreFailed"), error);
    }
    // The cast of a null object gives null, so a filter that no longer exists clears the
    // selection.
    setSelectedFilter(dynamic_cast<Filter*>(object));
}

// Converts a selection stored as an index into the URI form used now. The index counts in the data
// model's active filters by position, not in `filters_`.
void FilterManagerWrapper::migrateLegacyActiveFilter() {
    platform::UserDefaults& defaults = *env_.defaults;
    // Only a value the user's settings hold: the registered -1 is no legacy selection.
    if (!defaults.hasStoredValue(kLegacyActiveFilterKey)) {
        return;
    }
    const qint64 index = defaults.get(kLegacyActiveFilterKey);
    // Removed before the checks below, so the migration is tried once only, even when the index
    // turns out to be unusable.
    defaults.reset(kLegacyActiveFilterKey);
    // A selection already stored as a string wins over the old index.
    if (defaults.value(kActiveFilterKey.key()).metaType() == QMetaType::fromType<QString>()) {
        return;
    }
    if (index < 0 || !env_.dataModel || !env_.context) {
        return;
    }
    const std::vector<Filter*> active = env_.dataModel->activeFiltersByPositionInMOC(env_.context.get());
    // With three active filters, index 2 picks the last one and index 3 is dropped. Negative
    // values were turned away above, which keeps the cast to size_t below valid.
    if (index >= static_cast<qint64>(active.size())) {
        return;
    }
    defaults.set(kActiveFilterKey, uriString(active[static_cast<size_t>(index)]));
}

// ---- changes -----------------------------------------------------------------------------------------

void FilterManagerWrapper::deleteFilter(Filter* filter) {
    if (filter == nullptr || !env_.dataModel || !env_.context) {
        return;
    }
    // Position and selection state are noted before the deletion, because the reload replaces
    // `filters_` and the filter is no longer in it.
    const auto found = std::find(filters_.begin(), filters_.end(), filter);
    const std::optional<size_t> index =
        found != filters_.end() ? std::optional<size_t>(static_cast<size_t>(found - filters_.begin()))
                                : std::nullopt;
    const bool wasSelected = selectedFilter_ == filter;
    env_.dataModel->deleteFilter(filter, env_.context.get());
    env_.dataModel->saveContextToPersistentStore(env_.context, {});
    loadFilters();
    if (!wasSelected) {
        return;
    }
    if (index && !filters_.empty()) {
        // Selects the filter that moved into the freed place, or the new last one. Deleting B from
        // [A, B, C] gives index 1 in [A, C], so C; deleting C gives min(2, 1) = 1 in [A, B], so B.
        // The check for an empty list keeps size() - 1 from wrapping around.
        setSelectedFilter(filters_[std::min(*index, filters_.size() - 1)]);
    } else {
        setSelectedFilter(nullptr);
    }
}

// Searches the loaded list only: a URI that resolves to an ID outside `filters_` gives null.
Filter* FilterManagerWrapper::filterForURI(const QUrl& uri) const {
    const auto coordinator = env_.context ? env_.context->persistentStoreCoordinator() : nullptr;
    if (!coordinator) {
        return nullptr;
    }
    const auto id = coordinator->managedObjectIDForURIRepresentation(uri.toString());
    if (!id) {
        return nullptr;
    }
    const auto found = std::find_if(filters_.begin(), filters_.end(),
                                    [&id](const Filter* f) { return f->objectID() == *id; });
    return found != filters_.end() ? *found : nullptr;
}

// A null target, or one not in the list, means a move to the end. In a list of four, moving the
// filter at index 1 with no target passes 1, 4, true and 4 on to be normalized. A null or unlisted
// `filter` gives no indices.
std::optional<std::pair<int, int>> FilterManagerWrapper::moveIndices(Filter* filter, Filter* target) const {
    const auto from = std::find(filters_.begin(), filters_.end(), filter);
    if (filter == nullptr || from == filters_.end()) {
        return std::nullopt;
    }
    const int count = static_cast<int>(filters_.size());
    const auto to = target != nullptr ? std::find(filters_.begin(), filters_.end(), target) : filters_.end();
    const bool toEnd = to == filters_.end();
    return normalizedMoveIndices(static_cast<int>(from - filters_.begin()),
                                 toEnd ? count : static_cast<int>(to - filters_.begin()), toEnd, count);
}

void FilterManagerWrapper::moveFilter(Filter* filter, Filter* target) {
    const auto indices = moveIndices(filter, target);
    if (!indices || !env_.dataModel || !env_.context) {
        return;
    }
    // The indices count from 0, the data model's positions from 1: the pair (0, 2) is passed as 1
    // and 3.
    env_.dataModel->moveFilterAtPosition(indices->first + 1, indices->second + 1, env_.context.get());
    // Saved at once, as a delete is: left to the save at quit, a crash or a kill would lose the order.
    env_.dataModel->saveContextToPersistentStore(env_.context, {});
    // Loads directly instead of waiting for the throttle, so `filters_` is fetched anew before
    // this returns.
    loadFilters();
}

}  // namespace quenbrook
