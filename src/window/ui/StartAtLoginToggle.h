#pragma once

#include <QCheckBox>

#include <functional>

namespace quenbrook {

// "Launch automatically at login" over the login item: each time it is shown it reads whether the
// login item is enabled into the pane's state, and every change of that state (the user's, or the
// read's) is handed to the login item. Nothing is kept between reads and writes; failures are the
// login item's to log. Main thread only.
class StartAtLoginToggle : public QCheckBox {
    Q_OBJECT

  public:
    // How the toggle reaches the login item; the program binds it at start-up (a fresh controller per
    // call). Without it the toggle reads off and writes nothing.
    struct LoginItemAccess {
        std::function<bool()> isEnabled;
        std::function<void(bool)> setEnabled;
    };
    static void setLoginItemAccess(LoginItemAccess access);

    // `state` is the pane's value, read and written through the two functions.
    struct StateBinding {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };
    explicit StartAtLoginToggle(StateBinding state, QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void stateChanged(bool enabled);
    StateBinding state_;
};

}  // namespace quenbrook
