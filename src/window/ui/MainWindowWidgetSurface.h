#pragma once

#include "window/QBMainWindowController.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quenbrook {

class QBMainWindow;

// The controller's window operations over the real QBMainWindow.
class MainWindowWidgetSurface : public MainWindowSurface {
  public:
    // How the window's level, desktops and activation reach the window manager; the program binds the
    // X11 hints, tests may leave them empty (then only Qt's own calls are made).
    struct Hints {
        // Puts the window at a level (0 normal, 3 floating).
        std::function<void(QWidget* window, int level)> setLevel;
        // The level the window has now, when something else may change it (the level rule).
        std::function<int()> level;
        // After every map: all desktops, out of the taskbar while a tray shows our icon, the level.
        std::function<void(QWidget* window)> afterMap;
        std::function<void(QWidget* window, quint32 timestamp)> activate;
        // The level rule and the other ordinary window coming back; empty: floating unless told.
        std::function<void()> applyLevelRule;
        std::function<void()> bringOtherWindowForward;
    };

    MainWindowWidgetSurface(QBMainWindow* window, Hints hints);
    ~MainWindowWidgetSurface() override;

    QWidget* widget() const override;
    bool isVisible() const override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    void orderFront(quint32 timestamp) override;
    void orderOut() override;
    int level() const override { return hints_.level ? hints_.level() : level_; }
    void setLevel(int level) override;
    void applyLevelRule() override;
    void bringOtherWindowForward() override;
    void restoreHiddenWindows() override;
    void hideOtherWindows() override;
    void layoutContent() override;
    void closePreviewPanel() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    std::optional<ScreenGeometry> windowScreen() const override;
    std::optional<ScreenGeometry> primaryScreen() const override;
    std::vector<ScreenGeometry> screens() const override;
    QPointF cursorPosition() const override;
    bool pointerButtonHeld() const override;
    std::optional<QRectF> firstCellInFrame() const override;

    void setHints(Hints hints) { hints_ = std::move(hints); }
    // Sent again after every map.
    void sendHints();

  private:
    QPointer<QBMainWindow> window_;
    Hints hints_;
    int level_ = kFloatingWindowLevel;
    QList<QPointer<QWidget>> hiddenWindows_;
    bool mapPending_ = false;  // ordered front from hidden; the window manager has not mapped it yet
    bool bringForwardAfterMap_ = false;  // another window of ours is brought forward again once it has
};

}  // namespace quenbrook
