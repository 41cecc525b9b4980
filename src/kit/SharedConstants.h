#pragma once

#include <QLatin1String>

// Names several parts of the program (and its native-messaging host) agree on. Each converts to a
// QString where one is expected; `.data()` is the null-terminated text for C interfaces.
namespace quenbrook {

// The desktop-entry ID of the main program; it stands in for the bundle identifier.
inline constexpr QLatin1StringView kMainDesktopId{"com.zellmoor.Quenbrook.desktop"};
// The same ID without ".desktop", as the windows name it to the window manager and the dock, so the
// desktop pairs them with the launcher.
inline constexpr QLatin1StringView kMainDesktopFileName{"com.zellmoor.Quenbrook"};
// The program's icon inside the program, which every window shows (the desktop entry names the same
// drawing in the icon theme, installed into hicolor as "com.zellmoor.Quenbrook").
inline constexpr QLatin1StringView kAppIconResource{":/app-icon/com.zellmoor.Quenbrook.svg"};
// The edition built for the subscription store, also accepted as "installed".
inline constexpr QLatin1StringView kSubscriptionEditionDesktopId{"com.zellmoor.quenbrook-vandry.desktop"};
// The program's own identifier where a reverse-domain name is asked for (caches, analytics).
inline constexpr QLatin1StringView kBundleIdentifier{"com.zellmoor.quenbrook"};
// The URL scheme that adds a web page.
inline constexpr QLatin1StringView kAddURLScheme{"quenbrook-add"};
// The URL schemes that add a file and that empty the list.
inline constexpr QLatin1StringView kAddRecentScheme{"quenbrook-add-recent"};
inline constexpr QLatin1StringView kEmptyListScheme{"quenbrook-empty-list"};
// The native-messaging host's name; browsers accept only [a-z0-9_] parts joined by dots.
inline constexpr QLatin1StringView kNativeHostName{"com.zellmoor.quenbrook.safari_extension"};
inline constexpr QLatin1StringView kNativeHostExecutable{"QuenbrookSafariExtension"};

// Settings read by more than one part of the program.
// Light (1), dark (2) or the desktop's (anything else) windows.
inline constexpr QLatin1StringView kUIModeKey{"UIMode"};

// The settings the main window, the tray icon, the settings panes and the side columns share; each key
// is spelled here only.
// Integer: 0 most recent first, 1 by name.
inline constexpr QLatin1StringView kSortModeKey{"SortMode"};
// Integer: 1 large rows, 0 small rows.
inline constexpr QLatin1StringView kRowModeKey{"RowMode"};
// Integer: 0 files only, 1 web pages only, 2 both.
inline constexpr QLatin1StringView kItemTypeKey{"ItemType"};
// Boolean: only the items of the active application.
inline constexpr QLatin1StringView kOnlyActiveAppKey{"OnlyActiveApp"};
// Boolean: the favorites column is shown.
inline constexpr QLatin1StringView kFavoritesVisibleKey{"FavoritesVisible"};
// Integer: 0 icons and text, 1 icons only, 2 text only.
inline constexpr QLatin1StringView kFavoritesShowKey{"FavoritesShow"};
// Boolean: the main window stays when another application becomes active, and comes back after a drag
// out of it.
inline constexpr QLatin1StringView kAnchorKey{"Anchor"};
// Boolean: the main window sits under the tray icon.
inline constexpr QLatin1StringView kAttachedKey{"Attached"};
// Boolean: hiding the main window fades it out.
inline constexpr QLatin1StringView kFadeOutKey{"Fade out"};
// Integer: -1 never, otherwise seconds.
inline constexpr QLatin1StringView kAutoscrollSecondsKey{"AutoscrollSeconds"};
// String: the object-identifier URI of the selected filter; absent means All Files.
inline constexpr QLatin1StringView kActiveFilterKey{"ActiveFilter"};
// Boolean: file monitoring is paused.
inline constexpr QLatin1StringView kPauseMonitoringKey{"PauseMonitoring"};
// Dictionary: the global shortcut ("keyCode", "modifierFlags", "characters",
// "charactersIgnoringModifiers").
inline constexpr QLatin1StringView kHotKeyKey{"Hot Key"};
// Boolean: rows show previews instead of file icons.
inline constexpr QLatin1StringView kShowPreviewsKey{"Show Previews"};
// Integer: font-size adjustment of the items list.
inline constexpr QLatin1StringView kFontSizeKey{"FontSize"};
// Integer: font-size adjustment of a row's location line.
inline constexpr QLatin1StringView kFolderFontSizeKey{"FolderFontSize"};
// Integer: the most items kept.
inline constexpr QLatin1StringView kMaximumItemsKey{"MaximumItems"};
// Boolean: web pages may be added.
inline constexpr QLatin1StringView kURLTrackingEnabledKey{"URLTrackingEnabled"};
// Boolean: the main window opens at the pointer.
inline constexpr QLatin1StringView kOpenAtCursorKey{"OpenAtCursor"};
// Boolean: the filter sidebar column is shown (not registered: absent reads NO).
inline constexpr QLatin1StringView kSidebarVisibleKey{"SidebarVisible"};

// The error names of the program's D-Bus interfaces.
inline constexpr QLatin1StringView kDBusErrorNoSuchElement{"com.zellmoor.Quenbrook.Error.NoSuchElement"};
inline constexpr QLatin1StringView kDBusErrorInvalidArgument{"com.zellmoor.Quenbrook.Error.InvalidArgument"};
inline constexpr QLatin1StringView kDBusErrorFailed{"com.zellmoor.Quenbrook.Error.Failed"};

}  // namespace quenbrook
