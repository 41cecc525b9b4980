#pragma once

#include <QLatin1String>

// Names several parts of the program (and its native-messaging host) agree on. Each converts to a
// QString where one is expected; `.data()` is the null-terminated text for C interfaces.
namespace quenbrook {

// The desktop-entry ID of the main program; it stands in for the bundle identifier.
inline constexpr QLatin1StringView kMainDesktopId{"com.zellmoor.Quenbrook.desktop"};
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

// Settings of the main window's columns and hiding.
// Whether the favorites column is shown (registered YES).
inline constexpr QLatin1StringView kFavoritesVisibleKey{"FavoritesVisible"};
// Mirror of the filter sidebar's visibility, written on every change (never registered).
inline constexpr QLatin1StringView kSidebarVisibleKey{"SidebarVisible"};
// Whether hiding the main window fades it out (registered YES).
inline constexpr QLatin1StringView kFadeOutKey{"Fade out"};
// Large (1) or small (0) item rows.
inline constexpr QLatin1StringView kRowModeKey{"RowMode"};
// How favorites show: 0 icons and text, 1 icons only, 2 text only.
inline constexpr QLatin1StringView kFavoritesShowKey{"FavoritesShow"};

// The error names of the program's D-Bus interfaces.
inline constexpr QLatin1StringView kDBusErrorNoSuchElement{"com.zellmoor.Quenbrook.Error.NoSuchElement"};
inline constexpr QLatin1StringView kDBusErrorInvalidArgument{"com.zellmoor.Quenbrook.Error.InvalidArgument"};
inline constexpr QLatin1StringView kDBusErrorFailed{"com.zellmoor.Quenbrook.Error.Failed"};

}  // namespace quenbrook
