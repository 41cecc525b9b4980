// Every setting a settings window shows starts at one value on a fresh installation: what the program
// registers at start-up (or, for a setting it leaves unregistered, what its readers fall back to) is what
// the control shows, whether the registration has run or not. A control with a default of its own that
// disagrees with the registration shows up here as a difference.
#include "CaseNames.h"
#include "TempHome.h"
#include "kit/SettingKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"
#include "shell/StartAtLoginController.h"
#include "shell/ui/QBPreferencesWindowController.h"
#include "window/ui/AppearanceSettingsView.h"
#include "window/ui/GeneralSettingsView.h"
#include "window/ui/NumberValidatedField.h"
#include "window/ui/PrivacySettingsView.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/SettingsBinding.h"
#include "window/ui/StartAtLoginToggle.h"
#include "window/ui/TrackingSettingsView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace quenbrook {
namespace {

// The settings window's panes and the older settings window, built on the settings as they are now.
struct Windows {
    Windows() { legacy.window(); }

    QBSettingsView view;
    QBPreferencesWindowController legacy{[] { return nullptr; }};
};

QVariant number(qint64 value) {
    return QVariant::fromValue<qint64>(value);
}
QVariant checked(const QAbstractButton* toggle) {
    return toggle->isChecked();
}
// With nothing chosen the result is an invalid QVariant, not 0, because 0 could pass for a real
// setting.
QVariant chosen(const QComboBox* picker) {
    return picker->currentIndex() < 0 ? QVariant() : number(picker->currentData().toLongLong());
}
// The ids of the buttons are compared with the stored numbers directly; Qt gives -1 when no button
// is checked.
QVariant chosen(const QButtonGroup* group) {
    return group->checkedId() == -1 ? QVariant() : number(group->checkedId());
}

// Two rows may name the same key when two controls show it, as the folders switches of both
// windows do. `shown` is a plain function pointer, so a row holds no window and can be applied to
// one built before the registration and one built after it.
struct ShownSetting {
    const char* name;
    QLatin1StringView key;
    QVariant (*shown)(Windows&);
};

// Gives nullptr when no typed key has that name; the test asserts on this before it reads the
// description.
const platform::SettingDescription* described(QLatin1StringView key) {
    for (const platform::SettingDescription& description : allSettingKeys()) {
        if (description.name == key) {
            return &description;
        }
    }
    return nullptr;
}

const std::vector<ShownSetting>& shownSettings() {
    // Each function answers in the key's terms, not the control's. The hide-outside switch is the
    // opposite of its key, so a checked switch is reported as false.
    static const std::vector<ShownSetting> rows{
        // General
        {"hide when clicking outside", kAnchorKey.name,
         [](Windows& w) { return QVariant(!w.view.general()->hideOutsideToggle()->isChecked()); }},
        {"pop up at cursor", kOpenAtCursorKey.name,
         [](Windows& w) { return checked(w.view.general()->openAtCursorToggle()); }},
        {"fade out", kFadeOutKey.name, [](Windows& w) { return checked(w.view.general()->fadeOutToggle()); }},
        {"reenable warning button", kSuppressOcclusionAlertKey.name,
         [](Windows& w) {
             GeneralSettingsView* general = w.view.general();
             // The windows are never shown here, so isVisible() would be false in any case;
             // isVisibleTo() tells whether the button would appear along with its pane.
             return QVariant(general->reenableWarningButton()->isVisibleTo(general));
         }},
        {"autoscroll", kAutoscrollSecondsKey.name,
         [](Windows& w) { return chosen(w.view.general()->autoscrollPicker()); }},
        // Appearance
        {"ui mode", kUIModeKey.name, [](Windows& w) { return chosen(w.view.appearance()->uiModeGroup()); }},
        {"font size", kFontSizeKey.name,
         [](Windows& w) { return chosen(w.view.appearance()->fontSizePicker()); }},
        {"previews", kShowPreviewsKey.name,
         [](Windows& w) { return checked(w.view.appearance()->showPreviewsToggle()); }},
        {"show folders", kShowFoldersKey.name,
         [](Windows& w) { return checked(w.view.appearance()->showFoldersToggle()); }},
        {"show apps", kShowAppsKey.name,
         [](Windows& w) { return checked(w.view.appearance()->showAppsToggle()); }},
        {"favorites show", kFavoritesShowKey.name,
         [](Windows& w) { return chosen(w.view.appearance()->favoritesShowGroup()); }},
        // Tracking
        {"track only opened", kTrackOnlyOpenedFilesKey.name,
         [](Windows& w) { return checked(w.view.tracking()->trackOnlyOpenedToggle()); }},
        {"track urls", kURLTrackingEnabledKey.name,
         [](Windows& w) { return checked(w.view.tracking()->trackURLsToggle()); }},
        {"configure url tracking button", kURLTrackingEnabledKey.name,
         [](Windows& w) { return QVariant(w.view.tracking()->configureURLTrackingButton()->isEnabled()); }},
        {"old age", kOldAgeKey.name, [](Windows& w) { return chosen(w.view.tracking()->oldAgePicker()); }},
        {"file count limit", kMaximumItemsKey.name,
         [](Windows& w) {
             bool ok = false;
             const qint64 value = w.view.tracking()->fileCountField()->text().toLongLong(&ok);
             // toLongLong() returns 0 for text that is no number, so `ok` decides whether there is
             // a value to compare.
             return ok ? number(value) : QVariant();
         }},
        // Privacy
        {"analytics", kAllowAnalyticsKey.name,
         [](Windows& w) { return checked(w.view.privacy()->analyticsToggle()); }},
        // The older settings window
        {"older window show folders", kShowFoldersKey.name,
         [](Windows& w) { return checked(w.legacy.showFoldersCheckbox()); }},
        {"older window show apps", kShowAppsKey.name,
         [](Windows& w) { return checked(w.legacy.showAppsCheckbox()); }},
        {"older window previews", kShowPreviewsKey.name,
         [](Windows& w) { return checked(w.legacy.showPreviewsCheckbox()); }},
    };
    return rows;
}

// Unlike SettingsFixture, it does not register the defaults, because the parameterized test has to
// see the controls before that has happened.
class FreshSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        // The access is static and outlives a test, so it is cleared here rather than inherited.
        StartAtLoginToggle::setLoginItemAccess({});
    }
    void TearDown() override { home_.reset(); }

    std::unique_ptr<test::TempHome> home_;
};

