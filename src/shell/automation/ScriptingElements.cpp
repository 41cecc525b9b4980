/*
 * Answers what scripts ask about entries, selected entries and filters, and turns the objects
 * found into property maps. Lists come from the bound hooks; lookups by ID go through the data
 * model's UI context and its store coordinator. valueWithUniqueID and valueAtIndex pick the lookup
 * from the key. A hook that is not bound gives an empty list or null, after a logged warning, so
 * callers need no check of their own.
 */
#include "shell/automation/ScriptingElements.h"

#include "model/FileItem.h"
#include "model/Filter.h"
#include "model/ZMDataModel.h"
#include "shell/automation/ScriptingServices.h"

#include <QStringList>

namespace quenbrook {

namespace {

// Null when the hook is unbound or it returns no model; storedObject() and filters() both stop
// there.
ZMDataModel::ContextPtr uiContext() {
    const ScriptingServices& services = ScriptingServices::shared();
    if (!ScriptingServices::isBound(bool(services.dataModel), "dataModel")) {
        return nullptr;
    }
    ZMDataModel* model = services.dataModel();
    return model ? model->uiContext() : nullptr;
}

// The object the URI names in the UI context, when it is stored and of `entity`.
platform::ManagedObject* storedObject(const QString& uniqueID, const QString& entity) {
    const ZMDataModel::ContextPtr context = uiContext();
    if (!context) {
        return nullptr;
    }
    const auto coordinator = context->persistentStoreCoordinator();
    if (!coordinator) {
        return nullptr;
    }
    // Whitespace around the ID is dropped first, so one pasted with a trailing line break can
    // still resolve.
    const auto id = coordinator->managedObjectIDForURIRepresentation(uniqueID.trimmed());
    // The entity is compared before the object is fetched, so a filter's URI given for an entry
    // ends here without a lookup.
    if (!id || id->entityName() != entity) {
        return nullptr;
    }
    platform::ManagedObject* object = context->existingObjectWithID(*id);
    // The second test covers an object the context still knows but that is marked as deleted;
    // scripts get it as not found.
    if (!object || object->isDeleted()) {
        return nullptr;
    }
    return object;
}

// Bounds check for the lists the hooks return: with three elements, index 2 gives the last one,
// while 3 and -1 give null.
template <typename T>
T* atIndex(const std::vector<T*>& list, qsizetype index) {
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)]
                                                                  : nullptr;
}

}  // namespace

bool ScriptingElements::delegateHandlesKey(const QString& key) {
    return key == QLatin1String(kEntriesKey) || key == QLatin1String(kSelectedEntriesKey) ||
           key == QLatin1String(kFiltersKey);
}

std::vector<FileItem*> ScriptingElements::entries() {
    const ScriptingServices& services = ScriptingServices::shared();
    if (!ScriptingServices::isBound(bool(services.allItemsForAppleScript), "allItemsForAppleScript")) {
        return {};
    }
    return services.allItemsForAppleScript();
}

std::vector<FileItem*> ScriptingElements::selectedEntries() {
    const ScriptingServices& services = ScriptingServices::shared();
    if (!ScriptingServices::isBound(bool(services.selectedItems), "selectedItems")) {
        return {};
    }
    return services.selectedItems();
}

std::vector<Filter*> ScriptingElements::filters() {
    const ScriptingServices& services = ScriptingServices::shared();
    const ZMDataModel::ContextPtr context = uiContext();
    // With no context the second test is skipped, so an unbound dataModel hook does not bring a
    // second warning about activeFilters.
    if (!context || !ScriptingServices::isBound(bool(services.activeFilters), "activeFilters")) {
        return {};
    }
    return services.activeFilters(context.get());
}

FileItem* ScriptingElements::valueInEntriesWithUniqueID(const QString& uniqueID) {
    return dynamic_cast<FileItem*>(storedObject(uniqueID, FileItem::entityName()));
}

// The ID is looked up among all stored entries; the current selection is not consulted.
FileItem* ScriptingElements::valueInSelectedEntriesWithUniqueID(const QString& uniqueID) {
    return valueInEntriesWithUniqueID(uniqueID);
}

Filter* ScriptingElements::valueInFiltersWithUniqueID(const QString& uniqueID) {
    return dynamic_cast<Filter*>(storedObject(uniqueID, Filter::entityName()));
}

// An unknown key gives null, the same answer as an ID that finds nothing, so a caller that has to
// tell them apart checks the key first with delegateHandlesKey.
platform::ManagedObject* ScriptingElements::valueWithUniqueID(const QString& uniqueID,
                                                              const QString& inPropertyWithKey) {
    if (inPropertyWithKey == QLatin1String(kEntriesKey)) {
        return valueInEntriesWithUniqueID(uniqueID);
    }
    if (inPropertyWithKey == QLatin1String(kSelectedEntriesKey)) {
        return valueInSelectedEntriesWithUniqueID(uniqueID);
    }
    if (inPropertyWithKey == QLatin1String(kFiltersKey)) {
        return valueInFiltersWithUniqueID(uniqueID);
    }
    return nullptr;
}

platform::ManagedObject* ScriptingElements::valueAtIndex(qsizetype index, const QString& inPropertyWithKey) {
    if (inPropertyWithKey == QLatin1String(kEntriesKey)) {
        const ScriptingServices& services = ScriptingServices::shared();
        // A negative index returns before the hook is tested, so it logs nothing. This key asks
        // its hook for a single item, where the other two get the whole list and then pick from
        // it.
        if (index < 0 || !ScriptingServices::isBound(bool(services.itemForAppleScriptAtIndex),
                                                     "itemForAppleScriptAtIndex")) {
            return nullptr;
        }
        return services.itemForAppleScriptAtIndex(index);
    }
    if (inPropertyWithKey == QLatin1String(kSelectedEntriesKey)) {
        return atIndex(selectedEntries(), index);
    }
    if (inPropertyWithKey == QLatin1String(kFiltersKey)) {
        return atIndex(filters(), index);
    }
    return nullptr;
}

QVariantMap ScriptingElements::propertiesOfEntry(const FileItem& item) {
    QVariantMap properties;
    properties.insert(QStringLiteral("id"), item.identifier());
    properties.insert(QStringLiteral("name"), item.displayName());
    properties.insert(QStringLiteral("fullpath"), item.fullpath());
    properties.insert(QStringLiteral("url"), item.url().toString(QUrl::FullyEncoded));
    properties.insert(QStringLiteral("itemType"),
                      item.isURLItem() ? QString(FileItem::kItemTypeURL) : QString(FileItem::kItemTypeFile));
    properties.insert(QStringLiteral("flagged"), item.flaggedValue());
    const QDateTime date = item.modDate();
    properties.insert(QStringLiteral("modDate"),
                      date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString());
    properties.insert(QStringLiteral("sourceApplicationName"), item.sourceApplicationName());
    properties.insert(QStringLiteral("bundleID"), item.bundleID());
    return properties;
}

QVariantMap ScriptingElements::propertiesOfFilter(const Filter& filter) {
    QVariantMap properties;
    properties.insert(QStringLiteral("id"), filter.identifier());
    properties.insert(QStringLiteral("index"), filter.objectSpecifier().index);
    properties.insert(QStringLiteral("title"), filter.localizedTitle());
    QStringList entries;
    // Only the identifiers are listed, not each entry's properties; the items must not be null
    // here.
    for (const FileItem* item : filter.entries()) {
        entries << item->identifier();
    }
    properties.insert(QStringLiteral("entries"), entries);
    return properties;
}

}  // namespace quenbrook
