/*
 * Collects form fields into one multipart body and sends it asynchronously. Fields are added
 * first, then postForm closes a copy of the body and starts the request; the outcome arrives later
 * through one of two delegate calls. The network manager is shared by the posts and created on
 * demand.
 */
#include "kit/ZMHTTPPost.h"

#include "kit/ZMKitUtils.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>

namespace quenbrook {

namespace {

QPointer<QNetworkAccessManager>& managerSlot() {
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

QNetworkAccessManager* networkAccessManager() {
    QPointer<QNetworkAccessManager>& slot = managerSlot();
    // The QPointer turns null when its manager is destroyed, for example along with the
    // application object, and the next post then creates a new one. A manager that was set from
    // outside is not owned here.
    if (!slot) {
        slot = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return slot;
}

}  // namespace

void ZMHTTPPost::setNetworkAccessManager(QNetworkAccessManager* manager) {
    managerSlot() = manager;
}

std::shared_ptr<ZMHTTPPost> ZMHTTPPost::create(const QUrl& url) {
    return std::shared_ptr<ZMHTTPPost>(new ZMHTTPPost(url));
}

ZMHTTPPost::ZMHTTPPost(const QUrl& url) : postRequest_(url) {
    postRequest_.setHeader(QNetworkRequest::ContentTypeHeader,
                           QStringLiteral("multipart/form-data; boundary=%1").arg(QLatin1String(kBoundary)));
    postRequest_.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    postRequest_.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

void ZMHTTPPost::addNewData(const QByteArray& data, const QString& forFieldName) {
    // Each part ends with a line break so that the next boundary starts on its own line. Field "a"
    // with data "1" gives the boundary line, the disposition line, an empty line and "1".
    formData_ += "--";
    formData_ += kBoundary;
    formData_ += "\r\n";
    formData_ += "Content-Disposition: form-data; name=\"" + forFieldName.toUtf8() + "\";\r\n\r\n";
    formData_ += data;
    formData_ += "\r\n";
}

void ZMHTTPPost::addNewString(const QString& string, const QString& forFieldName) {
    addNewData(string.toUtf8(), forFieldName);
}

// Works on a copy, so formData_ stays open and can take further fields afterwards.
QByteArray ZMHTTPPost::finishedBody() const {
    return formData_ + "--" + kBoundary + "--\r\n";
}

std::optional<QString> ZMHTTPPost::receivedString() const {
    if (!receivedData_) {
        return std::nullopt;
    }
    return QString::fromUtf8(*receivedData_);
}

void ZMHTTPPost::postForm() {
    const QByteArray body = finishedBody();
    if (!agentString_) {
        agentString_ = QStringLiteral("%1/%2 (%3)")
                           .arg(ZMKitUtils::applicationName(), ZMKitUtils::shortVersionString(),
                                ZMKitUtils::versionString());
    }
    postRequest_.setHeader(QNetworkRequest::UserAgentHeader, *agentString_);
    postRequest_.setHeader(QNetworkRequest::ContentLengthHeader, QByteArray::number(body.size()));

    QNetworkReply* reply = networkAccessManager()->post(postRequest_, body);
    // The running request keeps the post (and through it the delegate) alive.
    std::shared_ptr<ZMHTTPPost> self = shared_from_this();
    QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply] {
        // Deletion is deferred because the reply is still emitting its signal. Destroying it also
        // destroys this lambda and so releases the post.
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status such as 404 is still an answer and takes the success path below, so the
        // delegate has to look at statusCode itself.
        if (!status.isValid()) {
            // No answer at all: the transport failed.
            const platform::Error error(QString::fromLatin1(kErrorDomain), long(reply->error()),
                                        reply->errorString());
            if (self->delegate_) {
                self->delegate_->HTTPPost(self.get(), error);
            }
            // Released only after the callback, which breaks the ownership cycle when the delegate
            // holds the post. Posting again with notifications needs setDelegate first.
            self->delegate_.reset();
            return;
        }
        // Status and data are stored before the delegate runs, since it reads them from the post.
        self->statusCode_ = status.toInt();
        self->receivedData_ = reply->readAll();
        if (self->delegate_) {
            self->delegate_->HTTPPostDidFinishLoading(self.get());
        }
        self->delegate_.reset();
    });
}

}  // namespace quenbrook
