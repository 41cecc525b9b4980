/*
 * Checks the string table's lookup both ways: known keys give their English text, and an unknown
 * key comes back as its own text.
 */
#include "platform/foundation/StringTable.h"

#include <gtest/gtest.h>

using quenbrook::platform::StringTable;

namespace {

TEST(StringTable, BuiltInTitlesHaveEnglishTexts) {
    // Keys are looked up separately even where their texts agree: DOCUMENTS_FILTER and
    // DOCUMENT_DATA_TYPE both give "Documents".
    const std::pair<const char*, const char*> expected[] = {
        {"FLAGGED_FILTER", "Flagged"},
        {"APPLICATIONS_FILTER", "Applications"},
        {"DOCUMENTS_FILTER", "Documents"},
        {"IMAGES_FILTER", "Images"},
        {"VIDEOS_FILTER", "Videos"},
        {"AUDIO_FILTER", "Audio"},
        {"FOLDERS_FILTER", "Folders"},
        {"DOWNLOADS_FILTER", "Downloads"},
        {"DROPBOX_FILTER", "Dropbox"},
        {"DOCUMENT_DATA_TYPE", "Documents"},
        {"IMAGE_DATA_TYPE", "Images"},
        {"VIDEO_DATA_TYPE", "Videos"},
        {"AUDIO_DATA_TYPE", "Audio"},
        {"FOLDER_DATA_TYPE", "Folders"},
        {"APPLICATION_DATA_TYPE", "Applications"},
    };
    for (const auto& [key, text] : expected) {
        EXPECT_TRUE(StringTable::contains(QString::fromLatin1(key))) << key;
        EXPECT_EQ(StringTable::text(QString::fromLatin1(key)), QString::fromUtf8(text)) << key;
    }
}

TEST(StringTable, AMissingKeyIsItsOwnText) {
    // Since text() gives a missing key back instead of failing, contains() is what tells a missing
    // entry apart. The %@ placeholder comes back unreplaced.
    EXPECT_FALSE(StringTable::contains(QStringLiteral("LOCATION %@ IS NOT WATCHED")));
    EXPECT_EQ(StringTable::text(QStringLiteral("LOCATION %@ IS NOT WATCHED")),
              QStringLiteral("LOCATION %@ IS NOT WATCHED"));
    EXPECT_EQ(StringTable::text(QString()), QString());
}

}  // namespace
