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
        shownKeys.push_back(image.cacheKey());
    }
    QIcon image() const override { return image_; }
    void setAppearsDisabled(bool disabled) override { disabled_ = disabled; }
    bool appearsDisabled() const override { return disabled_; }
    bool isVisible() const override { return visible; }
    QRect frame() const override { return frameRect; }

    std::vector<qint64> shownKeys;
    bool visible = true;
    QRect frameRect{1500, 0, 22, 22};

  private:
    QIcon image_;
    bool disabled_ = false;
};

// A ticker stepped by the test.
class FakeTicker : public AnimationTicker {
  public:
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
        return [this](const QString& name) -> std::optional<QIcon> {
            const int n = name.mid(int(qstrlen(MenuBarIconAnimator::kFrameNamePrefix))).toInt();
            if (std::find(missing_.begin(), missing_.end(), n) != missing_.end()) {
                return std::nullopt;
            }
            QPixmap pixmap(8, 8);
            pixmap.fill(QColor::fromHsv(n * 50, 200, 200));
            QIcon icon(pixmap);
            numbers_[icon.cacheKey()] = n;
            return icon;
        };
    }
    // The frame numbers (1-based names) of shown pictures.
    std::vector<int> numbers(const std::vector<qint64>& keys) const {
        std::vector<int> out;
        for (qint64 k : keys) {
            out.push_back(numbers_.value(k, -1));
        }
        return out;
    }

  private:
    std::vector<int> missing_;
    QMap<qint64, int> numbers_;
};

}  // namespace quenbrook::test
