#pragma once

#include <functional>

namespace quenbrook {

// Turns the application's raw active/inactive changes into "another program took the focus" and "we
// got it back". A focus moving between two windows of ours passes through inactive for a moment: only
// an inactive state still there a turn later counts as resigning, and only a return after such a
// resign counts as becoming active.
//
// A window manager that grabs the keyboard (a title-bar drag, an Alt-drag, a resize) makes the toolkit
// report inactive although the input focus stays in our window. While `focusStillOurs` answers true the
// inactive state is not a resign yet: it is asked again through `later` until either the toolkit
// reports active again (the grab ended) or the focus went elsewhere (a switch made during the grab).
class ApplicationActivationDebounce {
  public:
    struct Handlers {
        std::function<void()> resigned;
        std::function<void()> becameActive;
    };
    // `nextTurn` runs its block on a later pass of the main loop; `isActive` answers the state then.
    ApplicationActivationDebounce(Handlers handlers, std::function<void(std::function<void()>)> nextTurn,
                                  std::function<bool()> isActive);

    // `focusStillOurs`: whether the window system's input focus is still in one of our windows;
    // `later`: runs its block after a short while (a fraction of a second).
    void setGrabAwareness(std::function<bool()> focusStillOurs,
                          std::function<void(std::function<void()>)> later);

    // Main thread, on every change of the application state.
    void stateChanged(bool active);

  private:
    void checkInactive(unsigned generation);

    Handlers handlers_;
    std::function<void(std::function<void()>)> nextTurn_;
    std::function<bool()> isActive_;
    std::function<bool()> focusStillOurs_;
    std::function<void(std::function<void()>)> later_;
    bool resigned_ = false;
    unsigned generation_ = 0;  // a change makes the checks scheduled before it stale
};

}  // namespace quenbrook
