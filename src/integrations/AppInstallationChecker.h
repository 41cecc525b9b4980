#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quenbrook {

// Whether the outside applications the program works with are installed: an application whose
// desktop-entry ID is the given identifier is known to the system. Asked afresh at every call.
class AppInstallationChecker {
  public:
    static constexpr QLatin1StringView kHookmark{"com.cogsciapps.hook"};
    static constexpr QLatin1StringView kHookmarkStoreEdition{"com.cogsciapps.hook-vandry"};
    static constexpr QLatin1StringView kDEVONthink{"com.devon-technologies.think"};
    static constexpr QLatin1StringView kDEVONthink3{"com.devon-technologies.think3"};
    static constexpr QLatin1StringView kLaunchBar{"at.obdev.LaunchBar"};
    static constexpr QLatin1StringView kAlfred{"com.runningwithcrayons.Alfred"};
    static constexpr QLatin1StringView kRaycast{"com.raycast.macos"};

    AppInstallationChecker() = delete;

    static QStringList hookmarkBundleIdentifiers();
    static QStringList devonthinkBundleIdentifiers();

    static bool isAppInstalledWithBundleIdentifier(const QString& bundleIdentifier);
    // The first installed identifier of the list, in order; later ones are not asked.
    static std::optional<QString> firstInstalledBundleIdentifier(const QStringList& bundleIdentifiers);

    static std::optional<QString> installedHookmarkBundleIdentifier();
    static bool isHookmarkInstalled();
    static std::optional<QString> installedDEVONthinkBundleIdentifier();
    static bool isDEVONthinkInstalled();
    static bool isLaunchBarInstalled();
    static bool isAlfredInstalled();
    static bool isRaycastInstalled();

    // Tests of the views above replace the system's answer; an empty function asks the system again.
    static void setInstalledCheckForTesting(std::function<bool(const QString& bundleIdentifier)> check);
};

}  // namespace quenbrook
