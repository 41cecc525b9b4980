/*
 * Checks what createDefaultHotKey leaves under the "Hot Key" setting: a default combination when
 * nothing is stored, and the old value when something is. Each test writes to a settings file in
 * its own TempHome, so no value carries over. HotKeyTable turns the stored value into a
 * combination and back.
 */
#include "window/DefaultHotKey.h"

#include "CaseNames.h"
#include "TempHome.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

TEST(DefaultHotKey, NewUserGetsControlZWhichGrabsAsSuperZ) {
    test::TempHome home;
    platform::UserDefaults defaults(home.filePath(QStringLiteral("settings")));
    createDefaultHotKey(defaults);
    const QVariant stored = defaults.value(QStringLiteral("Hot Key"));
    const auto combination = platform::HotKeyTable::combinationFromStored(stored);
    ASSERT_TRUE(combination.has_value());
    EXPECT_EQ(platform::HotKeyTable::displayText(*combination), QStringLiteral("Super+Z"));
    // Storing the decoded combination again must give the same map, so the default has the very
    // form HotKeyTable writes itself.
    EXPECT_EQ(platform::HotKeyTable::storedFromCombination(*combination), stored.toMap());
}

struct ExistingCase {
    const char* name;
    QVariant value;
};

class DefaultHotKeyKeeps : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(DefaultHotKeyKeeps, AnythingAlreadyStored) {
    test::TempHome home;
    platform::UserDefaults defaults(home.filePath(QStringLiteral("settings")));
    defaults.setValue(QStringLiteral("Hot Key"), GetParam().value);
    createDefaultHotKey(defaults);
    EXPECT_EQ(defaults.value(QStringLiteral("Hot Key")), GetParam().value);
}

// Presence decides, not validity: a string, an empty map and a date must survive just as a map
// with a key code does.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultHotKeyKeeps,
    ::testing::Values(ExistingCase{"AnotherShortcut", QVariantMap{{QStringLiteral("keyCode"), 0x60},
                                                                  {QStringLiteral("modifierFlags"), 0}}},
                      ExistingCase{"AString", QVariant(QStringLiteral("Control-Z"))},
                      ExistingCase{"AnEmptyDictionary", QVariant(QVariantMap())},
                      ExistingCase{"ADate", QVariant(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenbrook
