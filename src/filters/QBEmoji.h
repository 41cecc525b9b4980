#pragma once

#include "filters/QBEmojiSkinTone.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenbrook {

// The picker's categories, in order; the raw value is what a definition file's "type" holds.
enum class QBEmojiCategoryType : int {
    frequentlyUsed = 0,
    people = 1,
    nature = 2,
    foodAndDrink = 3,
    activity = 4,
    travelAndPlaces = 5,
    objects = 6,
    symbols = 7,
    flags = 8,
};

std::optional<QBEmojiCategoryType> emojiCategoryTypeFromRawValue(qint64 rawValue);
// The definition file's base name ("emotionsAndPeople"); empty for `frequentlyUsed`.
QString definitionFileName(QBEmojiCategoryType type);
// The section title ("SMILEYS & PEOPLE").
QString sectionTitle(QBEmojiCategoryType type);
// The category bar's symbol name ("face.smiling").
QString barSymbolName(QBEmojiCategoryType type);

// One emoji of the catalogue.
struct QBEmoji {
    // Code points without any skin-tone modifier.
    QList<qint64> emojiKeys;
    bool isSkinToneSupport = false;
    QString searchKey;
    double version = 0;

    // The code points in decimal joined by "-".
    QString id() const;
    // The code points as text; values that are no Unicode scalar are left out.
    QString baseString() const;
    // The text with the tone's modifier after the first code point; the base string for `none`.
    QString string(QBEmojiSkinTone tone) const;
    // What the picker shows and hands out: the stored tone applied when the emoji takes tones.
    QString displayString() const;

    bool operator==(const QBEmoji& other) const = default;
};

size_t qHash(const QBEmoji& emoji, size_t seed = 0);

struct QBEmojiCategory {
    QBEmojiCategoryType type = QBEmojiCategoryType::frequentlyUsed;
    QList<QBEmoji> emojis;

    bool operator==(const QBEmojiCategory& other) const = default;
};

}  // namespace quenbrook
