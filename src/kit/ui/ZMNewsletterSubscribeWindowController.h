#pragma once

#include "platform/foundation/Error.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace quenbrook {

class ZMHTTPPost;

// The mailing-list sign-up form: first name, last name and e-mail address, a Subscribe button that is
// on only while all three hold more than blanks, and the thank-you state after the list accepted the
// address. Failures are shown and leave the form filled for another try. Main thread only.
class ZMNewsletterSubscribeWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kSubscribedNotification = "ZMNewsletterSubscribedNotification";

    // How failures reach the user; the message boxes unless set (tests script them).
    struct Presenters {
        std::function<void(const platform::Error& error)> presentError;
        std::function<void(const QString& message, const QString& informativeText, const QString& button)>
            showCriticalAlert;
    };

    explicit ZMNewsletterSubscribeWindowController(Presenters presenters = {},
                                                   std::optional<QUrl> endpoint = {});
    ~ZMNewsletterSubscribeWindowController() override;

    QWidget* window();
    void showWindow();
    void closeWindow();

    void setListId(const QString& listId) { listId_ = listId; }
    const QString& listId() const { return listId_; }

    // Prefills the form from the user's own address card; this desktop has no address book, so the
    // fields stay as they are and the form is validated.
    void fillWithUserData();
    // Whether the field holds text other than spaces and tabs.
    static bool checkField(const QString& text);
    void liveValidateForm();
    void subscribe();

    void newsletterDidSubscribe();
    void newsletterFailedSubscribe(ZMHTTPPost* post, const std::optional<platform::Error>& error);

    void setLargeTitleText(const QString& text);
    void setSubtitleText(const QString& text);

    QLabel* largeTitle() const { return largeTitle_; }
    QLabel* subtitle() const { return subtitle_; }
    QLineEdit* firstName() const { return firstName_; }
    QLineEdit* lastName() const { return lastName_; }
    QLineEdit* email() const { return email_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* subscribeButton() const { return subscribeButton_; }

  private:
    void windowDidLoad();
    void subscribeButtonClicked();
    void stopSpinner();

    Presenters presenters_;
    std::optional<QUrl> endpoint_;
    QString listId_;
    bool subscribed_ = false;
    std::unique_ptr<QWidget> window_;
    QLabel* largeTitle_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLineEdit* firstName_ = nullptr;
    QLineEdit* lastName_ = nullptr;
    QLineEdit* email_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* subscribeButton_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
