#pragma once

#include "capture/LocalAPIPairingApprovalPresenting.h"

#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QMessageBox;

namespace quenbrook {

// Asks the user in a message box whether a client may pair. One alert at a time: later requests wait
// their turn. "Deny" is the default button and Escape or closing the alert also denies, so a Return
// typed for another window can never grant access.
class LocalAPIPairingAlertPresenter : public LocalAPIPairingApprovalPresenting {
  public:
    LocalAPIPairingAlertPresenter();
    ~LocalAPIPairingAlertPresenter() override;

    void present(const LocalAPIPairingApprovalRequest& request,
                 std::function<void(LocalAPIPairingApprovalDecision)> completion) override;

    static QString messageText(const LocalAPIPairingApprovalRequest& request);
    static QString informativeText(const LocalAPIPairingApprovalRequest& request);

    // The alert on screen, if any (tests answer it).
    QMessageBox* currentAlert() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quenbrook
