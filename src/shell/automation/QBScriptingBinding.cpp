/*
 * Connects scripting to the running program in two separate steps. bindToProgram fills the shared
 * QBScriptingServices with lambdas that forward to the index processor, the items manager and the
 * data model. installOnBus attaches the two D-Bus adaptors to the object already registered on the
 * session bus, so that object has to be there first.
 */
#include "shell/automation/QBScriptingBinding.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/SingleInstance.h"
#include "shell/automation/QBScriptingDBusAdaptor.h"
#include "shell/automation/QBScriptingServices.h"
#include "shell/automation/QBServicesDBusAdaptor.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"

#include <QDBusConnection>

namespace quenbrook {

void QBScriptingBinding::bindToProgram() {
    QBScriptingServices& services = QBScriptingServices::shared();
    // The lambdas capture nothing and ask for the shared object on each call. Binding therefore
    // does not itself fetch the processor, the manager or the model. Binding again just replaces
    // the functions with equal ones.
    services.addPath = [](const QString& path, const QString& source, const QString& callbackURL,
                          const QString& displayPath, const QString& bundleID) {
        QBIndexProcessor::sharedIndexProcessor()->addPath(path, source, callbackURL, displayPath, bundleID);
    };
    services.addPaths = [](const QStringList& paths) {
        QBIndexProcessor::sharedIndexProcessor()->addPaths(paths);
    };
    services.refreshForAppleScript = [] { QBItemsManager::sharedItemsManager()->refreshForAppleScript(); };
    services.allItemsForAppleScript = [] {
        return QBItemsManager::sharedItemsManager()->allItemsForAppleScript();
    };
    services.itemForAppleScriptAtIndex = [](qsizetype index) {
        return QBItemsManager::sharedItemsManager()->itemForAppleScriptAtIndex(index);
    };
    services.selectedItems = [] { return QBItemsManager::sharedItemsManager()->selectedItems(); };
    services.removeAllItems = [] { QBItemsManager::sharedItemsManager()->removeAllItems(); };
    services.dateSortDescriptors = [] { return QBItemsManager::dateSortDescriptors(); };
    services.dataModel = [] { return ZMDataModel::sharedDataModel(); };
    // The predicate and date are default-constructed, so the sort order, limit and context are
    // what the caller controls. The context is passed through unchanged, because the items
    // returned must be used on the context they were fetched in.
    services.itemsSortedWithLimit = [](const std::vector<platform::SortDescriptor>& sort, unsigned limit,
                                       platform::ManagedObjectContext* moc) {
        return ZMDataModel::sharedDataModel()->itemsWithPredicate(platform::Predicate(), sort, QDateTime(),
                                                                  limit, moc);
    };
    services.activeFilters = [](platform::ManagedObjectContext* moc) {
        return ZMDataModel::sharedDataModel()->activeFiltersByPositionInMOC(moc);
    };
}

bool QBScriptingBinding::installOnBus() {
    // Looks up the object in this process's own session bus connection; it does not ask other
    // programs. Without a registered object the step fails with a warning and can be tried again
    // later.
    QObject* host =
        QDBusConnection::sessionBus().objectRegisteredAt(QString(platform::SingleInstance::kObjectPath));
    if (!host) {
        QB_LOG_WARN(QString(kNoBusObject));
        return false;
    }
    // Makes a repeated call harmless. Both adaptors are created together, so finding the first one
    // is enough to know that the second exists. Adaptors are direct children of the object they
    // serve, so deeper levels need no search.
    if (!host->findChild<QBScriptingDBusAdaptor*>(QString(), Qt::FindDirectChildrenOnly)) {
        new QBScriptingDBusAdaptor(host);  // owned by the host
        new QBServicesDBusAdaptor(host);
    }
    return true;
}

}  // namespace quenbrook
