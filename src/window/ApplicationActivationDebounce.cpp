#include "window/ApplicationActivationDebounce.h"

namespace quenbrook {

ApplicationActivationDebounce::ApplicationActivationDebounce(
    Handlers handlers, std::function<void(std::function<void()>)> nextTurn, std::function<bool()> isActive)
    : handlers_(std::move(handlers)), nextTurn_(std::move(nextTurn)), isActive_(std::move(isActive)) {}

void ApplicationActivationDebounce::stateChanged(bool active) {
    if (active) {
        if (resigned_) {
            resigned_ = false;
            if (handlers_.becameActive)
                handlers_.becameActive();
        }
        return;
    }
    // The debounce lives as long as the main window's assembly, which outlives its queued turns.
    nextTurn_([this] {
        if (isActive_())
            return;
        resigned_ = true;
        if (handlers_.resigned)
            handlers_.resigned();
    });
}

}  // namespace quenbrook
