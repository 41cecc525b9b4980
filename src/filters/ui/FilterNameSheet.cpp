/*
 * Wraps the name-and-icon editor in a dialog and turns its result into a filter. The caller first
 * tests the finish code with isCancel, then calls addFilter while the sheet still exists, since
 * the name and icon are read from the live editor, and dismisses the sheet last.
 */
#include "filters/ui/FilterNameSheet.h"

#include "filters/ui/FilterEditorAlerts.h"
#include "filters/ui/QBFilterNameAndIconViewController.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quenbrook {

FilterNameSheet::FilterNameSheet(ZMDataModel* dataModel, QWidget* parent)
    : QDialog(parent), nameEditor_(new QBFilterNameAndIconViewController(nullptr, this)) {
    setObjectName(QStringLiteral("addFilterSheet"));
    setWindowTitle(platform::StringTable::text(QStringLiteral("Add Filter")));
    setWindowModality(Qt::WindowModal);
    nameEditor_->setDataModel(dataModel);
    nameEditor_->setSheet(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nameEditor_);
}

bool FilterNameSheet::isCancel(int code) {
    return code == QBFilterNameAndIconViewController::kSheetCancelCode;
}

// QDialog's own reject would finish with its standard Rejected code, not the one isCancel compares
// with.
void FilterNameSheet::reject() {
    done(QBFilterNameAndIconViewController::kSheetCancelCode);
}

Filter* FilterNameSheet::addFilter(ZMDataModel* model, platform::ManagedObjectContext* context) {
    // A null model or context counts as a failed insertion and takes the same path below.
    Filter* inserted = model && context
                           ? model->insertFilterWithTitle(nameEditor_->nameTextfield()->text(),
                                                          nameEditor_->selectedIconName(), context)
                           : nullptr;
    if (inserted && nameEditor_->applySelectedIconToFilter(inserted))
        return inserted;
    // The filter was inserted but its icon could not be applied: it is removed so that no
    // half-made filter stays in the context.
    if (inserted)
        context->deleteObject(inserted);
    // The sheet copied its image before the filter existed; no filter, no copy.
    nameEditor_->discardImageStoredForNewFilter();
    FilterEditorAlerts::shared().showAlert(
        parentWidget(), platform::StringTable::text(QStringLiteral("The filter could not be added.")));
    return nullptr;
}

void FilterNameSheet::dismiss() {
    hide();
    deleteLater();
}

}  // namespace quenbrook
