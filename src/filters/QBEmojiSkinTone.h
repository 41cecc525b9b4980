#pragma once

#include <array>
#include <optional>

namespace quenbrook {

// The skin tones an emoji can be shown with, in the order the tone menu lists them. The raw values are
// what the settings store.
enum class QBEmojiSkinTone : int {
    none = 1,
    light = 2,
    mediumLight = 3,
    medium = 4,
    mediumDark = 5,
    dark = 6,
};

inline constexpr std::array<QBEmojiSkinTone, 6> kAllEmojiSkinTones = {
    QBEmojiSkinTone::none,   QBEmojiSkinTone::light,      QBEmojiSkinTone::mediumLight,
    QBEmojiSkinTone::medium, QBEmojiSkinTone::mediumDark, QBEmojiSkinTone::dark,
};

// The tone of a raw value; none outside 1-6.
std::optional<QBEmojiSkinTone> emojiSkinToneFromRawValue(int rawValue);
// The modifier code point the tone inserts (U+1F3FB ... U+1F3FF); 0 for `none`.
char32_t emojiSkinToneModifier(QBEmojiSkinTone tone);
// Whether the code point is one of the five skin-tone modifiers.
bool isEmojiSkinToneModifier(char32_t codePoint);

}  // namespace quenbrook
