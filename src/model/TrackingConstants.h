#pragma once

#include <QLatin1StringView>

namespace quenbrook {

// Posted with the tracking-rule dictionaries whenever the rules change; the monitors reload.
inline constexpr QLatin1StringView kMonitorsShouldUpdateFromIndexSettingsNotification{
    "QBMonitorsShouldUpdateFromIndexSettingsNotification"};
// The notification's user-info key holding the rule dictionaries (a list of maps with "type",
// "value" and "bookmark"); the centre's object is only an identity, so the list travels here.
inline constexpr QLatin1StringView kRulesUserInfoKey{"Rules"};
inline constexpr QLatin1StringView kRuleTypeKey{"type"};
inline constexpr QLatin1StringView kRuleValueKey{"value"};
inline constexpr QLatin1StringView kRuleBookmarkKey{"bookmark"};
inline constexpr int kIndexSettingsTypeWatchedFolder = 0;
// Posted after changed rules were saved; the items list cleans up under the new rules.
inline constexpr QLatin1StringView kIndexSettingsChangedNotification{"IndexSettingsChangedNotification"};

// Posted when watched folders need the user's attention (none at all, or some unreadable); the
// folders' paths, when there are any, travel under kPathsUserInfoKey.
inline constexpr QLatin1StringView kSetupTrackerSettingsNotification{"SetupTrackerSettingsNotification"};
inline constexpr QLatin1StringView kPathsUserInfoKey{"Paths"};

}  // namespace quenbrook
