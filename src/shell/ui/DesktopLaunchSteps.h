#pragma once

#include "shell/ProgramLaunchSteps.h"

#include <functional>
#include <memory>

class QObject;

namespace quenbrook {

// The start-up steps with a display: the tray icon, the global hot key and the main window are set up
// for real.
class DesktopLaunchSteps : public ProgramLaunchSteps {
  public:
    explicit DesktopLaunchSteps(QStringList arguments);
    ~DesktopLaunchSteps() override;

    void setUpStatusItem() override;
    void setMainWindowLastShowTime(double seconds) override;
    void runMainWindowFirstShowHook() override;
    void showMainWindowWithRepositioning() override;
    void prepareMainWindowFirstShow() override;
    // With a display the main window's first show brings up the onboarding sheet; the offscreen
    // platform shows nobody anything.
    bool canPresentOnboarding() override;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
    // Holds the main window's read-ahead, which stops when the steps go.
    std::unique_ptr<QObject> warmUp_;
};

}  // namespace quenbrook
