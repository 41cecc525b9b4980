#pragma once

#include "shell/analytics/AnalyticsClient.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace quenbrook {

// Posts events to a Plausible Events API endpoint, without waiting for the outcome; a failure is
// logged as a warning and never retried.
class PlausibleAnalyticsClient : public AnalyticsClient {
  public:
    // The endpoint this build was made with; empty when it was built without analytics.
    static QString defaultEndpoint();
    // A client when there is an endpoint; none for an empty one (a build without analytics).
    static std::shared_ptr<PlausibleAnalyticsClient> forEndpoint(const QString& endpoint);

    explicit PlausibleAnalyticsClient(QString domain);
    ~PlausibleAnalyticsClient() override;

    void trackEvent(const std::optional<QString>& name, const QString& path,
                    const QVariantMap& properties) override;

    QString userAgent() const { return userAgent_; }
    // The page URL of an event: "app://localhost/" and the path without leading or trailing "/".
    static QString pageURLForPath(const QString& path);
    // The request body of one event.
    QByteArray eventBody(const std::optional<QString>& name, const QString& path,
                         const QVariantMap& properties) const;

  private:
    QString domain_;
    QString userAgent_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace quenbrook
