#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace quenbrook {

// A question the program asks the person (any message box of ours) takes the keyboard whatever other
// window of ours is up: when it shows, and again whenever the program brings another of its windows
// forward while the question is up (the main window shown from the tray icon or the hot key, Settings
// or the onboarding sheet following it). A window the person clicks into, or opens with a key or a
// menu, keeps the keyboard: such a question is no modal one, and the windows stay usable beside it (a
// question modal to the main window, as the launch-at-login one, takes no click from it at all). Main
// thread.
class QuestionKeyboard : public QObject {
    Q_OBJECT
  public:
    explicit QuestionKeyboard(QObject* parent = nullptr);
    ~QuestionKeyboard() override;

    static bool isQuestion(const QWidget* window);
    // The question that should have the keyboard: the most recently shown of those on screen.
    QWidget* question() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scheduleHandOver(int tries);
    void handOver(int tries);
    bool personChoseAnotherWindow() const;

    std::vector<QPointer<QWidget>> questions_;  // most recently shown first
    QElapsedTimer sinceInput_;                  // the person's last click or key outside a question
    QElapsedTimer sinceQuestion_;               // the last question shown
    bool scheduled_ = false;
};

}  // namespace quenbrook
