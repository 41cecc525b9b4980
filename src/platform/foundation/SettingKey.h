#pragma once

#include <QLatin1StringView>
#include <QString>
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
        if constexpr (std::is_same_v<T, QVariantMap>) {
            return QVariantMap();
        } else {
            return SettingType<T>::variant(T(defaultValue));
        }
    }

    // A stored (or registered) value as T; nothing (an invalid QVariant) reads as the default.
    T read(const QVariant& stored) const {
        if (!stored.isValid()) {
            if constexpr (std::is_same_v<T, QVariantMap>) {
                return {};
            } else {
                return T(defaultValue);
            }
        }
        return SettingType<T>::read(stored);
    }

    SettingDescription description() const { return {name, defaultVariant(), registration, range}; }
};

}  // namespace quenbrook::platform
