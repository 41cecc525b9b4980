/*
 * Checks the translation between the stored form of a hot key, a dictionary of key code, modifier
 * flags and characters, and a keysym with modifiers, along with the text shown for it. One table
 * goes through both directions, a second holds values that must be refused with a given message,
 * and a loop covers the whole key table. The last test asks a hot key object to grab a combination
 * natively on Wayland and reads the failure it reports.
 */
#include "CaseNames.h"
#include "platform/desktop/GlobalHotKey.h"
#include "platform/desktop/HotKeyTable.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

namespace quenbrook::platform {
namespace {

// The way back must rebuild all four entries, because the test compares whole maps. A combination
// carries just a keysym and modifiers, so both character entries have to be worked out again from
// those.
QVariantMap stored(int keyCode, qint64 flags, const QString& characters, const QString& ignoring) {
    return {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifierFlags"), flags},
            {QStringLiteral("characters"), characters},
            {QStringLiteral("charactersIgnoringModifiers"), ignoring}};
}

struct StoredCase {
    const char* name;
    // Serves as the input and also as the expected result of the return trip.
    QVariantMap value;
    HotKeyCombination combination;
    const char* display;
};
class HotKeyTableBothWays : public ::testing::TestWithParam<StoredCase> {};

TEST_P(HotKeyTableBothWays, TranslatesStoredValueAndBackAndNamesIt) {
    const StoredCase& c = GetParam();
    const auto combination = HotKeyTable::combinationFromStored(c.value);
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(combination.has_value());
    EXPECT_EQ(combination->keysym, c.combination.keysym);
    EXPECT_EQ(combination->modifiers, c.combination.modifiers);
    EXPECT_EQ(HotKeyTable::displayText(*combination), QString::fromUtf8(c.display));
    EXPECT_EQ(HotKeyTable::storedFromCombination(*combination), c.value);
}

// The flags map as 0x20000 to Shift, 0x40000 to Super, 0x80000 to Alt and 0x100000 to Ctrl, and
// the text names them in the order Super, Ctrl, Alt, Shift whatever the order of the bits.
// Function keys store a private-use character that counts up with the key: F5 has 0xF708, and F20,
// fifteen further on, has 0xF717. Keypad 1 needs its own keysym, 0xffb1, or the way back could not
// tell it from the digit in the main row.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyTableBothWays,
    ::testing::Values(StoredCase{"FirstRunControlZIsSuperZ",
                                 stored(6, 0x40000, QStringLiteral("Z"), QStringLiteral("z")),
                                 {0x7a, HotKeyCombination::Super},
                                 "Super+Z"},
                      StoredCase{"CommandOptionKIsCtrlAltK",
                                 stored(0x28, 0x100000 | 0x80000, QStringLiteral("K"), QStringLiteral("k")),
                                 {0x6b, HotKeyCombination::Ctrl | HotKeyCombination::Alt},
                                 "Ctrl+Alt+K"},
                      StoredCase{"F5Alone",
                                 stored(0x60, 0, QString(QChar(0xF708)), QString(QChar(0xF708))),
                                 {0xffc2, 0},
                                 "F5"},
                      StoredCase{"ShiftCommandSpace",
                                 stored(0x31, 0x20000 | 0x100000, QStringLiteral(" "), QStringLiteral(" ")),
                                 {0x20, HotKeyCombination::Ctrl | HotKeyCombination::Shift},
                                 "Ctrl+Shift+Space"},
                      StoredCase{"AllFourModifiersOnF20",
                                 stored(0x5A, 0x20000 | 0x40000 | 0x80000 | 0x100000, QString(QChar(0xF717)),
                                        QString(QChar(0xF717))),
                                 {0xffd1, HotKeyCombination::Ctrl | HotKeyCombination::Alt |
                                              HotKeyCombination::Super | HotKeyCombination::Shift},
                                 "Super+Ctrl+Alt+Shift+F20"},
                      StoredCase{"KeypadDigitKeepsItsKeypadName",
                                 stored(0x53, 0x80000, QStringLiteral("1"), QStringLiteral("1")),
                                 {0xffb1, HotKeyCombination::Alt},
                                 "Alt+Num+1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    // A plain variant rather than a map, so that rows can hold an absent value or one of the wrong
    // type.
    QVariant value;
    const char* problem;
};
class HotKeyTableRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HotKeyTableRefuses, GivesNoHotKeyAndSaysWhy) {
    QString problem;
    // The message pointer is optional: the table above calls the same function without it.
    EXPECT_FALSE(HotKeyTable::combinationFromStored(GetParam().value, &problem).has_value());
    EXPECT_EQ(problem, QString::fromUtf8(GetParam().problem));
}

// An absent value, a value of another type, a missing key code and an unknown key code each have
// their own message. The missing code needs its own check because reading an absent entry as a
// number gives 0, which lies in the range of codes looked up below. The unknown code 0x0A is
// reported in decimal, as 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyTableRefuses,
    ::testing::Values(RefusedCase{"Absent", QVariant(), "no hot key stored"},
                      RefusedCase{"NotADictionaryString", QVariant(QStringLiteral("Control-Z")),
                                  "stored hot key is not a dictionary"},
                      RefusedCase{"NotADictionaryArray", QVariant(QVariantList{6, 0x40000}),
                                  "stored hot key is not a dictionary"},
                      RefusedCase{"NotADictionaryDate", QVariant(QDateTime::fromSecsSinceEpoch(0)),
                                  "stored hot key is not a dictionary"},
                      RefusedCase{"UnknownKeyCode",
                                  QVariant(stored(0x0A, 0x40000, QStringLiteral("§"), QStringLiteral("§"))),
                                  "unknown key code 10"},
                      RefusedCase{"NoKeyCode",
                                  QVariant(QVariantMap{{QStringLiteral("modifierFlags"), 0x40000}}),
                                  "stored hot key has no key code"}),
    [](const auto& info) { return std::string(info.param.name); });

// Coming back to the same code for each row also proves that no two key codes share a keysym; if
// two did, one of them would return as the other.
TEST(HotKeyTable, EveryKeyCodeOfTheTableComesBackFromItsKeysym) {
    // Codes without a key are skipped, so without this count an empty table would pass.
    int rows = 0;
    for (int code = 0; code < 0x80; ++code) {
        const auto keysym = HotKeyTable::keysymForKeyCode(code);
        if (!keysym) {
            continue;
        }
        ++rows;
        EXPECT_EQ(HotKeyTable::keyCodeForKeysym(*keysym), code) << "key code " << code;
        EXPECT_FALSE(HotKeyTable::displayText({*keysym, 0}).isEmpty()) << "key code " << code;
    }
    // Letters, digits, punctuation, the keypad, editing and arrow keys, F1-F20.
    EXPECT_EQ(rows, 99);
}

// Both directions out of a combination answer an unknown keysym with an empty result, so callers
// must check for empty before storing or showing it.
TEST(HotKeyTable, KeysymOutsideTheTableHasNoStoredFormAndNoName) {
    const HotKeyCombination unknown{0x1008ff13, HotKeyCombination::Super};  // a media key
    EXPECT_TRUE(HotKeyTable::storedFromCombination(unknown).isEmpty());
    EXPECT_TRUE(HotKeyTable::displayText(unknown).isEmpty());
}

}  // namespace
// Natively on Wayland no program grabs a global key: the combination is reported with that reason and
// the command to bind instead, never as a key the keyboard lacks.
TEST(GlobalHotKey, NativelyOnWaylandSaysWhyAndWhatToBindInstead) {
    GlobalHotKey hotKey(nullptr, true);
    QStringList failures;
    // Connected before the combination is set, because the failure is expected during that call:
    // the list is checked straight afterwards, with no turn of the event loop between.
    QObject::connect(&hotKey, &GlobalHotKey::grabFailed,
                     [&](const QString& combination, const QString& reason) {
                         // Both arguments go into one string, so the checks below find a phrase in
                         // either of them.
                         failures << combination + QLatin1Char('|') + reason;
                     });
    EXPECT_FALSE(hotKey.setCombination(HotKeyCombination{0x7a, HotKeyCombination::Super}));  // Super+Z
    EXPECT_FALSE(hotKey.isGrabbed());
    // Must stop the test when nothing was reported, as the next lines read the first element.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("cannot be grabbed on Wayland")))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("`quenbrook`"))) << failures[0].toStdString();
    EXPECT_FALSE(failures[0].contains(QStringLiteral("no key of this keyboard")));
}

}  // namespace quenbrook::platform
