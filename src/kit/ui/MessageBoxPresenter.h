#pragma once

#include "kit/ErrorPresenter.h"

#include <QString>

#include <functional>

class QWidget;

namespace quenbrook {

// The program's one way of putting a message box in front of the user: errors, notices and the few
// questions that need an answer before the caller can go on. Boxes are transient for the active
// window, kept above the floating main window and always built on the main thread (a call from
// another thread is handed to the main queue). Boxes that only inform open without a nested event
// loop; only `runAlert`, whose caller waits for the answer, runs one. It holds no state, so a box
// handed to the main queue never outlives what it needs.
class MessageBoxPresenter : public ErrorPresenter {
  public:
    // ErrorPresenter. Shows the error and answers false: the user was told but recovered nothing,
    // so a caller that can still ask (the save at quit) goes on to ask.
    bool presentError(const platform::Error& error) override;
    // A modal question; true when the user chose the first button (also the default button).
    bool runAlert(const QString& message, const QString& informativeText, const QString& firstButton,
                  const QString& secondButton) override;
    // A modal question whose default and Escape button is `cancelButton`.
    bool runDestructiveAlert(const QString& message, const QString& informativeText,
                             const QString& destructiveButton, const QString& cancelButton) override;

    // A question attached to `window` (window-modal; application-modal without a window) that does not
    // wait: `answer` runs on the main thread with true when the user chose the first button, which is
    // the default button. Main thread.
    void askWindowModal(QWidget* window, const QString& message, const QString& informativeText,
                        const QString& firstButton, const QString& secondButton,
                        std::function<void(bool firstChosen)> answer);

    // A notice with one button. Any thread.
    void showMessage(const QString& title, const QString& text, const QString& button);
    // The error as a notice. Any thread.
    void showError(const platform::Error& error);

    // The text shown for an error: its message, or its domain and code when it has none.
    static QString errorText(const platform::Error& error);
};

}  // namespace quenbrook
