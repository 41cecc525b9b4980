#include "window/ui/PrivacySettingsView.h"

#include "kit/SettingKeys.h"
#include "window/ui/SettingsBindings.h"
#include "window/ui/SettingsForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

PrivacySettingsView::PrivacySettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("privacy"));
    QVBoxLayout* form = settingsform::makeForm(this);
    QVBoxLayout* collection = settingsform::addSection(form, QString::fromUtf8(kDataCollection));
    analytics_ = new QCheckBox(QString::fromUtf8(kAllowAnalytics), this);
    analytics_->setToolTip(QString::fromUtf8(kAllowAnalyticsHelp));
    SettingsBinding::bindToggle(analytics_, this, kAllowAnalyticsKey, SettingsBinding::Refresh::none);
    collection->addWidget(analytics_);
    QVBoxLayout* statement = settingsform::addSection(form, {});
    statement->addWidget(settingsform::makeCaption(QString::fromUtf8(kStatement), this));
    form->addStretch(1);
}

}  // namespace quenbrook
