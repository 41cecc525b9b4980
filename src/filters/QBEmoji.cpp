/*
 * Turns catalogue emojis into text, ids and hashes, and maps categories to their file names,
 * titles and symbols. Text is built from the code points on demand; displayString() first builds
 * the base string, uses it as the key for the remembered skin tone, and then builds the toned text
 * if one applies.
 */
#include "filters/QBEmoji.h"

#include "filters/EmojiUsageMemory.h"

#include <QHashFunctions>
#include <QStringList>

namespace quenbrook {

namespace {

// Unicode scalars run up to 0x10FFFF without the surrogate range 0xD800 to 0xDFFF, whose values
// are halves of UTF-16 pairs and no characters on their own.
bool isScalar(qint64 value) {
    return value >= 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

QString textOf(const QList<qint64>& codePoints) {
    QString text;
    // A code point above 0xFFFF takes two UTF-16 units, so twice the count is enough for any list.
    text.reserve(codePoints.size() * 2);
    for (qint64 value : codePoints) {
        if (isScalar(value)) {
            const char32_t scalar = char32_t(value);
            text.append(QString::fromUcs4(&scalar, 1));
        }
    }
    return text;
}

}  // namespace

// The range check has to come before the cast, as the switches below expect one of the nine
// enumerators. Update the bound when a category is added.
std::optional<QBEmojiCategoryType> emojiCategoryTypeFromRawValue(qint64 rawValue) {
    if (rawValue < 0 || rawValue > 8) {
        return std::nullopt;
    }
    return static_cast<QBEmojiCategoryType>(rawValue);
}

// Without a default label the compiler can warn when a new category has no case here; the same
// holds for the two switches that follow.
QString definitionFileName(QBEmojiCategoryType type) {
    switch (type) {
        case QBEmojiCategoryType::frequentlyUsed:
            return {};
        case QBEmojiCategoryType::people:
            return QStringLiteral("emotionsAndPeople");
        case QBEmojiCategoryType::nature:
            return QStringLiteral("animalsAndNature");
        case QBEmojiCategoryType::foodAndDrink:
            return QStringLiteral("foodAndDrinks");
        case QBEmojiCategoryType::activity:
            return QStringLiteral("activities");
        case QBEmojiCategoryType::travelAndPlaces:
            return QStringLiteral("travellingAndPlaces");
        case QBEmojiCategoryType::objects:
            return QStringLiteral("items");
        case QBEmojiCategoryType::symbols:
            return QStringLiteral("symbols");
        case QBEmojiCategoryType::flags:
            return QStringLiteral("flags");
    }
    return {};
}

QString sectionTitle(QBEmojiCategoryType type) {
    switch (type) {
        case QBEmojiCategoryType::frequentlyUsed:
            return QStringLiteral("FREQUENTLY USED");
        case QBEmojiCategoryType::people:
            return QStringLiteral("SMILEYS & PEOPLE");
        case QBEmojiCategoryType::nature:
            return QStringLiteral("ANIMALS & NATURE");
        case QBEmojiCategoryType::foodAndDrink:
            return QStringLiteral("FOOD & DRINK");
        case QBEmojiCategoryType::activity:
            return QStringLiteral("ACTIVITY");
        case QBEmojiCategoryType::travelAndPlaces:
            return QStringLiteral("TRAVEL & PLACES");
        case QBEmojiCategoryType::objects:
            return QStringLiteral("OBJECTS");
        case QBEmojiCategoryType::symbols:
            return QStringLiteral("SYMBOLS");
        case QBEmojiCategoryType::flags:
            return QStringLiteral("FLAGS");
    }
    return {};
}

QString barSymbolName(QBEmojiCategoryType type) {
    switch (type) {
        case QBEmojiCategoryType::frequentlyUsed:
            return QStringLiteral("clock");
        case QBEmojiCategoryType::people:
            return QStringLiteral("face.smiling");
        case QBEmojiCategoryType::nature:
            return QStringLiteral("leaf");
        case QBEmojiCategoryType::foodAndDrink:
            return QStringLiteral("fork.knife");
        case QBEmojiCategoryType::activity:
            return QStringLiteral("figure.walk");
        case QBEmojiCategoryType::travelAndPlaces:
            return QStringLiteral("airplane");
        case QBEmojiCategoryType::objects:
            return QStringLiteral("lightbulb");
        case QBEmojiCategoryType::symbols:
            return QStringLiteral("number");
        case QBEmojiCategoryType::flags:
            return QStringLiteral("flag");
    }
    return {};
}

// Keys 128104, 8205, 128187 give "128104-8205-128187". Unlike baseString(), this keeps values that
// are no Unicode scalar, and an empty key list gives an empty id.
QString QBEmoji::id() const {
    QStringList parts;
    parts.reserve(emojiKeys.size());
    for (qint64 value : emojiKeys) {
        parts.append(QString::number(value));
    }
    return parts.join(QLatin1Char('-'));
}

QString QBEmoji::baseString() const {
    return textOf(emojiKeys);
}

QString QBEmoji::string(QBEmojiSkinTone tone) const {
    const char32_t modifier = emojiSkinToneModifier(tone);
    // Zero stands for no modifier.
    if (modifier == 0) {
        return baseString();
    }
    QList<qint64> keys = emojiKeys;
    // The modifier must directly follow the character it colours, not end the sequence: 128104,
    // 8205, 128187 becomes 128104, modifier, 8205, 128187. With no keys, position 1 would be out
    // of range, so it goes in at 0.
    keys.insert(keys.isEmpty() ? 0 : 1, qint64(modifier));
    return textOf(keys);
}

QString QBEmoji::displayString() const {
    const QString base = baseString();
    if (!isSkinToneSupport) {
        return base;
    }
    const int stored = EmojiUsageMemory::shared().storedSkinTone(base);
    // Checked before the cast because the number comes from the settings. The 0 of an emoji
    // without a chosen tone, or a stray value such as 9, falls through to the base string.
    if (stored >= 2 && stored <= 6) {
        return string(static_cast<QBEmojiSkinTone>(stored));
    }
    return base;
}

// Combines the same four fields the defaulted equality compares, so equal emojis hash alike. A
// field added to the struct must not be hashed here unless equality compares it too.
size_t qHash(const QBEmoji& emoji, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, emoji.emojiKeys);
    seed = combine(seed, emoji.isSkinToneSupport);
    seed = combine(seed, emoji.searchKey);
    seed = combine(seed, emoji.version);
    return seed;
}

}  // namespace quenbrook
