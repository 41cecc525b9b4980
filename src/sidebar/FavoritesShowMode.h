#pragma once

#include <optional>

namespace quenbrook {

// How a favorite is shown: the user default "FavoritesShow".
enum class FavoritesShowMode : int { iconsAndText = 0, iconsOnly = 1, textOnly = 2 };

inline std::optional<FavoritesShowMode> favoritesShowModeFromRawValue(long long raw) {
    switch (raw) {
        case 0:
            return FavoritesShowMode::iconsAndText;
        case 1:
            return FavoritesShowMode::iconsOnly;
        case 2:
            return FavoritesShowMode::textOnly;
        default:
            return std::nullopt;
    }
}

// What the panel shows for a stored value: anything but 1 and 2 shows icons with names.
inline FavoritesShowMode favoritesShowModeForSetting(long long raw) {
    return favoritesShowModeFromRawValue(raw).value_or(FavoritesShowMode::iconsAndText);
}

}  // namespace quenbrook
