/*
 * Plays a six-frame icon animation on the tray item with a repeating ticker. New items run the
 * frames forward from idle and leave the last one showing; the window becoming visible runs them
 * back to the first. The state decides which request is accepted, and the frame index moves by one
 * on each tick until the step function stops the ticker. The public calls that start or stop the
 * animation must come from the main thread.
 */
#include "window/MenuBarIconAnimator.h"

#include "kit/logging/QBDiagnosticLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

namespace quenbrook {

namespace {

const QString kCategory = QStringLiteral("StatusItem");

class TimerTicker : public AnimationTicker {
  public:
    // Drops the connection of an earlier start() before making the new one; otherwise each timeout
    // would run the old step as well as the new.
    void start(int intervalMilliseconds, std::function<void()> step) override {
        timer_.stop();
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(step));
        timer_.start(intervalMilliseconds);
    }
    void stop() override { timer_.stop(); }
    bool isRunning() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

// Ends the process through qFatal() on a call from another thread. Without a QCoreApplication
// there is no main thread to compare with, so the check passes.
void requireMainThread(const char* operation) {
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        qFatal("MenuBarIconAnimator::%s called off the main thread", operation);
    }
}

}  // namespace

// The range check is needed because a cast to the enum accepts any int: 3 gives animatingOut, 4
// gives none.
std::optional<MenuBarIconState> menuBarIconStateFromRawValue(int rawValue) {
    if (rawValue < 0 || rawValue > 3) {
        return std::nullopt;
    }
    return MenuBarIconState(rawValue);
}

QString menuBarIconStateName(MenuBarIconState state) {
    switch (state) {
        case MenuBarIconState::idle:
            return QStringLiteral("idle");
        case MenuBarIconState::animatingIn:
            return QStringLiteral("animatingIn");
        case MenuBarIconState::holding:
            return QStringLiteral("holding");
        case MenuBarIconState::animatingOut:
            return QStringLiteral("animatingOut");
    }
    return {};
}

std::unique_ptr<AnimationTicker> AnimationTicker::makeTimer() {
    return std::make_unique<TimerTicker>();
}

std::optional<QIcon> MenuBarIconAnimator::bundledFrame(const QString& name) {
    const QString path = QStringLiteral(":/status-item/%1.svg").arg(name);
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    return QIcon(path);
}

MenuBarIconAnimator::MenuBarIconAnimator(std::weak_ptr<platform::StatusItemButton> statusItem,
                                         FrameLoader loader, std::unique_ptr<AnimationTicker> ticker)
    : statusItem_(std::move(statusItem)),
      loader_(loader ? std::move(loader) : FrameLoader(&MenuBarIconAnimator::bundledFrame)),
      ticker_(ticker ? std::move(ticker) : AnimationTicker::makeTimer()) {
    // Loading comes first, since showFrame() ignores an index beyond the loaded frames.
    loadFrames();
    showFrame(0);
}

MenuBarIconAnimator::~MenuBarIconAnimator() {
    *alive_ = false;
    stopTimer();
}

// Returns early for an unchanged state, so the log holds only real transitions.
void MenuBarIconAnimator::setCurrentState(MenuBarIconState state) {
    if (state == currentState_) {
        return;
    }
    currentState_ = state;
    QBDiagnosticLog::debug(kCategory, QStringLiteral("animationState=") + menuBarIconStateName(state));
}

bool MenuBarIconAnimator::isAnimating() const {
    return currentState_ == MenuBarIconState::animatingIn || currentState_ == MenuBarIconState::animatingOut;
}

void MenuBarIconAnimator::loadFrames() {
    QList<QIcon> frames;
    for (int n = 1; n <= 6; ++n) {
        // A frame that is missing is left out and the later ones move up: without frame 3, index 2
        // shows frame 4.
        if (const std::optional<QIcon> frame =
                loader_(QLatin1String(kFrameNamePrefix) + QString::number(n))) {
            frames << *frame;
        }
    }
    frames_ = frames;
}

void MenuBarIconAnimator::showFrame(int index) {
    if (index < 0 || index >= frames_.size()) {
        return;
    }
    if (const std::shared_ptr<platform::StatusItemButton> item = statusItem_.lock()) {
        item->setImage(frames_[index]);
    } else {
        // The tray item is gone, so further ticks would have nothing to draw on.
        stopTimer();
    }
}

void MenuBarIconAnimator::stopTimer() {
    if (ticker_) {
        ticker_->stop();
    }
}

void MenuBarIconAnimator::startAnimation(MenuBarIconState state, int startIndex,
                                         void (MenuBarIconAnimator::*step)()) {
    stopTimer();
    setCurrentState(state);
    currentFrameIndex_ = startIndex;
    // The step runs only while this flag exists and is true; the destructor sets it to false.
    std::weak_ptr<bool> alive = alive_;
    ticker_->start(kFrameIntervalMilliseconds, [this, alive, step] {
        if (const auto stillAlive = alive.lock(); stillAlive && *stillAlive) {
            (this->*step)();
        }
    });
}

void MenuBarIconAnimator::handleNewItemsArrived() {
    requireMainThread("handleNewItemsArrived");
    if (windowIsVisible_) {
        return;
    }
    // Only idle starts a run, so items arriving during a run or while holding do not restart it.
    if (currentState_ == MenuBarIconState::idle) {
        startAnimation(MenuBarIconState::animatingIn, 0, &MenuBarIconAnimator::advanceFrame);
    }
}

void MenuBarIconAnimator::advanceFrame() {
    ++currentFrameIndex_;
    showFrame(currentFrameIndex_);
    // From index 0 the ticks show 1, 2, 3, 4 and 5; the fifth, after about 500 ms, ends the run.
    if (currentFrameIndex_ > 4) {
        stopTimer();
        setCurrentState(MenuBarIconState::holding);
    }
}

void MenuBarIconAnimator::setWindowVisible(bool visible) {
    requireMainThread("setWindowVisible");
    windowIsVisible_ = visible;
    if (visible &&
        (currentState_ == MenuBarIconState::animatingIn || currentState_ == MenuBarIconState::holding)) {
        // Starts from index 5 even when the forward run was cut short, so the first tick shows
        // index 4.
        startAnimation(MenuBarIconState::animatingOut, 5, &MenuBarIconAnimator::retreatFrame);
    }
}

void MenuBarIconAnimator::retreatFrame() {
    --currentFrameIndex_;
    showFrame(currentFrameIndex_);
    if (currentFrameIndex_ <= 0) {
        stopTimer();
        setCurrentState(MenuBarIconState::idle);
    }
}

void MenuBarIconAnimator::stopAnimationImmediately() {
    requireMainThread("stopAnimationImmediately");
    stopTimer();
    setCurrentState(MenuBarIconState::idle);
    currentFrameIndex_ = 0;
    showFrame(0);
}

}  // namespace quenbrook
