/*
 * Runs a newsletter sign-up form: the window is built on first use, and a click hands the three
 * field values to a ZMNewsletter. The outcome returns through FormDelegate to one of two handlers,
 * which either turn the form into a thank-you note or make the button ready for another try.
 * subscribed_ switches the button from sending to closing and ends validation. alive_ is shared
 * with the delegate and the queued jobs, so that they leave a destroyed form alone.
 */
#include "kit/ui/ZMNewsletterSubscribeWindowController.h"

#include "kit/SettingKeys.h"
#include "kit/ZMHTTPPost.h"
#include "kit/ZMKitUtils.h"
#include "kit/ZMNewsletter.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "kit/ui/ViewExtensions.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

namespace {

// Hands the sign-up's outcome to the form while the form still exists.
class FormDelegate : public ZMNewsletterDelegate {
  public:
    // The form is held as a plain pointer, which says nothing about whether it still exists; the
    // flag has to be tested before each use.
    FormDelegate(ZMNewsletterSubscribeWindowController* form, std::weak_ptr<bool> alive)
        : form_(form), alive_(std::move(alive)) {}
    void newsletterDidSubscribe(ZMNewsletter*) override {
        if (const auto live = alive_.lock(); live && *live) {
            form_->newsletterDidSubscribe();
        }
    }
    void newsletterFailedSubscribe(ZMNewsletter*, ZMHTTPPost* post,
                                   const std::optional<platform::Error>& error) override {
        if (const auto live = alive_.lock(); live && *live) {
            form_->newsletterFailedSubscribe(post, error);
        }
    }

  private:
    ZMNewsletterSubscribeWindowController* form_;
    std::weak_ptr<bool> alive_;
};

}  // namespace

ZMNewsletterSubscribeWindowController::ZMNewsletterSubscribeWindowController(Presenters presenters,
                                                                             std::optional<QUrl> endpoint)
    : presenters_(std::move(presenters)), endpoint_(std::move(endpoint)) {
    // A caller may supply either function alone. Filling the gaps here lets
    // newsletterFailedSubscribe call both without testing them.
    if (!presenters_.presentError) {
        presenters_.presentError = [](const platform::Error& error) {
            MessageBoxPresenter().showError(error);
        };
    }
    if (!presenters_.showCriticalAlert) {
        presenters_.showCriticalAlert = [](const QString& message, const QString& text,
                                           const QString& button) {
            MessageBoxPresenter().showMessage(message, text, button);
        };
    }
}

// The flag is cleared as well as released: a holder of a lock on it would keep it from expiring,
// and then only its value tells that the form is going.
ZMNewsletterSubscribeWindowController::~ZMNewsletterSubscribeWindowController() {
    *alive_ = false;
}

// The widget pointers are null until the first call, which is why subscribe and the title setters
// call this before using them.
QWidget* ZMNewsletterSubscribeWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

void ZMNewsletterSubscribeWindowController::windowDidLoad() {
    // The window is the parent of the widgets below and deletes them; the members only point into
    // it.
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(ZMKitUtils::applicationName() +
                           platform::StringTable::text(" \u2013 %1")
                               .arg(platform::StringTable::text("Subscribe to the Newsletter")));

    largeTitle_ = new QLabel(platform::StringTable::text("Get news about Quenbrook"), window.get());
    QFont big = largeTitle_->font();
    // A 10 point default font gives a 14 point title.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    largeTitle_->setFont(big);
    subtitle_ = new QLabel(
        platform::StringTable::text("Updates and tips, a few times a year. Unsubscribe at any time."),
        window.get());
    subtitle_->setWordWrap(true);
    firstName_ = new QLineEdit(window.get());
    lastName_ = new QLineEdit(window.get());
    email_ = new QLineEdit(window.get());
    spinner_ = new QProgressBar(window.get());
    // An equal minimum and maximum turn the bar into a busy indicator, as there is no progress to
    // measure.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(60, 12);
    spinner_->setVisible(false);
    subscribeButton_ = new QPushButton(platform::StringTable::text("Subscribe"), window.get());
    subscribeButton_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("First name:"), firstName_);
    form->addRow(QStringLiteral("Last name:"), lastName_);
    form->addRow(QStringLiteral("Email:"), email_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    buttons->addWidget(subscribeButton_);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(largeTitle_);
    layout->addWidget(subtitle_);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // textChanged also fires for text set from code, so filling a field validates the form just as
    // typing does.
    for (QLineEdit* field : {firstName_, lastName_, email_}) {
        connect(field, &QLineEdit::textChanged, this,
                &ZMNewsletterSubscribeWindowController::liveValidateForm);
    }
    connect(subscribeButton_, &QPushButton::clicked, this,
            &ZMNewsletterSubscribeWindowController::subscribeButtonClicked);
    // This must come before liveValidateForm, which returns at once while window_ is null and
    // would leave the button enabled over empty fields.
    window_ = std::move(window);
    liveValidateForm();
    fillWithUserData();
}

void ZMNewsletterSubscribeWindowController::showWindow() {
    QWidget* shown = window();
    shown->adjustSize();
    centerWindowOnScreen(shown);
    showAndActivateWindow(shown);
}

