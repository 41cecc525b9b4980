// What the shared settings read on a fresh installation, with the program's registered values in
// place: the values the window, the tray icon and the settings panes start from.
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"

#include "CaseNames.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// One setting and what it should read before the user changes it. An invalid expected value picks
// a different set of checks in the test body, so leaving it as QVariant() is a statement in
// itself, not an omission.
struct FreshCase {
    const char* name;
    QLatin1StringView key;
    QVariant expected;  // invalid: nothing registered, the plain getters read NO, 0 or absent
};

// Every case runs against its own settings store in its own temporary directory, so no value
// written by one case can be read by another.
class SharedKeysOnAFreshInstallation : public ::testing::TestWithParam<FreshCase> {
  protected:
    void SetUp() override {
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath(QStringLiteral("settings")));
        // The pairs are gathered into one map because registerDefaults takes them in a single
        // call. If a key were listed twice, insert would keep the later value.
        QVariantMap registered;
        for (const auto& [key, value] : QBAppDelegate::registeredDefaults()) {
            registered.insert(key, value);
        }
        defaults_->registerDefaults(registered);
    }

    // Declared before defaults_ so that it is destroyed after it: the store's file lies in this
    // directory.
    test::TempHome home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
};

TEST_P(SharedKeysOnAFreshInstallation, ReadTheirStartingValue) {
    const FreshCase& c = GetParam();
    const QVariant value = defaults_->value(QString(c.key));
    // With nothing registered, the generic getter must give an invalid QVariant while the typed
    // getters still fall back to false and 0. FontSize, for example, takes this path, and the
    // return keeps it from reaching the comparison below.
    if (!c.expected.isValid()) {
        EXPECT_FALSE(value.isValid()) << value.toString().toStdString();
        EXPECT_FALSE(defaults_->boolValue(QString(c.key)));
        EXPECT_EQ(defaults_->integerValue(QString(c.key)), 0);
        return;
    }
    EXPECT_EQ(value, c.expected);
}

// A registered 0 or false and an absent key look alike through the typed getters, so the two are
// told apart here. SortMode expects a real 0, whereas FolderFontSize and SidebarVisible expect
// QVariant() although their names speak of 0 and NO.
INSTANTIATE_TEST_SUITE_P(
    Keys, SharedKeysOnAFreshInstallation,
    ::testing::Values(FreshCase{"SortMode most recent first", kSortModeKey.name, 0},
                      FreshCase{"RowMode large rows", kRowModeKey.name, 1},
                      FreshCase{"ItemType both", kItemTypeKey.name, 2},
                      FreshCase{"OnlyActiveApp off", kOnlyActiveAppKey.name, false},
                      FreshCase{"FavoritesVisible on", kFavoritesVisibleKey.name, true},
                      FreshCase{"FavoritesShow icons and text", kFavoritesShowKey.name, 0},
                      FreshCase{"Anchor off", kAnchorKey.name, false},
                      FreshCase{"Attached on", kAttachedKey.name, true},
                      FreshCase{"Fade out on", kFadeOutKey.name, true},
                      FreshCase{"AutoscrollSeconds never", kAutoscrollSecondsKey.name, -1},
                      FreshCase{"ActiveFilter absent", kActiveFilterKey.name, QVariant()},
                      FreshCase{"PauseMonitoring off", kPauseMonitoringKey.name, false},
                      FreshCase{"Hot Key absent", kHotKeyKey.name, QVariant()},
                      FreshCase{"Show Previews on", kShowPreviewsKey.name, true},
                      FreshCase{"FontSize absent", kFontSizeKey.name, QVariant()},
                      FreshCase{"FolderFontSize reads 0", kFolderFontSizeKey.name, QVariant()},
                      FreshCase{"MaximumItems 5000", kMaximumItemsKey.name, 5000},
                      FreshCase{"URLTrackingEnabled on", kURLTrackingEnabledKey.name, true},
                      FreshCase{"OpenAtCursor off", kOpenAtCursorKey.name, false},
                      FreshCase{"SidebarVisible reads NO", kSidebarVisibleKey.name, QVariant()}),
    test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
