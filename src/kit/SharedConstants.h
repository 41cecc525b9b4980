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

// The error names of the program's D-Bus interfaces.
inline constexpr QLatin1StringView kDBusErrorNoSuchElement{"com.zellmoor.Quenbrook.Error.NoSuchElement"};
inline constexpr QLatin1StringView kDBusErrorInvalidArgument{"com.zellmoor.Quenbrook.Error.InvalidArgument"};
inline constexpr QLatin1StringView kDBusErrorFailed{"com.zellmoor.Quenbrook.Error.Failed"};

}  // namespace quenbrook
