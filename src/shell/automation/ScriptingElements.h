#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

namespace quenbrook {

class FileItem;
class Filter;

namespace platform {
class ManagedObject;
}

// The elements scripts read from the application: the recent items ("entries"), the selected items
// ("selectedEntries") and the active filters ("filters"), by unique ID (the object URI) or by index.
// The application delegate answers these keys through it. Main thread.
class ScriptingElements {
  public:
    static constexpr const char* kEntriesKey = "entries";
    static constexpr const char* kSelectedEntriesKey = "selectedEntries";
    static constexpr QLatin1StringView kFiltersKey{"filters"};

    // Whether the key is one of the three above.
    static bool delegateHandlesKey(const QString& key);

    static std::vector<FileItem*> entries();
    static std::vector<FileItem*> selectedEntries();
    static std::vector<Filter*> filters();

    // The stored item or filter whose object URI is `uniqueID`, or null. Only an object of the entity
    // the key holds comes back: an item's URI under "filters", or a rule row's anywhere, is nothing.
    static FileItem* valueInEntriesWithUniqueID(const QString& uniqueID);
    static FileItem* valueInSelectedEntriesWithUniqueID(const QString& uniqueID);
    static Filter* valueInFiltersWithUniqueID(const QString& uniqueID);
    // By key: an item for the two item keys, a filter for "filters"; null for any other key.
    static platform::ManagedObject* valueWithUniqueID(const QString& uniqueID,
                                                      const QString& inPropertyWithKey);

    // "entries": the scripting snapshot's item; "selectedEntries": the selected item; "filters": the
    // filter at that index; null outside the list or for any other key.
    static platform::ManagedObject* valueAtIndex(qsizetype index, const QString& inPropertyWithKey);

    // What a script sees of an element.
    static QVariantMap propertiesOfEntry(const FileItem& item);
    // A filter with the entries it cached for scripts (their unique IDs, newest first).
    static QVariantMap propertiesOfFilter(const Filter& filter);
};

}  // namespace quenbrook
