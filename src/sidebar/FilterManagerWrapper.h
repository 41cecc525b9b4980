#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quenbrook {

class Filter;
class ThrottledMainQueueAction;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
class UserDefaults;
struct ObjectsDidChange;
}  // namespace platform

// The filter list of the main window: every filter of the UI context in position order, the selected
// filter (null: All Files) remembered across launches under "ActiveFilter", and the filter being
// dragged in the sidebar. Follows the store: at once on "ReloadFiltersSidebarNotification", at most
// once per 0.1 s after other changes of filters (changes of their members alone ignored). Deletes and
// moves filters, and saves both. Main thread only.
class FilterManagerWrapper : public QObject {
    Q_OBJECT

  public:
    // The user info key under which the filter editor names the filter to select after a reload (a
    // platform::ManagedObjectID).
    static constexpr QLatin1StringView kSelectFilterIDKey{"ReloadFiltersSidebarSelectFilterIDKey"};
    static constexpr QLatin1StringView kLogCategory{"Filter"};
    static constexpr double kReloadInterval = 0.1;

    struct Environment {
        ZMDataModel* dataModel = nullptr;
        std::shared_ptr<platform::ManagedObjectContext> context;
        platform::UserDefaults* defaults = nullptr;
        // The throttle's scheduler; empty: the main queue.
        std::function<void(double delaySeconds, std::function<void()> block)> throttleScheduler;
    };

    // Installs the observers, loads, and with `restoreSelection` restores the stored selection.
    FilterManagerWrapper(Environment environment, bool restoreSelection, QObject* parent = nullptr);
    ~FilterManagerWrapper() override;

    const std::vector<Filter*>& filters() const { return filters_; }
    // Null: All Files.
    Filter* selectedFilter() const { return selectedFilter_; }
    // Every assignment is announced, equal ones too; only a different filter is persisted.
    void setSelectedFilter(Filter* filter);
    Filter* draggedFilter() const { return draggedFilter_; }
    void setDraggedFilter(Filter* filter);

    void loadFilters();
    void restoreSelection();
    void migrateLegacyActiveFilter();
    // Deletes the filter, saves, reloads; a deleted selection moves to the filter that followed it.
    void deleteFilter(Filter* filter);
    // The loaded filter that a URI (an object ID's URI form) names, or null. Fetches nothing.
    Filter* filterForURI(const QUrl& uri) const;
    // The 0-based (from, destination) of moving `filter` in front of `target` (null: to the end); none
    // when the filter is not loaded or the order would not change.
    std::optional<std::pair<int, int>> moveIndices(Filter* filter, Filter* target) const;
    // Performs that move, saves it to the store and reloads.
    void moveFilter(Filter* filter, Filter* target);

    // The object URI of a filter as it travels on drags and in "ActiveFilter".
    static QString uriString(const Filter* filter);
    // Whether a change of filters needs the list reloaded (member changes alone do not).
    static bool isRelevantFilterChange(const platform::ObjectsDidChange& changes);

    // How many times the list was fetched (tests).
    int loadCount() const { return loadCount_; }

  Q_SIGNALS:
    void filtersChanged();
    // Each assignment; `previous` is the filter selected before (it may be this one again).
    void selectedFilterChanged(Filter* previous);
    void draggedFilterChanged();

  private:
    void setupObservers();
    void persistSelection();
    void handleReloadNotification(const QVariantMap& userInfo);

    Environment env_;
    std::vector<Filter*> filters_;
    Filter* selectedFilter_ = nullptr;
    Filter* draggedFilter_ = nullptr;
    std::unique_ptr<ThrottledMainQueueAction> throttledReload_;
    platform::ObserverToken changeObserver_;
    platform::ObserverToken reloadObserver_;
    int loadCount_ = 0;
};

}  // namespace quenbrook
