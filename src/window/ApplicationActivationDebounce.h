#pragma once

#include <functional>

namespace quenbrook {

// Turns the application's raw active/inactive changes into "another program took the focus" and "we
// got it back". A focus moving between two windows of ours passes through inactive for a moment: only
// an inactive state still there a turn later counts as resigning, and only a return after such a
// resign counts as becoming active.
class ApplicationActivationDebounce {
  public:
    struct Handlers {
        std::function<void()> resigned;
        std::function<void()> becameActive;
    };
    // `nextTurn` runs its block on a later pass of the main loop; `isActive` answers the state then.
    ApplicationActivationDebounce(Handlers handlers, std::function<void(std::function<void()>)> nextTurn,
                                  std::function<bool()> isActive);

    // Main thread, on every change of the application state.
    void stateChanged(bool active);

  private:
    Handlers handlers_;
    std::function<void(std::function<void()>)> nextTurn_;
    std::function<bool()> isActive_;
    bool resigned_ = false;
};

}  // namespace quenbrook
