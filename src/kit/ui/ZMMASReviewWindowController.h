#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace quenbrook {

// Asks the user to review the program in its store: rate now (opens the store page) or be reminded
// later (the review counter starts over at seven launches unless the owner handles it). A quit that
// waits on this window goes on when it closes. Main thread only. Nothing opens it on Linux, where the
// program is not sold through a store; it stays built and tested.
class ZMMASReviewWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kReviewFeature = "App Store Review 2";
    static constexpr int kRemindLaterLaunches = 7;

    explicit ZMMASReviewWindowController(QUrl appURL);
    ~ZMMASReviewWindowController() override;

    const QUrl& appURL() const { return appURL_; }
    // Runs instead of the counter reset when set.
    void setRemindLaterActionBlock(std::function<void()> block) {
        remindLaterActionBlock_ = std::move(block);
    }
    // Answers a quit that waits on this window; run once when the window closes.
    void setTerminationReply(std::function<void()> reply) { terminationReply_ = std::move(reply); }

    QWidget* window();
    void showWindow();
    void rateApp();
    void remindLater();

    QPushButton* rateButton() const { return rateButton_; }
    QPushButton* remindButton() const { return remindButton_; }

  private:
    void windowDidLoad();
    void windowWillClose();

    QUrl appURL_;
    std::function<void()> remindLaterActionBlock_;
    std::function<void()> terminationReply_;
    std::unique_ptr<QWidget> window_;
    QPushButton* rateButton_ = nullptr;
    QPushButton* remindButton_ = nullptr;
};

}  // namespace quenbrook
