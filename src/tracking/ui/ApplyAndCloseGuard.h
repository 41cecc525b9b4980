#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace quenbrook {

namespace platform {
struct Error;
}  // namespace platform
class TrackingSettingsAlerts;

// The apply-and-close rule of a settings window whose edits are applied by saving them. Closing the
// window with edits pending starts an apply instead and keeps it open; a close while a save runs is
// refused; a finished save may close it for real; a failed save keeps the window and its edits, and
// says why. The window's owner starts the save itself and hands it the handlers made here.
class ApplyAndCloseGuard {
  public:
    // `apply(closing)` starts an apply; `closing` when a close of the window asked for it.
    explicit ApplyAndCloseGuard(std::function<void(bool closing)> apply);
    ~ApplyAndCloseGuard();
    ApplyAndCloseGuard(const ApplyAndCloseGuard&) = delete;
    ApplyAndCloseGuard& operator=(const ApplyAndCloseGuard&) = delete;

    // The window the guard watches: its closes ask windowShouldClose, and `willClose` runs once one
    // goes ahead. Made once, before anything else here is used.
    std::unique_ptr<QWidget> makeWindow(std::function<void()> willClose);

    bool pendingChanges() const { return pendingChanges_; }
    // Also marks the window as modified or not.
    void setPendingChanges(bool pending);

    bool applying() const { return applying_; }
    // Whether the running save was started by a close of the window.
    bool closeAfterApply() const { return closeAfterApply_; }

    // Notes that a save starts; it ends with one of the handlers below, which do nothing once the
    // guard is gone. The saved one runs `then` after the save ended.
    void beginApply(bool closing);
    std::function<void()> savedHandler(std::function<void()> then);
    // Shows `title` and the error's text on the window; the edits and the window stay.
    std::function<void(const platform::Error&)> failedHandler(TrackingSettingsAlerts& alerts, QString title);

    // Closes the window for real (after an apply, or with nothing pending).
    void closeNow();
    bool windowShouldClose();

  private:
    class Window;

    std::function<void(bool)> apply_;
    QWidget* window_ = nullptr;
    bool pendingChanges_ = false;
    bool applying_ = false;
    bool closeAfterApply_ = false;
    bool closingForReal_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
