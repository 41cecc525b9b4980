#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook {

// One destination of usage events. An event without a name is a page view.
// In the program: PlausibleAnalyticsClient (shell/analytics/PlausibleAnalyticsClient.h).
class AnalyticsClient {
  public:
    virtual ~AnalyticsClient() = default;
    virtual void trackEvent(const std::optional<QString>& name, const QString& path,
                            const QVariantMap& properties) = 0;
};

}  // namespace quenbrook
