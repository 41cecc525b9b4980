#pragma once

#include "platform/foundation/TimerClock.h"

#include <QRectF>
#include <QWidget>

#include <functional>

namespace quenbrook {

// The main window: a framed top-level with only a close button, never deleted. Closing it hides it
// through its controller; its frame is saved as data under "MainWindow". It announces coming to the
// front with ZMWindowWillOrderFrontNotification (while it already counts as visible) and
// ZMWindowDidOrderFrontNotification, and takes Ctrl+F and Ctrl+Alt+F for flagging the selection and
// Ctrl+S and Ctrl+Alt+S for adding it to the favorites and taking it out.
class QBMainWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kDefaultWidth = 700;
    static constexpr int kDefaultHeight = 500;
    static constexpr int kMinimumWidth = 550;
    static constexpr int kMinimumHeight = 300;

    explicit QBMainWindow(QWidget* parent = nullptr);
    ~QBMainWindow() override;

    // What the window asks of its controller.
    struct Delegate {
        std::function<void()> closeRequested;              // the close button or Alt+F4: hide
        std::function<void()> willMove;                    // the user starts moving the window
        std::function<void()> didMove;                     // the window moved, not by place()
        std::function<void(bool flag)> flagItems;          // Ctrl+F flags, Ctrl+Alt+F unflags
        std::function<void(bool favorite)> favoriteItems;  // Ctrl+S adds to favorites, Ctrl+Alt+S removes
    };
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    // Shows (or raises) the window; posts the will-notice before and the did-notice after.
    void orderFront();
    // Sets the frame (decorations included) without counting as a user move.
    void place(const QRectF& frame);
    // The frame with the window manager's decorations as the window system reports them now (a
    // widget's own frame geometry can lag behind a new frame).
    QRect currentFrame() const;
    // The frame as data, and back.
    void saveFrame();
    void restoreFrame();

  Q_SIGNALS:
    // After every map (show) of the window, at its first expose: window-manager hints must be sent again
    // and the frame's decorations are known.
    void mapped();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void postOrderFront(QLatin1StringView name);

    Delegate delegate_;
    bool placing_ = false;
    bool userMoving_ = false;
    bool awaitingExpose_ = false;
    bool awaitingFirstPaint_ = false;
    bool watchingHandle_ = false;
    platform::ClockTimer saveTimer_;
    platform::ClockTimer moveEndTimer_;
};

}  // namespace quenbrook
