#pragma once

#include "items/ItemsConstants.h"

namespace quenbrook {

// Settings the controls bar and the product menu read and write, and the values they assume while a
// key is absent (the same values the program registers at start-up).
inline constexpr const char* kRowModeKey = "RowMode";
inline constexpr const char* kFadeOutKey = "Fade out";
inline constexpr int kRowModeFallback = 1;
inline constexpr int kSortModeFallback = 0;
inline constexpr int kItemTypeFallback = 2;
inline constexpr bool kOnlyActiveAppFallback = false;

}  // namespace quenbrook
