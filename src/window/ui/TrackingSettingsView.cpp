#include "window/ui/TrackingSettingsView.h"

#include "kit/SettingKeys.h"
#include "model/TrackingConstants.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"
#include "window/ui/NumberValidatedField.h"
#include "window/ui/SettingsBindings.h"
#include "window/ui/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// A toggle with its caption under it.
QCheckBox* addCaptionedToggle(QVBoxLayout* rows, QWidget* pane, const char* title, const char* caption) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    auto* toggle = new QCheckBox(utf8(title), pane);
    stack->addWidget(toggle);
    stack->addWidget(settingsform::makeCaption(utf8(caption), pane));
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

    QVBoxLayout* files = settingsform::addSection(form, utf8(kFileTracking));
    configureFiles_ = new QPushButton(utf8(kConfigureFileTracking), this);
    configureFiles_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(configureFiles_, &QPushButton::clicked, this, [] { post(kShowTrackerSettingsNotification); });
    files->addWidget(configureFiles_);
    trackOnlyOpened_ = addCaptionedToggle(files, this, kTrackOnlyOpened, kTrackOnlyOpenedCaption);
    SettingsBinding::bindToggle(trackOnlyOpened_, this, kTrackOnlyOpenedFilesKey, Refresh::whileShown);

    QVBoxLayout* urls = settingsform::addSection(form, utf8(kURLTracking));
    trackURLs_ = addCaptionedToggle(urls, this, kTrackURLs, kTrackURLsCaption);
    configureURLs_ = new QPushButton(utf8(kConfigureURLTracking), this);
    configureURLs_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(configureURLs_, &QPushButton::clicked, this,
            [] { post(kDisplayURLTrackingOptionsNotification); });
    urls->addWidget(configureURLs_);
    SettingsBinding::bindToggle(trackURLs_, this, kURLTrackingEnabledKey, Refresh::none);
    // The button follows the key, whoever writes it.
    new SettingsBinding(configureURLs_, this, kURLTrackingEnabledKey, Refresh::none,
                        [this](const QVariant& v) { configureURLs_->setEnabled(v.toBool()); });

    QVBoxLayout* management = settingsform::addSection(form, utf8(kFileManagement));
    QBoxLayout* ageRow = settingsform::addLabeledRow(management, utf8(kRemoveOlder));
    oldAge_ = new QComboBox(this);
    addChoices(oldAge_,
               {{"1 day", 1}, {"2 days", 2}, {"3 days", 3}, {"1 week", 7}, {"2 weeks", 14}, {"1 month", 31}});
    oldAge_->insertSeparator(oldAge_->count());
    addChoices(oldAge_, {{"Never", -1}});
    SettingsBinding::bindChoice(oldAge_, this, kOldAgeKey, Refresh::none);
    settingsform::addLabeledControl(ageRow, oldAge_);

    QBoxLayout* countRow = settingsform::addLabeledRow(management, utf8(kFileCountLimit));
    fileCount_ = new NumberValidatedField(
        NumberValidatedField::Binding{
            [] { return platform::UserDefaults::standard().get(kMaximumItemsKey); },
            [](qint64 value) { platform::UserDefaults::standard().set(kMaximumItemsKey, value); }},
        kMaximumItemsKey.range->minimum, kMaximumItemsKey.range->maximum, 90, this);
    new SettingsBinding(fileCount_, this, kMaximumItemsKey, Refresh::none, [this](const QVariant&) {
        if (fileCount_) {
            fileCount_->valueChanged();
        }
    });
    settingsform::addLabeledControl(countRow, fileCount_);
    countRow->addWidget(settingsform::makeCaption(utf8(kFileCountCaption), this));
    form->addStretch(1);
}

}  // namespace quenbrook
