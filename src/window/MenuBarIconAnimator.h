#pragma once

#include "platform/desktop/StatusItemButton.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

enum class MenuBarIconState : int {
    idle = 0,
    animatingIn = 1,
    holding = 2,
    animatingOut = 3,
};

// The state of a raw value 0 to 3; none for any other value.
std::optional<MenuBarIconState> menuBarIconStateFromRawValue(int rawValue);
QString menuBarIconStateName(MenuBarIconState state);

// A repeating timer on the main thread; tests step it by hand.
// In the program: TimerTicker (window/MenuBarIconAnimator.cpp).
class AnimationTicker {
  public:
    virtual ~AnimationTicker() = default;
    virtual void start(int intervalMilliseconds, std::function<void()> step) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A QTimer.
    static std::unique_ptr<AnimationTicker> makeTimer();
};

// Tells, without a window, that new items arrived: the tray icon runs through six frames to the one
// that signals new items and stays there until the main window is seen, then runs back.
class MenuBarIconAnimator {
  public:
    static constexpr const char* kFrameNamePrefix = "menubarIconFrame-";
    static constexpr int kFrameIntervalMilliseconds = 100;

    // Looks up a frame image by name; none when it is missing.
    using FrameLoader = std::function<std::optional<QIcon>(const QString& name)>;

    // Shows the first frame on `statusItem` at once. `loader` defaults to the program's own artwork,
    // `ticker` to a QTimer.
    MenuBarIconAnimator(std::weak_ptr<platform::StatusItemButton> statusItem, FrameLoader loader = {},
                        std::unique_ptr<AnimationTicker> ticker = {});
    ~MenuBarIconAnimator();
    MenuBarIconAnimator(const MenuBarIconAnimator&) = delete;
    MenuBarIconAnimator& operator=(const MenuBarIconAnimator&) = delete;

    void handleNewItemsArrived();
    void setWindowVisible(bool visible);
    void stopAnimationImmediately();
    bool isAnimating() const;

    MenuBarIconState currentState() const { return currentState_; }
    // Writing the state does not start or stop the timer.
    void setCurrentState(MenuBarIconState state);
    std::weak_ptr<platform::StatusItemButton> statusItem() const { return statusItem_; }
    void setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) {
        statusItem_ = std::move(statusItem);
    }
    int currentFrameIndex() const { return currentFrameIndex_; }
    int frameCount() const { return int(frames_.size()); }

    // The program's frame artwork, from its resources.
    static std::optional<QIcon> bundledFrame(const QString& name);

  private:
    void loadFrames();
    void showFrame(int index);
    void startAnimation(MenuBarIconState state, int startIndex, void (MenuBarIconAnimator::*step)());
    void advanceFrame();
    void retreatFrame();
    void stopTimer();

    std::weak_ptr<platform::StatusItemButton> statusItem_;
    FrameLoader loader_;
    std::unique_ptr<AnimationTicker> ticker_;
    MenuBarIconState currentState_ = MenuBarIconState::idle;
    QList<QIcon> frames_;
    int currentFrameIndex_ = 0;
    bool windowIsVisible_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
