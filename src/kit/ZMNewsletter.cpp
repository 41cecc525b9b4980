/*
 * Posts a mailing-list sign-up as a form and reports the outcome to the sign-up's delegate.
 * subscribeToMailChimpList checks its texts, builds the post and gives it a PostDelegate, which
 * shares ownership of the sign-up and turns the post's callbacks into success or failure. The
 * delegate is looked up when the post ends, so one set while the request runs is still told.
 */
#include "kit/ZMNewsletter.h"

#include "QuenbrookVersion.h"
#include "kit/logging/QBDiagnosticLog.h"

namespace quenbrook {

// Holds the sign-up while its post runs and turns the post's outcome into the sign-up's.
class ZMNewsletter::PostDelegate : public ZMHTTPPostDelegate {
  public:
    explicit PostDelegate(std::shared_ptr<ZMNewsletter> newsletter) : newsletter_(std::move(newsletter)) {}

    void HTTPPostDidFinishLoading(ZMHTTPPost* post) override {
        const auto& delegate = newsletter_->delegate_;
        if (!delegate) {
            return;
        }
        if (post->statusCode() == 200) {
            delegate->newsletterDidSubscribe(newsletter_.get());
        } else {
            // The exchange itself worked, so there is no error to pass; the delegate can read the
            // status, 404 for instance, from the post.
            delegate->newsletterFailedSubscribe(newsletter_.get(), post, std::nullopt);
        }
    }
    void HTTPPost(ZMHTTPPost* post, const platform::Error& error) override {
        if (const auto& delegate = newsletter_->delegate_) {
            delegate->newsletterFailedSubscribe(newsletter_.get(), post, error);
        }
    }

  private:
    std::shared_ptr<ZMNewsletter> newsletter_;
};

std::shared_ptr<ZMNewsletter> ZMNewsletter::create(QUrl endpoint) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<ZMNewsletter>(new ZMNewsletter(std::move(endpoint)));
}

QUrl ZMNewsletter::defaultEndpoint() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral(QUENBROOK_SIGNUP_HOST));
    url.setPath(QString::fromLatin1(kSignupPath));
    return url;
}

void ZMNewsletter::subscribeToMailChimpList(const QString& listId, const QString& email,
                                            const QString& firstName, const QString& lastName) {
    const std::pair<const QString*, const char*> required[] = {{&listId, "listId is nil or empty"},
                                                               {&email, "email is nil or empty"},
                                                               {&firstName, "firstName is nil or empty"},
                                                               {&lastName, "lastName is nil or empty"}};
    // Stops at the first empty text: with email and lastName both empty, just the email message is
    // logged. The delegate is not told.
    for (const auto& [text, message] : required) {
        if (text->isEmpty()) {
            QBDiagnosticLog::error(QStringLiteral("Newsletter"), QString::fromLatin1(message));
            return;
        }
    }
    std::shared_ptr<ZMHTTPPost> post = ZMHTTPPost::create(endpoint_);
    // shared_from_this needs a shared_ptr that already owns the sign-up, which create provides.
    post->setDelegate(std::make_shared<PostDelegate>(shared_from_this()));
    post->addNewString(listId, QStringLiteral("lid"));
    post->addNewString(email, QStringLiteral("email"));
    post->addNewString(firstName, QStringLiteral("fname"));
    post->addNewString(lastName, QStringLiteral("lname"));
    post->postForm();
}

}  // namespace quenbrook
