// The four settings panes in the settings view, offscreen: what a fresh home shows, what each control
// writes, which changes ask the items list to refresh, and controls following writes made elsewhere.
#include "CaseNames.h"
#include "SettingsFixture.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "window/QBMainWindowController.h"
#include "window/ui/AppearanceSettingsView.h"
#include "window/ui/GeneralSettingsView.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/NumberValidatedField.h"
#include "window/ui/PrivacySettingsView.h"
#include "window/ui/QBSettingsView.h"
#include "window/ui/StartAtLoginToggle.h"
#include "window/ui/TrackingSettingsView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

// The values are the tab indexes, passed straight to setCurrentIndex() and widget(), so they must
// follow the order that the first test checks.
enum Pane { General = 0, Appearance = 1, Tracking = 2, Privacy = 3 };

class SettingsPanes : public ::testing::Test, public test::SettingsFixture {
  protected:
    // The base class has already registered the defaults, so the view is built on them. It has to
    // be on screen, because panes that are not shown post no refreshes.
    void SetUp() override {
        view = std::make_unique<QBSettingsView>();
        ASSERT_TRUE(showActive(view.get()));
    }
    void TearDown() override { view.reset(); }

    // Brings a pane to the front and sets the count to 0 last, so that a test counts only what
    // happens after the switch.
    void showPane(Pane pane) {
        view->setCurrentIndex(pane);
        ASSERT_TRUE(view->widget(pane)->isVisible());
        refreshes = 0;
    }

    std::unique_ptr<QBSettingsView> view;
};

