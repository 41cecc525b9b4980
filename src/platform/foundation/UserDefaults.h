#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace quenbrook::platform {

// The program's settings: typed values by key, persisted in one file.
//
// Values keep their types across restarts: integers, Booleans, reals, strings, data, dates, arrays and
// dictionaries of those. Registered defaults live in memory only and win over the fallbacks that
// callers pass; removing a key falls back to its registered value. Safe to use from any thread.
// Observers of a key are called on the main queue, synchronously when the change happens there.
class UserDefaults {
  public:
    // Values are read from and written to `filePath` (created on the first write).
    explicit UserDefaults(QString filePath);
    ~UserDefaults();

    // The program's settings in $XDG_CONFIG_HOME/Quenbrook.
    static UserDefaults& standard();
    // Drops the shared instance so the next `standard()` reads the file under the current
    // environment again (tests change HOME and the XDG variables between cases).
    static void resetStandard();
    static QString standardFilePath();

    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool hasStoredValue(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);

    // Typed reads; `fallback` applies only when neither a stored nor a registered value exists.
    bool boolValue(const QString& key, bool fallback = false) const;
    qint64 integerValue(const QString& key, qint64 fallback = 0) const;
    double doubleValue(const QString& key, double fallback = 0.0) const;
    QString stringValue(const QString& key, const QString& fallback = {}) const;
    QByteArray dataValue(const QString& key) const;
    QDateTime dateValue(const QString& key) const;
    QVariantList arrayValue(const QString& key) const;
    QStringList stringArrayValue(const QString& key) const;
    QVariantMap dictionaryValue(const QString& key) const;

    // Calls `handler` with the key's new value after each change (and at once when `initial`).
    [[nodiscard]] ObserverToken observe(const QString& key, std::function<void(const QVariant&)> handler,
                                        bool initial = false);

    // The settings held in a settings file's bytes; nothing for bytes that are not a settings file.
    static QVariantMap decodeSettings(const QByteArray& bytes);
    static QByteArray encodeSettings(const QVariantMap& values);

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const;

  private:
    void writeLocked();
    void notify(const QString& key, const QVariant& oldValue);
    QVariant valueLocked(const QString& key) const;

    struct Observation;

    const QString filePath_;
    mutable std::recursive_mutex mutex_;
    QVariantMap stored_;
    QVariantMap registered_;
    bool lastWriteOk_ = true;
    std::multimap<QString, std::weak_ptr<Observation>> observers_;
};

}  // namespace quenbrook::platform
