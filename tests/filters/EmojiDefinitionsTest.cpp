// Checks on the generated definition files as the program ships them (compiled in under ":/").
#include "CaseNames.h"
#include "EmojiFixtures.h"
#include "TempHome.h"

#include "filters/QBEmojiPickerModel.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::codePoints;

// Loaded on the first call and kept until the process ends, so the cases below share one parse.
// References into the list stay valid.
const QList<QBEmojiCategory>& shippedCategories() {
    static const QList<QBEmojiCategory> categories =
        QBEmojiPickerModel::loadDefaultCategories(QStringLiteral(":/"));
    return categories;
}

// Compares the whole untoned text, so a variation selector counts: U+263A alone does not find an
// entry stored as U+263A U+FE0F. The first hit in category order is returned as a copy.
std::optional<std::pair<QBEmojiCategoryType, QBEmoji>> findEmoji(const QString& text) {
    for (const QBEmojiCategory& category : shippedCategories()) {
        for (const QBEmoji& emoji : category.emojis) {
            if (emoji.baseString() == text) {
                return std::make_pair(category.type, emoji);
            }
        }
    }
    return std::nullopt;
}

// A file that failed to decode would be missing from the types. The total also catches single
// emoji that were lost or dropped for their version, and has to be changed along with the
// definition files.
TEST(EmojiDefinitions, EachFileHoldsItsCategoryInOrder) {
    QList<QBEmojiCategoryType> types;
    qsizetype count = 0;
    for (const QBEmojiCategory& category : shippedCategories()) {
        types.append(category.type);
        count += category.emojis.size();
    }
    EXPECT_EQ(types,
              (QList<QBEmojiCategoryType>{QBEmojiCategoryType::people, QBEmojiCategoryType::nature,
                                          QBEmojiCategoryType::foodAndDrink, QBEmojiCategoryType::activity,
                                          QBEmojiCategoryType::travelAndPlaces, QBEmojiCategoryType::objects,
                                          QBEmojiCategoryType::symbols, QBEmojiCategoryType::flags}));
    EXPECT_EQ(count, 1870);
}

struct ShippedCase {
    const char* name;
    QString text;
    QBEmojiCategoryType type;
    bool takesTone;
    // Only the beginning is compared, so the words that follow the name in a search key may vary.
    const char* searchKeyBeginning;
};

class ShippedEmojiTest : public ::testing::TestWithParam<ShippedCase> {};

// Looks the emoji up by its text alone, then checks where it was filed. An emoji in the wrong
// category is thus reported with the category it has, not as missing.
TEST_P(ShippedEmojiTest, IsListedAsGenerated) {
    const ShippedCase& c = GetParam();
    const auto found = findEmoji(c.text);
    ASSERT_TRUE(found.has_value()) << codePoints(c.text).toStdString();
    EXPECT_EQ(found->first, c.type);
    EXPECT_EQ(found->second.isSkinToneSupport, c.takesTone);
    EXPECT_TRUE(found->second.searchKey.startsWith(QString::fromUtf8(c.searchKeyBeginning)))
        << found->second.searchKey.toStdString();
}

