/*
 * Builds the tracking pane in one pass: three sections of controls, each tied to a stored setting
 * or to a notification. The constructor does all the work; afterwards the bindings carry values
 * between the controls and the settings, and the two buttons only post a notification for whoever
 * listens. Controls have to be created before the bindings that refer to them.
 */
#include "window/ui/TrackingSettingsView.h"

#include "kit/SettingKeys.h"
#include "model/TrackingConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"
#include "window/ui/NumberValidatedField.h"
#include "window/ui/SettingsBinding.h"
#include "window/ui/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

// A toggle with its caption under it.
QCheckBox* addCaptionedToggle(QVBoxLayout* rows, QWidget* pane, const QString& title,
                              const QString& caption) {
    // Made without a parent; addLayout below hands it to the rows. The caption gets its own stack
    // so that it sits 4 px under its toggle, whatever spacing the section uses between rows.
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    auto* toggle = new QCheckBox(title, pane);
    stack->addWidget(toggle);
    stack->addWidget(settingsform::makeCaption(caption, pane));
    rows->addLayout(stack);
    return toggle;
}

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
}

}  // namespace

TrackingSettingsView::TrackingSettingsView(QWidget* parent) : QWidget(parent) {
    using Refresh = SettingsBinding::Refresh;
    setObjectName(QStringLiteral("tracking"));
    QVBoxLayout* form = settingsform::makeForm(this);

    QVBoxLayout* files = settingsform::addSection(form, platform::StringTable::text("File Tracking"));
    configureFiles_ = new QPushButton(platform::StringTable::text("Configure File Tracking"), this);
    // Maximum stops the button from growing past its size hint, so it does not stretch across the
    // form.
    configureFiles_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(configureFiles_, &QPushButton::clicked, this, [] { post(kShowTrackerSettingsNotification); });
    files->addWidget(configureFiles_);
    trackOnlyOpened_ = addCaptionedToggle(
        files, this, platform::StringTable::text("Track only opened files"),
        platform::StringTable::text(
            "Only track files you open, ignoring other file system activity like downloads or saves"));
    SettingsBinding::bindToggle(trackOnlyOpened_, this, kTrackOnlyOpenedFilesKey, Refresh::whileShown);

    QVBoxLayout* urls = settingsform::addSection(form, platform::StringTable::text("URL Tracking"));
    trackURLs_ = addCaptionedToggle(
        urls, this, platform::StringTable::text("Track URLs from apps"),
        platform::StringTable::text("Allow browser extensions and other apps to add URLs to Quenbrook"));
    // Made before the binding below, whose function uses this pointer without a check. The toggle
    // and the button share only the setting's key and never call each other.
    configureURLs_ = new QPushButton(platform::StringTable::text("Configure URL Tracking"), this);
    configureURLs_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(configureURLs_, &QPushButton::clicked, this,
            [] { post(kDisplayURLTrackingOptionsNotification); });
    urls->addWidget(configureURLs_);
    SettingsBinding::bindToggle(trackURLs_, this, kURLTrackingEnabledKey, Refresh::none);
    // The button follows the key, whoever writes it.
    new SettingsBinding(configureURLs_, this, kURLTrackingEnabledKey, Refresh::none,
                        [this](const QVariant& v) { configureURLs_->setEnabled(v.toBool()); });

    QVBoxLayout* management = settingsform::addSection(form, platform::StringTable::text("File Management"));
    QBoxLayout* ageRow =
        settingsform::addLabeledRow(management, platform::StringTable::text("Remove files older than"));
    oldAge_ = new QComboBox(this);
    // Each label is paired with a number of days, so "2 weeks" is 14 and "1 month" counts as 31.
    // Never is paired with -1, which no real age can equal.
    addChoices(oldAge_,
               {{"1 day", 1}, {"2 days", 2}, {"3 days", 3}, {"1 week", 7}, {"2 weeks", 14}, {"1 month", 31}});
    // The separator takes up an index of its own: the ages are rows 0 to 5, the line is row 6 and
    // Never is row 7. A row index therefore says nothing about the number of days.
    oldAge_->insertSeparator(oldAge_->count());
    addChoices(oldAge_, {{"Never", -1}});
    SettingsBinding::bindChoice(oldAge_, this, kOldAgeKey, Refresh::none);
    settingsform::addLabeledControl(ageRow, oldAge_);

    QBoxLayout* countRow =
        settingsform::addLabeledRow(management, platform::StringTable::text("File count limit"));
    // The field keeps no link to the settings beyond these two functions, which read and write the
    // standard defaults directly. Its limits come from the key's range, which is dereferenced
    // unchecked, so the key must define one.
    fileCount_ = new NumberValidatedField(
        NumberValidatedField::Binding{
            [] { return platform::UserDefaults::standard().get(kMaximumItemsKey); },
            [](qint64 value) { platform::UserDefaults::standard().set(kMaximumItemsKey, value); }},
        kMaximumItemsKey.range->minimum, kMaximumItemsKey.range->maximum, 90, this);
    // Tells the field that the stored limit has changed. The delivered value is left unused,
    // because the field has its own function for reading the setting.
    new SettingsBinding(fileCount_, this, kMaximumItemsKey, Refresh::none, [this](const QVariant&) {
        if (fileCount_) {
            fileCount_->valueChanged();
        }
    });
    settingsform::addLabeledControl(countRow, fileCount_);
    // This text is fixed while the field's limits come from the key, so a change of the key's
    // range needs a new caption too.
    countRow->addWidget(settingsform::makeCaption(platform::StringTable::text("10 to 10000"), this));
    // Takes up the spare height, so the sections stay together at the top of a tall pane.
    form->addStretch(1);
}

}  // namespace quenbrook