class SettingsDefaults : public FreshSettings, public ::testing::WithParamInterface<ShownSetting> {};

// Compares three things: the control before the registration, the control after it, and the value
// a reader starts from. For the file count limit all three must be 5000.
TEST_P(SettingsDefaults, TheControlShowsTheValueTheProgramStartsFrom) {
    const ShownSetting& c = GetParam();
    const platform::SettingDescription* key = described(c.key);
    ASSERT_NE(key, nullptr) << "no typed key named " << c.key.data();

    // Before any registration, the control shows what its binding falls back to.
    QVariant unregistered;
    {
        // The block ends the first windows before the registration. The second pair is built from
        // scratch, so it shows what a new window reads and not how an open one follows a change.
        Windows windows;
        unregistered = c.shown(windows);
    }
    QBAppDelegate::registerDefaults();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QVariant registered = defaults.value(QString(c.key));
    // Checked both ways: a key described as registered must have a value now, and another must
    // have none.
    EXPECT_EQ(registered.isValid(), key->registration == platform::SettingRegistration::registered);
    // What the program's readers see for a key it does not register: the key's default.
    const QVariant startingValue = registered.isValid() ? registered : key->defaultValue;

    Windows windows;
    EXPECT_EQ(unregistered, startingValue) << "shown before the registration";
    EXPECT_EQ(c.shown(windows), startingValue) << "shown after the registration";
    // A stored value would take the place of the registered one from then on, so merely building
    // the windows must leave the key unstored.
    EXPECT_FALSE(defaults.hasStoredValue(QString(c.key))) << "showing the window wrote the key";
}

INSTANTIATE_TEST_SUITE_P(EveryShownSetting, SettingsDefaults, ::testing::ValuesIn(shownSettings()),
                         test::CaseNameOf());

// Keeps the table complete. The keys of the bindings in both windows are compared with the table's
// keys, so a new binding without a row fails, and so does a row whose key no binding uses. Sets
// are used because a key may be bound or listed more than once.
TEST_F(FreshSettings, EverySettingAWindowBindsHasARowAbove) {
    Windows windows;
    std::set<QString> bound;
    // The cast gives both list elements one pointer type, which the braced list needs.
    for (QWidget* root : {static_cast<QWidget*>(&windows.view), windows.legacy.window()}) {
        for (const SettingsBinding* binding : root->findChildren<SettingsBinding*>()) {
            bound.insert(binding->key());
        }
    }
    std::set<QString> tabled;
    for (const ShownSetting& row : shownSettings()) {
        tabled.insert(QString(row.key));
    }
    EXPECT_EQ(bound, tabled);
}

}  // namespace
}  // namespace quenbrook