// The texts are exact sequences. The golfer keeps U+FE0F because it follows the male sign and not
// the first code point. The people holding hands show that a person in a sequence does not by
// itself mean tone support.
INSTANTIATE_TEST_SUITE_P(
    Emoji, ShippedEmojiTest,
    ::testing::Values(ShippedCase{"grinning face", QString::fromUcs4(U"\U0001F600"),
                                  QBEmojiCategoryType::people, false, "grinning face"},
                      ShippedCase{"smiling face with selector", QString::fromUcs4(U"\u263A\uFE0F"),
                                  QBEmojiCategoryType::people, false, "smiling face"},
                      ShippedCase{"red heart with selector", QString::fromUcs4(U"\u2764\uFE0F"),
                                  QBEmojiCategoryType::people, false, "red heart"},
                      ShippedCase{"waving hand", QString::fromUcs4(U"\U0001F44B"),
                                  QBEmojiCategoryType::people, true, "waving hand"},
                      // A toned emoji keeps no selector after its first code point (see the generator).
                      ShippedCase{"index pointing up", QString::fromUcs4(U"\u261D"),
                                  QBEmojiCategoryType::people, true, "index pointing up"},
                      ShippedCase{"man golfing", QString::fromUcs4(U"\U0001F3CC\u200D\u2642\uFE0F"),
                                  QBEmojiCategoryType::people, true, "man golfing"},
                      ShippedCase{"people holding hands",
                                  QString::fromUcs4(U"\U0001F9D1\u200D\U0001F91D\u200D\U0001F9D1"),
                                  QBEmojiCategoryType::people, false, "people holding hands"},
                      ShippedCase{"flag of Germany", QString::fromUcs4(U"\U0001F1E9\U0001F1EA"),
                                  QBEmojiCategoryType::flags, false, "flag: Germany"},
                      ShippedCase{"shaking face", QString::fromUcs4(U"\U0001FAE8"),
                                  QBEmojiCategoryType::people, false, "shaking face"},
                      ShippedCase{"dog face", QString::fromUcs4(U"\U0001F436"), QBEmojiCategoryType::nature,
                                  false, "dog face"},
                      ShippedCase{"light bulb", QString::fromUcs4(U"\U0001F4A1"),
                                  QBEmojiCategoryType::objects, false, "light bulb"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// 128512 is U+1F600. The order in the file matters, because the picker lists a category in that
// order.
TEST(EmojiDefinitions, TheFirstEmojiIsTheGrinningFace) {
    const QBEmoji& first = shippedCategories().first().emojis.first();
    EXPECT_EQ(first.emojiKeys, (QList<qint64>{128512}));
    EXPECT_EQ(first.version, 1.0);
}

// Tones are put in when the text is formed. A definition that already held one would come out with
// two, for example 1F44B 1F3FD 1F3FD. An empty search key would leave the emoji out of reach for a
// search by words.
TEST(EmojiDefinitions, NoEmojiHoldsAToneOrIsNewerThanFifteen) {
    for (const QBEmojiCategory& category : shippedCategories()) {
        for (const QBEmoji& emoji : category.emojis) {
            for (qint64 key : emoji.emojiKeys) {
                EXPECT_FALSE(isEmojiSkinToneModifier(char32_t(key))) << emoji.id().toStdString();
            }
            EXPECT_LE(emoji.version, 15.0) << emoji.id().toStdString();
            EXPECT_FALSE(emoji.searchKey.isEmpty()) << emoji.id().toStdString();
        }
    }
}

// The colour font must draw every toned form as one picture; a form it cannot join shows as two
// (the golfer beside a male sign). Selectors come out as empty glyphs of a text font, which draw
// nothing and are not counted.
TEST(EmojiDefinitions, EveryTonedFormShapesToOneGlyph) {
    // With another font in its place, the glyph counts would say nothing about the colour font.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji"))) {
        GTEST_SKIP() << "the colour emoji font is not installed";
    }
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(29);
    int checked = 0;
    for (const QBEmojiCategory& category : shippedCategories()) {
        for (const QBEmoji& emoji : category.emojis) {
            if (!emoji.isSkinToneSupport) {
                continue;
            }
            for (QBEmojiSkinTone tone : kAllEmojiSkinTones) {
                const QString text = emoji.string(tone);
                // The text is only shaped once a line has been created in the layout, so
                // glyphRuns() has to come after these three calls.
                QTextLayout layout(text, font);
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
                qsizetype glyphs = 0;
                // Text that falls back to a second font comes out as several runs, so the count is
                // summed over all of them. A glyph index means something only in the font of its
                // own run, hence the raw font taken from each.
                for (const QGlyphRun& run : layout.glyphRuns()) {
                    const QRawFont raw = run.rawFont();
                    for (quint32 glyph : run.glyphIndexes()) {
                        glyphs += raw.boundingRect(glyph).isEmpty() ? 0 : 1;
                    }
                }
                // The waving hand with its tone must give 1. A modifier drawn beside the hand
                // would give 2, and a form that draws nothing gives 0 and fails as well.
                EXPECT_EQ(glyphs, 1) << codePoints(text).toStdString();
                ++checked;
            }
        }
    }
    // Without this, an empty catalogue or one without tone support would pass, because the loops
    // would check nothing.
    EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace quenbrook
