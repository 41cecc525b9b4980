#include "filters/ui/FilterApply.h"

#include "filters/ui/FilterEditorAlerts.h"
#include "kit/ui/ScratchContextEditor.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ManagedObjectContext.h"

#include <QWidget>

namespace quenbrook {

void FilterApply::start(ScratchContextEditor& editor, ZMDataModel* model, Filter* filter, QWidget* window,
                        bool closing) {
    if (editor.applying())
        return;
    const std::shared_ptr<platform::ManagedObjectContext>& scratch = editor.context();
    if (!filter || !scratch || !model) {
        // Nothing to save for a filter that is gone; the sidebar reloads and the editor closes.
        platform::NotificationCenter::defaultCenter().post(
            QString(ZMDataModel::kReloadFiltersSidebarNotification), window);
        editor.finishApply();
        return;
    }
    const bool isNew = filter->ManagedObject::objectID().isTemporaryID();
    editor.beginApply(closing);
    // The context keeps the filter alive for the completion, even when the window has moved on.
    const std::shared_ptr<platform::ManagedObjectContext> context = scratch;
    model->saveContextToPersistentStore(
        context, editor.savedHandler([&editor, window, isNew, filter, model, context](bool current) {
            // A merge from elsewhere may have deleted the filter meanwhile.
            const bool saved = !filter->isDeleted();
            QVariantMap info;
            if (isNew && saved)
                info.insert(QString(kSelectFilterIDKey),
                            QVariant::fromValue(filter->ManagedObject::objectID()));
            platform::NotificationCenter::defaultCenter().post(
                QString(ZMDataModel::kReloadFiltersSidebarNotification), window, info);
            if (saved) {
                model->processAllFileItemsWithFilters({filter}, [] {
                    platform::DispatchQueue::main().async([] {
                        platform::NotificationCenter::defaultCenter().post(
                            QString(ZMDataModel::kItemsListShouldRefreshNotification));
                    });
                });
            }
            // Another filter is open by now (a second "Add Filter..." or "Edit Filter..."): its edits
            // stay pending and the window stays.
            if (current)
                editor.finishApply();
        }),
        editor.failedHandler([window](const platform::Error& error) {
            FilterEditorAlerts::shared().showAlert(
                window, error.message.isEmpty() ? QStringLiteral("%1 %2").arg(error.domain).arg(error.code)
                                                : error.message);
        }));
}

}  // namespace quenbrook
