/*
 * Checks how use times and skin tones are kept for an emoji in the user defaults, cached by the
 * shared EmojiUsageMemory and applied when a QBEmoji builds its display string. The tests write
 * through the shared object or straight into the defaults, then read back through the object, so a
 * stale cache and malformed stored values can be told apart. The cache lasts as long as the shared
 * object, so a test that needs a real second read drops that object first or asks a helper
 * process.
 */
#include "CaseNames.h"
#include "EmojiFixtures.h"
#include "FakeClock.h"
#include "TempHome.h"
#include "TestPaths.h"

#include "filters/EmojiUsageMemory.h"
#include "filters/QBEmoji.h"
#include "platform/foundation/UserDefaults.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using test::codePoints;
using test::makeEmoji;

const QString kWave = QString::fromUcs4(U"\U0001F44B");

// The shared object outlives a single test, so it is dropped on both sides. TearDown runs before
// the members are destroyed, so the drop happens while the temporary home still exists.
class EmojiUsageMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override { EmojiUsageMemory::resetShared(); }
    void TearDown() override { EmojiUsageMemory::resetShared(); }

    test::TempHome home_;
    test::FakeClock clock_;
};

// Times are seconds since the epoch, newest first, capped at 64. Use number n is recorded at start
// + n for n from 0 to 64, so the list runs from start + 64 down to start + 1 and the use at start
// is gone.
TEST_F(EmojiUsageMemoryTest, TheSixtyFifthUseDropsTheOldest) {
    const double start = double(clock_.now().toMSecsSinceEpoch()) / 1000.0;
    for (int use = 0; use < 65; ++use) {
        EmojiUsageMemory::shared().recordUsage(kWave);
        clock_.advance(1);
    }
    const QList<double> times = EmojiUsageMemory::shared().usageTimestamps(kWave);
    ASSERT_EQ(times.size(), 64);
    EXPECT_EQ(times.first(), start + 64);
    EXPECT_EQ(times.last(), start + 1);

    // What is stored reads the same in a fresh process cache.
    EmojiUsageMemory::resetShared();
    // The defaults object goes too, so it cannot answer the second read from its own memory.
    platform::UserDefaults::resetStandard();
    EXPECT_EQ(EmojiUsageMemory::shared().usageTimestamps(kWave), times);
}

// One bad element voids the whole list instead of being skipped: the next use gives a list of 1,
// not 3 or 4.
TEST_F(EmojiUsageMemoryTest, AStringAmongTheNumbersReadsAsNoUses) {
    platform::UserDefaults::standard().setValue(QStringLiteral("QBFilterIconEmojiUsage-") + kWave,
                                                QVariantList{1.0, QStringLiteral("two"), 3.0});
    EXPECT_TRUE(EmojiUsageMemory::shared().usageTimestamps(kWave).isEmpty());
    EmojiUsageMemory::shared().recordUsage(kWave);
    const QVariantList stored =
        platform::UserDefaults::standard().value(QStringLiteral("QBFilterIconEmojiUsage-") + kWave).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toDouble(), double(clock_.now().toMSecsSinceEpoch()) / 1000.0);
}

TEST_F(EmojiUsageMemoryTest, AValueOtherThanAnArrayReadsAsNoUses) {
    platform::UserDefaults::standard().setValue(QStringLiteral("QBFilterIconEmojiUsage-") + kWave, 12.5);
    EXPECT_TRUE(EmojiUsageMemory::shared().usageTimestamps(kWave).isEmpty());
}

// The first read finds nothing and caches 0, so the 5 written behind the object's back stays
// unseen.
TEST_F(EmojiUsageMemoryTest, ReadsAreCachedForTheRun) {
    EXPECT_EQ(EmojiUsageMemory::shared().storedSkinTone(kWave), 0);
    platform::UserDefaults::standard().setValue(QStringLiteral("QBFilterIconEmojiSkinTone-") + kWave, 5);
    EXPECT_EQ(EmojiUsageMemory::shared().storedSkinTone(kWave), 0);
}

TEST_F(EmojiUsageMemoryTest, ADarkToneIsReadBackByASecondProcess) {
    EmojiUsageMemory::shared().setStoredSkinTone(6, kWave);
    EXPECT_EQ(codePoints(makeEmoji({0x1F44B}, true).displayString()), QStringLiteral("1F44B 1F3FF"));

    QProcess helper;
    helper.start(QStringLiteral(QB_TEST_HELPER), {QStringLiteral("emoji-skin-tone"), kWave});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), QStringLiteral("6 1F44B 1F3FF"));
}

struct ToneCase {
    const char* name;
    int storedRawValue;  // -1: none stored
    bool isSkinToneSupport;
    const char* shown;
};

class EmojiDisplayStringTest : public EmojiUsageMemoryTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(EmojiDisplayStringTest, ShowsTheStoredToneOnlyWhereOneApplies) {
    const ToneCase& c = GetParam();
    if (c.storedRawValue >= 0) {
        EmojiUsageMemory::shared().setStoredSkinTone(c.storedRawValue, kWave);
    }
    const QBEmoji wave = makeEmoji({0x1F44B}, c.isSkinToneSupport);
    EXPECT_EQ(codePoints(wave.displayString()), QString::fromLatin1(c.shown));
    // An out-of-range 7 is stored and read back unchanged; only the display ignores it.
    if (c.storedRawValue >= 0) {
        EXPECT_EQ(EmojiUsageMemory::shared().storedSkinTone(kWave), c.storedRawValue);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, EmojiDisplayStringTest,
    ::testing::Values(ToneCase{"never chosen", -1, true, "1F44B"}, ToneCase{"zero", 0, true, "1F44B"},
                      ToneCase{"none chosen", 1, true, "1F44B"}, ToneCase{"light", 2, true, "1F44B 1F3FB"},
                      ToneCase{"medium light", 3, true, "1F44B 1F3FC"},
                      ToneCase{"medium", 4, true, "1F44B 1F3FD"},
                      ToneCase{"medium dark", 5, true, "1F44B 1F3FE"},
                      ToneCase{"dark", 6, true, "1F44B 1F3FF"}, ToneCase{"out of range", 7, true, "1F44B"},
                      ToneCase{"dark on an emoji without tones", 6, false, "1F44B"}),
    [](const auto& info) { return test::caseName(info.param.name); });

}  // namespace
}  // namespace quenbrook
