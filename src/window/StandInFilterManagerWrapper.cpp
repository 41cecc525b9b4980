/*
 * Replacing the list signals on every call, while selecting signals only when the pointer differs;
 * each setter stores its value first, so slots already read the new one.
 */
#include "window/StandInFilterManagerWrapper.h"

namespace quenbrook {

StandInFilterManagerWrapper::StandInFilterManagerWrapper(QObject* parent) : QObject(parent) {}

StandInFilterManagerWrapper::~StandInFilterManagerWrapper() = default;

void StandInFilterManagerWrapper::setFilters(std::vector<Filter*> filters) {
    filters_ = std::move(filters);
    Q_EMIT filtersChanged();
}

void StandInFilterManagerWrapper::setSelectedFilter(Filter* filter) {
    if (filter == selectedFilter_) {
        return;
    }
    selectedFilter_ = filter;
    Q_EMIT selectedFilterChanged();
}

}  // namespace quenbrook
