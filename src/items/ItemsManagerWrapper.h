#pragma once

#include "items/ItemsListSource.h"
#include "items/ThrottledMainQueueAction.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenbrook {

class FileItem;
class ManagedObjectChangeObserver;
class ZMDataModel;
class ErrorPresenter;

namespace platform {
class ManagedObject;
class ManagedObjectContext;
class UserDefaults;
}  // namespace platform

// The observable model of the items list: republishes the items manager's result for the table, the
// controls bar and the sidebar, decides when the list is re-fetched (throttled, deferred while the
// main window is hidden, overtaken results dropped), carries the selection both ways and offers the
// list's flag, favorite and rename actions. Main thread only.
class ItemsManagerWrapper : public QObject {
    Q_OBJECT

  public:
    using ItemIDs = QSet<platform::ManagedObjectID>;

    // What the model works with; empty members take the program's own.
    struct Environment {
        std::shared_ptr<ItemsListSource> itemsManager;  // the shared items manager
        std::function<bool()> mainWindowIsVisible;      // defaultMainWindowIsVisible
        bool observe = true;
        // The context whose FileItem changes re-fetch the list (none: no observation).
        platform::ManagedObjectContext* context = nullptr;
        ZMDataModel* dataModel = nullptr;
        platform::UserDefaults* defaults = nullptr;
        // The desktop ID of the application that owns the panel, empty when unknown.
        std::function<QString()> menuBarOwningApplication;
        // Calls `onActivate` on the main queue whenever another application becomes active, as long as
        // `receiver` lives.
        std::function<void(QObject* receiver, std::function<void()> onActivate)> observeApplicationActivation;
        // Tells the index processor to ignore the next event of each path.
        std::function<void(const QStringList& paths)> skipOnceEventsForPaths;
        // Shows a failed rename; the data model's presenter when empty, else only logged.
        std::shared_ptr<ErrorPresenter> errorPresenter;
        ThrottledMainQueueAction::Scheduler throttleScheduler;
    };

    explicit ItemsManagerWrapper(Environment environment, QObject* parent = nullptr);
    ~ItemsManagerWrapper() override;

    // The main window answers this once it exists (bound by the window layer); false until then.
    static bool defaultMainWindowIsVisible();
    static void setMainWindowVisibilityQuery(std::function<bool()> query);

    // ---- published state ----
    const std::vector<FileItem*>& filteredItems() const { return *filteredItems_; }
    // The same list, shared with the manager rather than copied.
    const ItemsListSource::ItemList& sharedFilteredItems() const { return filteredItems_; }
    qint64 itemsVersion() const { return itemsVersion_; }
    qint64 totalFilteredCount() const { return totalFilteredCount_; }
    const ItemIDs& selectedItemIDs() const { return selectedItemIDs_; }
    // The positions in `items` of the objects with these identifiers, in the items' order. Each
    // item is first checked by its key number, so a long list with a few selected costs little more
    // than the walk; the walk stops once every identifier is found.
    static std::vector<size_t> positionsOfItems(const std::vector<FileItem*>& items, const ItemIDs& ids);
    // positionsOfItems(*items, selectedItemIDs()), walked once per list and selection: after a list
    // change the wrapper, the manager and the table each ask for the same positions.
    const std::vector<size_t>& selectedPositionsIn(const ItemsListSource::ItemList& items) const;
    // Every assignment, also of an equal set, is carried to the manager.
    void setSelectedItemIDs(const ItemIDs& ids);
    bool isRenaming() const { return isRenaming_; }
    void setIsRenaming(bool value);
    const QString& textFilter() const { return textFilter_; }
    void setTextFilter(const QString& text);

    ItemsListSource& itemsManager() const { return *itemsManager_; }
    // The data model the list works with; null: the shared one.
    ZMDataModel* dataModel() const { return env_.dataModel; }

    // ---- operations ----
    void refresh();
    // Fetches the list now, though the main window is not shown yet: the launch asks for it in the
    // wait before the window's first show, so the first frame shows the rows.
    void refreshBeforeShow();
    std::vector<FileItem*> selectedItems() const;
    void setFlagForSelectedItems(bool flag);
    // Flags or unflags the items on the UI queue, finding each again by its ID when the block runs (it may
    // be gone by then).
    static void setFlag(ZMDataModel* model, bool flag, const std::vector<FileItem*>& items);
    void setFavoriteForSelectedItems(bool flag);
    // True when the item now has the name (or had it already).
    bool applyRename(FileItem* item, const QString& name);
    FileItem* displayedItemWithURL(const QUrl& url) const;
    void selectFirstItemIfNeeded(qint64 itemsVersion);
    void syncSelectionToItemsManager();
    // Deletes the item from the UI context on a later pass (no save).
    void removeItem(FileItem* item);

    // Pushes "SortMode", "ItemType" and "OnlyActiveApp" to the manager; true when something changed.
    bool applySettingsToItemsManager();

    // Whether a refresh waits for the main window.
    bool pendingRefresh() const { return pendingRefresh_; }

  Q_SIGNALS:
    // Before any published value changes.
    void willChange();
    // After a result was applied (itemsVersion went up).
    void itemsChanged();
    void selectedItemIDsChanged();
    void textFilterChanged();
    void isRenamingChanged();

  private:
    void installObservers();
    // A re-fetch through the throttle.
    void scheduleThrottledRefresh();
    void startRefresh();
    // Items deleted from the context: taken out of the list through the throttle, without a re-fetch
    // unless one is asked for meanwhile.
    void scheduleThrottledRemoval(const std::vector<platform::ManagedObject*>& deleted);
    void scheduleThrottle();
    void runThrottledRefresh();
    void removeDeletedItems();
    void handleRefreshCompletion(quint64 generation, double startUptime);
    // Takes the source's list; the selected items it no longer holds leave the selection unless the
    // list is a provisional one.
    void applyRefreshResult(bool pruneSelection = true);
    bool retitleURLItem(FileItem* item, const QString& name);
    bool renameFile(FileItem* item, const QString& name);
    void presentError(const platform::Error& error);

    Environment env_;
    std::shared_ptr<ItemsListSource> itemsManager_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    ItemsListSource::ItemList filteredItems_ = std::make_shared<const std::vector<FileItem*>>();
    qint64 itemsVersion_ = 0;
    qint64 totalFilteredCount_ = 0;
    ItemIDs selectedItemIDs_;
    quint64 selectionVersion_ = 0;  // one more for each assignment of selectedItemIDs_
    // The last answer of selectedPositionsIn(), for this list (kept alive here, so its address
    // names no other list) and selection version.
    mutable ItemsListSource::ItemList positionsList_;
    mutable quint64 positionsVersion_ = 0;
    mutable std::vector<size_t> positions_;
    bool isRenaming_ = false;
    QString textFilter_;

    bool isUpdatingSelection_ = false;
    bool pendingRefresh_ = false;
    // What the throttle's next run does: a re-fetch, or else the removal of these deleted items.
    bool refetchPending_ = false;
    std::vector<FileItem*> deletedPending_;
    quint64 refreshCounter_ = 0;
    std::unique_ptr<ManagedObjectChangeObserver> itemChangeObserver_;
    std::unique_ptr<ThrottledMainQueueAction> throttledRefresh_;
    qint64 lastSortMode_ = 0;
    qint64 lastItemType_ = 0;
    bool lastOnlyActiveApp_ = false;
    std::vector<platform::ObserverToken> cancellables_;
};

}  // namespace quenbrook