TEST_F(SettingsPanes, TheViewHoldsTheFourPanesInOrderOnGeneral) {
    ASSERT_EQ(view->count(), 4);
    EXPECT_EQ(view->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(view->tabText(1), QStringLiteral("Appearance"));
    EXPECT_EQ(view->tabText(2), QStringLiteral("Tracking"));
    EXPECT_EQ(view->tabText(3), QStringLiteral("Privacy"));
    EXPECT_EQ(view->currentTag(), QStringLiteral("general"));
    EXPECT_EQ(view->size(), QSize(500, 450));
}

// The controls of all four panes are read although only General is on screen; their state does not
// depend on being shown.
TEST_F(SettingsPanes, AFreshHomeShowsTheRegisteredValues) {
    GeneralSettingsView* general = view->general();
    EXPECT_FALSE(general->loginToggle()->isChecked());
    // On because its key, Anchor, is off: the switch shows the opposite of what is stored.
    EXPECT_TRUE(general->hideOutsideToggle()->isChecked());
    // The registered NO wins over the pane's own fallback.
    EXPECT_FALSE(general->openAtCursorToggle()->isChecked());
    EXPECT_TRUE(general->fadeOutToggle()->isChecked());
    EXPECT_FALSE(general->reenableWarningButton()->isVisibleTo(general));
    EXPECT_EQ(general->autoscrollPicker()->currentText(), QStringLiteral("Never"));
    EXPECT_TRUE(general->recorder()->shownText().isEmpty());

    AppearanceSettingsView* appearance = view->appearance();
    EXPECT_EQ(appearance->uiModeGroup()->checkedButton()->text(), QStringLiteral("Follow System"));
    EXPECT_EQ(appearance->fontSizePicker()->currentText(), QStringLiteral("Regular"));
    EXPECT_TRUE(appearance->showPreviewsToggle()->isChecked());
    EXPECT_TRUE(appearance->showFoldersToggle()->isChecked());
    EXPECT_TRUE(appearance->showAppsToggle()->isChecked());
    EXPECT_EQ(appearance->favoritesShowGroup()->checkedButton()->text(), QStringLiteral("Icons and Text"));

    TrackingSettingsView* tracking = view->tracking();
    EXPECT_FALSE(tracking->trackOnlyOpenedToggle()->isChecked());
    EXPECT_TRUE(tracking->trackURLsToggle()->isChecked());
    EXPECT_TRUE(tracking->configureURLTrackingButton()->isEnabled());
    EXPECT_EQ(tracking->oldAgePicker()->currentText(), QStringLiteral("1 week"));
    EXPECT_EQ(tracking->fileCountField()->text(), QStringLiteral("5000"));

    PrivacySettingsView* privacy = view->privacy();
    EXPECT_TRUE(privacy->analyticsToggle()->isChecked());
    EXPECT_EQ(privacy->analyticsToggle()->toolTip(),
              QStringLiteral("Anonymous usage data helps improve Quenbrook"));
    // Nothing was written by showing the panes.
    for (const char* key :
         {"Anchor", "OpenAtCursor", "Fade out", "UIMode", "FontSize", "Old Age", "AllowAnalytics"}) {
        // hasStoredValue() does not count registered values, so it stays false as long as a
        // control has only read.
        EXPECT_FALSE(defaults().hasStoredValue(QString::fromLatin1(key))) << key;
    }
}

struct ToggleCase {
    const char* name;
    Pane pane;
    const char* title;
    const char* key;
    // The value after the first click, which is the opposite of the starting one.
    bool storedAfterClick;
    // Posts for each click, 0 or 1.
    int refreshes;
};

class SettingsToggles : public SettingsPanes, public ::testing::WithParamInterface<ToggleCase> {};

// For "Fade out", which starts on, the first click stores false and posts once, and the second
// stores true and brings the count to 2. A key that posts nothing stays at 0 after both.
TEST_P(SettingsToggles, AClickWritesTheKeyAndRefreshesOnlyForPostingKeys) {
    const ToggleCase& c = GetParam();
    showPane(c.pane);
    // Found by its visible title inside its own pane, so a changed title fails at the ASSERT
    // below.
    auto* toggle = buttonTitled<QCheckBox>(view->widget(c.pane), QString::fromUtf8(c.title));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(defaults().value(QString::fromLatin1(c.key)), QVariant(c.storedAfterClick));
    EXPECT_EQ(refreshes, c.refreshes);
    toggle->click();
    EXPECT_EQ(defaults().value(QString::fromLatin1(c.key)), QVariant(!c.storedAfterClick));
    EXPECT_EQ(refreshes, 2 * c.refreshes);
}

// Anchor, URLTrackingEnabled and AllowAnalytics are the rows that post no refresh; the other six
// post one for each click.
INSTANTIATE_TEST_SUITE_P(
    Panes, SettingsToggles,
    ::testing::Values(
        // Shown on while "Anchor" is NO: switching it off anchors the window.
        ToggleCase{"hide when clicking outside", General, "Hide window when dragging or clicking outside",
                   "Anchor", true, 0},
        ToggleCase{"pop up at cursor", General, "Pop window up at mouse cursor", "OpenAtCursor", true, 1},
        ToggleCase{"fade out", General, "Hide window using fade-out", "Fade out", false, 1},
        ToggleCase{"previews", Appearance, "Display QuickLook previews instead of file icons",
                   "Show Previews", false, 1},
        ToggleCase{"show folders", Appearance, "Show folders in \"All Files\"", "Show Folders", false, 1},
        ToggleCase{"show apps", Appearance, "Show apps in \"All Files\"", "Show Apps", false, 1},
        ToggleCase{"track only opened", Tracking, "Track only opened files", "Track Only Opened Files", true,
                   1},
        ToggleCase{"track urls", Tracking, "Track URLs from apps", "URLTrackingEnabled", false, 0},
        ToggleCase{"analytics", Privacy, "Allow collecting anonymous analytics", "AllowAnalytics", false, 0}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct ChoiceCase {
    const char* name;
    Pane pane;
    const char* key;
    const char* entry;
    qint64 stored;
    int refreshes;
};

class SettingsPickers : public SettingsPanes, public ::testing::WithParamInterface<ChoiceCase> {};

// The entry is looked up by its text among both the pickers and the radio buttons of the pane, so
// one table serves both kinds. The search stays inside the pane because "Never" is an entry of the
// autoscroll picker and of the old-age picker.
TEST_P(SettingsPickers, ChoosingAnEntryStoresItsValue) {
    const ChoiceCase& c = GetParam();
    showPane(c.pane);
    QWidget* pane = view->widget(c.pane);
    const QString entry = QString::fromUtf8(c.entry);
    bool chosen = false;
    for (QComboBox* picker : pane->findChildren<QComboBox*>()) {
        // findText() gives -1 for a picker without the entry, which is then left alone.
        if (const int index = picker->findText(entry); index >= 0) {
            picker->setCurrentIndex(index);
            // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(),
            // so the test sends it itself once the index is in place.
            Q_EMIT picker->activated(index);
            chosen = true;
        }
    }
    if (auto* radio = buttonTitled<QRadioButton>(pane, entry)) {
        radio->click();
        chosen = true;
    }
    ASSERT_TRUE(chosen) << c.entry;
    // -999 is in no row, so a key without a value cannot pass for -1 or 0.
    EXPECT_EQ(defaults().integerValue(QString::fromLatin1(c.key), -999), c.stored);
    EXPECT_EQ(refreshes, c.refreshes);
}

// Autoscroll entries store seconds (10m is 10 * 60 = 600) and old-age entries store days (2 weeks
// is 14, 1 month is 31), with -1 for Never. No row picks the entry shown at the start, so each one
// is a real change. Only the Appearance rows ask for a refresh.
INSTANTIATE_TEST_SUITE_P(
    Panes, SettingsPickers,
    ::testing::Values(ChoiceCase{"autoscroll every time", General, "AutoscrollSeconds", "Every time", 0, 0},
                      ChoiceCase{"autoscroll 30s", General, "AutoscrollSeconds", "30s", 30, 0},
                      ChoiceCase{"autoscroll 10m", General, "AutoscrollSeconds", "10m", 600, 0},
                      ChoiceCase{"autoscroll one hour", General, "AutoscrollSeconds", "1 hour", 3600, 0},
                      ChoiceCase{"ui mode light", Appearance, "UIMode", "Always Light", 1, 1},
                      ChoiceCase{"ui mode dark", Appearance, "UIMode", "Always Dark", 2, 1},
                      ChoiceCase{"font larger", Appearance, "FontSize", "Larger", 2, 1},
                      ChoiceCase{"font even larger", Appearance, "FontSize", "Even Larger", 4, 1},
                      ChoiceCase{"font largest", Appearance, "FontSize", "Largest", 6, 1},
                      ChoiceCase{"favorites icons only", Appearance, "FavoritesShow", "Icons only", 1, 1},
                      ChoiceCase{"favorites text only", Appearance, "FavoritesShow", "Text only", 2, 1},
                      ChoiceCase{"old age one day", Tracking, "Old Age", "1 day", 1, 0},
                      ChoiceCase{"old age two weeks", Tracking, "Old Age", "2 weeks", 14, 0},
                      ChoiceCase{"old age one month", Tracking, "Old Age", "1 month", 31, 0},
                      ChoiceCase{"old age never", Tracking, "Old Age", "Never", -1, 0}),
    [](const auto& info) { return test::caseName(info.param.name); });

// The separator is an item with an index of its own, so it sits at never - 1 and "1 month" at
// never - 2. Qt marks such an item with the text "separator" in its accessible description.
TEST_F(SettingsPanes, TheOldAgePickerHasASeparatorBeforeNever) {
    QComboBox* picker = view->tracking()->oldAgePicker();
    const int never = picker->findText(QStringLiteral("Never"));
    ASSERT_GT(never, 0);
    EXPECT_EQ(picker->itemData(never - 1, Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("separator"));
    EXPECT_EQ(picker->itemText(never - 2), QStringLiteral("1 month"));
}

// The button is on screen while the key is true. Clicking it stores false instead of removing the
// key, and the checks follow without processing events, so both changes have to take effect at
// once.
TEST_F(SettingsPanes, TheReenableButtonComesAndGoes) {
    showPane(General);
    QPushButton* button = view->general()->reenableWarningButton();
    EXPECT_FALSE(button->isVisible());
    // The hidden-icon warning's check box writes the key.
    defaults().setValue(QStringLiteral("SuppressOcclusionAlert"), true);
    EXPECT_TRUE(button->isVisible());
    button->click();
    EXPECT_EQ(defaults().value(QStringLiteral("SuppressOcclusionAlert")), QVariant(false));
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(SettingsPanes, ConfigureURLTrackingFollowsTheKeyAtOnce) {
    showPane(Tracking);
    TrackingSettingsView* tracking = view->tracking();
    tracking->trackURLsToggle()->click();
    EXPECT_FALSE(tracking->configureURLTrackingButton()->isEnabled());
    // The click wrote false; a write from outside must turn the switch back on and enable the
    // button together with it.
    defaults().setValue(QString(kURLTrackingEnabledKey.name), true);
    EXPECT_TRUE(tracking->trackURLsToggle()->isChecked());
    EXPECT_TRUE(tracking->configureURLTrackingButton()->isEnabled());
}

TEST_F(SettingsPanes, TheTrackingButtonsPostTheirNotifications) {
    showPane(Tracking);
    // Declared before the tokens and so destroyed after them, since both observers append to it by
    // reference.
    QStringList posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ObserverToken files =
        center.addObserver(QString::fromLatin1(kShowTrackerSettingsNotification), nullptr, nullptr,
                           [&](const auto& n) { posted << n.name; });
    platform::ObserverToken urls =
        center.addObserver(QString::fromLatin1(kDisplayURLTrackingOptionsNotification), nullptr, nullptr,
                           [&](const auto& n) { posted << n.name; });
    view->tracking()->configureFileTrackingButton()->click();
    // Works because URL tracking is on in a fresh home; click() does nothing on a disabled button.
    view->tracking()->configureURLTrackingButton()->click();
    // Spells the names out, so the text behind the two constants is checked along with the order
    // of the posts.
    EXPECT_EQ(posted, (QStringList{QStringLiteral("ShowTrackerSettingsNotification"),
                                   QStringLiteral("DisplayURLTrackingOptionsNotification")}));
}

// A write reaches the controls whether or not their pane is shown, but a refresh is posted only
// for a pane on screen. On Appearance the two writes bring the count to 1 and then 2; showPane()
// starts again from 0.
TEST_F(SettingsPanes, WritesMadeElsewhereShowAndPostOnceWhileThePaneIsShown) {
    showPane(Appearance);
    // The product menu or another window writes the keys.
    defaults().setValue(QString(kFontSizeKey.name), qint64(6));
    EXPECT_EQ(view->appearance()->fontSizePicker()->currentText(), QStringLiteral("Largest"));
    EXPECT_EQ(refreshes, 1);
    defaults().setValue(QString(kFavoritesShowKey.name), qint64(2));
    EXPECT_EQ(view->appearance()->favoritesShowGroup()->checkedButton()->text(), QStringLiteral("Text only"));
    EXPECT_EQ(refreshes, 2);

    // Another pane on screen: the controls follow, the hidden pane posts nothing.
    showPane(General);
    defaults().setValue(QString(kShowPreviewsKey.name), false);
    EXPECT_FALSE(view->appearance()->showPreviewsToggle()->isChecked());
    defaults().setValue(QString(kFadeOutKey.name), false);
    EXPECT_FALSE(view->general()->fadeOutToggle()->isChecked());
    defaults().setValue(QString(kAnchorKey.name), true);
    EXPECT_FALSE(view->general()->hideOutsideToggle()->isChecked());
    defaults().setValue(QString(kAutoscrollSecondsKey.name), qint64(180));
    EXPECT_EQ(view->general()->autoscrollPicker()->currentText(), QStringLiteral("3m"));
    defaults().setValue(QStringLiteral("Old Age"), qint64(-1));
    EXPECT_EQ(view->tracking()->oldAgePicker()->currentText(), QStringLiteral("Never"));
    defaults().setValue(QString(kMaximumItemsKey.name), qint64(1234));
    EXPECT_EQ(view->tracking()->fileCountField()->text(), QStringLiteral("1234"));
    // The one post comes from the fade-out write. The previews key belongs to the hidden
    // Appearance pane, and the other writes go to keys that post nothing or sit on a hidden pane.
    EXPECT_EQ(refreshes, 1);

    // Off screen altogether: nothing posts.
    view->hide();
    // The same key posted a moment ago, so a count still at 1 shows that hiding the view is what
    // silences it.
    defaults().setValue(QString(kFadeOutKey.name), true);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(SettingsPanes, TheUIModeRadioShowsAStoredValue) {
    defaults().setValue(QString(kUIModeKey.name), qint64(2));
    EXPECT_EQ(view->appearance()->uiModeGroup()->checkedButton()->text(), QStringLiteral("Always Dark"));
    // With the stored value gone the registered one shows again, which is Follow System.
    defaults().removeValue(QString(kUIModeKey.name));
    EXPECT_EQ(view->appearance()->uiModeGroup()->checkedButton()->text(), QStringLiteral("Follow System"));
}

}  // namespace
}  // namespace quenbrook
