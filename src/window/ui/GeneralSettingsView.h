#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace quenbrook {

class HotKeyRecorderView;
class StartAtLoginToggle;

// The first settings tab: launch at login, the global shortcut, how the main window hides and shows,
// and the autoscroll period. Binds its own keys; "Fade out" and "OpenAtCursor" announce their changes.
class GeneralSettingsView : public QWidget {
    Q_OBJECT

  public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    StartAtLoginToggle* loginToggle() const { return loginToggle_; }
    HotKeyRecorderView* recorder() const { return recorder_; }
    QCheckBox* hideOutsideToggle() const { return hideOutside_; }
    QCheckBox* openAtCursorToggle() const { return openAtCursor_; }
    QCheckBox* fadeOutToggle() const { return fadeOut_; }
    QPushButton* reenableWarningButton() const { return reenable_; }
    QComboBox* autoscrollPicker() const { return autoscroll_; }
    bool startAtLogin() const { return startAtLogin_; }

  private:
    bool startAtLogin_ = false;
    StartAtLoginToggle* loginToggle_ = nullptr;
    HotKeyRecorderView* recorder_ = nullptr;
    QCheckBox* hideOutside_ = nullptr;
    QCheckBox* openAtCursor_ = nullptr;
    QCheckBox* fadeOut_ = nullptr;
    QPushButton* reenable_ = nullptr;
    QComboBox* autoscroll_ = nullptr;
};

}  // namespace quenbrook
