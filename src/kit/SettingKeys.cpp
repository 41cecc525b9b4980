/*
 * Collects the descriptions of setting keys of different value types into one table, so that code
 * can walk the settings in a loop.
 */
#include "kit/SettingKeys.h"

namespace quenbrook {

const std::vector<platform::SettingDescription>& allSettingKeys() {
    // Built on the first call and then shared; the language guarantees a single initialization
    // even when threads arrive together. The order carries meaning: the entries before kUIModeKey
    // are registered at start-up, and those from it on are declared with kNotRegistered. A new key
    // goes into the group that matches its declaration.
    static const std::vector<platform::SettingDescription> keys{
        kOldAgeKey.description(),
        kThemeKey.description(),
        kShowPreviewsKey.description(),
        kSortModeKey.description(),
        kRowModeKey.description(),
        kLoggingKey.description(),
        kFavoritesVisibleKey.description(),
        kFadeOutKey.description(),
        kTrackOnlyOpenedFilesKey.description(),
        kOpensKey.description(),
        kLegacyActiveFilterKey.description(),
        kShowFoldersKey.description(),
        kShowAppsKey.description(),
        kAttachedKey.description(),
        kPauseMonitoringKey.description(),
        kAnchorKey.description(),
        kOpenAtCursorKey.description(),
        kOnlyActiveAppKey.description(),
        kMaximumItemsKey.description(),
        kAutoscrollSecondsKey.description(),
        kFavoritesShowKey.description(),
        kAllowAnalyticsKey.description(),
        kItemTypeKey.description(),
        kURLTrackingEnabledKey.description(),
        kUIModeKey.description(),
        kFontSizeKey.description(),
        kFolderFontSizeKey.description(),
        kActiveFilterKey.description(),
        kHotKeyKey.description(),
        kSidebarVisibleKey.description(),
        kSuppressOcclusionAlertKey.description(),
    };
    return keys;
}

}  // namespace quenbrook
