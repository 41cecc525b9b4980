/*
 * Sets up what the tracking windows share: a missing data model is replaced once, at construction,
 * while missing message boxes are replaced at each use.
 */
#include "tracking/ui/TrackingWindowBase.h"

#include "model/ZMDataModel.h"
#include "tracking/ui/TrackingSettingsAlerts.h"

#include <QWidget>

namespace quenbrook {

TrackingWindowBase::TrackingWindowBase(ZMDataModel* dataModel, TrackingSettingsAlerts* alerts,
                                       ScratchContextEditor::Owner owner)
    : dataModel_(dataModel ? dataModel : ZMDataModel::sharedDataModel()),
      alerts_(alerts),
      editor_(std::move(owner)) {}

// Defined here, where QWidget is a complete type, because destroying window_ may delete one.
TrackingWindowBase::~TrackingWindowBase() = default;

TrackingSettingsAlerts& TrackingWindowBase::alerts() const {
    return alerts_ ? *alerts_ : TrackingSettingsAlerts::standard();
}

}  // namespace quenbrook
