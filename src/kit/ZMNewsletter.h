#pragma once

#include "kit/ZMHTTPPost.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quenbrook {

class ZMNewsletter;

// What a sign-up tells its delegate, on the main thread. Both are optional to answer.
class ZMNewsletterDelegate {
  public:
    virtual ~ZMNewsletterDelegate() = default;
    virtual void newsletterDidSubscribe(ZMNewsletter* newsletter) { (void)newsletter; }
    // `error` is none when the server answered with another status than 200.
    virtual void newsletterFailedSubscribe(ZMNewsletter* newsletter, ZMHTTPPost* HTTPPost,
                                           const std::optional<platform::Error>& error) {
        (void)newsletter;
        (void)HTTPPost;
        (void)error;
    }
};

// A mailing-list sign-up: posts the list and the person's name and address to the maker's sign-up
// endpoint and tells its delegate how it went. The request keeps the sign-up alive until it ends.
class ZMNewsletter : public std::enable_shared_from_this<ZMNewsletter> {
  public:
    static constexpr const char* kSignupPath = "/main/mailchimp_signup";

    // The endpoint: https://<the build's sign-up host>/main/mailchimp_signup unless given (tests).
    static std::shared_ptr<ZMNewsletter> create(QUrl endpoint = defaultEndpoint());
    static QUrl defaultEndpoint();

    void setDelegate(std::shared_ptr<ZMNewsletterDelegate> delegate) { delegate_ = std::move(delegate); }
    const QUrl& endpoint() const { return endpoint_; }

    // Every text must be given; an empty one is a caller's fault, logged, and nothing is posted.
    void subscribeToMailChimpList(const QString& listId, const QString& email, const QString& firstName,
                                  const QString& lastName);

  private:
    explicit ZMNewsletter(QUrl endpoint) : endpoint_(std::move(endpoint)) {}
    class PostDelegate;

    QUrl endpoint_;
    std::shared_ptr<ZMNewsletterDelegate> delegate_;
};

}  // namespace quenbrook
