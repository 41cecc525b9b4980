/*
 * Decides whether a settings window may close while its edits wait to be saved. A close event asks
 * windowShouldClose, which refuses during a save and turns a close with pending edits into a call
 * of apply_(true). The owner then calls beginApply, saves, and ends the save through one of the
 * two handlers; from there closeNow lets a close pass unconditionally.
 */
#include "tracking/ui/ApplyAndCloseGuard.h"

#include "kit/ui/MessageBoxPresenter.h"
#include "tracking/ui/TrackingSettingsAlerts.h"

#include <QCloseEvent>

namespace quenbrook {

class ApplyAndCloseGuard::Window : public QWidget {
  public:
    Window(ApplyAndCloseGuard* guard, std::function<void()> willClose)
        : guard_(guard), willClose_(std::move(willClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (!guard_->windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        if (willClose_)
            willClose_();
    }

  private:
    ApplyAndCloseGuard* guard_;
    std::function<void()> willClose_;
};

ApplyAndCloseGuard::ApplyAndCloseGuard(std::function<void(bool closing)> apply) : apply_(std::move(apply)) {}

ApplyAndCloseGuard::~ApplyAndCloseGuard() {
    *alive_ = false;
}

std::unique_ptr<QWidget> ApplyAndCloseGuard::makeWindow(std::function<void()> willClose) {
    auto window = std::make_unique<Window>(this, std::move(willClose));
    window_ = window.get();
    return window;
}

void ApplyAndCloseGuard::setPendingChanges(bool pending) {
    pendingChanges_ = pending;
    window_->setWindowModified(pending);
}

void ApplyAndCloseGuard::beginApply(bool closing) {
    closeAfterApply_ = closing;
    applying_ = true;
}

std::function<void()> ApplyAndCloseGuard::savedHandler(std::function<void()> then) {
    // The guard is the sole owner of alive_, so the weak pointer cannot be locked after the
    // guard's destruction and a late save result touches nothing.
    return [this, alive = std::weak_ptr<bool>(alive_), then = std::move(then)] {
        if (!alive.lock())
            return;
        applying_ = false;
        then();
    };
}

std::function<void(const platform::Error&)> ApplyAndCloseGuard::failedHandler(TrackingSettingsAlerts& alerts,
                                                                              QString title) {
    return [this, alive = std::weak_ptr<bool>(alive_), alerts = &alerts,
            title = std::move(title)](const platform::Error& error) {
        if (!alive.lock())
            return;
        applying_ = false;
        closeAfterApply_ = false;
        // The edits stay, and so does the window: closing now would lose them.
        alerts->showAlert(window_, title, MessageBoxPresenter::errorText(error), nullptr);
    };
}

void ApplyAndCloseGuard::closeNow() {
    closeAfterApply_ = false;
    // close() delivers the close event before it returns, so the flag has to stand just for this
    // call; later closes are checked again.
    closingForReal_ = true;
    window_->close();
    closingForReal_ = false;
}

bool ApplyAndCloseGuard::windowShouldClose() {
    if (closingForReal_)
        return true;
    // Tested before the pending edits, so a second close during a save does not start another
    // apply.
    if (applying_)
        return false;
    if (pendingChanges_) {
        apply_(true);
        return false;
    }
    return true;
}

}  // namespace quenbrook
