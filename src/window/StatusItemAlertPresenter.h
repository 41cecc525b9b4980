#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace quenbrook {

// Shows the tray icon's alerts without blocking the caller; tests script the answers.
// In the program: StatusItemAlerts (window/ui/StatusItemAlerts.h).
class StatusItemAlertPresenter {
  public:
    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
        bool warningStyle = false;
        bool showsSuppressionCheckBox = false;
        // A question about the main window: it waits over it, and the window takes no input until it is
        // answered. Otherwise a notice beside the window, which stays usable.
        bool modalToMainWindow = false;
    };
    // Called once when the user ends the alert: the index of the button and whether the check box is on.
    using Completion = std::function<void(int button, bool suppressionChecked)>;

    virtual ~StatusItemAlertPresenter() = default;
    // Returns an identifier for `withdraw`.
    virtual int present(const Alert& alert, Completion completion) = 0;
    // Takes a shown alert back; its completion never runs.
    virtual void withdraw(int identifier) = 0;
};

}  // namespace quenbrook
