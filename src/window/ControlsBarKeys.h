#pragma once

#include "items/ItemsConstants.h"
#include "kit/SharedConstants.h"

namespace quenbrook {

// The values the controls bar and the product menu assume while a settings key is absent (the same
// values the program registers at start-up).
inline constexpr int kRowModeFallback = 1;
inline constexpr int kSortModeFallback = 0;
inline constexpr int kItemTypeFallback = 2;
inline constexpr bool kOnlyActiveAppFallback = false;

}  // namespace quenbrook
