#pragma once

#include <QLatin1StringView>

namespace quenbrook {

// Posted by the main window just before it comes to the front (object: the window).
inline constexpr QLatin1StringView kWindowWillOrderFrontNotification{"ZMWindowWillOrderFrontNotification"};
// The favorites panel reloads on it.
inline constexpr QLatin1StringView kReloadFavoritesNotification{"ReloadFavoritesNotification"};

// Log categories and code words of the items list.
inline constexpr QLatin1StringView kItemsLogCategory{"Items"};
inline constexpr QLatin1StringView kFileActionLogCategory{"FileAction"};
inline constexpr QLatin1StringView kRenameFailedCode{"renameFailed"};
inline constexpr QLatin1StringView kTrashFailedCode{"trashFailed"};

}  // namespace quenbrook
