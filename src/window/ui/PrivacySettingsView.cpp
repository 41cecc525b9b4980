/*
 * Builds the privacy tab once, in the constructor: a section with the analytics checkbox, then an
 * untitled one with the explanation. The checkbox is tied to its settings key by SettingsBinding,
 * so this class has no code of its own for loading or saving the choice.
 */
#include "window/ui/PrivacySettingsView.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/StringTable.h"
#include "window/ui/SettingsBinding.h"
#include "window/ui/SettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

PrivacySettingsView::PrivacySettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("privacy"));
    QVBoxLayout* form = settingsform::makeForm(this);
    QVBoxLayout* collection = settingsform::addSection(form, platform::StringTable::text("Data Collection"));
    analytics_ = new QCheckBox(platform::StringTable::text("Allow collecting anonymous analytics"), this);
    analytics_->setToolTip(platform::StringTable::text("Anonymous usage data helps improve Quenbrook"));
    // The key passed here must stay the one the analytics read, or the checkbox would no longer
    // govern them.
    SettingsBinding::bindToggle(analytics_, this, kAllowAnalyticsKey, SettingsBinding::Refresh::none);
    collection->addWidget(analytics_);
    QVBoxLayout* statement = settingsform::addSection(form, {});
    statement->addWidget(settingsform::makeCaption(
        platform::StringTable::text("Quenbrook respects your privacy. Analytics data is completely anonymous "
                                    "and helps us understand how "
                                    "the "
                                    "app is used to make it better for everyone."),
        this));
    // Takes up the spare height, which keeps both sections at the top.
    form->addStretch(1);
}

}  // namespace quenbrook
