#pragma once

// Names several parts of the program (and its native-messaging host) agree on.
namespace quenbrook {

// The desktop-entry ID of the main program; it stands in for the bundle identifier.
inline constexpr const char* kMainDesktopId = "com.zellmoor.Quenbrook.desktop";
// The edition built for the subscription store, also accepted as "installed".
inline constexpr const char* kSubscriptionEditionDesktopId = "com.zellmoor.quenbrook-vandry.desktop";
inline constexpr const char* kBundleIdentifier = "com.zellmoor.quenbrook";
// The URL scheme that adds a web page.
inline constexpr const char* kAddURLScheme = "quenbrook-add";
// The URL schemes that add a file and that empty the list.
inline constexpr const char* kAddRecentScheme = "quenbrook-add-recent";
inline constexpr const char* kEmptyListScheme = "quenbrook-empty-list";
// The native-messaging host's name; browsers accept only [a-z0-9_] parts joined by dots.
inline constexpr const char* kNativeHostName = "com.zellmoor.quenbrook.safari_extension";
inline constexpr const char* kNativeHostExecutable = "QuenbrookSafariExtension";

}  // namespace quenbrook