void ZMNewsletterSubscribeWindowController::closeWindow() {
    // Does not use window(), so closing a form that was never opened builds nothing.
    if (window_) {
        window_->close();
    }
}

// Goes through a background queue and back to the main one, where its one effect is another
// validation; no field is changed. The jobs hold the flag weakly.
void ZMNewsletterSubscribeWindowController::fillWithUserData() {
    std::weak_ptr<bool> alive = alive_;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::Low).async([this, alive] {
        // No address book to read here: no card, so nothing to put into the fields.
        platform::DispatchQueue::main().async([this, alive] {
            if (const auto live = alive.lock(); live && *live) {
                liveValidateForm();
            }
        });
    });
}

// True at the first character that is neither a space nor a tab: " Ann" passes, an empty text or
// two spaces do not. It tests for presence, not form, so "x" passes as an email too.
bool ZMNewsletterSubscribeWindowController::checkField(const QString& text) {
    for (const QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            return true;
        }
    }
    return false;
}

void ZMNewsletterSubscribeWindowController::liveValidateForm() {
    // After a successful sign-up the button serves to close the window, so validation must no
    // longer disable it.
    if (!window_ || subscribed_) {
        return;
    }
    subscribeButton_->setEnabled(checkField(firstName_->text()) && checkField(lastName_->text()) &&
                                 checkField(email_->text()));
}

void ZMNewsletterSubscribeWindowController::subscribeButtonClicked() {
    if (subscribed_) {
        closeWindow();
        return;
    }
    subscribe();
}

void ZMNewsletterSubscribeWindowController::subscribe() {
    window();
    std::shared_ptr<ZMNewsletter> newsletter =
        endpoint_ ? ZMNewsletter::create(*endpoint_) : ZMNewsletter::create();
    newsletter->setDelegate(std::make_shared<FormDelegate>(this, alive_));
    newsletter->subscribeToMailChimpList(listId_, email_->text(), firstName_->text(), lastName_->text());

    spinner_->setVisible(true);
    subscribeButton_->setEnabled(false);

    // Posted without waiting for the outcome, so an observer learns of an attempt with these
    // values, not of a confirmed sign-up.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kSubscribedNotification), nullptr,
                                                       {{QStringLiteral("email"), email_->text()},
                                                        {QStringLiteral("firstName"), firstName_->text()},
                                                        {QStringLiteral("lastName"), lastName_->text()}});
}

void ZMNewsletterSubscribeWindowController::stopSpinner() {
    spinner_->setVisible(false);
}

void ZMNewsletterSubscribeWindowController::newsletterDidSubscribe() {
    // Stored in the user defaults, this outlasts the form, while subscribed_ covers only this
    // instance.
    platform::UserDefaults::standard().set(kSubscribedToNewsletterKey, true);
    stopSpinner();
    subscribed_ = true;
    subscribeButton_->setText(platform::StringTable::text("Thank you!"));
    setLargeTitleText(platform::StringTable::text("Check your email to confirm"));
    largeTitle_->setForegroundRole(QPalette::WindowText);
    setSubtitleText(
        platform::StringTable::text("You will not receive the email if you were already subscribed"));
    subtitle_->setForegroundRole(QPalette::PlaceholderText);
    // subscribe disabled the button and liveValidateForm now skips it, so it has to be enabled
    // here.
    subscribeButton_->setEnabled(true);
    for (QLineEdit* field : {firstName_, lastName_, email_}) {
        field->setEnabled(false);
    }
    // The fields are disabled and cannot take the keyboard, so it goes to the button that closes
    // the window.
    subscribeButton_->setFocus();
}

void ZMNewsletterSubscribeWindowController::newsletterFailedSubscribe(
    ZMHTTPPost* post, const std::optional<platform::Error>& error) {
    stopSpinner();
    // The typed values are still in the fields, so another click sends them again.
    subscribeButton_->setEnabled(true);
    // An error is shown alone; without one, the status and text of the response decide what
    // follows.
    if (error) {
        presenters_.presentError(*error);
        return;
    }
    // A missing post counts as status 0 with empty text, which leads to the alert below.
    const int status = post ? post->statusCode() : 0;
    const QString received = post ? post->receivedString().value_or(QString()) : QString();
    // Both parts must match for the failure to pass silently: status 200 with any text other than
    // "OK" still brings up the alert.
    if (status == 200 && received == QLatin1String("OK")) {
        return;
    }
    // Both values go in through a single arg call, so a "%2" inside the server's text is not taken
    // for a placeholder.
    presenters_.showCriticalAlert(
        platform::StringTable::text("Couldn't subscribe"),
        platform::StringTable::text(
            "Failed with HTTP response: %1\n\nMessage: %2\n\nMake sure you filled all fields correctly.")
            .arg(QString::number(status), received),
        platform::StringTable::text("OK"));
}

void ZMNewsletterSubscribeWindowController::setLargeTitleText(const QString& text) {
    window();
    largeTitle_->setText(text);
}

void ZMNewsletterSubscribeWindowController::setSubtitleText(const QString& text) {
    window();
    subtitle_->setText(text);
}

}  // namespace quenbrook
