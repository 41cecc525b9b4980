/*
 * Converts stored integers to tones and tones to Unicode modifier code points, with no state.
 */
#include "filters/QBEmojiSkinTone.h"

namespace quenbrook {

std::optional<QBEmojiSkinTone> emojiSkinToneFromRawValue(int rawValue) {
    // The bounds mirror the enumerators, so the cast below yields a named tone; 0 and 7 give none.
    if (rawValue < 1 || rawValue > 6) {
        return std::nullopt;
    }
    return static_cast<QBEmojiSkinTone>(rawValue);
}

char32_t emojiSkinToneModifier(QBEmojiSkinTone tone) {
    switch (tone) {
        case QBEmojiSkinTone::none:
            return 0;
        case QBEmojiSkinTone::light:
            return 0x1F3FB;
        case QBEmojiSkinTone::mediumLight:
            return 0x1F3FC;
        case QBEmojiSkinTone::medium:
            return 0x1F3FD;
        case QBEmojiSkinTone::mediumDark:
            return 0x1F3FE;
        case QBEmojiSkinTone::dark:
            return 0x1F3FF;
    }
    // Reached only when `tone` holds no enumerator's value.
    return 0;
}

bool isEmojiSkinToneModifier(char32_t codePoint) {
    return codePoint >= 0x1F3FB && codePoint <= 0x1F3FF;
}

}  // namespace quenbrook
