#pragma once

#include "kit/ui/ScratchContextEditor.h"

#include <memory>

class QWidget;

namespace quenbrook {

namespace platform {
class ManagedObjectContext;
}
class TrackingSettingsAlerts;
class ZMDataModel;

// What the two tracking settings windows (file tracking, URL tracking) are both made of: the data
// model they edit (the shared one when none is given), their message boxes (the program's when none
// are given), the scratch-context editor that carries their edits to the store, and the window it
// makes. Each window's controller derives from it beside QObject and resets `window_` in
// its destructor, while its own members still stand.
class TrackingWindowBase {
  public:
    QWidget* window() const { return window_.get(); }
    bool pendingChanges() const { return editor_.pendingChanges(); }
    void setPendingChanges(bool pending) { editor_.setPendingChanges(pending); }
    const std::shared_ptr<platform::ManagedObjectContext>& moc() const { return editor_.context(); }

  protected:
    TrackingWindowBase(ZMDataModel* dataModel, TrackingSettingsAlerts* alerts,
                       ScratchContextEditor::Owner owner);
    ~TrackingWindowBase();
    TrackingWindowBase(const TrackingWindowBase&) = delete;
    TrackingWindowBase& operator=(const TrackingWindowBase&) = delete;

    TrackingSettingsAlerts& alerts() const;

    ZMDataModel* dataModel_;
    TrackingSettingsAlerts* alerts_;
    ScratchContextEditor editor_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace quenbrook
