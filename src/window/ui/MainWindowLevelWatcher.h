#pragma once

#include "window/MainWindowLevelCoordinator.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QWindow;

namespace quenbrook {

// The level rule on the program's real top-level windows: an application-wide event filter that sees
// every top-level's show, hide, close, state change and activation, keeps them in the order they were
// last activated (front to back) and applies the rule to the main window. Not ordinary: popups, tool
// tips, windows that refuse focus, floating (stay-on-top) windows, minimised ones, window-modal sheets
// with a parent, and windows marked to leave the level to the rule (the popover host, alerts; message
// boxes count as alerts). A close counts only once it was accepted. Main thread.
class MainWindowLevelWatcher : public QObject, public LevelWindowSystem {
    Q_OBJECT
  public:
    // Puts the main window at a level; the default sends the X11 hints (never setWindowFlags on a shown
    // window) and does nothing elsewhere.
    using ApplyLevel = std::function<void(QWidget* mainWindow, int level)>;

    MainWindowLevelWatcher(QWidget* mainWindow, std::function<bool()> keepsNormalLevel,
                           ApplyLevel applyLevel = {}, QObject* parent = nullptr);
    ~MainWindowLevelWatcher() override;

    MainWindowLevelCoordinator& coordinator() { return coordinator_; }
    // The level last set on the main window (floating until the rule says otherwise).
    int mainWindowLevel() const { return level_; }

    // Marks a top-level that never counts as an ordinary window (the popover host, alerts).
    static void setLeavesLevelToRule(QWidget* window, bool leaves = true);
    static bool leavesLevelToRule(const QWidget* window);

    // LevelWindowSystem.
    std::vector<WindowState> orderedWindows() const override;
    std::optional<WindowId> mainWindow() const override;
    void setMainWindowLevel(int level) override;
    void makeKeyAndOrderFront(WindowId window) override;

  Q_SIGNALS:
    void mainWindowLevelChanged(int level);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void keepAlertAboveMainWindow(QWidget* window);
    void keepAlertsAboveSheet(const QWidget* sheet);
    QWindow* alertOwner(const QWidget* alert) const;
    QPointer<QWidget> mainWindow_;
    ApplyLevel applyLevel_;
    int level_ = MainWindowLevelCoordinator::kFloatingLevel;
    std::vector<QPointer<QWidget>> order_;  // most recently activated first
    MainWindowLevelCoordinator coordinator_;
};

}  // namespace quenbrook
