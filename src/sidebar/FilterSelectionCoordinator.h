#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace quenbrook {

class Filter;
class FilterManagerWrapper;
class ItemsManagerWrapper;
class SidebarTips;

// Hands the selected filter to the items list. Each change of the selected filter (a different object;
// equal re-assignments and the restore at creation are none) marks the filters tip done, gives the
// filter to the items manager, refreshes the list and asks the sidebar to scroll to the tile, in that
// order, whether or not the column is shown. `handOff` does the middle two when the column is put on
// screen. Main thread only.
class FilterSelectionCoordinator : public QObject {
    Q_OBJECT

  public:
    // Made after the filter model, so its restored selection is no change.
    FilterSelectionCoordinator(FilterManagerWrapper* filters, ItemsManagerWrapper* items,
                               std::shared_ptr<SidebarTips> tips, QObject* parent = nullptr);
    ~FilterSelectionCoordinator() override;

    void handOff();

  Q_SIGNALS:
    // The sidebar scrolls to the selected tile (null: All Files).
    void scrollToSelection(Filter* filter);

  private:
    void selectionAssigned(Filter* previous);

    QPointer<FilterManagerWrapper> filters_;
    QPointer<ItemsManagerWrapper> items_;
    std::shared_ptr<SidebarTips> tips_;
};

}  // namespace quenbrook
