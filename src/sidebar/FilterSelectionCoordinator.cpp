/*
 * Listens to the filter model's assignments and passes real changes on. The signal carries just
 * the earlier filter; the new one is read from the model, which therefore has to be updated before
 * it emits.
 */
#include "sidebar/FilterSelectionCoordinator.h"

#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "model/Filter.h"
#include "sidebar/FilterManagerWrapper.h"
#include "sidebar/SidebarTips.h"

namespace quenbrook {

FilterSelectionCoordinator::FilterSelectionCoordinator(FilterManagerWrapper* filters,
                                                       ItemsManagerWrapper* items,
                                                       std::shared_ptr<SidebarTips> tips, QObject* parent)
    : QObject(parent), filters_(filters), items_(items), tips_(std::move(tips)) {
    if (filters_) {
        connect(filters_, &FilterManagerWrapper::selectedFilterChanged, this,
                &FilterSelectionCoordinator::selectionAssigned);
    }
}

FilterSelectionCoordinator::~FilterSelectionCoordinator() = default;

void FilterSelectionCoordinator::handOff() {
    // Both pointers turn null when their objects are destroyed, and then nothing is handed over.
    if (!filters_ || !items_) {
        return;
    }
    // The filter is set first so that the refresh runs with it in place.
    items_->itemsManager().setFilter(filters_->selectedFilter());
    items_->refresh();
}

void FilterSelectionCoordinator::selectionAssigned(Filter* previous) {
    if (!filters_ || previous == filters_->selectedFilter()) {
        return;
    }
    if (tips_) {
        tips_->invalidateFiltersTip();
    }
    handOff();
    Q_EMIT scrollToSelection(filters_->selectedFilter());
}

}  // namespace quenbrook
