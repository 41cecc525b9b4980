#pragma once

#include "items/ManagedObjectChangeObserver.h"
#include "items/ThrottledMainQueueAction.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook {

class FileItem;
class ZMDataModel;

namespace platform {
struct FetchRequest;
class ManagedObject;
class ManagedObjectContext;
struct Error;
}  // namespace platform

// The observable model of the favorites panel: the items marked as favorites, in their stored order,
// and the favorite being dragged inside the panel. It follows FileItem changes of the UI context
// (throttled, only changes that touch the favorites) and two notifications (at once), and carries out
// the favorite changes through the data model, each followed by a save. Positions are 0-based.
// Main thread only.
class FavoritesManagerWrapper : public QObject {
    Q_OBJECT

  public:
    using Objects = ManagedObjectChangeObserver::Objects;
    using Fetch = std::function<std::vector<platform::ManagedObject*>(platform::ManagedObjectContext* context,
                                                                      const platform::FetchRequest& request,
                                                                      platform::Error* error)>;

    struct Environment {
        // The UI context; held for the model's life.
        std::shared_ptr<platform::ManagedObjectContext> context;
        // Where the changes go; null: the shared data model.
        ZMDataModel* dataModel = nullptr;
        // Runs the throttled reloads (tests drive it); empty: the main queue.
        ThrottledMainQueueAction::Scheduler throttleScheduler;
        // The fetch of the list (tests make it fail); empty: the context's own.
        Fetch fetch;
        // The first list is fetched on a thread of the data model's, and shown when it comes: over a
        // store of many items the look through them all would hold the main thread while the window
        // is built. Without it (or without a data model to fetch on) the first list is there at once.
        bool firstListInBackground = false;
    };

    explicit FavoritesManagerWrapper(Environment environment, QObject* parent = nullptr);
    ~FavoritesManagerWrapper() override;

    // ---- published state ----
    const std::vector<FileItem*>& favoriteItems() const { return favoriteItems_; }
    FileItem* draggedFavorite() const;
    void setDraggedFavorite(FileItem* item);
    platform::ManagedObjectContext* managedObjectContext() const { return env_.context.get(); }
    // How many times the list was published (tests count reloads).
    int reloadCount() const { return reloadCount_; }

    // ---- queries ----
    std::optional<int> indexOfFavorite(const FileItem* item) const;
    bool containsFavorite(const FileItem* item) const { return indexOfFavorite(item).has_value(); }
    // The move that puts `dragged` directly before `target` (last without one); none when it is
    // impossible or changes nothing.
    std::optional<std::pair<int, int>> reorderIndices(const FileItem* dragged, const FileItem* target) const;
    // Whether a change of FileItems can touch the list.
    bool changesAffectFavorites(const Objects& inserted, const Objects& updated, const Objects& deleted,
                                bool invalidatedAll) const;

    // ---- operations; asynchronous on the UI context, each followed by a save ----
    void reload();
    void addFavorite(FileItem* item);
    void insertFavorite(FileItem* item, int position);
    void removeFavorite(FileItem* item);
    void moveFavorite(FileItem* dragged, FileItem* target);

  Q_SIGNALS:
    // Before and after `favoriteItems` is replaced.
    void willChange();
    void favoriteItemsChanged();
    void draggedFavoriteChanged();

  private:
    void startObserving();
    void reloadInBackground();
    void install(std::vector<FileItem*> items);
    ZMDataModel* dataModel() const;
    void mutate(FileItem* item,
                std::function<void(ZMDataModel*, platform::ManagedObjectContext*, FileItem*)> change);

    Environment env_;
    std::vector<FileItem*> favoriteItems_;
    std::optional<platform::ManagedObjectID> draggedFavorite_;
    std::vector<platform::ObserverToken> cancellables_;
    std::unique_ptr<ManagedObjectChangeObserver> itemChangeObserver_;
    std::unique_ptr<ThrottledMainQueueAction> throttledReload_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int reloadCount_ = 0;
    // Raised by every reload: a list fetched in the background is shown only if none came after it.
    quint64 generation_ = 0;
    // Where the first list is fetched in the background, until it came.
    std::shared_ptr<platform::ManagedObjectContext> fetchContext_;
};

}  // namespace quenbrook
