#pragma once

#include "shell/QBProgramLaunchSteps.h"

#include <memory>

namespace quenbrook {

// The start-up steps with a display: the tray icon and the global hot key are set up for real.
class QBDesktopLaunchSteps : public QBProgramLaunchSteps {
  public:
    explicit QBDesktopLaunchSteps(QStringList arguments);
    ~QBDesktopLaunchSteps() override;

    void setUpStatusItem() override;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace quenbrook
