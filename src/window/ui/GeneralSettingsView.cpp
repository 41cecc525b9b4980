/*
 * Builds the whole settings page once, in the constructor; after that the page runs on bindings
 * and signals alone. The check boxes, the warning button and the autoscroll picker are tied to
 * setting keys through SettingsBinding, so the page keeps no copy of their values. The login
 * toggle works on a field of the page instead, and the shortcut recorder handles its own key.
 */
#include "window/ui/GeneralSettingsView.h"

#include "kit/SettingKeys.h"
#include "platform/foundation/StringTable.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/SettingsBinding.h"
#include "window/ui/SettingsForm.h"
#include "window/ui/StartAtLoginToggle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenbrook {

namespace {}  // namespace

GeneralSettingsView::GeneralSettingsView(QWidget* parent) : QWidget(parent) {
    using Refresh = SettingsBinding::Refresh;
    setObjectName(QStringLiteral("general"));
    QVBoxLayout* form = settingsform::makeForm(this);

    QVBoxLayout* top = settingsform::addSection(form, {});
    // The toggle reaches startAtLogin_ only through these two functions, so startAtLogin() reports
    // what the toggle last wrote, and false before that.
    loginToggle_ =
        new StartAtLoginToggle(StartAtLoginToggle::StateBinding{[this] { return startAtLogin_; },
                                                                [this](bool on) { startAtLogin_ = on; }},
                               this);
    top->addWidget(loginToggle_);
    QBoxLayout* shortcutRow =
        settingsform::addLabeledRow(top, platform::StringTable::text("Global shortcut"));
    // Needs no binding here: the recorder reads, stores and observes the hot key setting itself.
    recorder_ = new HotKeyRecorderView(this);
    recorder_->setFixedWidth(150);
    settingsform::addLabeledControl(shortcutRow, recorder_);

    QVBoxLayout* behavior = settingsform::addSection(form, platform::StringTable::text("Window Behavior"));
    hideOutside_ =
        new QCheckBox(platform::StringTable::text("Hide window when dragging or clicking outside"), this);
    SettingsBinding::bindToggle(hideOutside_, this, kAnchorKey, Refresh::none, true);
    behavior->addWidget(hideOutside_);
    openAtCursor_ = new QCheckBox(platform::StringTable::text("Pop window up at mouse cursor"), this);
    SettingsBinding::bindToggle(openAtCursor_, this, kOpenAtCursorKey, Refresh::whileShown);
    behavior->addWidget(openAtCursor_);
    fadeOut_ = new QCheckBox(platform::StringTable::text("Hide window using fade-out"), this);
    SettingsBinding::bindToggle(fadeOut_, this, kFadeOutKey, Refresh::whileShown);
    behavior->addWidget(fadeOut_);
    reenable_ = new QPushButton(platform::StringTable::text("Re-enable panel icon hidden warning"), this);
    // Maximum makes the size hint the upper limit, so the button stays as wide as its text needs
    // and doesn't stretch across the section.
    reenable_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The button is there only while the warning is suppressed.
    auto* suppression = new SettingsBinding(reenable_, this, kSuppressOcclusionAlertKey, Refresh::none,
                                            [this](const QVariant& v) { reenable_->setVisible(v.toBool()); });
    // The binding is also the connection's context, so the connection ends with it and the
    // captured pointer can't be used afterwards. False is the value for which the function above
    // hides the button.
    connect(reenable_, &QPushButton::clicked, suppression, [suppression] { suppression->write(false); });
    behavior->addWidget(reenable_);

    QVBoxLayout* bottom = settingsform::addSection(form, {});
    QBoxLayout* autoscrollRow =
        settingsform::addLabeledRow(bottom, platform::StringTable::text("Autoscroll to top"));
    autoscroll_ = new QComboBox(this);
    // The numbers are what the setting holds, in seconds: "3m" stands for 180 and "1 hour" for
    // 3600. "Never" and "Every time" are the special values -1 and 0, so a reader of the setting
    // must test for them before treating it as a period.
    addChoices(autoscroll_, {{"Never", -1},
                             {"Every time", 0},
                             {"30s", 30},
                             {"1m", 60},
                             {"3m", 180},
                             {"10m", 600},
                             {"1 hour", 3600}});
    SettingsBinding::bindChoice(autoscroll_, this, kAutoscrollSecondsKey, Refresh::none);
    settingsform::addLabeledControl(autoscrollRow, autoscroll_);
    // Takes up the spare height, so the sections stay together at the top when the page is taller
    // than they need.
    form->addStretch(1);
}

}  // namespace quenbrook
