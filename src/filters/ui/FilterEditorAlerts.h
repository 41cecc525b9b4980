#pragma once

#include <QString>

class QWidget;

namespace quenbrook {

// The filter editors' one-button alerts ("OK"): attached to the editor's window when it has one, without
// a nested event loop. Tests put in a recorder.
// In the program: MessageBoxAlerts (filters/ui/FilterEditorAlerts.cpp).
class FilterEditorAlerts {
  public:
    virtual ~FilterEditorAlerts() = default;
    virtual void showAlert(QWidget* window, const QString& text) = 0;

    static FilterEditorAlerts& shared();
    // Replaces the shared alerts (not owned); null brings the message boxes back.
    static void setShared(FilterEditorAlerts* alerts);
};

}  // namespace quenbrook
