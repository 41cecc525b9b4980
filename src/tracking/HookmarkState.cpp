/*
 * Finds the first running edition by its bundle ID and sends it a small script to see whether it
 * answers. update() stores both results under a mutex for isEnabled() and bundleID(), while
 * isRunning() and isScriptable() look afresh on each call and leave the stored state alone.
 */
#include "tracking/HookmarkState.h"

namespace quenbrook {

HookmarkState::HookmarkState(std::function<bool(const QString& bundleID)> isApplicationRunning,
                             std::function<bool(const QString& source)> runScript)
    : isApplicationRunning_(std::move(isApplicationRunning)), runScript_(std::move(runScript)) {}

void HookmarkState::update() {
    const QString bundleID = detectBundleID();
    // The script runs synchronously, so it runs before the lock is taken and readers need not wait
    // for it. With no edition running, no script is sent.
    const bool enabled = !bundleID.isEmpty() && runScript_(scriptSource(bundleID));
    std::lock_guard lock(mutex_);
    bundleID_ = bundleID;
    enabled_ = enabled;
}

QString HookmarkState::detectBundleID() const {
    // If both editions run, kBundleID wins because it comes first.
    for (QLatin1StringView candidate : {kBundleID, kStoreBundleID}) {
        const QString bundleID(candidate);
        if (isAppRunningWithBundleID(bundleID)) {
            return bundleID;
        }
    }
    return QString();
}

bool HookmarkState::isAppRunningWithBundleID(const QString& bundleID) const {
    return isApplicationRunning_(bundleID);
}

bool HookmarkState::isRunning() const {
    return !detectBundleID().isEmpty();
}

bool HookmarkState::isScriptable() const {
    const QString bundleID = detectBundleID();
    return !bundleID.isEmpty() && runScript_(scriptSource(bundleID));
}

bool HookmarkState::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

QString HookmarkState::bundleID() const {
    std::lock_guard lock(mutex_);
    return bundleID_;
}

QString HookmarkState::scriptSource(const QString& bundleID) {
    return QStringLiteral("tell application id  \"") + bundleID +
           QStringLiteral("\" to percent encode \"a\" \n");
}

}  // namespace quenbrook
