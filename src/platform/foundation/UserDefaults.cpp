#include "platform/foundation/UserDefaults.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VariantKinds.h"

#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <vector>

namespace quenbrook::platform {

struct UserDefaults::Observation : ObservationEntry {
    QString key;
    std::function<void(const QVariant&)> handler;
};

namespace {

constexpr const char* kFileName = "Settings.cbor";

std::mutex& standardMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

// QVariant's numeric kinds are folded so a value reads back as the kind it was written as.
QVariant normalized(const QVariant& value) {
    if (isIntegerVariant(value)) {
        return QVariant::fromValue<qint64>(value.toLongLong());
    }
    switch (value.typeId()) {
        case QMetaType::Float:
            return QVariant::fromValue<double>(value.toDouble());
        case QMetaType::QStringList: {
            QVariantList list;
            for (const QString& s : value.toStringList()) {
                list.append(s);
            }
            return list;
        }
        case QMetaType::QVariantList: {
            QVariantList list;
            for (const QVariant& v : value.toList()) {
                list.append(normalized(v));
            }
            return list;
        }
        case QMetaType::QVariantMap: {
            QVariantMap map;
            const QVariantMap source = value.toMap();
            for (auto it = source.begin(); it != source.end(); ++it) {
                map.insert(it.key(), normalized(it.value()));
            }
            return map;
        }
        case QMetaType::QDateTime:
            return value.toDateTime().toUTC();
        default:
            return value;
    }
}

}  // namespace

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {
    QFile file(filePath_);
    if (file.open(QIODevice::ReadOnly)) {
        stored_ = decodeSettings(file.readAll());
    }
}

QVariantMap UserDefaults::decodeSettings(const QByteArray& bytes) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !root.isMap()) {
        return {};
    }
    QVariantMap values = root.toMap().toVariantMap();
    for (auto it = values.begin(); it != values.end(); ++it) {
        it.value() = normalized(it.value());
    }
    return values;
}

QByteArray UserDefaults::encodeSettings(const QVariantMap& values) {
    return QCborValue::fromVariant(values).toCbor();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath() {
    return Paths::configDirectory() + QLatin1Char('/') + QLatin1String(kFileName);
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) {
        instance = std::make_unique<UserDefaults>(standardFilePath());
    }
    return *instance;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    standardInstance().reset();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        registered_.insert(it.key(), normalized(it.value()));
    }
}

QVariantMap UserDefaults::registeredDefaults() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

QVariant UserDefaults::valueLocked(const QString& key) const {
    auto it = stored_.constFind(key);
    if (it != stored_.constEnd()) {
        return it.value();
    }
    return registered_.value(key);
}

QVariant UserDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return valueLocked(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return stored_.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        removeValue(key);
        return;
    }
    QVariant oldValue;
    {
        std::lock_guard lock(mutex_);
        oldValue = valueLocked(key);
        stored_.insert(key, normalized(value));
        writeLocked();
    }
    notify(key, oldValue);
}

void UserDefaults::removeValue(const QString& key) {
    QVariant oldValue;
    {
        std::lock_guard lock(mutex_);
        if (!stored_.contains(key)) {
            return;
        }
        oldValue = valueLocked(key);
        stored_.remove(key);
        writeLocked();
    }
    notify(key, oldValue);
}

void UserDefaults::writeLocked() {
    const QFileInfo info(filePath_);
    if (!Paths::ensureDirectory(info.absolutePath(), 0700)) {
        lastWriteOk_ = false;
        return;
    }
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        lastWriteOk_ = false;
        return;
    }
    file.write(encodeSettings(stored_));
    lastWriteOk_ = file.commit();
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

void UserDefaults::notify(const QString& key, const QVariant& oldValue) {
    std::vector<std::shared_ptr<Observation>> targets;
    QVariant newValue;
    {
        std::lock_guard lock(mutex_);
        newValue = valueLocked(key);
        if (newValue == oldValue && newValue.typeId() == oldValue.typeId()) {
            return;
        }
        auto range = observers_.equal_range(key);
        for (auto it = range.first; it != range.second;) {
            if (auto state = it->second.lock(); state && state->active) {
                targets.push_back(std::move(state));
                ++it;
            } else {
                it = observers_.erase(it);
            }
        }
    }
    for (auto& state : targets) {
        std::weak_ptr<Observation> weak = state;
        auto deliver = [weak, newValue] {
            if (auto live = weak.lock(); live && live->active) {
                live->handler(newValue);
            }
        };
        if (DispatchQueue::isMainThread()) {
            deliver();
        } else {
            DispatchQueue::main().async(deliver);
        }
    }
}

ObserverToken UserDefaults::observe(const QString& key, std::function<void(const QVariant&)> handler,
                                    bool initial) {
    auto state = std::make_shared<Observation>();
    state->key = key;
    state->handler = std::move(handler);
    {
        std::lock_guard lock(mutex_);
        observers_.emplace(key, state);
    }
    if (initial) {
        std::weak_ptr<Observation> weak = state;
        auto deliver = [this, weak, key] {
            if (auto live = weak.lock(); live && live->active) {
                live->handler(value(key));
            }
        };
        if (DispatchQueue::isMainThread()) {
            deliver();
        } else {
            DispatchQueue::main().async(deliver);
        }
    }
    return ObserverToken(state);
}

bool UserDefaults::boolValue(const QString& key, bool fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : fallback;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toLongLong() : fallback;
}

double UserDefaults::doubleValue(const QString& key, double fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toDouble() : fallback;
}

QString UserDefaults::stringValue(const QString& key, const QString& fallback) const {
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : fallback;
}

QByteArray UserDefaults::dataValue(const QString& key) const {
    return value(key).toByteArray();
}
QDateTime UserDefaults::dateValue(const QString& key) const {
    return value(key).toDateTime();
}
QVariantList UserDefaults::arrayValue(const QString& key) const {
    return value(key).toList();
}
QVariantMap UserDefaults::dictionaryValue(const QString& key) const {
    return value(key).toMap();
}

QStringList UserDefaults::stringArrayValue(const QString& key) const {
    QStringList out;
    for (const QVariant& v : arrayValue(key)) {
        out.append(v.toString());
    }
    return out;
}

}  // namespace quenbrook::platform
