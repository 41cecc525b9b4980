/*
 * Connects the scripting hooks to the live singletons and puts the scripting adaptors on the bus
 * object. bindToProgram fills the shared ScriptingServices with small functions that forward to
 * the index processor, the items manager and the data model. installOnBus looks up the object
 * already registered on the session bus and attaches both adaptors to it, so that registration
 * must come first.
 */
#include "shell/automation/ScriptingBinding.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/SingleInstance.h"
#include "shell/automation/ScriptingDBusAdaptor.h"
#include "shell/automation/ScriptingServices.h"
#include "shell/automation/ServicesDBusAdaptor.h"
#include "tracking/QBIndexProcessor.h"
#include "tracking/QBItemsManager.h"

#include <QDBusConnection>

namespace quenbrook {

void ScriptingBinding::bindToProgram() {
    ScriptingServices& services = ScriptingServices::shared();
    // The lambdas capture nothing and look the singleton up on each call, so no pointer to it is
    // stored in the services.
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
    services.itemsSortedWithLimit = [](const std::vector<platform::SortDescriptor>& sort, unsigned limit,
                                       platform::ManagedObjectContext* moc) {
        // The empty predicate and the invalid date stand where conditions could go; only sort,
        // limit and context come from the caller.
        return ZMDataModel::sharedDataModel()->itemsWithPredicate(platform::Predicate(), sort, QDateTime(),
                                                                  limit, moc);
    };
    services.activeFilters = [](platform::ManagedObjectContext* moc) {
        return ZMDataModel::sharedDataModel()->activeFiltersByPositionInMOC(moc);
    };
}

bool ScriptingBinding::installOnBus() {
    QObject* host =
        QDBusConnection::sessionBus().objectRegisteredAt(QString(platform::SingleInstance::kObjectPath));
    if (!host) {
        QB_LOG_WARN(QString(kNoBusObject));
        return false;
    }
    // Keeps a repeated call from attaching a second pair: the two adaptors are created together,
    // so finding the first as a direct child means both are there.
    if (!host->findChild<ScriptingDBusAdaptor*>(QString(), Qt::FindDirectChildrenOnly)) {
        new ScriptingDBusAdaptor(host);  // owned by the host
        new ServicesDBusAdaptor(host);
    }
    return true;
}

}  // namespace quenbrook
