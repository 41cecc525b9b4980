#pragma once

#include <QScrollBar>
#include <QTimer>

namespace quenbrook {

// A vertical or horizontal scroll bar that draws only its knob, which shows while the view scrolls or
// the pointer is over it and fades out over ten steps once it has been left alone for half a second.
class MMScroller : public QScrollBar {
    Q_OBJECT

  public:
    // Which scroll bars the desktop prefers. Linux desktops give no such preference, so it is the
    // legacy style unless set otherwise; with the overlay style the scroller does not follow the
    // pointer.
    enum class ScrollerStyle { Legacy, Overlay };
    static ScrollerStyle preferredScrollerStyle();
    // Changes the preference and lets every scroller follow it.
    static void setPreferredScrollerStyle(ScrollerStyle style);

    static constexpr int kFullStep = 10;
    static constexpr int kShowDelayMs = 500;
    static constexpr int kFadeStepMs = 30;

    explicit MMScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~MMScroller() override;

    int animationStep() const { return animationStep_; }
    bool disableFade() const { return disableFade_; }
    bool isScheduled() const { return scheduled_; }
    bool knobVisible() const { return visible_; }
    bool shouldClearBackground() const { return shouldClearBackground_; }
    void setShouldClearBackground(bool clear) { shouldClearBackground_ = clear; }
    double scrollerWhiteLevel() const { return scrollerWhiteLevel_; }
    void setScrollerWhiteLevel(double level) { scrollerWhiteLevel_ = level; }
    // The knob's opacity: 0.5 when fully shown, 0 when faded out.
    qreal knobAlpha() const { return animationStep_ * 0.5 / kFullStep; }
    // Where the knob is drawn.
    QRect knobRect() const;

    void updateTrackingAreas();
    bool hasTrackingArea() const { return tracking_; }

    // Shows the knob at once and starts the half-second wait before it may fade.
    void showScroller();

    // The two timers, each firing one step; tests fire them by hand.
    bool isShowKnobAfterDelayPending() const { return showTimer_.isActive(); }
    bool isFadeStepPending() const { return fadeTimer_.isActive(); }
    // Fires the pending step now (stopping its timer); false when none was pending.
    bool fireShowKnobAfterDelay();
    bool fireFadeStep();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void showKnob();
    void showKnobAfterDelay();
    void updateKnob();
    void updateKnobAfterDelay();
    bool tracksNow() const;
    QWidget* documentView() const;

    int animationStep_ = 0;
    double oldValue_ = -1;
    bool scheduled_ = false;
    bool disableFade_ = false;
    bool shouldClearBackground_ = false;
    bool visible_ = false;
    bool tracking_ = false;
    bool pointerInside_ = false;
    double scrollerWhiteLevel_ = 0;
    QTimer showTimer_;
    QTimer fadeTimer_;
};

}  // namespace quenbrook
