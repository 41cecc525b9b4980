/*
 * Keeps per-emoji use times and skin tones in two hash caches in front of the user defaults. Reads
 * fill a cache on first use, and writes update the cache and the defaults together, so later reads
 * need no further lookup.
 */
#include "filters/EmojiUsageMemory.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VariantKinds.h"

#include <QVariantList>

namespace quenbrook {

namespace {

// Returns the owning pointer by reference so resetShared() can replace the instance. References
// obtained from shared() before a reset must not be used afterwards.
std::unique_ptr<EmojiUsageMemory>& sharedInstance() {
    static std::unique_ptr<EmojiUsageMemory> instance;
    return instance;
}

bool isNumber(const QVariant& value) {
    const int type = value.typeId();
    return platform::isIntegerVariant(value) || type == QMetaType::Double || type == QMetaType::Float;
}

}  // namespace

EmojiUsageMemory& EmojiUsageMemory::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::make_unique<EmojiUsageMemory>();
    }
    return *instance;
}

void EmojiUsageMemory::resetShared() {
    sharedInstance() = std::make_unique<EmojiUsageMemory>();
}

QList<double> EmojiUsageMemory::usageTimestamps(const QString& baseString) {
    // An empty list is cached as well, so an emoji that was never used costs one settings lookup,
    // not one per call.
    const auto cached = usageCache_.constFind(baseString);
    if (cached != usageCache_.constEnd()) {
        return *cached;
    }
    QList<double> times;
    const QVariant stored = platform::UserDefaults::standard().get(kEmojiUsageKeys, baseString);
    if (stored.typeId() == QMetaType::QVariantList) {
        const QVariantList list = stored.toList();
        // One element that is not a number discards the whole list, including the times already
        // read before it.
        bool allNumbers = true;
        for (const QVariant& element : list) {
            if (!isNumber(element)) {
                allNumbers = false;
                break;
            }
            times.append(element.toDouble());
        }
        if (!allNumbers) {
            times.clear();
        }
    }
    usageCache_.insert(baseString, times);
    return times;
}

void EmojiUsageMemory::recordUsage(const QString& baseString) {
    const double now = double(platform::Clock::now().toMSecsSinceEpoch()) / 1000.0;
    // Goes through usageTimestamps() so the stored history is loaded first; starting from an empty
    // list would overwrite it below.
    QList<double> times = usageTimestamps(baseString);
    times.prepend(now);
    // The list is newest first, so cutting the end drops the oldest: 64 stored times plus this one
    // make 65, and the last goes.
    if (times.size() > kMaximumUsageCount) {
        times.resize(kMaximumUsageCount);
    }
    usageCache_.insert(baseString, times);
    QVariantList stored;
    stored.reserve(times.size());
    for (double time : times) {
        stored.append(time);
    }
    platform::UserDefaults::standard().set(kEmojiUsageKeys, baseString, stored);
}

int EmojiUsageMemory::storedSkinTone(const QString& baseString) {
    const auto cached = skinToneCache_.constFind(baseString);
    if (cached != skinToneCache_.constEnd()) {
        return *cached;
    }
    const int value = int(platform::UserDefaults::standard().get(kEmojiSkinToneKeys, baseString));
    skinToneCache_.insert(baseString, value);
    return value;
}

void EmojiUsageMemory::setStoredSkinTone(int rawValue, const QString& baseString) {
    skinToneCache_.insert(baseString, rawValue);
    platform::UserDefaults::standard().set(kEmojiSkinToneKeys, baseString, qint64(rawValue));
}

}  // namespace quenbrook
