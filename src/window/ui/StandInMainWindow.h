#pragma once

#include "window/MainWindowToggling.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quenbrook {

// TEMPORARY: a small placeholder for the main window, so that the tray icon and the hot key have
// something to show and hide until the real main window controller replaces it. It opens 5 px under
// the tray icon and reports its visibility like the real one will.
class StandInMainWindow : public MainWindowToggling {
  public:
    static constexpr int kGapBelowIcon = 5;

    StandInMainWindow();
    ~StandInMainWindow() override;

    bool isMainWindowVisible() const override;
    void toggleMainWindow(quint32 timestamp) override;
    void setStatusItem(std::weak_ptr<platform::StatusItemButton> statusItem) override;
    void centerAroundStatusBar(bool animated) override;

    QWidget* window() const { return window_.get(); }

  private:
    void place();
    void postVisibility(bool visible);

    std::unique_ptr<QWidget> window_;
    std::weak_ptr<platform::StatusItemButton> statusItem_;
};

}  // namespace quenbrook
