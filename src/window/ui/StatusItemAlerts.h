#pragma once

#include "window/StatusItemAlertPresenter.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>

namespace quenbrook {

// The tray icon's alerts as message boxes that do not block the event loop. `mainWindow` answers the
// main window, which a question modal to it belongs to.
class StatusItemAlerts : public StatusItemAlertPresenter {
  public:
    explicit StatusItemAlerts(std::function<QWidget*()> mainWindow = {});
    ~StatusItemAlerts() override;
    int present(const Alert& alert, Completion completion) override;
    void withdraw(int identifier) override;

  private:
    std::function<QWidget*()> mainWindow_;
    int next_ = 0;
    std::map<int, QPointer<QMessageBox>> shown_;
};

}  // namespace quenbrook
