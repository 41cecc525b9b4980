#pragma once

// The settings the items list reads (kSortModeKey, kItemTypeKey, kOnlyActiveAppKey) are shared.
#include "kit/SharedConstants.h"

namespace quenbrook {

// Posted by the main window just before it comes to the front (object: the window).
inline constexpr const char* kWindowWillOrderFrontNotification = "ZMWindowWillOrderFrontNotification";
// The favorites panel reloads on it.
inline constexpr const char* kReloadFavoritesNotification = "ReloadFavoritesNotification";

// Log categories and code words of the items list.
inline constexpr const char* kItemsLogCategory = "Items";
inline constexpr const char* kFileActionLogCategory = "FileAction";
inline constexpr const char* kRenameFailedCode = "renameFailed";
inline constexpr const char* kTrashFailedCode = "trashFailed";

}  // namespace quenbrook
