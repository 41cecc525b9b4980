#pragma once

#include "window/ui/SettingsWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace quenbrook {

// Owns the settings window for the run: the first show builds it, later shows bring the same window
// (and tab) back, and only closeSettings drops it. Each show first puts the main window at the normal
// level so that the settings window can come in front of it; each hide of the settings window
// re-applies the main window's level rule. Main thread only.
class QBSettingsController : public QObject {
    Q_OBJECT

  public:
    // What the controller does to other windows; the defaults act on the shared main window
    // controller and activate through the window manager's hints.
    struct Hooks {
        std::function<void()> lowerMainWindowLevel;
        std::function<void()> restoreMainWindowLevel;
        std::function<void(QWidget* window)> activate;
    };

    // Made on the first call, kept for the whole run.
    static QBSettingsController& shared();

    void setHooks(Hooks hooks);

    void showSettings();
    // Closes the window (so the level rule runs) and forgets it: the next show builds a new one.
    void closeSettings();
    SettingsWindow* settingsWindow() const { return window_; }

  private:
    QBSettingsController();
    void windowDidHide();
    static Hooks defaultHooks();

    Hooks hooks_;
    QPointer<SettingsWindow> window_;
};

}  // namespace quenbrook
