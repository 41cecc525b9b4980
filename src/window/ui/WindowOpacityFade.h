#pragma once

#include "window/QBMainWindowController.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace quenbrook {

// The main window's fade: its opacity down to 0. Without a compositor nothing shows, but the timing and
// the completion stay.
class WindowOpacityFade : public MainWindowFade {
  public:
    explicit WindowOpacityFade(QWidget* window);
    ~WindowOpacityFade() override;

    void start(int milliseconds, std::function<void()> completion) override;
    void stop() override;
    bool isRunning() const override;

  private:
    QPointer<QWidget> window_;
    QPointer<QPropertyAnimation> animation_;
};

}  // namespace quenbrook
