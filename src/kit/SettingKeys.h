#pragma once

#include "platform/foundation/SettingKey.h"

#include <vector>

// Every setting of the program, once: the name it is stored under, its type, the value it has while
// nothing is stored and, for a number the settings windows offer a choice of, its range. The start-up
// registration, the settings panes, the menus and every reader use these keys; no other place spells a
// setting's name or default.
namespace quenbrook {

using platform::SettingKey;
using platform::SettingRange;

inline constexpr auto kNotRegistered = platform::SettingRegistration::unregistered;

// ---- registered at start-up (a plain read of the store sees these defaults) --------------------------

// Days after which items are removed; -1 never.
inline constexpr SettingKey<qint64> kOldAgeKey{"Old Age", 7, SettingRange{-1, 31}};
// Kept from older versions; nothing reads it.
inline constexpr SettingKey<QString> kThemeKey{"Theme", QLatin1StringView("Dark")};
// Rows show previews instead of file icons.
inline constexpr SettingKey<bool> kShowPreviewsKey{"Show Previews", true};
// 0 most recent first, 1 by name.
inline constexpr SettingKey<qint64> kSortModeKey{"SortMode", 0, SettingRange{0, 1}};
// 1 large rows, 0 small rows.
inline constexpr SettingKey<qint64> kRowModeKey{"RowMode", 1, SettingRange{0, 1}};
// The debug log file is written.
inline constexpr SettingKey<bool> kLoggingKey{"Logging", false};
// The favorites column is shown.
inline constexpr SettingKey<bool> kFavoritesVisibleKey{"FavoritesVisible", true};
// Hiding the main window fades it out.
inline constexpr SettingKey<bool> kFadeOutKey{"Fade out", true};
// Only files the user opens are tracked, not other file-system activity.
inline constexpr SettingKey<bool> kTrackOnlyOpenedFilesKey{"Track Only Opened Files", false};
// How often the main window was shown from the tray icon or the hot key.
inline constexpr SettingKey<qint64> kOpensKey{"Opens", 0};
// The older form of the selected filter: a 0-based index among the active filters, -1 for All Files.
inline constexpr SettingKey<qint64> kLegacyActiveFilterKey{"Active Filter", -1};
// Folders and applications appear in the unfiltered list.
inline constexpr SettingKey<bool> kShowFoldersKey{"Show Folders", true};
inline constexpr SettingKey<bool> kShowAppsKey{"Show Apps", true};
// The main window sits under the tray icon.
inline constexpr SettingKey<bool> kAttachedKey{"Attached", true};
// File monitoring is paused.
inline constexpr SettingKey<bool> kPauseMonitoringKey{"PauseMonitoring", false};
// The main window stays when another application becomes active, and comes back after a drag out of it.
inline constexpr SettingKey<bool> kAnchorKey{"Anchor", false};
// The main window opens at the pointer.
inline constexpr SettingKey<bool> kOpenAtCursorKey{"OpenAtCursor", false};
// Only the items of the active application.
inline constexpr SettingKey<bool> kOnlyActiveAppKey{"OnlyActiveApp", false};
// The most items kept.
inline constexpr SettingKey<qint64> kMaximumItemsKey{"MaximumItems", 5000, SettingRange{10, 10000}};
// -1 never, otherwise seconds.
inline constexpr SettingKey<qint64> kAutoscrollSecondsKey{"AutoscrollSeconds", -1, SettingRange{-1, 3600}};
// 0 icons and text, 1 icons only, 2 text only.
inline constexpr SettingKey<qint64> kFavoritesShowKey{"FavoritesShow", 0, SettingRange{0, 2}};
// Anonymous usage events may be sent.
inline constexpr SettingKey<bool> kAllowAnalyticsKey{"AllowAnalytics", true};
// 0 files only, 1 web pages only, 2 both.
inline constexpr SettingKey<qint64> kItemTypeKey{"ItemType", 2, SettingRange{0, 2}};
// Web pages may be added.
inline constexpr SettingKey<bool> kURLTrackingEnabledKey{"URLTrackingEnabled", true};

// ---- not registered (absent, they read their default through `UserDefaults::get` only) --------------

// 1 light, 2 dark, anything else the desktop's windows.
inline constexpr SettingKey<qint64> kUIModeKey{"UIMode", 0, kNotRegistered};
// Font-size adjustment of the items list.
inline constexpr SettingKey<qint64> kFontSizeKey{"FontSize", 0, kNotRegistered, SettingRange{0, 6}};
// Font-size adjustment of a row's location line; nothing in the program writes it.
inline constexpr SettingKey<qint64> kFolderFontSizeKey{"FolderFontSize", 0, kNotRegistered,
                                                       SettingRange{-6, 6}};
// The object-identifier URI of the selected filter; absent means All Files.
inline constexpr SettingKey<QString> kActiveFilterKey{"ActiveFilter", QLatin1StringView(), kNotRegistered};
// The global shortcut: "keyCode", "modifierFlags", "characters", "charactersIgnoringModifiers". Its
// first-run value is written by `createDefaultHotKey`.
inline constexpr SettingKey<QVariantMap> kHotKeyKey{"Hot Key", {}, kNotRegistered};
// The filter sidebar column is shown (written by the main window view, read by the cursor placement).
inline constexpr SettingKey<bool> kSidebarVisibleKey{"SidebarVisible", false, kNotRegistered};
// The warning that no panel shows the tray icon is not shown again.
inline constexpr SettingKey<bool> kSuppressOcclusionAlertKey{"SuppressOcclusionAlert", false, kNotRegistered};

// ---- the program's own records (kept between runs, never chosen in a window; not registered) ---------

// How often the program started, and how often each feature first ran in a start ("Launches-<feature>").
inline constexpr SettingKey<qint64> kLaunchesKey{"Launches", 0, kNotRegistered};
inline constexpr platform::SettingKeyFamily<qint64> kFeatureLaunchesKeys{"Launches-", 0};
// The newsletter sign-up was sent.
inline constexpr SettingKey<bool> kSubscribedToNewsletterKey{"SubscribedToNewsletter", false, kNotRegistered};
// The main window's frame, as the window saves its geometry.
inline constexpr SettingKey<QByteArray> kMainWindowFrameKey{"MainWindow", {}, kNotRegistered};
// The version of the "What's New" sheet last shown; the sheet shows while this is below the current one.
inline constexpr SettingKey<qint64> kWhatsNewShownVersionKey{"WhatsNewShownVersion", 0, kNotRegistered};
// Where usage events go; absent means the built-in address (tests point it at a loopback peer).
inline constexpr SettingKey<QString> kAnalyticsEndpointKey{"AnalyticsEventsEndpoint", QLatin1StringView(),
                                                           kNotRegistered};
// The browser-extension suggestion: switches to each browser counted (a dictionary of counts), and the
// browsers whose extension is connected or whose suggestion was dismissed.
inline constexpr SettingKey<QVariant> kBrowserSwitchCountsKey{
    "BrowserExtensionSuggestion.SwitchCounts", {}, kNotRegistered};
inline constexpr SettingKey<QStringList> kConnectedBrowsersKey{
    "BrowserExtensionSuggestion.ConnectedBrowsers", {}, kNotRegistered};
inline constexpr SettingKey<QStringList> kDismissedBrowsersKey{
    "BrowserExtensionSuggestion.DismissedBrowsers", {}, kNotRegistered};
// The local API: the tokens it issued, this installation's identifier, the port it last listened on, and
// the extension origins it admits (with whether a "null" origin may stand in for them).
inline constexpr SettingKey<QVariant> kLocalAPITokenRecordsKey{
    "LocalAPIAuthManager.PersistedTokenRecords", {}, kNotRegistered};
inline constexpr SettingKey<QString> kLocalAPIInstanceIDKey{"LocalHTTPServer.InstanceID", QLatin1StringView(),
                                                            kNotRegistered};
inline constexpr SettingKey<QVariant> kLocalAPILastPortKey{"LocalHTTPServer.LastPort", {}, kNotRegistered};
inline constexpr SettingKey<QVariant> kAllowedExtensionOriginsKey{
    "LocalHTTPServer.AllowedExtensionOrigins", {}, kNotRegistered};
inline constexpr SettingKey<QVariant> kAllowNullOriginFallbackKey{
    "LocalHTTPServer.AllowNullOriginFallback", {}, kNotRegistered};
// The emoji picker's memory of each emoji: the times it was used (a list of seconds since 1970, newest
// first) and the skin tone last chosen for it.
inline constexpr platform::SettingKeyFamily<QVariant> kEmojiUsageKeys{"QBFilterIconEmojiUsage-", {}};
inline constexpr platform::SettingKeyFamily<qint64> kEmojiSkinToneKeys{"QBFilterIconEmojiSkinTone-", 0};

// Every key above, registered ones first in the order they are registered.
const std::vector<platform::SettingDescription>& allSettingKeys();

}  // namespace quenbrook
