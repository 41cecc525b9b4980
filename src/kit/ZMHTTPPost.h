#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quenbrook {

class ZMHTTPPost;

// What a form post tells its delegate, on the main thread. Both are optional to answer.
class ZMHTTPPostDelegate {
  public:
    virtual ~ZMHTTPPostDelegate() = default;
    virtual void HTTPPostDidFinishLoading(ZMHTTPPost* post) { (void)post; }
    virtual void HTTPPost(ZMHTTPPost* post, const platform::Error& didFailWithError) {
        (void)post;
        (void)didFailWithError;
    }
};

// A multipart form post with the kit's fixed boundary, built by hand so that every byte is the kit's
// own ("name=\"x\";" with the trailing semicolon, no content types). The post keeps itself alive while
// its request runs and holds its delegate until then. The user's own submission to an address the
// build names: it does not go through the outbound guard of the automatic fetches. Main thread only.
class ZMHTTPPost : public std::enable_shared_from_this<ZMHTTPPost> {
  public:
    static constexpr const char* kBoundary = "0xKhTmLbOuNdArY";
    static constexpr const char* kErrorDomain = "ZMHTTPPost";

    // The URL is required: a post is only made through `create`.
    static std::shared_ptr<ZMHTTPPost> create(const QUrl& url);

    void addNewData(const QByteArray& data, const QString& forFieldName);
    void addNewString(const QString& string, const QString& forFieldName);
    // Closes the body, sets the headers and starts the request.
    void postForm();

    const QNetworkRequest& postRequest() const { return postRequest_; }
    const QByteArray& formData() const { return formData_; }
    // The User-Agent; "<name>/<short version> (<build>)" is filled in at posting when none was set.
    const std::optional<QString>& agentString() const { return agentString_; }
    void setAgentString(std::optional<QString> agent) { agentString_ = std::move(agent); }
    void setDelegate(std::shared_ptr<ZMHTTPPostDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::optional<QByteArray>& receivedData() const { return receivedData_; }
    // The received bytes as UTF-8, none when nothing was received.
    std::optional<QString> receivedString() const;
    // The HTTP status of the answer; 0 before one came.
    int statusCode() const { return statusCode_; }

    // The body closed with the final boundary line (what `postForm` sends).
    QByteArray finishedBody() const;

    // The manager posts go through; one of the main thread's own unless set (tests).
    static void setNetworkAccessManager(QNetworkAccessManager* manager);

  private:
    explicit ZMHTTPPost(const QUrl& url);

    QNetworkRequest postRequest_;
    QByteArray formData_;
    std::optional<QString> agentString_;
    std::shared_ptr<ZMHTTPPostDelegate> delegate_;
    std::optional<QByteArray> receivedData_;
    int statusCode_ = 0;
};

}  // namespace quenbrook
