#pragma once

#include <QDialog>

namespace quenbrook {

class Filter;
class QBFilterNameAndIconViewController;
class ZMDataModel;

namespace platform {
class ManagedObjectContext;
}

// The sheet on the rule editor that names a new filter and chooses its icon ("Add Filter"): window
// modal; Escape and its close button end it as Cancel does, never as a confirmation. Main thread.
class FilterNameSheet : public QDialog {
    Q_OBJECT
  public:
    // `dataModel`: the shared one when null.
    FilterNameSheet(ZMDataModel* dataModel, QWidget* parent);

    QBFilterNameAndIconViewController* nameEditor() const { return nameEditor_; }
    static bool isCancel(int code);
    // After a confirmation: the filter inserted into `context` with the name and icon chosen. When it
    // cannot be made, null after telling so, and the image copied for it is dropped.
    Filter* addFilter(ZMDataModel* model, platform::ManagedObjectContext* context);
    // Hides the sheet and deletes it once the current event is done.
    void dismiss();

    void reject() override;

  private:
    QBFilterNameAndIconViewController* nameEditor_;
};

}  // namespace quenbrook
