/*
 * Provides the build's version and name strings and keeps launch counters in the standard user
 * defaults. The overall counter rises when countLaunch is called, whereas a feature's counter
 * rises on the first query for it, and a mutex-guarded set of feature names keeps later queries
 * from counting again.
 */
#include "kit/ZMKitUtils.h"

#include "QuenbrookVersion.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <QSet>

#include <mutex>

namespace quenbrook {

namespace {

std::mutex& countedMutex() {
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& countedFeatures() {
    static QSet<QString> features = [] {
        QSet<QString> set;
        set.reserve(5);
        return set;
    }();
    return features;
}

}  // namespace

QString ZMKitUtils::shortVersionString() {
    static const QString version = QStringLiteral(QUENBROOK_VERSION);
    return version;
}

// The build number is the same single version: the program has no separate build counter.
QString ZMKitUtils::versionString() {
    static const QString version = QStringLiteral(QUENBROOK_VERSION);
    return version;
}

QString ZMKitUtils::applicationName() {
    static const QString name = QStringLiteral(QUENBROOK_APPLICATION_NAME);
    return name;
}

void ZMKitUtils::countLaunch() {
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kLaunchesKey, defaults.get(kLaunchesKey) + 1);
}

qint64 ZMKitUtils::launches() {
    return platform::UserDefaults::standard().get(kLaunchesKey);
}

qint64 ZMKitUtils::launchesForFeature(const QString& feature) {
    auto& defaults = platform::UserDefaults::standard();
    // Reading, testing and storing happen under one lock, so two threads that ask together add
    // one, not two. With 4 stored, the first call stores and returns 5, and the next returns 5
    // unchanged.
    std::lock_guard lock(countedMutex());
    qint64 value = defaults.get(kFeatureLaunchesKeys, feature);
    if (!countedFeatures().contains(feature)) {
        ++value;
        defaults.set(kFeatureLaunchesKeys, feature, value);
        countedFeatures().insert(feature);
    }
    return value;
}

// Leaves the set of counted features as it is: 0 stored before a feature's first query comes back
// as 1, stored after it as 0.
void ZMKitUtils::setLaunches(qint64 launches, const QString& feature) {
    platform::UserDefaults::standard().set(kFeatureLaunchesKeys, feature, launches);
}

void ZMKitUtils::resetFeatureCountsForTesting() {
    std::lock_guard lock(countedMutex());
    countedFeatures().clear();
}

}  // namespace quenbrook
