#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <type_traits>

namespace quenbrook::platform {

// Whether a setting's default is put among the registered values at start-up, where a plain
// `UserDefaults::value` sees it, or only answers the typed read while nothing is stored.
enum class SettingRegistration { registered, unregistered };

// The numbers an integer setting may hold (what the settings windows offer); a value read from the file
// outside them is brought into them at start-up.
struct SettingRange {
    qint64 minimum = 0;
    qint64 maximum = 0;
};

// How a setting of type T keeps its default and reads a stored value.
template <typename T>
struct SettingType;

template <>
struct SettingType<bool> {
    using Default = bool;
    static bool read(const QVariant& stored) { return stored.toBool(); }
    static QVariant variant(bool value) { return value; }
};

template <>
struct SettingType<qint64> {
    using Default = qint64;
    static qint64 read(const QVariant& stored) { return stored.toLongLong(); }
    static QVariant variant(qint64 value) { return QVariant::fromValue<qint64>(value); }
};

template <>
struct SettingType<QString> {
    using Default = QLatin1StringView;
    static QString read(const QVariant& stored) { return stored.toString(); }
    static QVariant variant(const QString& value) { return value; }
};

// A dictionary has no default but the empty one.
template <>
struct SettingType<QVariantMap> {
    struct Default {};
    static QVariantMap read(const QVariant& stored) { return stored.toMap(); }
    static QVariant variant(const QVariantMap& value) { return value; }
};

// A list of texts has no default but the empty one.
template <>
struct SettingType<QStringList> {
    struct Default {};
    static QStringList read(const QVariant& stored) { return stored.toStringList(); }
    static QVariant variant(const QStringList& value) { return value; }
};

// Bytes (a window's saved geometry) have no default but none.
template <>
struct SettingType<QByteArray> {
    struct Default {};
    static QByteArray read(const QVariant& stored) { return stored.toByteArray(); }
    static QVariant variant(const QByteArray& value) { return value; }
};

// A record whose reader checks the stored shape itself (a list of numbers, a dictionary of counts,
// a port that may be missing): the stored value as it is, nothing while nothing is stored.
template <>
struct SettingType<QVariant> {
    struct Default {};
    static QVariant read(const QVariant& stored) { return stored; }
    static QVariant variant(const QVariant& value) { return value; }
};

// A stored (or registered) value as T; nothing (an invalid QVariant) reads as the default.
template <typename T>
T readSetting(const QVariant& stored, const typename SettingType<T>::Default& defaultValue) {
    if (!stored.isValid()) {
        if constexpr (std::is_empty_v<typename SettingType<T>::Default>) {
            return T();
        } else {
            return T(defaultValue);
        }
    }
    return SettingType<T>::read(stored);
}

// One setting without its type: for registering all of them and for listing them.
struct SettingDescription {
    QLatin1StringView name;
    QVariant defaultValue;
    SettingRegistration registration;
    std::optional<SettingRange> range;
};

// One setting: the name it is stored under (it never changes, so files written by any version keep
// reading), the type of its value, the value it has while nothing is stored and, for a number, the range
// it may hold. Read and write it through `UserDefaults::get` and `UserDefaults::set`.
template <typename T>
struct SettingKey {
    using Default = typename SettingType<T>::Default;

    constexpr SettingKey(const char* keyName, Default value,
                         SettingRegistration keyRegistration = SettingRegistration::registered,
                         std::optional<SettingRange> keyRange = std::nullopt)
        : name(keyName), defaultValue(value), registration(keyRegistration), range(keyRange) {}
    // A registered number with its range.
    constexpr SettingKey(const char* keyName, Default value, SettingRange keyRange)
        : SettingKey(keyName, value, SettingRegistration::registered, keyRange) {}

    QLatin1StringView name;
    Default defaultValue;
    SettingRegistration registration;
    std::optional<SettingRange> range;

    QString key() const { return QString(name); }

    // The default as the settings store holds it.
    QVariant defaultVariant() const {
        if constexpr (std::is_empty_v<Default>) {
            return SettingType<T>::variant(T());
        } else {
            return SettingType<T>::variant(T(defaultValue));
        }
    }

    // A stored (or registered) value as T; nothing (an invalid QVariant) reads as the default.
    T read(const QVariant& stored) const { return readSetting<T>(stored, defaultValue); }

    SettingDescription description() const { return {name, defaultVariant(), registration, range}; }
};

// Settings kept one for each member of a set (an emoji's uses, a feature's launches), never registered:
// each is stored under the family's prefix followed by the member's name.
template <typename T>
struct SettingKeyFamily {
    using Default = typename SettingType<T>::Default;

    constexpr SettingKeyFamily(const char* keyPrefix, Default value)
        : prefix(keyPrefix), defaultValue(value) {}

    QLatin1StringView prefix;
    Default defaultValue;

    QString key(const QString& member) const { return prefix + member; }
    T read(const QVariant& stored) const { return readSetting<T>(stored, defaultValue); }
};

}  // namespace quenbrook::platform
