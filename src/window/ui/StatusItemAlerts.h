#pragma once

#include "window/StatusItemAlertPresenter.h"

#include <QMessageBox>
#include <QPointer>

#include <map>

namespace quenbrook {

// The tray icon's alerts as message boxes that do not block the event loop.
class StatusItemAlerts : public StatusItemAlertPresenter {
  public:
    ~StatusItemAlerts() override;
    int present(const Alert& alert, Completion completion) override;
    void withdraw(int identifier) override;

  private:
    int next_ = 0;
    std::map<int, QPointer<QMessageBox>> shown_;
};

}  // namespace quenbrook
