#pragma once

#include "platform/desktop/StatusItemButton.h"
#include "window/MenuBarIconAnimator.h"

#include <QIcon>
#include <QMap>
#include <QPixmap>

#include <functional>

namespace quenbrook::test {

// A tray icon that remembers what it was told.
class FakeStatusItemButton : public platform::StatusItemButton {
  public:
    void setImage(const QIcon& image) override {
        image_ = image;
        // Recorded on each call, even for the same picture twice in a row, so the list gives the
        // full order of display.
        shownKeys.push_back(image.cacheKey());
    }
    QIcon image() const override { return image_; }
    void setAppearsDisabled(bool disabled) override { disabled_ = disabled; }
    bool appearsDisabled() const override { return disabled_; }
    bool isVisible() const override { return visible; }
    QRect frame() const override { return frameRect; }
    bool remakeForHost(platform::TrayHostSource::Protocol protocol) override {
        // The attempt is noted before the result is known, so a remake that is made to fail
        // appears in the list as well.
        remadeFor.push_back(protocol);
        return remakeSucceeds;
    }

    std::vector<qint64> shownKeys;
    std::vector<platform::TrayHostSource::Protocol> remadeFor;
    bool remakeSucceeds = true;
    bool visible = true;
    QRect frameRect{1500, 0, 22, 22};

  private:
    QIcon image_;
    bool disabled_ = false;
};

// A ticker stepped by the test.
class FakeTicker : public AnimationTicker {
  public:
    // Only stores the step; nothing runs until the test calls tick(). Starting again replaces the
    // earlier step and interval.
    void start(int intervalMilliseconds, std::function<void()> step) override {
        interval = intervalMilliseconds;
        step_ = std::move(step);
        running_ = true;
    }
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    // Runs one step when running; false when stopped.
    bool tick() {
        if (!running_) {
            return false;
        }
        // A copy is run because the step may call start() and so replace step_ while it is still
        // executing.
        auto step = step_;
        step();
        return true;
    }
    int interval = 0;

  private:
    std::function<void()> step_;
    bool running_ = false;
};

// Frames 1..6 as distinct pictures, some of them missing; remembers which picture is which frame.
class FrameSet {
  public:
    explicit FrameSet(std::vector<int> missing = {}) : missing_(std::move(missing)) {}
    MenuBarIconAnimator::FrameLoader loader() {
        // The returned function refers to this object, which therefore has to outlive whatever
        // holds the loader.
        return [this](const QString& name) -> std::optional<QIcon> {
            // Cuts off the common prefix and reads the rest as the frame number, so the prefix
            // followed by 3 gives 3. A rest that is not a number gives 0.
            const int n = name.mid(int(qstrlen(MenuBarIconAnimator::kFrameNamePrefix))).toInt();
            if (std::find(missing_.begin(), missing_.end(), n) != missing_.end()) {
                return std::nullopt;
            }
            QPixmap pixmap(8, 8);
            // Gives each frame its own hue: 50 for frame 1 up to 300 for frame 6. Hues end at 359,
            // so this spacing would not do for a frame 8.
            pixmap.fill(QColor::fromHsv(n * 50, 200, 200));
            QIcon icon(pixmap);
            // Copies of a QIcon share its cache key, so the picture can still be recognised after
            // it has been passed on to the button.
            numbers_[icon.cacheKey()] = n;
            return icon;
        };
    }
    // The frame numbers (1-based names) of shown pictures.
    std::vector<int> numbers(const std::vector<qint64>& keys) const {
        std::vector<int> out;
        for (qint64 k : keys) {
            // Pictures that did not come from this set appear as -1 instead of being dropped, so
            // positions still match the keys.
            out.push_back(numbers_.value(k, -1));
        }
        return out;
    }

  private:
    std::vector<int> missing_;
    QMap<qint64, int> numbers_;
};

}  // namespace quenbrook::test

#include "platform/desktop/SessionStateSource.h"
#include "platform/desktop/TrayHostSource.h"
#include "window/MainWindowToggling.h"
#include "window/StatusItemAlertPresenter.h"

#include <QStringList>

namespace quenbrook::test {

class FakeTrayHost : public platform::TrayHostSource {
  public:
    bool hasHost(Protocol protocol) const override {
        return protocol == Protocol::XEmbed ? xembed : statusNotifier;
    }
    void setChangeHandler(std::function<void(Protocol)> handler) override { handler_ = std::move(handler); }
    // Changes the state first and then calls the handler, which can thus already see the new state
    // through hasHost(). The handler is called even when the value was the same before.
    void set(Protocol protocol, bool present) {
        (protocol == Protocol::XEmbed ? xembed : statusNotifier) = present;
        if (handler_) {
            handler_(protocol);
        }
    }
    bool hasHandler() const { return static_cast<bool>(handler_); }
    bool xembed = false;
    bool statusNotifier = false;

