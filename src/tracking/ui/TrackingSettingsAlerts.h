#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quenbrook {

// How the tracking settings windows put notices and questions in front of the user. Notices are
// attached to the window and do not wait; the yes/no question waits for its answer. Tests put in
// one that records and answers at once.
// In the program: MessageBoxAlerts (tracking/ui/TrackingSettingsAlerts.cpp).
class TrackingSettingsAlerts {
  public:
    virtual ~TrackingSettingsAlerts() = default;

    // A warning attached to `window` with `title` as its text, `message` below it and one "OK" button;
    // `dismissed` runs on the main thread once the user closed it.
    virtual void showAlert(QWidget* window, const QString& title, const QString& message,
                           std::function<void()> dismissed) = 0;
    // A question with the buttons "Yes" and "No"; true when "Yes" was chosen.
    virtual bool askYesNo(QWidget* window, const QString& message) = 0;

    // The program's message boxes.
    static TrackingSettingsAlerts& standard();
};

}  // namespace quenbrook
