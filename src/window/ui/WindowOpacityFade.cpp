/*
 * Animates the window's opacity to 0 and runs a completion at the end; starting again replaces the
 * running fade, and stopping drops its completion.
 */
#include "window/ui/WindowOpacityFade.h"

namespace quenbrook {

WindowOpacityFade::WindowOpacityFade(QWidget* window) : window_(window) {}

WindowOpacityFade::~WindowOpacityFade() {
    stop();
}

void WindowOpacityFade::start(int milliseconds, std::function<void()> completion) {
    stop();
    // With the window already destroyed, the completion is not called.
    if (!window_) {
        return;
    }
    auto* animation = new QPropertyAnimation(window_, "windowOpacity", window_);
    animation->setDuration(milliseconds);
    // Stopping does not restore opacity, so a fade restarted at 0.4 runs from 0.4 to 0 over the
    // full duration.
    animation->setStartValue(window_->windowOpacity());
    animation->setEndValue(0.0);
    QObject::connect(animation, &QPropertyAnimation::finished, animation,
                     [completion = std::move(completion)] {
                         if (completion) {
                             completion();
                         }
                     });
    // Stored before starting because a zero duration finishes inside start(), where the completion
    // may already call back into this object.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowOpacityFade::stop() {
    if (animation_) {
        // Stopped by hand: no finished(), so no completion.
        QObject::disconnect(animation_, &QPropertyAnimation::finished, nullptr, nullptr);
        animation_->stop();
        animation_ = nullptr;
    }
}

bool WindowOpacityFade::isRunning() const {
    // The pointer clears itself once the finished animation is deleted; until then the state check
    // gives false.
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

}  // namespace quenbrook
