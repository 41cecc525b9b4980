/*
 * Builds one JSON body per usage event and posts it over HTTP without blocking the caller.
 * trackEvent picks the endpoint, sets the headers and sends what eventBody returns, which in turn
 * takes its page address from pageURLForPath. The network manager lives as long as the client, and
 * replies still under way end with it.
 */
#include "shell/analytics/PlausibleAnalyticsClient.h"

#include "QuenbrookVersion.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "kit/ZMKitUtils.h"
#include "kit/logging/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace quenbrook {

PlausibleAnalyticsClient::PlausibleAnalyticsClient(QString domain)
    : domain_(std::move(domain)), network_(std::make_unique<QNetworkAccessManager>()) {
    const QString version = ZMKitUtils::shortVersionString();
    // The fallback keeps the user agent from ending in a bare space when no version is known.
    userAgent_ = QStringLiteral("Quenbrook ") + (version.isEmpty() ? QStringLiteral("unknown") : version);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
PlausibleAnalyticsClient::~PlausibleAnalyticsClient() = default;

QString PlausibleAnalyticsClient::defaultEndpoint() {
    return QStringLiteral(QUENBROOK_ANALYTICS_ENDPOINT);
}

// The endpoint just decides whether a client is made; it is not stored, as trackEvent looks the
// address up anew for each event.
std::shared_ptr<PlausibleAnalyticsClient> PlausibleAnalyticsClient::forEndpoint(const QString& endpoint) {
    if (endpoint.trimmed().isEmpty()) {
        return nullptr;
    }
    return std::make_shared<PlausibleAnalyticsClient>(kBundleIdentifier);
}

QString PlausibleAnalyticsClient::pageURLForPath(const QString& path) {
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path.at(start) == QLatin1Char('/')) {
        ++start;
    }
    while (end > start && path.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return QStringLiteral("app://localhost/") + path.mid(start, end - start);
}

QByteArray PlausibleAnalyticsClient::eventBody(const std::optional<QString>& name, const QString& path,
                                               const QVariantMap& properties) const {
    QJsonObject body;
    body.insert(QStringLiteral("domain"), domain_);
    body.insert(QStringLiteral("name"), name.value_or(QStringLiteral("pageview")));
    body.insert(QStringLiteral("url"), pageURLForPath(path));
    // Without properties the "props" key is left out rather than sent as an empty object.
    if (!properties.isEmpty()) {
        body.insert(QStringLiteral("props"), QJsonObject::fromVariantMap(properties));
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void PlausibleAnalyticsClient::trackEvent(const std::optional<QString>& name, const QString& path,
                                          const QVariantMap& properties) {
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // A stored endpoint takes precedence over the built-in one.
    const QString endpoint = defaults.hasStoredValue(kAnalyticsEndpointKey)
                                 ? defaults.get(kAnalyticsEndpointKey)
                                 : defaultEndpoint();
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    // In milliseconds: a transfer that stalls for 30 seconds is aborted and reaches the handler
    // below as an error.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->post(request, eventBody(name, path, properties));
    // The handler captures the reply and a copy of the name but not the client, so it does not
    // depend on `this`.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, name] {
        if (reply->error() != QNetworkReply::NoError) {
            QB_LOG_WARN(QStringLiteral("Analytics event %1 not sent: %2")
                            .arg(name.value_or(QStringLiteral("pageview")), reply->errorString()));
        }
        // The reply is still emitting its signal here, so it must be deleted later from the event
        // loop, not directly.
        reply->deleteLater();
    });
}

}  // namespace quenbrook
