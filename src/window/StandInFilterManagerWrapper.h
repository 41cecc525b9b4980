#pragma once

#include <QObject>

#include <vector>

namespace quenbrook {

class Filter;

// STAND-IN until the filter list model lands: the ordered filters of the sidebar and the selected one
// (null for All Files), as the main window's key handling reads and sets them. Nothing loads it from
// the store; whoever holds it fills it. Main thread only.
class StandInFilterManagerWrapper : public QObject {
    Q_OBJECT

  public:
    explicit StandInFilterManagerWrapper(QObject* parent = nullptr);
    ~StandInFilterManagerWrapper() override;

    const std::vector<Filter*>& filters() const { return filters_; }
    void setFilters(std::vector<Filter*> filters);

    // Null: All Files.
    Filter* selectedFilter() const { return selectedFilter_; }
    void setSelectedFilter(Filter* filter);

  Q_SIGNALS:
    void filtersChanged();
    void selectedFilterChanged();

  private:
    std::vector<Filter*> filters_;
    Filter* selectedFilter_ = nullptr;
};

}  // namespace quenbrook
