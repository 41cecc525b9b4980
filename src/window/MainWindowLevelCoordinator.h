#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace quenbrook {

// The windows the level rule looks at, as a list the rule can read and a main window it can set.
// The widgets' side (src/window/ui) answers it from the real top-levels; tests answer it with fakes.
// In the program: MainWindowLevelWatcher (window/ui/MainWindowLevelWatcher.h).
class LevelWindowSystem {
  public:
    using WindowId = quintptr;

    // What the rule needs to know of one top-level window.
    struct WindowState {
        WindowId id = 0;
        bool visible = false;
        bool minimized = false;
        // Takes the keyboard focus (not a popup, tool tip or a window that refuses focus).
        bool canBecomeKey = true;
        int level = 0;  // 0 normal, 3 floating
        // A window-modal sheet with a parent window.
        bool sheet = false;
        // The popover host and alerts: they never count, whatever else holds.
        bool leavesLevelToRule = false;
    };

    virtual ~LevelWindowSystem() = default;
    // The program's top-level windows, front to back (most recently activated first).
    virtual std::vector<WindowState> orderedWindows() const = 0;
    // The main window; none once it is gone.
    virtual std::optional<WindowId> mainWindow() const = 0;
    virtual void setMainWindowLevel(int level) = 0;
    // Gives `window` the keyboard focus and raises it.
    virtual void makeKeyAndOrderFront(WindowId window) = 0;
};

// Keeps the main window floating above other programs' windows, and at the normal level while another
// ordinary window of ours is on screen (a settings window, the filter editor) so that it does not
// cover it. A closure from the owner can force the normal level (the onboarding sheet). Main thread.
class MainWindowLevelCoordinator {
  public:
    using WindowId = LevelWindowSystem::WindowId;
    static constexpr int kNormalLevel = 0;
    static constexpr int kFloatingLevel = 3;

    // What happened to which window.
    enum class WindowEvent { BecameKey, Minimized, Restored, WillClose, VisibilityChanged };

    MainWindowLevelCoordinator(LevelWindowSystem& windows, std::function<bool()> keepsNormalLevel);

    // An ordinary window: visible, not minimised, not the main window, takes the focus, at the normal
    // level, not a sheet, and not one that leaves the level to the rule.
    static bool isOrdinary(const LevelWindowSystem::WindowState& window, std::optional<WindowId> mainWindow);

    // Normal when the keep-normal closure says so or another ordinary window is up (leaving out
    // `leaveOut`), else floating; set also when the main window already has it.
    void applyLevelRule(std::optional<WindowId> leaveOut = std::nullopt);
    std::optional<WindowId> firstOtherOrdinaryWindow(std::optional<WindowId> leaveOut = std::nullopt) const;
    // Gives the first ordinary window the focus and raises it (after the main window was shown).
    void bringOtherWindowForward();
    // A window event: an ordinary window becoming key drops the main window at once; everything else
    // applies the rule, leaving out a closing window.
    void windowEvent(WindowEvent event, std::optional<WindowId> window);

  private:
    LevelWindowSystem& windows_;
    std::function<bool()> keepsNormalLevel_;
};

}  // namespace quenbrook
