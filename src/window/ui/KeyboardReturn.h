#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quenbrook {

// Gives the keyboard back to the window the user was in when one of our windows closes while it has
// the keyboard (a sheet, a tip, Settings, a message box, About, the preview panel): the window manager
// would otherwise hand it to whatever it focused last, often another program or the root window. The
// window that gets it is the most recently active of our windows still on screen; it gets its own
// focused widget back with it. Nothing happens when a window closes while another program is active,
// when the keyboard is already in a window of ours, or when none of ours is left on screen; hiding the
// main window puts the program away and hands the keyboard to no other window. Main thread.
class KeyboardReturn : public QObject {
    Q_OBJECT
  public:
    explicit KeyboardReturn(QWidget* mainWindow, QObject* parent = nullptr);
    ~KeyboardReturn() override;

    // Whether the window system's input focus is in a visible window of ours (always true off X11).
    static bool focusIsOurs();
    // Whether the window can take the keyboard back: a shown, not minimised, focusable top-level.
    static bool canTakeKeyboard(const QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowClosed(QWidget* window);
    void giveBack(const QPointer<QWidget>& target);

    QPointer<QWidget> mainWindow_;
    std::vector<QPointer<QWidget>> order_;  // most recently active first
};

}  // namespace quenbrook
