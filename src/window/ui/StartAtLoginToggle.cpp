/*
 * Keeps a check box, the pane's state and the login item in step. A check box change runs
 * stateChanged, which writes the state first and then the login item.
 */
#include "window/ui/StartAtLoginToggle.h"

#include "platform/foundation/StringTable.h"

#include <QShowEvent>
#include <QSignalBlocker>

namespace quenbrook {

namespace {

StartAtLoginToggle::LoginItemAccess& loginItemAccess() {
    // Shared by all toggles and built on first use, so it can be bound before any toggle exists.
    static StartAtLoginToggle::LoginItemAccess access;
    return access;
}

}  // namespace

void StartAtLoginToggle::setLoginItemAccess(LoginItemAccess access) {
    loginItemAccess() = std::move(access);
}

StartAtLoginToggle::StartAtLoginToggle(StateBinding state, QWidget* parent)
    : QCheckBox(platform::StringTable::text("Launch automatically at login"), parent),
      state_(std::move(state)) {
    // Set before the connection is made, so the starting value is not sent to the login item.
    setChecked(state_.get());
    connect(this, &QCheckBox::toggled, this, [this](bool checked) { stateChanged(checked); });
}

void StartAtLoginToggle::showEvent(QShowEvent* event) {
    QCheckBox::showEvent(event);
    // Spontaneous shows come from the window system, such as a restored window, and do not cause a
    // new read.
    if (event->spontaneous()) {
        return;
    }
    const LoginItemAccess& access = loginItemAccess();
    const bool enabled = access.isEnabled ? access.isEnabled() : false;
    if (enabled != state_.get()) {
        // A change like the user's: it goes to the login item too.
        setChecked(enabled);
    }
}

void StartAtLoginToggle::stateChanged(bool enabled) {
    // Stops a change that the state already holds from being written again.
    if (enabled == state_.get()) {
        return;
    }
    state_.set(enabled);
    if (const LoginItemAccess& access = loginItemAccess(); access.setEnabled) {
        access.setEnabled(enabled);
    }
}

}  // namespace quenbrook
