/*
 * Keeps settings in memory, backed by a CBOR file that is read once on construction and rewritten
 * whole at each change. A lookup takes the stored value first and the registered default second.
 * The bytes of each entry are kept as they were read, so that writeLocked can put unchanged ones
 * back. Methods ending in Locked expect the caller to hold mutex_; notify takes it itself, so
 * setValue and removeValue release it before calling notify. Handlers run on the main thread
 * without the lock. Ranges are checked against the values stored at that moment, so they are
 * registered after the file is read.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/RegularFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VariantKinds.h"

#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include <cstdio>

namespace quenbrook::platform {

// What observe registers for one key. The map of observers refers to it weakly, so the token keeps
// it alive, and notify removes entries it finds dead or inactive.
struct UserDefaults::Observation : ObservationEntry {
    QString key;
    std::function<void(const QVariant&)> handler;
};

namespace {

constexpr const char* kFileName = "Settings.cbor";

// This and the instance below are local statics, built on first use whatever order other static
// objects are set up in.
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
    // Integers are held as qint64, so an int 5 and a qint64 5 count as the same value and kind
    // when notify and writeLocked compare them.
    if (isIntegerVariant(value)) {
        return QVariant::fromValue<qint64>(value.toLongLong());
    }
    switch (value.typeId()) {
        case QMetaType::Float:
            return QVariant::fromValue<double>(value.toDouble());
        // A list of texts becomes a list of variants, the form a CBOR array is read back in;
        // stringArrayValue turns it into texts again.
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
            // The instant stays the same, but the zone it was given in is not kept.
            return value.toDateTime().toUTC();
        default:
            return value;
    }
}

// A settings file as read: the values, and each entry's bytes as they were, so that what this version
// does not know (keys that are no text, tags, numbers and dates in forms it writes otherwise) goes
// back into the file as it came.
struct SettingsRead {
    QVariantMap values;
    QMap<QString, QByteArray> valueBytes;  // by text key: the value's bytes
    QList<QByteArray> otherEntries;        // entries whose key is no text: key and value bytes
    // True only when the map ended properly and no bytes follow it.
    bool complete = false;
};

SettingsRead readSettingsBytes(const QByteArray& bytes) {
    SettingsRead read;
    QCborStreamReader reader(bytes);
    // Input that is empty or does not start with a map gives no values and stays incomplete.
    if (!reader.isMap() || !reader.enterContainer()) {
        return read;
    }
    // Pair by pair, so a file cut short (or spoilt in the middle) still gives the keys before the cut.
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        // The offsets before the key, before the value and after it cut the entry's exact bytes
        // out of the input.
        const qint64 keyStart = reader.currentOffset();
        const QCborValue key = QCborValue::fromCbor(reader);
        if (reader.lastError() != QCborError::NoError) {
            return read;
        }
        const qint64 valueStart = reader.currentOffset();
        const QCborValue value = QCborValue::fromCbor(reader);
        // A pair whose value cannot be read is dropped whole; the pairs before it are kept, and
        // the result stays incomplete.
        if (reader.lastError() != QCborError::NoError) {
            return read;
        }
        const qint64 end = reader.currentOffset();
        if (key.isString()) {
            // If a key occurs twice, the later value and its bytes replace the earlier ones in
            // both maps.
            read.values.insert(key.toString(), normalized(value.toVariant()));
            read.valueBytes.insert(key.toString(), bytes.mid(valueStart, end - valueStart));
        } else {
            read.otherEntries.append(bytes.mid(keyStart, end - keyStart));
        }
    }
    read.complete = reader.lastError() == QCborError::NoError && reader.leaveContainer() &&
                    reader.currentOffset() == bytes.size();
    return read;
}

// The head of a map of `count` entries.
QByteArray mapHead(quint64 count) {
    QByteArray head;
    const auto append = [&head](quint64 number, int bytes) {
        // Highest byte first, as CBOR wants it: 300 in two bytes is 0x01, then 0x2c.
        for (int i = bytes - 1; i >= 0; --i) {
            head.append(char((number >> (8 * i)) & 0xff));
        }
    };
    // A count below 24 fits into the first byte itself, so 5 entries give 0xa5. Larger counts
    // follow in 1, 2, 4 or 8 bytes, announced by the first byte: 200 gives b8 c8 and 300 gives b9
    // 01 2c.
    if (count < 24) {
        head.append(char(0xa0 | count));
    } else if (count <= 0xff) {
        head.append(char(0xb8));
        append(count, 1);
    } else if (count <= 0xffff) {
        head.append(char(0xb9));
        append(count, 2);
    } else if (count <= 0xffffffffULL) {
        head.append(char(0xba));
        append(count, 4);
    } else {
        head.append(char(0xbb));
        append(count, 8);
    }
    return head;
}

}  // namespace

UserDefaults::UserDefaults(QString filePath) : filePath_(std::move(filePath)) {
    const RegularFile::Read read = RegularFile::read(filePath_, kMaximumFileBytes);
    // A missing file is no damage: the object starts with nothing stored and an empty report.
    if (read.missing) {
        return;
    }
    // A refusal by the reader is handled like damage, and then nothing is decoded.
    QString damage = read.refusal;
    if (damage.isEmpty()) {
        SettingsRead settings = readSettingsBytes(read.bytes);
        stored_ = settings.values;
        // A second copy, taken before registerRanges can change stored_, lets writeLocked tell
        // which values are still as they were read.
        asRead_ = settings.values;
        valueBytesAsRead_ = std::move(settings.valueBytes);
        otherEntriesAsRead_ = std::move(settings.otherEntries);
        const bool complete = settings.complete;
        if (!complete) {
            damage = stored_.isEmpty() ? QStringLiteral("is damaged; none of its settings could be read")
                                       : QStringLiteral("is damaged; %1 settings before the damage were read")
                                             .arg(stored_.size());
        }
    }
    if (!damage.isEmpty()) {
        std::lock_guard lock(mutex_);
        setAsideLocked(damage);
    }
}

// Notes the damage and moves the file aside under a free name. Values read before the damage stay
// in stored_ and go into the fresh file with the next write.
void UserDefaults::setAsideLocked(const QString& damage) {
    report_.damage = damage;
    // A folder in the file's place is no damaged file: it stays, and writes fail and say so.
    const QFileInfo info(filePath_);
    if (info.isDir() && !info.isSymLink()) {
        return;
    }
    // Kept for the user (and whoever helps them) to look at; the next write makes a fresh file.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first name has no number, later ones end in -2 up to -100. Only taken names lead to
    // another round; after one rename the loop ends, and keptAt stays empty if that failed.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        QString aside = filePath_ + QStringLiteral(".damaged-") + stamp;
        if (attempt > 1) {
            aside += QLatin1Char('-') + QString::number(attempt);
        }
        // exists follows links and so misses one whose target is gone; the second test finds it,
        // and the rename does not replace it.
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) {
            continue;
        }
        if (std::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(aside).constData()) ==
            0) {
            report_.keptAt = aside;
        }
        return;
    }
}

// All or nothing: damaged bytes give an empty map here, while the other overload hands out what
// came before the damage and sets the flag.
QVariantMap UserDefaults::decodeSettings(const QByteArray& bytes) {
    bool complete = false;
    QVariantMap values = decodeSettings(bytes, &complete);
    return complete ? values : QVariantMap();
}

QVariantMap UserDefaults::decodeSettings(const QByteArray& bytes, bool* complete) {
    SettingsRead read = readSettingsBytes(bytes);
    *complete = read.complete;
    return read.values;
}

// Encodes the values alone. writeLocked puts its bytes together itself, because it also carries
// over entries as they were read.
QByteArray UserDefaults::encodeSettings(const QVariantMap& values) {
    return QCborValue::fromVariant(values).toCbor();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::standardFilePath() {
    return Paths::configDirectory() + QLatin1Char('/') + QLatin1String(kFileName);
}

UserDefaults& UserDefaults::standard() {
    // Held while the file is read, so two threads asking first still create one instance.
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) {
        instance = std::make_unique<UserDefaults>(standardFilePath());
    }
    return *instance;
}

// References obtained from standard() end here; the next call to it reads the file again.
void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex());
    standardInstance().reset();
}

// Defaults live in memory only: nothing is written and no observer is called. Registering a key
// again replaces its default.
void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        registered_.insert(it.key(), normalized(it.value()));
    }
}

// Splits the descriptions into defaults and ranges. A setting that is not registered can still
// have a range. If a name occurs twice, the last default but the first range counts.
void UserDefaults::registerSettings(const std::vector<SettingDescription>& keys) {
    QVariantMap defaults;
    std::map<QString, Range> ranges;
    for (const SettingDescription& key : keys) {
        if (key.registration == SettingRegistration::registered) {
            defaults.insert(QString(key.name), key.defaultValue);
        }
        if (key.range) {
            ranges.emplace(QString(key.name), Range{key.range->minimum, key.range->maximum});
        }
    }
    registerDefaults(defaults);
    registerRanges(ranges);
}

// Corrects stored values in memory without writing the file or calling observers; the next write
// carries the corrections. The ranges are not kept, so a later setValue is not checked against
// them. With a range of 1 to 100, 250 becomes 100, 7.6 becomes 8, and a text is removed so that
// the default shows.
void UserDefaults::registerRanges(const std::map<QString, Range>& ranges) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, range] : ranges) {
        auto it = stored_.find(key);
        if (it == stored_.end()) {
            continue;
        }
        const QVariant value = it.value();
        bool number = isIntegerVariant(value) || value.typeId() == QMetaType::Double;
        const double real = number ? value.toDouble() : 0.0;
        // Infinity and NaN have no integer to be rounded to, so they are treated like a value that
        // is no number.
        if (number && !std::isfinite(real)) {
            number = false;
        }
        if (!number) {
            report_.adjusted.append(QStringLiteral("%1 is no number; its default is used").arg(key));
            stored_.erase(it);
            continue;
        }
        qint64 clamped = 0;
        // Integers are clamped as integers, because a double cannot hold every integer beyond 2 to
        // the power of 53.
        if (isIntegerVariant(value)) {
            clamped = std::clamp(value.toLongLong(), range.minimum, range.maximum);
        } else {
            // Clamped before the conversion, since converting a double too large for qint64 is
            // undefined: 1e300 becomes the maximum first.
            clamped = qint64(std::clamp(std::round(real), double(range.minimum), double(range.maximum)));
        }
        if (!isIntegerVariant(value) || clamped != value.toLongLong()) {
            report_.adjusted.append(QStringLiteral("%1 is out of range (%2..%3); %4 is used")
                                        .arg(key)
                                        .arg(range.minimum)
                                        .arg(range.maximum)
                                        .arg(clamped));
            it.value() = QVariant::fromValue<qint64>(clamped);
        }
    }
}

UserDefaults::ReadReport UserDefaults::readReport() const {
    std::lock_guard lock(mutex_);
    return report_;
}

QVariantMap UserDefaults::registeredDefaults() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

// The caller holds mutex_. A key neither stored nor registered gives an invalid QVariant.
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

// Unlike value, this leaves registered defaults out.
bool UserDefaults::hasStoredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return stored_.contains(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    // An invalid value cannot be stored; setting one means going back to the default.
    if (!value.isValid()) {
        removeValue(key);
        return;
    }
    QVariant oldValue;
    {
        std::lock_guard lock(mutex_);
        // The value in effect before, which may be the default: storing a value equal to the
        // default writes the file but notifies nobody.
        oldValue = valueLocked(key);
        stored_.insert(key, normalized(value));
        // Written under the lock, so the file follows the changes in the order they were made. If
        // writing fails the new value still holds in memory, and lastWriteSucceeded answers false.
        writeLocked();
    }
    notify(key, oldValue);
}

void UserDefaults::removeValue(const QString& key) {
    QVariant oldValue;
    {
        std::lock_guard lock(mutex_);
        // Without a stored value there is nothing to change, so neither a write nor a notification
        // follows.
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
    // QSaveFile fills a temporary file and puts it in place on commit, so a failure on the way
    // leaves the previous file whole.
    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        lastWriteOk_ = false;
        return;
    }
    // A value as it was read goes back as the same bytes; only what changed is written anew.
    QByteArray bytes = mapHead(quint64(stored_.size() + otherEntriesAsRead_.size()));
    for (auto it = stored_.constBegin(); it != stored_.constEnd(); ++it) {
        bytes += QCborValue(it.key()).toCbor();
        const auto asRead = asRead_.constFind(it.key());
        const auto valueBytes = valueBytesAsRead_.constFind(it.key());
        // The kinds are compared too, because QVariant finds the integer 1 and the double 1.0
        // equal although their bytes differ. A value corrected by registerRanges fails this test
        // and is encoded anew.
        if (asRead != asRead_.constEnd() && valueBytes != valueBytesAsRead_.constEnd() &&
            asRead.value() == it.value() && asRead.value().typeId() == it.value().typeId()) {
            bytes += valueBytes.value();
        } else {
            bytes += QCborValue::fromVariant(it.value()).toCbor();
        }
    }
    // These are already counted in the head, which must match the number of entries that follow.
    for (const QByteArray& entry : otherEntriesAsRead_) {
        bytes += entry;
    }
    file.write(bytes);
    // commit also fails if an earlier write did, so the result of write needs no check of its own.
    lastWriteOk_ = file.commit();
}

bool UserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(mutex_);
    return lastWriteOk_;
}

// Called without the lock, after the change. The new value is read afresh, so if another thread
// has changed the key again in between, the handlers get that later value.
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
        // Dead and inactive entries are cleared out during the walk; erase returns the next one,
        // so only the other branch advances.
        for (auto it = range.first; it != range.second;) {
            if (auto state = it->second.lock(); state && state->active) {
                targets.push_back(std::move(state));
                ++it;
            } else {
                it = observers_.erase(it);
            }
        }
    }
    // The lock is released by now, so a handler may itself read, set or observe settings.
    for (auto& state : targets) {
        std::weak_ptr<Observation> weak = state;
        auto deliver = [weak, newValue] {
            // During this loop targets still keeps the entry alive, so it is the active flag that
            // stops a handler whose token an earlier handler removed.
            if (auto live = weak.lock(); live && live->active) {
                live->handler(newValue);
            }
        };
        // On the main thread the handlers have run before setValue returns. From another thread
        // the call is queued with the value read above, not the one in effect when it runs.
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
        // Reads the value when it runs, unlike the delivery in notify. It uses this object, which
        // must therefore still exist when a queued first call arrives.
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
    // The token now holds the only lasting strong reference, so a caller that drops it ends the
    // observation at once.
    return ObserverToken(state);
}

// The fallback counts only when the key is neither stored nor registered. A value of another kind
// is converted instead: a text such as "abc" reads as 0 in integerValue, whatever the fallback.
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

// This and the three readers below take no fallback: a missing key gives an empty or invalid
// result, the same as a value that cannot be converted.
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
    // Elements that are not texts are converted, so an integer 3 in the list comes out as "3".
    for (const QVariant& v : arrayValue(key)) {
        out.append(v.toString());
    }
    return out;
}

}  // namespace quenbrook::platform
