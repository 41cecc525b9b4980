/*
 * Fills in missing favicons through one queue: page IDs and addresses enter it under a lock, a
 * limited number of fetches run, and each completion hands its icon to the data model for storing,
 * frees its slot and starts the next waiting page. Completions hold the queue's state by shared
 * pointer, so it outlives the object that made it. Once the destructor clears the alive flag,
 * later completions neither store nor start anything.
 */
#include "tracking/FaviconBackFill.h"

#include "kit/logging/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/Predicate.h"
#include "tracking/FaviconProvider.h"
#include "tracking/QBItemsManagerSupport.h"

#include <QUrl>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObjectContext;
using platform::ManagedObjectID;
using platform::Predicate;

// Favicon fetches waiting for one of the few slots, and how many are under way. A waiting page keeps
// its address as the stored text (shared with the item's value, so no copy per page); it is parsed
// again when its fetch starts.
struct FaviconBackFill::State {
    std::function<ZMDataModel*()> dataModel;
    std::shared_ptr<FaviconProvider> favicons;
    std::atomic<bool> alive{true};
    std::mutex mutex;
    std::deque<std::pair<ManagedObjectID, QString>> waiting;
    // Guarded by the mutex together with the waiting list, so checking the limit, taking a page
    // and counting it happen as one step.
    int inFlight = 0;
};

void FaviconBackFill::startFetch(const std::shared_ptr<State>& state, const ManagedObjectID& itemID,
                                 const QUrl& url) {
    state->favicons->fetchFaviconFor(url, [state, itemID, url](std::optional<QByteArray> data) {
        // A fetch that found nothing skips the store but still reaches the slot release below;
        // otherwise pages without an icon would use up the slots and stall the queue.
        if (data && state->alive) {
            state->dataModel()->performBlock([itemID, url, data](ZMDataModel* model,
                                                                 ManagedObjectContext* moc) {
                // Only the ID is carried through the fetch, because the item may be deleted before
                // the icon arrives.
                FileItem* item = items_support::existingItem(moc, itemID);
                if (!item) {
                    return;
                }
                item->setFaviconData(*data);
                QB_LOG_DEBUG(QStringLiteral("Successfully fetched favicon for URL: %1").arg(url.toString()));
                model->saveChildContext(moc->shared_from_this(), [] {
                    DispatchQueue::main().async([] { items_support::postRefreshNotification(); });
                });
            });
        }
        {
            // The lock must end with this block: startNextFetches takes the same mutex, which is
            // not recursive.
            std::lock_guard lock(state->mutex);
            --state->inFlight;
        }
        if (state->alive) {
            startNextFetches(state);
        }
    });
}

void FaviconBackFill::startNextFetches(const std::shared_ptr<State>& state) {
    while (true) {
        std::pair<ManagedObjectID, QString> next;
        {
            std::lock_guard lock(state->mutex);
            // With ten pages waiting and none under way, the loop starts four and returns at the
            // limit, if none finishes meanwhile; each completion then lets one more start.
            if (state->inFlight >= kMaxConcurrentFetches || state->waiting.empty()) {
                return;
            }
            next = state->waiting.front();
            state->waiting.pop_front();
            ++state->inFlight;
        }
        // Started after the lock is released, since the completion locks the mutex too.
        startFetch(state, next.first, QUrl(next.second, QUrl::StrictMode));
    }
}

FaviconBackFill::FaviconBackFill(std::function<ZMDataModel*()> dataModel,
                                 std::shared_ptr<FaviconProvider> favicons)
    : state_(std::make_shared<State>()) {
    state_->dataModel = std::move(dataModel);
    state_->favicons = std::move(favicons);
}

FaviconBackFill::~FaviconBackFill() {
    state_->alive = false;
}

void FaviconBackFill::fetchMissingFavicons() {
    auto state = state_;
    state->dataModel()->performBlock([this, state](ZMDataModel* model, ManagedObjectContext* moc) {
        if (!state->alive) {
            return;
        }
        const Predicate missing =
            Predicate::equal(FileItemAttributes::itemType(), QString(FileItem::kItemTypeURL)) &&
            Predicate::equal(FileItemAttributes::faviconData(), QVariant());
        platform::Error error;
        const std::vector<platform::ManagedObjectID> ids = moc->fetchIDsInSlices(
            FileItem::requestAllWithPredicate(missing), items_support::kFetchSlice, &error);
        if (!error.isNull()) {
            // A failed fetch is reported but does not end the scan, which goes on with whatever
            // IDs came back.
            model->handleError(error);
        }
        const std::vector<FileItem*> items = items_support::asFileItems(moc->existingObjectsWithIDs(ids));
        QB_LOG_INFO(QStringLiteral("Found %1 URL items without favicons").arg(items.size()));
        for (FileItem* item : items) {
            fetchFaviconForURLItem(item);
        }
    });
}

void FaviconBackFill::fetchFaviconForURLItem(FileItem* item) {
    if (!item || item->sourceURL().isEmpty()) {
        return;
    }
    const QString address = item->sourceURL();
    // An address such as "example.com/page" parses as a valid relative URL, so the scheme is
    // tested as well. Strict mode matches the later parse in startNextFetches, so what passes here
    // parses the same there.
    if (const QUrl url(address, QUrl::StrictMode); !url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->waiting.emplace_back(item->ManagedObject::objectID(), address);
    }
    startNextFetches(state_);
}

}  // namespace quenbrook
