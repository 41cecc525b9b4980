// What the shared settings read on a fresh installation, with the program's registered values in
// place: the values the window, the tray icon and the settings panes start from.
#include "kit/SharedConstants.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"

#include "CaseNames.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

struct FreshCase {
    const char* name;
    QLatin1StringView key;
    QVariant expected;  // invalid: nothing registered, the plain getters read NO, 0 or absent
};

class SharedKeysOnAFreshInstallation : public ::testing::TestWithParam<FreshCase> {
  protected:
    void SetUp() override {
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath(QStringLiteral("settings")));
        QVariantMap registered;
        for (const auto& [key, value] : QBAppDelegate::registeredDefaults()) {
            registered.insert(key, value);
        }
        defaults_->registerDefaults(registered);
    }

    test::TempHome home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
};

TEST_P(SharedKeysOnAFreshInstallation, ReadTheirStartingValue) {
    const FreshCase& c = GetParam();
    const QVariant value = defaults_->value(QString(c.key));
    if (!c.expected.isValid()) {
        EXPECT_FALSE(value.isValid()) << value.toString().toStdString();
        EXPECT_FALSE(defaults_->boolValue(QString(c.key)));
        EXPECT_EQ(defaults_->integerValue(QString(c.key)), 0);
        return;
    }
    EXPECT_EQ(value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SharedKeysOnAFreshInstallation,
    ::testing::Values(FreshCase{"SortMode most recent first", kSortModeKey, 0},
                      FreshCase{"RowMode large rows", kRowModeKey, 1},
                      FreshCase{"ItemType both", kItemTypeKey, 2},
                      FreshCase{"OnlyActiveApp off", kOnlyActiveAppKey, false},
                      FreshCase{"FavoritesVisible on", kFavoritesVisibleKey, true},
                      FreshCase{"FavoritesShow icons and text", kFavoritesShowKey, 0},
                      FreshCase{"Anchor off", kAnchorKey, false},
                      FreshCase{"Attached on", kAttachedKey, true},
                      FreshCase{"Fade out on", kFadeOutKey, true},
                      FreshCase{"AutoscrollSeconds never", kAutoscrollSecondsKey, -1},
                      FreshCase{"ActiveFilter absent", kActiveFilterKey, QVariant()},
                      FreshCase{"PauseMonitoring off", kPauseMonitoringKey, false},
                      FreshCase{"Hot Key absent", kHotKeyKey, QVariant()},
                      FreshCase{"Show Previews on", kShowPreviewsKey, true},
                      FreshCase{"FontSize absent", kFontSizeKey, QVariant()},
                      FreshCase{"FolderFontSize reads 0", kFolderFontSizeKey, QVariant()},
                      FreshCase{"MaximumItems 5000", kMaximumItemsKey, 5000},
                      FreshCase{"URLTrackingEnabled on", kURLTrackingEnabledKey, true},
                      FreshCase{"OpenAtCursor off", kOpenAtCursorKey, false},
                      FreshCase{"SidebarVisible reads NO", kSidebarVisibleKey, QVariant()}),
    test::CaseNameOf());

}  // namespace
}  // namespace quenbrook
