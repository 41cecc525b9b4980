#include "window/ApplicationActivationDebounce.h"

namespace quenbrook {

ApplicationActivationDebounce::ApplicationActivationDebounce(
    Handlers handlers, std::function<void(std::function<void()>)> nextTurn, std::function<bool()> isActive)
    : handlers_(std::move(handlers)), nextTurn_(std::move(nextTurn)), isActive_(std::move(isActive)) {}

void ApplicationActivationDebounce::setGrabAwareness(std::function<bool()> focusStillOurs,
                                                     std::function<void(std::function<void()>)> later) {
    focusStillOurs_ = std::move(focusStillOurs);
    later_ = std::move(later);
}

void ApplicationActivationDebounce::stateChanged(bool active) {
    const unsigned generation = ++generation_;
    if (active) {
        if (resigned_) {
            resigned_ = false;
            if (handlers_.becameActive)
                handlers_.becameActive();
        }
        return;
    }
    // The debounce lives as long as the main window's assembly, which outlives its queued turns.
    nextTurn_([this, generation] { checkInactive(generation); });
}

void ApplicationActivationDebounce::checkInactive(unsigned generation) {
    if (generation != generation_ || resigned_ || isActive_())
        return;
    if (focusStillOurs_ && later_ && focusStillOurs_()) {
        // Held by a grab: look again until it ends one way or the other.
        later_([this, generation] { checkInactive(generation); });
        return;
    }
    resigned_ = true;
    if (handlers_.resigned)
        handlers_.resigned();
}

}  // namespace quenbrook
