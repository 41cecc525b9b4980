/*
 * Builds the appearance page from top to bottom and binds its controls to stored settings through
 * SettingsBinding, so no value is loaded or saved here by hand. The radio rows and the font size
 * list pair each label with the number stored for it; labels can be reordered, but changing a
 * number would give existing settings another meaning.
 */
#include "window/ui/AppearanceSettingsView.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/StringTable.h"
#include "window/ui/SettingsBinding.h"
#include "window/ui/SettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

// A labelled row of radio buttons whose ids are the stored values.
QButtonGroup* addRadioRow(QVBoxLayout* rows, QWidget* owner, const QString& title,
                          const std::vector<std::pair<const char*, int>>& entries) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, owner));
    row->addStretch(1);
    auto* group = new QButtonGroup(owner);
    // Entry texts are looked up in the string table here, while the title arrives already looked
    // up. The explicit id is needed: without one, QButtonGroup assigns negative ids of its own,
    // which would match no stored value.
    for (const auto& [text, value] : entries) {
        auto* button = new QRadioButton(platform::StringTable::text(text), owner);
        group->addButton(button, value);
        row->addWidget(button);
    }
    rows->addLayout(row);
    return group;
}

}  // namespace

AppearanceSettingsView::AppearanceSettingsView(QWidget* parent) : QWidget(parent) {
    using Refresh = SettingsBinding::Refresh;
    setObjectName(QStringLiteral("appearance"));
    QVBoxLayout* form = settingsform::makeForm(this);
    QVBoxLayout* rows = settingsform::addSection(form, {});

    uiMode_ = addRadioRow(rows, this, platform::StringTable::text("UI Mode"),
                          {{"Follow System", 0}, {"Always Light", 1}, {"Always Dark", 2}});
    SettingsBinding::bindRadioGroup(uiMode_, this, this, kUIModeKey, Refresh::whileShown);

    QBoxLayout* fontRow = settingsform::addLabeledRow(rows, platform::StringTable::text("Font size"));
    fontSize_ = new QComboBox(this);
    // The numbers are stored values and not positions: Larger stands at index 1 but stores 2. The
    // list is filled before it is bound, so the binding has entries to choose from.
    addChoices(fontSize_, {{"Regular", 0}, {"Larger", 2}, {"Even Larger", 4}, {"Largest", 6}});
    SettingsBinding::bindChoice(fontSize_, this, kFontSizeKey, Refresh::whileShown);
    settingsform::addLabeledControl(fontRow, fontSize_);

    showPreviews_ =
        new QCheckBox(platform::StringTable::text("Display QuickLook previews instead of file icons"), this);
    SettingsBinding::bindToggle(showPreviews_, this, kShowPreviewsKey, Refresh::whileShown);
    rows->addWidget(showPreviews_);
    showFolders_ = new QCheckBox(platform::StringTable::text("Show folders in \"All Files\""), this);
    SettingsBinding::bindToggle(showFolders_, this, kShowFoldersKey, Refresh::whileShown);
    rows->addWidget(showFolders_);
    showApps_ = new QCheckBox(platform::StringTable::text("Show apps in \"All Files\""), this);
    SettingsBinding::bindToggle(showApps_, this, kShowAppsKey, Refresh::whileShown);
    rows->addWidget(showApps_);

    favoritesShow_ = addRadioRow(rows, this, platform::StringTable::text("Favorites show"),
                                 {{"Icons and Text", 0}, {"Icons only", 1}, {"Text only", 2}});
    SettingsBinding::bindRadioGroup(favoritesShow_, this, this, kFavoritesShowKey, Refresh::whileShown);
    // The stretch comes last and takes up the spare height, which keeps the rows together at the
    // top.
    form->addStretch(1);
}

}  // namespace quenbrook
