#pragma once

#include "kit/SharedConstants.h"

namespace quenbrook {

// Posted with the tracking-rule dictionaries whenever the rules change; the monitors reload.
inline constexpr const char* kMonitorsShouldUpdateFromIndexSettingsNotification =
    "QBMonitorsShouldUpdateFromIndexSettingsNotification";
// The notification's user-info key holding the rule dictionaries (a list of maps with "type",
// "value" and "bookmark"); the centre's object is only an identity, so the list travels here.
inline constexpr const char* kRulesUserInfoKey = "Rules";
inline constexpr const char* kRuleTypeKey = "type";
inline constexpr const char* kRuleValueKey = "value";
inline constexpr const char* kRuleBookmarkKey = "bookmark";
inline constexpr int kIndexSettingsTypeWatchedFolder = 0;
// Posted after changed rules were saved; the items list cleans up under the new rules.
inline constexpr const char* kIndexSettingsChangedNotification = "IndexSettingsChangedNotification";

// Posted when watched folders need the user's attention (none at all, or some unreadable); the
// folders' paths, when there are any, travel under kPathsUserInfoKey.
inline constexpr const char* kSetupTrackerSettingsNotification = "SetupTrackerSettingsNotification";
inline constexpr const char* kPathsUserInfoKey = "Paths";

// Settings the monitors read.
inline constexpr const char* kPauseMonitoringKey = "PauseMonitoring";
inline constexpr const char* kTrackOnlyOpenedFilesKey = "Track Only Opened Files";
inline constexpr const char* kMaximumItemsKey = "MaximumItems";

}  // namespace quenbrook