  private:
    std::function<void(Protocol)> handler_;
};

class FakeSession : public platform::SessionStateSource {
  public:
    quint32 displayAsleep() const override { return asleep; }
    std::optional<bool> screenLocked() const override { return locked; }
    std::optional<bool> sessionOnConsole() const override { return onConsole; }
    bool fullScreenSpaceActive() const override { return fullScreen; }
    void setHandlers(Handlers h) override {
        handlers = std::move(h);
        // Judged by the wake handler alone, as a sign that a filled set of handlers was installed.
        handlersSet = static_cast<bool>(handlers.didWake);
    }

    quint32 asleep = 0;
    // Empty stands for a state the system does not tell. The coordinator's log line for this
    // default reads locked=false and onConsole=true, so an unknown state does not hold the warning
    // back.
    std::optional<bool> locked;
    std::optional<bool> onConsole;
    bool fullScreen = false;
    Handlers handlers;
    bool handlersSet = false;
};

// Alerts answered by the test; nothing blocks.
class ScriptedAlerts : public StatusItemAlertPresenter {
  public:
    struct Shown {
        Alert alert;
        Completion completion;
        bool withdrawn = false;
        bool answered = false;
    };
    int present(const Alert& alert, Completion completion) override {
        shown.push_back({alert, std::move(completion)});
        // The identifier is the position in shown. Entries are not removed after an answer or a
        // withdrawal, so the first alert keeps 0 throughout the test.
        return int(shown.size()) - 1;
    }
    // An identifier that was not handed out makes at() throw, so a wrong withdrawal cannot pass
    // unnoticed.
    void withdraw(int identifier) override { shown.at(std::size_t(identifier)).withdrawn = true; }
    void answer(int index, int button, bool checked) {
        Shown& s = shown.at(std::size_t(index));
        // Marked before the completion runs, so whatever the completion sets off already finds
        // this alert answered.
        s.answered = true;
        s.completion(button, checked);
    }
    std::vector<Shown> shown;
};

class FakeMainWindow : public MainWindowToggling {
  public:
    bool isMainWindowVisible() const override { return visible; }
    void toggleMainWindow(quint32 timestamp) override {
        visible = !visible;
        ++toggles;
        lastTimestamp = timestamp;
    }
    // Held weakly, so the fake window does not keep the button alive.
    void setStatusItem(std::weak_ptr<platform::StatusItemButton> item) override { statusItem = item; }
    void centerAroundStatusBar(bool animated) override { recentred.push_back(animated); }

    bool visible = false;
    int toggles = 0;
    quint32 lastTimestamp = 0;
    std::weak_ptr<platform::StatusItemButton> statusItem;
    std::vector<bool> recentred;
};

// Delayed blocks run when the test moves time on.
class FakeScheduler {
  public:
    std::function<void(int, std::function<void()>)> function() {
        return [this](int ms, std::function<void()> block) {
            // Due times are absolute, counted from the current simulated time: a 3000 ms delay
            // asked for at 1000 falls due at 4000.
            pending_.push_back({now_ + ms, std::move(block)});
        };
    }
    // Moves time on by `ms`, running every block that falls due, in order.
    void advance(qint64 ms) {
        const qint64 end = now_ + ms;
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                // The strict comparison keeps the first entry among equal due times, so blocks due
                // together run in the order they were scheduled.
                if (it->due <= end && (next == pending_.end() || it->due < next->due)) {
                    next = it;
                }
            }
            if (next == pending_.end()) {
                break;
            }
            // Guards against time running backwards if a block was scheduled with a negative
            // delay.
            now_ = std::max(now_, next->due);
            // Taken out and erased before it runs, since the block may schedule another. That adds
            // to pending_ and could make the iterator invalid.
            auto block = std::move(next->block);
            pending_.erase(next);
            // The clock is brought to the due time before the block runs, so the block reads the
            // moment it was meant for and not the end of the whole wait.
            if (onTime) {
                onTime(now_);
            }
            block();
        }
        // Time reaches the full target even when no block was due, and onTime hears of it once
        // more so that the clock agrees.
        now_ = end;
        if (onTime) {
            onTime(now_);
        }
    }
    std::size_t pendingCount() const { return pending_.size(); }
    std::function<void(qint64)> onTime;

  private:
    struct Item {
        qint64 due;
        std::function<void()> block;
    };
    qint64 now_ = 0;
    std::vector<Item> pending_;
};

}  // namespace quenbrook::test
