#pragma once

#include <QString>

#include <functional>

namespace quenbrook::platform {

// The update framework. On Linux the package manager brings new versions, so starting does nothing
// and a check only answers so.
class StandardUpdaterController {
  public:
    // Shows a message to the user (title, text); without one the answer is logged.
    using Informer = std::function<void(const QString& title, const QString& text)>;

    StandardUpdaterController() = default;
    virtual ~StandardUpdaterController() = default;
    StandardUpdaterController(const StandardUpdaterController&) = delete;
    StandardUpdaterController& operator=(const StandardUpdaterController&) = delete;

    virtual void startUpdater();
    bool started() const { return started_; }
    // The check-for-updates action: answers with the package-manager sentence.
    virtual QString checkForUpdates();
    void setInformer(Informer informer) { informer_ = std::move(informer); }

  private:
    bool started_ = false;
    Informer informer_;
};

}  // namespace quenbrook::platform
