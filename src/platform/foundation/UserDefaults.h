#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/SettingKey.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace quenbrook::platform {

// The program's settings: typed values by key, persisted in one file.
//
// Values keep their types across restarts: integers, Booleans, reals, strings, data, dates, arrays and
// dictionaries of those. Registered defaults live in memory only and win over the fallbacks that
// callers pass; removing a key falls back to its registered value. Safe to use from any thread.
// Observers of a key are called on the main queue, synchronously when the change happens there.
//
// The file is read once, at construction, and only when it is a regular file of at most
// kMaximumFileBytes; a damaged file gives up the keys read before the damage. A file that could not
// be read whole is renamed aside with the date ("Settings.cbor.damaged-20260101-120000") before
// anything is written over it, and `readReport()` says so for the program to tell the user.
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

    static constexpr qint64 kMaximumFileBytes = 4 * 1024 * 1024;

    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The numbers a key may hold. A stored value outside is replaced by the nearest bound; one that is
    // no number (or not finite) is dropped, so the registered default applies. Checked at once for the
    // values read from the file; values set later are the caller's to keep in range.
    struct Range {
        qint64 minimum = 0;
        qint64 maximum = 0;
    };
    void registerRanges(const std::map<QString, Range>& ranges);

    // What reading the file found wrong, in words, for the log and the user.
    struct ReadReport {
        QString damage;        // why the file was not read whole; empty when it was (or there was none)
        QString keptAt;        // where the damaged file now is; empty when it could not be moved
        QStringList adjusted;  // values replaced for being out of range or of the wrong kind
    };
    ReadReport readReport() const;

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

    // A setting through its typed key: the stored value, else the registered one, else the key's default.
    template <typename T>
    T get(const SettingKey<T>& key) const {
        return key.read(value(key.key()));
    }
    template <typename T>
    void set(const SettingKey<T>& key, const std::type_identity_t<T>& newValue) {
        setValue(key.key(), SettingType<T>::variant(newValue));
    }
    // Forgets the stored value: the setting reads its default again.
    template <typename T>
    void reset(const SettingKey<T>& key) {
        removeValue(key.key());
    }
    template <typename T>
    bool hasStoredValue(const SettingKey<T>& key) const {
        return hasStoredValue(key.key());
    }
    // Calls `handler` with the setting's new value, read as `get` reads it.
    template <typename T>
    [[nodiscard]] ObserverToken observe(const SettingKey<T>& key,
                                        std::function<void(const std::type_identity_t<T>&)> handler,
                                        bool initial = false) {
        return observe(
            key.key(),
            [key, handler = std::move(handler)](const QVariant& stored) { handler(key.read(stored)); },
            initial);
    }
    // A member's setting of a family (see SettingKeyFamily).
    template <typename T>
    T get(const SettingKeyFamily<T>& family, const QString& member) const {
        return family.read(value(family.key(member)));
    }
    template <typename T>
    void set(const SettingKeyFamily<T>& family, const QString& member,
             const std::type_identity_t<T>& newValue) {
        setValue(family.key(member), SettingType<T>::variant(newValue));
    }
    // Registers the defaults (and the ranges) of the registered settings among `keys`.
    void registerSettings(const std::vector<SettingDescription>& keys);

    // The settings held in a settings file's bytes; nothing for bytes that are not a settings file.
    static QVariantMap decodeSettings(const QByteArray& bytes);
    // The same, keeping the keys that come before any damage; `complete` says whether there was none.
    static QVariantMap decodeSettings(const QByteArray& bytes, bool* complete);
    static QByteArray encodeSettings(const QVariantMap& values);

    // Whether the last write reached the disk.
    bool lastWriteSucceeded() const;

  private:
    void writeLocked();
    void setAsideLocked(const QString& damage);
    void notify(const QString& key, const QVariant& oldValue);
    QVariant valueLocked(const QString& key) const;

    struct Observation;

    const QString filePath_;
    mutable std::recursive_mutex mutex_;
    QVariantMap stored_;
    // The file as read: its values, each value's bytes, and the entries this version has no key for
    // (written back as they were while unchanged).
    QVariantMap asRead_;
    QMap<QString, QByteArray> valueBytesAsRead_;
    QList<QByteArray> otherEntriesAsRead_;
    QVariantMap registered_;
    bool lastWriteOk_ = true;
    ReadReport report_;
    std::multimap<QString, std::weak_ptr<Observation>> observers_;
};

}  // namespace quenbrook::platform
