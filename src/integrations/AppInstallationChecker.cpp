/*
 * Answers whether certain applications are installed by looking up their identifiers in the
 * desktop's registry. The named questions all end in isAppInstalledWithBundleIdentifier, the one
 * place where a test's replacement takes over from the registry. Applications with two identifiers
 * go through an ordered list, whose first installed entry is the answer.
 */
#include "integrations/AppInstallationChecker.h"

#include "platform/desktop/AppRegistry.h"

namespace quenbrook {

namespace {
// Made at first use and kept for the whole run, so a replacement stays in force until it is set
// again; nothing locks it.
std::function<bool(const QString&)>& installedCheck() {
    static std::function<bool(const QString&)> check;
    return check;
}
}  // namespace

void AppInstallationChecker::setInstalledCheckForTesting(std::function<bool(const QString&)> check) {
    installedCheck() = std::move(check);
}

QStringList AppInstallationChecker::hookmarkBundleIdentifiers() {
    // The order is a preference: with both editions installed, the first one is reported.
    return {QString(kHookmark), QString(kHookmarkStoreEdition)};
}

QStringList AppInstallationChecker::devonthinkBundleIdentifiers() {
    return {QString(kDEVONthink), QString(kDEVONthink3)};
}

bool AppInstallationChecker::isAppInstalledWithBundleIdentifier(const QString& bundleIdentifier) {
    // An empty identifier is answered before the replacement or the registry is asked.
    if (bundleIdentifier.isEmpty()) {
        return false;
    }
    if (const auto& check = installedCheck()) {
        return check(bundleIdentifier);
    }
    return platform::AppRegistry::isInstalled(bundleIdentifier);
}

std::optional<QString> AppInstallationChecker::firstInstalledBundleIdentifier(
    const QStringList& bundleIdentifiers) {
    for (const QString& identifier : bundleIdentifiers) {
        if (isAppInstalledWithBundleIdentifier(identifier)) {
            return identifier;
        }
    }
    // Reached with an empty list too.
    return std::nullopt;
}

std::optional<QString> AppInstallationChecker::installedHookmarkBundleIdentifier() {
    return firstInstalledBundleIdentifier(hookmarkBundleIdentifiers());
}

bool AppInstallationChecker::isHookmarkInstalled() {
    return installedHookmarkBundleIdentifier().has_value();
}

std::optional<QString> AppInstallationChecker::installedDEVONthinkBundleIdentifier() {
    return firstInstalledBundleIdentifier(devonthinkBundleIdentifiers());
}

bool AppInstallationChecker::isDEVONthinkInstalled() {
    return installedDEVONthinkBundleIdentifier().has_value();
}

bool AppInstallationChecker::isLaunchBarInstalled() {
    return isAppInstalledWithBundleIdentifier(QString(kLaunchBar));
}

bool AppInstallationChecker::isAlfredInstalled() {
    return isAppInstalledWithBundleIdentifier(QString(kAlfred));
}

bool AppInstallationChecker::isRaycastInstalled() {
    return isAppInstalledWithBundleIdentifier(QString(kRaycast));
}

}  // namespace quenbrook
