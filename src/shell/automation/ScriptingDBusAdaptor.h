#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quenbrook {

// The scripting commands and elements on the session bus, beside the single-instance interface on
// the same object (that object must be registered with adaptors exported). Elements are named by
// key ("entries", "selectedEntries", "filters") and reached by unique ID (the object URI) or index.
// Refusals come back as D-Bus errors on the session bus. Every call runs on the main thread; calls
// that arrive during the launch are answered once it has finished (ScriptingCallGate).
class ScriptingDBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zellmoor.Quenbrook.Scripting")

  public:
    static constexpr QLatin1StringView kInterface{"com.zellmoor.Quenbrook.Scripting"};

    // Attaches to the object the single instance registered on the bus.
    explicit ScriptingDBusAdaptor(QObject* host);

  public Q_SLOTS:
    // "add recent": file URLs; `arguments` may hold "source", "displayPath", "bundleID" and
    // "callbackURL" (strings). Entries that are no file URL are skipped; the valid ones are still
    // added, and the answer is then an InvalidArgument error that names each refused entry.
    void AddRecent(const QStringList& urls, const QVariantMap& arguments, const QDBusMessage& message);
    // One page as a quenbrook-add URL, through the same steps as the scheme, answered with what became
    // of it: no error when it was taken (stored, or left out by the user's capture rules); RateLimited
    // when the limit of pages a minute refused it; InvalidArgument when it is no page request.
    void AddPage(const QString& addURL, const QDBusMessage& message);
    // Refreshes the items snapshot (the application as receiver).
    void Refresh(const QDBusMessage& message);
    // Refreshes the snapshot and the cached entries of the filters named by unique ID or by index.
    void RefreshFilters(const QStringList& uniqueIDs, const QDBusMessage& message);
    void RefreshFiltersAtIndices(const QList<uint>& indices, const QDBusMessage& message);
    // The stored items, newest first, as JSON; 0: all of them.
    QString JSONEntries(uint limit, const QDBusMessage& message);

    uint Count(const QString& key, const QDBusMessage& message);
    QList<QVariantMap> Elements(const QString& key, const QDBusMessage& message);
    QVariantMap ElementByID(const QString& key, const QString& uniqueID, const QDBusMessage& message);
    QVariantMap ElementAtIndex(const QString& key, uint index, const QDBusMessage& message);
    // The entries a filter cached for scripts at its last refresh, newest first.
    QList<QVariantMap> FilterEntries(const QString& uniqueID, const QDBusMessage& message);
    QList<QVariantMap> FilterEntriesAtIndex(uint index, const QDBusMessage& message);

  private:
    static bool checkKey(const QString& key, const QDBusMessage& message);
    static void refuse(const QDBusMessage& message, const QString& name, const QString& text);
};

}  // namespace quenbrook
